// SPDX-License-Identifier: GPL-3.0-or-later
// The detail lines of what a run met on its way through folders: refused links, folders that
// changed or cannot be made, names a file system refuses, two sources with one output.
#pragma once

#include <string>

namespace quarzel {

// A link the link rule does not follow.
std::string RefusedLinkMessage(const std::string& Link);
// A source folder that is no longer what the listing saw (a link now, or another folder).
std::string SourceFolderChangedMessage(const std::string& Folder);
// A destination folder that is no longer the one the run made or found earlier.
std::string DestFolderChangedMessage(const std::string& Folder);
// A destination folder that could not be made or opened, with the system's reason.
std::string FolderCreateMessage(const std::string& Folder, int SysError);
// The reason a name could not be created: the system's message, or that the destination's file
// system does not take such a name.
std::string CreateNameMessage(const std::string& Name, int SysError);
// Two sources of the run whose outputs would meet under one name.
std::string SameOutputMessage(const std::string& Earlier, const std::string& Later,
                              const std::string& Output);

} // namespace quarzel
