// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the fuzz targets.
#include "FuzzSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarzel::fuzz {

namespace {

// Gives a fuzz process one scratch folder, whole-file reads and writes, a seekable byte stream
// held in a vector, and a common abort path. The first ScratchDir call creates the folder; the
// recursive delete that empties it for ClearScratch also runs when the static holder is destroyed.
// Failures to create the folder or write a file end in Fail, while an unreadable file just gives
// less data.
void RemoveTree(const std::string& dir) {
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string p = dir + "/" + name;
            // lstat does not follow symbolic links, so a link to a directory is unlinked itself
            // and its target stays untouched.
            struct stat st {};
            if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                ::chmod(p.c_str(), 0700);
                RemoveTree(p);
                ::rmdir(p.c_str());
            } else {
                ::unlink(p.c_str());
            }
        }
        ::closedir(d);
    }
}

struct TScratch {
    std::string Path;
    TScratch() {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = std::string(base) + "/quarzel-fuzz-XXXXXX";
        // mkdtemp replaces the X characters in place, hence the writable string.
        if (!::mkdtemp(tmpl.data())) Fail("cannot create the scratch folder");
        Path = tmpl;
    }
    ~TScratch() {
        RemoveTree(Path);
        ::rmdir(Path.c_str());
    }
};

} // namespace

const std::string& ScratchDir() {
    static TScratch scratch;
    return scratch.Path;
}

void ClearScratch() {
    RemoveTree(ScratchDir());
}

void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("cannot create a scratch file");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // An interrupted write is retried, and a short one continues from done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("cannot write a scratch file");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string ReadWholeFile(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::size_t TPlainMemoryStream::Read(void* buffer, std::size_t count) {
    // Seek may leave the position past the end; testing that first keeps the unsigned subtraction
    // from wrapping. With 10 bytes, position 8 and count 5, n is 2.
    const std::size_t n = FPosition < Data.size() ? std::min(count, Data.size() - FPosition) : 0;
    if (n) std::memcpy(buffer, Data.data() + FPosition, n);
    FPosition += n;
    return n;
}

std::size_t TPlainMemoryStream::Write(const void* buffer, std::size_t count) {
    // Writing past the end fills the gap with zeros: size 4, position 6 and count 3 give size 9,
    // with bytes 4 and 5 zero.
    if (FPosition + count > Data.size()) Data.resize(FPosition + count);
    if (count) std::memcpy(Data.data() + FPosition, buffer, count);
    FPosition += count;
    return count;
}

std::int64_t TPlainMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
    const std::int64_t base = origin == SeekOrigin::Beginning ? 0
                              : origin == SeekOrigin::Current ? static_cast<std::int64_t>(FPosition)
                                                              : static_cast<std::int64_t>(Data.size());
    // Checked before FPosition changes, so a refused seek keeps the old position.
    if (base + offset < 0) throw EStreamError("Invalid stream position");
    FPosition = static_cast<std::size_t>(base + offset);
    return base + offset;
}

void TPlainMemoryStream::SetSize(std::int64_t newSize) {
    Data.resize(static_cast<std::size_t>(newSize));
    FPosition = std::min(FPosition, Data.size());
}

void Fail(std::string_view what) {
    // A string_view need not end in NUL, so the length is passed explicitly.
    std::fprintf(stderr, "fuzz property violated: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

} // namespace quarzel::fuzz
