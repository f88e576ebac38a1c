// SPDX-License-Identifier: GPL-3.0-or-later
// Folder routines of the directory picker that need no window: deleting a folder tree without
// ever leaving it through a link, moving a folder to the trash, and byte counts as short texts.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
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

// Moves a file or folder to the user's trash (the freedesktop trash, by one rename). Returns false
// when it could not be trashed, with the folder concerned and the reason in Why; the item is then
// where it was (never deleted instead) and the trash as it was.
bool MoveDirToTrash(const QString& Path, QString* Why = nullptr);

// A byte count in units of 1024: "1023 B", "1.50 KiB", "15.0 MiB", "150 MiB", "2.25 GiB"
// (KiB and MiB with 2 decimals below 10, 1 below 100, else none; GiB always 2). The decimal
// separator is the locale's; no group separators.
QString SizeToText(std::uint64_t N, const QLocale& Locale = QLocale());

} // namespace quarzel
