// SPDX-License-Identifier: GPL-3.0-or-later
// File-system routines of the workers: last-write times, attributes, link targets, path forms.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileStatus.h"

namespace quarzel {

// 100-nanosecond intervals since 1601-01-01 00:00 UTC, held as two 32-bit halves.
struct FILETIME {
    std::uint32_t dwLowDateTime = 0;
    std::uint32_t dwHighDateTime = 0;

    std::uint64_t Value() const noexcept { return (std::uint64_t{dwHighDateTime} << 32) | dwLowDateTime; }
    static FILETIME FromValue(std::uint64_t v) noexcept {
        return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
    }
    friend bool operator==(const FILETIME&, const FILETIME&) = default;
};

// FILETIME of the Unix epoch.
inline constexpr std::uint64_t UnixEpochAsFileTime = 116444736000000000ull;

// File attribute bits.
inline constexpr std::int32_t faReadOnly = 0x01;
inline constexpr std::int32_t faHidden = 0x02;
inline constexpr std::int32_t faSysFile = 0x04;
inline constexpr std::int32_t faDirectory = 0x10;
inline constexpr std::int32_t faArchive = 0x20;
inline constexpr std::int32_t faReparsePoint = 0x400;

// The attribute value of a file together with its full permission bits. Perms carries the exact
// permissions from one file to another; an attribute byte read from a container has none
// (HasPerms false) and is applied by the attribute rule alone.
struct TFileAttr {
    std::int32_t Attr = 0;
    std::uint32_t Perms = 0; // st_mode & 0777: never set-user-id, set-group-id or sticky
    bool HasPerms = false;
};

// The record of the standard attribute query (a directory-search record begins with the same
// fields).
struct TFileAttributeData {
    std::uint32_t dwFileAttributes = 0;
    FILETIME ftCreationTime; // birth time where the file system records it, else zero
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    std::uint32_t nFileSizeHigh = 0;
    std::uint32_t nFileSizeLow = 0;
};

struct TSearchRecData {
    TFileAttributeData Data;
    std::string FileName; // the name found, without its folder
};

// Last-write time of the file (of a link's final target); all zero on failure.
FILETIME GetFileWriteTime(const std::string& FileName);
// The attribute data of the file, of a link's final target when FollowLink is set. Returns the
// system error number, 0 on success.
int GetFileAttributeData(const std::string& FileName, TFileAttributeData& Data, bool FollowLink);
// Absolute path of a symbolic link's final target; false for anything that is not a link or a
// link whose target cannot be resolved.
bool GetLinkTarget(const std::string& FileName, std::string& Target);
// Path of the file behind an open descriptor; false when the system cannot tell.
bool GetHandlePath(int Handle, std::string& Path);
// Device paths do not exist here: the path comes back unchanged.
std::string DevicePathToDrivePath(const std::string& DevicePath);
// One directory-search record for the name (the last component may hold the wildcards * and
// ?); false when nothing matches or the match is a directory. Links are not followed.
bool FindFileData(const std::string& FileName, TSearchRecData& Data);
// Sets only the last-write time (links followed), access time untouched. With CheckFuture set,
// a time more than one day after now, or one that cannot be converted, is replaced by now.
// Returns the system error number, 0 on success.
int SetFileWriteTime(const std::string& FileName, const FILETIME& FileTime, bool CheckFuture);
// The same on an open descriptor.
int SetHandleWriteTime(int Handle, const FILETIME& FileTime);
// The same, read back: a time the file system cannot hold (the kernel would store its nearest
// limit instead) is not applied, the file keeps the time it had, and NotHeld is set.
int SetHandleWriteTimeIfHeld(int Handle, const FILETIME& FileTime, bool& NotHeld);

// Date-time value: days since 1899-12-30, the fraction the time of day. Neither conversion
// changes the time zone. FileTimeToDateTime gives the current local time and false when the
// time has no calendar form in the years 1 to 9999.
bool FileTimeToDateTime(const FILETIME& FileTime, double& DateTime);
FILETIME DateTimeToFileTime(double DateTime);
// The current local time as a date-time value.
double NowDateTime();

// Long-path prefixes do not exist here: the path comes back unchanged.
std::string LongPathName(const std::string& Path);

// Attribute query (links followed): 0x10 for a folder, 0x20 for any other file, plus 0x01 when
// the owner may not write, plus 0x02 when the name begins with "."; Perms are the file's
// permission bits. Returns the system error number, 0 on success.
int FileGetAttr(const std::string& FileName, TFileAttr& Attr);
// The same from a status already read (of the file FileName names).
TFileAttr FileAttrOf(const TFileStatus& St, const std::string& FileName);
// The last-write time of a status already read.
FILETIME FileWriteTimeOf(const TFileStatus& St);
// Attribute setter (links followed). With Perms, the file gets exactly those read, write and
// execute bits (set-id and sticky bits are never applied);
// otherwise it gets the permissions of a new file (0666 less the umask), without any write
// permission when faReadOnly is set. Hidden and system bits cannot be set and are ignored.
// Returns the system error number, 0 on success.
int FileSetAttr(const std::string& FileName, const TFileAttr& Attr);
// The same on an open descriptor.
int SetHandleAttr(int Handle, const TFileAttr& Attr);
// Permission bits a new file gets: 0666 less the process's umask.
std::uint32_t NewFilePerms();

} // namespace quarzel
