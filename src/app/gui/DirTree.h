// SPDX-License-Identifier: GPL-3.0-or-later
// Folder routines of the directory picker that need no window: moving a folder to the trash, and
// byte counts as short texts; the folder trees it counts and deletes are the platform's.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>

#include "platform/FolderTree.h"

namespace quarzel {

// Moves a file or folder to the user's trash (the freedesktop trash, by one rename). Returns false
// when it could not be trashed, with the folder concerned and the reason in Why; the item is then
// where it was (never deleted instead) and the trash as it was.
bool MoveDirToTrash(const QString& Path, QString* Why = nullptr);

// A byte count in units of 1024: "1023 B", "1.50 KiB", "15.0 MiB", "150 MiB", "2.25 GiB"
// (KiB and MiB with 2 decimals below 10, 1 below 100, else none; GiB always 2). The decimal
// separator is the locale's; no group separators.
QString SizeToText(std::uint64_t N, const QLocale& Locale = QLocale());

} // namespace quarzel
