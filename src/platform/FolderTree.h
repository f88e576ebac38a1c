// SPDX-License-Identifier: GPL-3.0-or-later
// Folder trees counted and deleted without ever leaving them through a link.
#pragma once

#include <string>

namespace quarzel {

// Deletes the folder Base (SubPath empty) or Base/SubPath: first every subfolder, recursively,
// then every other entry; then the folder itself when all its files went and RemoveTop is set or
// SubPath is not empty. The counters are only ever incremented: removed folders, deleted files
// and failures (a file or folder that could not be removed). Nothing is rolled back.
// Symbolic links are never followed: a link inside (also one to a folder) is removed as a link
// and counted as a file, its target untouched; a Base that is itself a link is removed the same
// way when RemoveTop is set. A path that is neither a folder nor a link to one (or is missing)
// changes nothing.
void DeleteDirTree(const std::string& Base, const std::string& SubPath, bool RemoveTop, unsigned& DirsRemoved,
                   unsigned& FilesDeleted, unsigned& Errors);

// What DeleteDirTree would remove below a folder: its subfolders at every depth and the other
// entries (files, links) in them, counted without following links. Zero for a path that is no
// folder (a link to a folder included: deleting it removes only the link).
void CountDirTree(const std::string& Path, unsigned& Dirs, unsigned& Files);

} // namespace quarzel
