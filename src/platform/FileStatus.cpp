// SPDX-License-Identifier: GPL-3.0-or-later
// What a path names, by stat.
#include "platform/FileStatus.h"

#include <cerrno>

#include "platform/StatRecord.h"

namespace quarzel {

// The record may come from stat, lstat or fstat alike. Link can only result when the call that
// filled it did not follow links, so PathStatus does not yield it.
TFileStatus StatusOf(const struct stat& St) noexcept {
    TFileStatus s;
    s.Kind = S_ISREG(St.st_mode)   ? TFileKind::Regular
             : S_ISDIR(St.st_mode) ? TFileKind::Folder
             : S_ISLNK(St.st_mode) ? TFileKind::Link
                                   : TFileKind::Other;
    s.Size = static_cast<std::int64_t>(St.st_size);
    s.Id = {static_cast<std::uint64_t>(St.st_dev), static_cast<std::uint64_t>(St.st_ino)};
    // The mask drops the file type bits that st_mode also holds: 0100644 becomes 0644, and a
    // sticky folder's 041777 becomes 01777.
    s.Mode = static_cast<std::uint32_t>(St.st_mode & 07777);
    s.Owner = static_cast<std::uint32_t>(St.st_uid);
    s.Group = static_cast<std::uint32_t>(St.st_gid);
    s.Links = static_cast<std::uint64_t>(St.st_nlink);
    s.Modified = {static_cast<std::int64_t>(St.st_mtim.tv_sec),
                  static_cast<std::int64_t>(St.st_mtim.tv_nsec)};
    s.Changed = {static_cast<std::int64_t>(St.st_ctim.tv_sec), static_cast<std::int64_t>(St.st_ctim.tv_nsec)};
    return s;
}

int PathStatus(const std::string& Path, TFileStatus& Out) noexcept {
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0) return errno;
    // Out is written only on success; after an error it still holds what the caller put there.
    Out = StatusOf(st);
    return 0;
}

} // namespace quarzel
