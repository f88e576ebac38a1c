// SPDX-License-Identifier: GPL-3.0-or-later
// Regular files of a folder held open, opened for reading without blocking and without being led
// elsewhere, and looked at through their descriptors.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FolderHandle.h"

namespace quarzel {

// Opens the name Name of Folder for reading when it names a regular file, with its status in St.
// Listed: the folder listing showed a regular file under the name, not a link: one open without
// a lookup before it, which leaves anything else found there now (a link, a socket, a lease that
// would hold the open, a name gone) to the careful way. That way looks at a link under the link
// rule and follows it only where the rule allows, and then opens the file for a descriptor that
// reads nothing (O_PATH): opening a device for reading can do something of its own (rewind a
// tape, arm a watchdog), and a FIFO without a writer would hold the open for good. Only a regular
// file is then opened, through that descriptor, so it is the file whose status was read. Returns
// the descriptor, or -1 with Err the system error number (EACCES with Refused set for a link the
// rule refuses), or with Err 0 when the file is no regular file.
int OpenRegularFileIn(const TFolderHandle& Folder, const std::string& Name, bool Listed, TFileStatus& St,
                      int& Err, TWalkReport& Report);

// The status of the open file Fd. Returns 0 or the system error number.
int DescriptorStatus(int Fd, TFileStatus& St) noexcept;

// True when the file Fd has a byte at At (read without moving the file's offset).
bool HasByteAt(int Fd, std::int64_t At) noexcept;

} // namespace quarzel
