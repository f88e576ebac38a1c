// SPDX-License-Identifier: GPL-3.0-or-later
// What a path names: its kind, size and identity.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FolderHandle.h"

namespace quarzel {

enum class TFileKind { Regular, Folder, Other };

struct TFileStatus {
    TFileKind Kind = TFileKind::Other;
    std::int64_t Size = 0;
    TFolderId Id; // device and inode, for files as for folders
};

// The status of what Path names, a final link followed. Returns 0 or the system error number.
int PathStatus(const std::string& Path, TFileStatus& Out) noexcept;

} // namespace quarzel
