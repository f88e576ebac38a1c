// SPDX-License-Identifier: GPL-3.0-or-later
// File-system routines of the workers: last-write times, attributes, link targets, path forms.
#include "platform/FileUtils.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <optional>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/PathUtil.h"
#include "platform/TextFold.h"

namespace quarzel {

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Days from 1601-01-01 to 1899-12-30, the day 0 of the date-time value.
constexpr std::int64_t kDaysFileTimeToDateTime = 109205;

FILETIME FromTimespec(const struct statx_timestamp& t) {
    const std::int64_t ticks = static_cast<std::int64_t>(t.tv_sec) * kTicksPerSecond + t.tv_nsec / 100 +
                               static_cast<std::int64_t>(UnixEpochAsFileTime);
    return FILETIME::FromValue(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

struct timespec ToTimespec(const FILETIME& ft) {
    // Every 64-bit value has its Unix time (up to year 60056); times before 1970 are negative.
    const std::uint64_t v = ft.Value();
    std::int64_t sec, rem;
    if (v >= UnixEpochAsFileTime) {
        sec = static_cast<std::int64_t>((v - UnixEpochAsFileTime) / kTicksPerSecond);
        rem = static_cast<std::int64_t>((v - UnixEpochAsFileTime) % kTicksPerSecond);
    } else {
        const std::uint64_t before = UnixEpochAsFileTime - v;
        sec = -static_cast<std::int64_t>(before / kTicksPerSecond);
        rem = -static_cast<std::int64_t>(before % kTicksPerSecond);
        if (rem < 0) {
            rem += kTicksPerSecond;
            --sec;
        }
    }
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rem * 100);
    return ts;
}

std::int32_t AttrOf(bool Folder, std::uint32_t Perms, const std::string& name) {
    std::int32_t a = Folder ? faDirectory : faArchive;
    if ((Perms & S_IWUSR) == 0) a |= faReadOnly;
    const std::string base = BaseName(name);
    if (!base.empty() && base[0] == '.' && base != "." && base != "..") a |= faHidden;
    return a;
}

std::int32_t AttrFromMode(mode_t mode, const std::string& name) {
    return AttrOf(S_ISDIR(mode), mode, name);
}

int StatxOf(int dirfd, const std::string& name, int flags, struct statx& st) {
    if (::statx(dirfd, name.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return errno;
    return 0;
}

void FillData(const struct statx& st, const std::string& name, TFileAttributeData& data) {
    data = {};
    std::int32_t attr = AttrFromMode(st.stx_mode, name);
    if (S_ISLNK(st.stx_mode)) attr |= faReparsePoint; // only seen when links are not followed
    data.dwFileAttributes = static_cast<std::uint32_t>(attr);
    if (st.stx_mask & STATX_BTIME) data.ftCreationTime = FromTimespec(st.stx_btime);
    data.ftLastAccessTime = FromTimespec(st.stx_atime);
    data.ftLastWriteTime = FromTimespec(st.stx_mtime);
    const std::uint64_t size = S_ISDIR(st.stx_mode) ? 0 : st.stx_size;
    data.nFileSizeHigh = static_cast<std::uint32_t>(size >> 32);
    data.nFileSizeLow = static_cast<std::uint32_t>(size);
}

int ApplyPerms(int fd, const std::string* name, const TFileAttr& attr) {
    mode_t mode;
    if (attr.HasPerms) {
        // Read, write and execute only: a set-user-id, set-group-id or sticky bit carried from a
        // file that anyone may have made would hand its powers to whoever runs the output.
        mode = static_cast<mode_t>(attr.Perms & 0777);
    } else {
        mode = static_cast<mode_t>(NewFilePerms());
        if (attr.Attr & faReadOnly) mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    }
    const int r = name != nullptr ? ::chmod(name->c_str(), mode) : ::fchmod(fd, mode);
    return r == 0 ? 0 : errno;
}

// Calendar arithmetic on the proleptic Gregorian calendar (Howard Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t YearOfDays(std::int64_t z) { // days since 1970-01-01 → year
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

} // namespace

FILETIME GetFileWriteTime(const std::string& FileName) {
    TFileAttributeData data;
    if (GetFileAttributeData(FileName, data, true) == 0) return data.ftLastWriteTime;
    return {};
}

int GetFileAttributeData(const std::string& FileName, TFileAttributeData& Data, bool FollowLink) {
    // stat resolves a chain of links to its final target itself. There are no share modes here,
    // so the fallback through a directory search for files locked by another program has no use.
    struct statx st {};
    const int r = StatxOf(AT_FDCWD, FileName, FollowLink ? 0 : AT_SYMLINK_NOFOLLOW, st);
    if (r != 0) return r;
    FillData(st, FileName, Data);
    return 0;
}

bool GetLinkTarget(const std::string& FileName, std::string& Target) {
    Target.clear();
    struct stat st {};
    if (::lstat(FileName.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    std::optional<std::string> real = RealPath(FileName);
    if (!real) return false;
    Target = std::move(*real);
    return true;
}

bool GetHandlePath(int Handle, std::string& Path) {
    Path.clear();
    if (Handle < 0) return false;
    const std::string link = "/proc/self/fd/" + std::to_string(Handle);
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0 || buf[0] != '/') return false; // sockets, pipes and the like have no path
    Path.assign(buf.data(), static_cast<std::size_t>(n));
    return true;
}

std::string DevicePathToDrivePath(const std::string& DevicePath) {
    return DevicePath;
}

bool FindFileData(const std::string& FileName, TSearchRecData& Data) {
    const auto slash = FileName.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
    const std::string pattern = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    std::string found;
    if (!HasWildcard(pattern)) {
        found = pattern;
    } else {
        DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
        if (d == nullptr) return false;
        // The first matching name in listing order: folded as the listings fold, ties by bytes.
        std::string foundKey;
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == ".." || !MatchesMask(n, pattern)) continue;
            std::string key = FoldCase(n);
            if (found.empty() || key < foundKey || (key == foundKey && n < found)) {
                found = n;
                foundKey = std::move(key);
            }
        }
        ::closedir(d);
        if (found.empty()) return false;
    }
    struct statx st {};
    if (found.empty() || StatxOf(AT_FDCWD, dir + found, AT_SYMLINK_NOFOLLOW, st) != 0) return false;
    FillData(st, found, Data.Data);
    Data.FileName = found;
    return (Data.Data.dwFileAttributes & faDirectory) == 0;
}

int SetFileWriteTime(const std::string& FileName, const FILETIME& FileTime, bool CheckFuture) {
    FILETIME ft = FileTime;
    if (CheckFuture) {
        double dt = 0;
        if (!FileTimeToDateTime(ft, dt) || dt > NowDateTime() + 1.0) ft = DateTimeToFileTime(NowDateTime());
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(ft)};
    if (::utimensat(AT_FDCWD, FileName.c_str(), times, 0) != 0) return errno;
    return 0;
}

int SetHandleWriteTime(int Handle, const FILETIME& FileTime) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(FileTime)};
    if (::futimens(Handle, times) != 0) return errno;
    return 0;
}

int SetHandleWriteTimeIfHeld(int Handle, const FILETIME& FileTime, bool& NotHeld) {
    NotHeld = false;
    struct stat before {};
    if (::fstat(Handle, &before) != 0) return errno;
    const struct timespec want = ToTimespec(FileTime);
    // The access time is given as it is rather than left out: a FUSE file system (exFAT's, for
    // one) drops a change that comes without it, and the date then looked out of range.
    const struct timespec times[2] = {before.st_atim, want};
    if (::futimens(Handle, times) != 0) return errno;
    struct stat after {};
    if (::fstat(Handle, &after) != 0) return errno;
    // The kernel clamps a time outside the file system's range without a word; a coarser
    // resolution (two seconds on FAT) is no reason to say anything.
    constexpr std::int64_t kResolution = 2;
    const std::int64_t off =
        static_cast<std::int64_t>(after.st_mtim.tv_sec) - static_cast<std::int64_t>(want.tv_sec);
    if (off >= -kResolution && off <= kResolution) return 0;
    NotHeld = true;
    const struct timespec restore[2] = {before.st_atim, before.st_mtim};
    return ::futimens(Handle, restore) != 0 ? errno : 0;
}

bool FileTimeToDateTime(const FILETIME& FileTime, double& DateTime) {
    const std::uint64_t v = FileTime.Value();
    // Beyond the years 1..9999 a date-time value has no calendar form.
    const std::int64_t unixDays = static_cast<std::int64_t>(v / static_cast<std::uint64_t>(kTicksPerDay)) -
                                  (DaysFromCivil(1970, 1, 1) - DaysFromCivil(1601, 1, 1));
    if (v >= 0x8000000000000000ull || YearOfDays(unixDays) > 9999) {
        DateTime = NowDateTime();
        return false;
    }
    // Whole milliseconds, as the calendar form holds them.
    const std::int64_t ms = static_cast<std::int64_t>(v / 10000);
    const std::int64_t msPerDay = 86400000;
    const std::int64_t days = ms / msPerDay - kDaysFileTimeToDateTime;
    const double frac = static_cast<double>(ms % msPerDay) / static_cast<double>(msPerDay);
    // Before day 0 the fraction still counts forward from midnight, but is written with the sign
    // of the day (-1.25 is 1899-12-29 06:00).
    DateTime = days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
    return true;
}

FILETIME DateTimeToFileTime(double DateTime) {
    double days = std::trunc(DateTime);
    double frac = std::fabs(DateTime - days);
    std::int64_t ms = static_cast<std::int64_t>(std::llround(frac * 86400000.0));
    if (ms >= 86400000) {
        ms -= 86400000;
        days += DateTime >= 0 ? 1 : -1;
    }
    const std::int64_t total = (static_cast<std::int64_t>(days) + kDaysFileTimeToDateTime) * 86400000 + ms;
    return FILETIME::FromValue(total < 0 ? 0 : static_cast<std::uint64_t>(total) * 10000);
}

double NowDateTime() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local {};
    ::localtime_r(&ts.tv_sec, &local);
    const std::int64_t localSec = static_cast<std::int64_t>(ts.tv_sec) + local.tm_gmtoff;
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(localSec * kTicksPerSecond + ts.tv_nsec / 100) + UnixEpochAsFileTime;
    double dt = 0;
    FileTimeToDateTime(FILETIME::FromValue(ticks), dt);
    return dt;
}

std::string LongPathName(const std::string& Path) {
    return Path;
}

int FileGetAttr(const std::string& FileName, TFileAttr& Attr) {
    TFileStatus st;
    if (const int err = PathStatus(FileName, st); err != 0) return err;
    Attr = FileAttrOf(st, FileName);
    return 0;
}

TFileAttr FileAttrOf(const TFileStatus& St, const std::string& FileName) {
    TFileAttr a;
    a.Attr = AttrOf(St.Kind == TFileKind::Folder, St.Mode, FileName);
    a.Perms = St.Mode & 0777; // set-id and sticky bits are never carried
    a.HasPerms = true;
    return a;
}

FILETIME FileWriteTimeOf(const TFileStatus& St) {
    struct statx_timestamp t {};
    t.tv_sec = St.Modified.Sec;
    t.tv_nsec = static_cast<std::uint32_t>(St.Modified.Nsec);
    return FromTimespec(t);
}

int FileSetAttr(const std::string& FileName, const TFileAttr& Attr) {
    return ApplyPerms(-1, &FileName, Attr);
}

int SetHandleAttr(int Handle, const TFileAttr& Attr) {
    return ApplyPerms(Handle, nullptr, Attr);
}

std::uint32_t NewFilePerms() {
    // The umask is read from /proc: umask(2) can only read it by changing it, which would race
    // with files that other threads create meanwhile.
    const std::uint32_t mask = [] {
        std::uint32_t m = 022;
        if (FILE* f = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, f) != nullptr) {
                unsigned v = 0;
                // NOLINTNEXTLINE(cert-err34-c): the kernel writes this line, four octal digits
                if (std::sscanf(line, "Umask: %o", &v) == 1) {
                    m = v & 0777;
                    break;
                }
            }
            std::fclose(f);
        }
        return m;
    }();
    return 0666u & ~mask;
}

} // namespace quarzel
