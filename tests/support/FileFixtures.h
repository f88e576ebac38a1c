// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers for file workers: file contents, a snapshot of a folder that shows whether a failed
// job left anything behind, and (from TempDir.h) a private temporary folder per test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Stream.h"
#include "support/TempDir.h"

namespace quarzel::testing {

// Builds test bytes, puts them on disk and observes the result through POSIX calls, so that a test
// can compare state before and after a job. The generators depend on size and seed alone, so a
// failing case repeats exactly. A snapshot walks a folder recursively, reading regular files
// through ReadFile, and two snapshots compare with ==. The failing source stands apart: it serves
// bytes from memory and raises an error at a chosen limit.
inline std::vector<std::uint8_t> RandomData(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// Text-like data that deflate shrinks.
inline std::vector<std::uint8_t> CompressibleData(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
    std::vector<std::uint8_t> v;
    v.reserve(n);
    std::mt19937 rng(seed);
    while (v.size() < n) {
        const char* w = words[rng() % 6];
        // The size check inside the word cuts the last one short, so the result has exactly n
        // bytes: n = 8 can give "alpha be".
        for (const char* p = w; *p && v.size() < n; ++p)
            v.push_back(static_cast<std::uint8_t>(*p));
    }
    return v;
}

// The final chmod is needed because open filters mode through the umask and ignores it for a file
// that already exists: 0666 under umask 022 would end as 0644. The loop carries on after a short
// write. A failed ASSERT leaves this helper only; the calling test goes on.
inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& data, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path << ": " << errno;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

// A file that cannot be opened gives an empty vector, just as an empty file does, so pair it with
// Exists where the difference matters. A read error ends the loop and returns the bytes so far.
inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::vector<std::uint8_t> out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

// lstat looks at the link itself, so a dangling symbolic link counts as existing.
inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Follows links, and keeps the set-id and sticky bits beside the permissions. The 0 for a failed
// stat is also what a file of mode 0000 gives.
inline mode_t ModeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Modification time as (seconds, nanoseconds).
inline std::pair<std::int64_t, long> MTimeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

inline void SetMTime(const std::string& path, std::int64_t sec, long nsec) {
    // The first element is the access time, which UTIME_OMIT leaves as it is.
    const struct timespec ts[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(sec), nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

// The names in a folder (hidden ones included), sorted.
inline std::vector<std::string> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry of a folder (recursively, hidden ones included) with its type, permissions,
// modification time and content.
struct DirSnapshot {
    // Access time is left out, since taking a snapshot reads the files and may change it.
    struct Entry {
        mode_t mode = 0;
        std::int64_t mtimeSec = 0;
        long mtimeNsec = 0;
        std::vector<std::uint8_t> content; // files: the bytes; links: the target
        bool operator==(const Entry&) const = default;
    };
    std::map<std::string, Entry> entries;

    // The top folder gets no entry of its own. One that cannot be opened gives an empty snapshot,
    // equal to that of an empty folder.
    static DirSnapshot Take(const std::string& dir) {
        DirSnapshot s;
        s.Add(dir, "");
        return s;
    }
    bool operator==(const DirSnapshot&) const = default;

    // The mode is printed in decimal with the file type bits: a regular file of 0644 shows as
    // 33188. Times and bytes are not shown, so unequal snapshots can have the same text.
    std::string Describe() const {
        std::string out;
        for (const auto& [name, e] : entries)
            out +=
                name + " mode " + std::to_string(e.mode) + " size " + std::to_string(e.content.size()) + "\n";
        return out;
    }

  private:
    // rel is the key prefix, empty at the top and ending in a slash below it: file b in folder a
    // is stored as "a/b". Names are gathered and the folder closed before descending, so depth
    // does not pile up open descriptors.
    void Add(const std::string& dir, const std::string& rel) {
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return;
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
        for (const auto& n : names) {
            const std::string path = dir + "/" + n;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) continue;
            Entry e;
            e.mode = st.st_mode;
            e.mtimeSec = st.st_mtim.tv_sec;
            e.mtimeNsec = st.st_mtim.tv_nsec;
            if (S_ISREG(st.st_mode)) e.content = ReadFile(path);
            if (S_ISLNK(st.st_mode)) {
                char buf[4096];
                // readlink adds no terminating zero, so the returned length bounds the copy.
                const ssize_t len = ::readlink(path.c_str(), buf, sizeof buf);
                if (len > 0) e.content.assign(buf, buf + len);
            }
            entries[rel + n] = e;
            if (S_ISDIR(st.st_mode)) {
                e.mtimeSec = 0; // a folder's time changes with any temporary entry; its content counts
                e.mtimeNsec = 0;
                entries[rel + n] = e;
                Add(path, rel + n + "/");
            }
        }
    }
};

// A memory source holding Data whose reads fail with EIO once they would go beyond Limit bytes.
class ReadFailingSource : public TMemoryStream {
  public:
    ReadFailingSource(const std::vector<std::uint8_t>& Data, std::int64_t Limit) : FLimit(Limit) {
        WriteBuffer(Data.data(), Data.size());
        SetPosition(0);
    }
    // Its reads are not plain copies of its storage.
    bool HasContiguousStorage() const noexcept override { return false; }
    std::size_t Read(void* Buffer, std::size_t Count) override {
        // The requested count decides, not the bytes left in the data. With Limit 10 at position
        // 8, a read of 2 passes and a read of 4 throws before anything is copied.
        if (Position() + static_cast<std::int64_t>(Count) > FLimit)
            throw EReadError("Stream read error: I/O error", EIO);
        return TMemoryStream::Read(Buffer, Count);
    }

  private:
    std::int64_t FLimit;
};

} // namespace quarzel::testing
