// SPDX-License-Identifier: GPL-3.0-or-later
// What a path or an open file is: its kind, size, identity, permissions, owner and times, read
// once. The platform layer's status record never leaves it; callers get this value instead.
#pragma once

#include <cstdint>
#include <string>

namespace quarzel {

// A file's identity, for files as for folders: its device and inode.
struct TFolderId {
    std::uint64_t Dev = 0;
    std::uint64_t Ino = 0;
    friend bool operator==(const TFolderId&, const TFolderId&) = default;
};

enum class TFileKind { Regular, Folder, Link, Other };

// One of a file's times: seconds since 1970-01-01 UTC and the nanoseconds within that second.
struct TStatusTime {
    std::int64_t Sec = 0;
    std::int64_t Nsec = 0;
    friend bool operator==(const TStatusTime&, const TStatusTime&) = default;
};

struct TFileStatus {
    TFileKind Kind = TFileKind::Other;
    std::int64_t Size = 0;
    TFolderId Id;
    std::uint32_t Mode = 0;  // permission bits with the set-id and sticky bits (07777)
    std::uint32_t Owner = 0; // user id
    std::uint32_t Group = 0; // group id
    std::uint64_t Links = 0; // names the file has; 0 once it is deleted
    TStatusTime Modified;    // last write of the content
    TStatusTime Changed;     // last change of the content or of the status (owner, mode, names)
};

// The status of what Path names, a final link followed. Returns 0 or the system error number.
int PathStatus(const std::string& Path, TFileStatus& Out) noexcept;

} // namespace quarzel
