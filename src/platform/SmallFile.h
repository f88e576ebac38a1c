// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a small data file whole, refusing anything but a regular file of bounded size.
#pragma once

#include <cstddef>
#include <string>

namespace quarzel {

// Reads the file at Path into Out. Returns 0, or the system's error number: EISDIR or EINVAL for
// a folder or another kind of file (a FIFO is never waited on), EFBIG when it is larger than
// Limit bytes.
int ReadSmallRegularFile(const std::string& Path, std::size_t Limit, std::string& Out);

} // namespace quarzel
