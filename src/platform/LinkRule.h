// SPDX-License-Identifier: GPL-3.0-or-later
// Resolving the links of a path under the kernel's rule for links in shared folders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/FileStatus.h"

namespace quarzel {

// Whether a link may be followed where the kernel's protected_symlinks rule would follow it:
// always, unless its folder is sticky and world-writable (such as /tmp) and the link belongs
// neither to the running user nor to the folder's owner. Link and Folder are their own statuses,
// links not followed.
bool LinkMayBeFollowed(const TFileStatus& Link, const TFileStatus& Folder) noexcept;

// Pushes the parts of a path (empty ones dropped) onto the stack Todo, so that the first part
// comes off first: the walks of a path take one part at a time, and a link's target in its place.
void PushPathParts(std::string_view Path, std::vector<std::string>& Todo);

// The absolute path Path names with every link resolved, as realpath gives it, but each link on
// the way is first checked with LinkMayBeFollowed: a program that resolves a name itself and then
// replaces the file by a rename would otherwise get around the kernel's check. Returns 0 with
// Target set; otherwise the system error number (ENOENT for a missing part or a dangling link,
// ELOOP, ENOTDIR, ...), and EACCES with RefusedLink set to the link that must not be followed.
int ResolveLinks(const std::string& Path, std::string& Target, std::string& RefusedLink);

} // namespace quarzel
