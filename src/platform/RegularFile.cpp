// SPDX-License-Identifier: GPL-3.0-or-later
// Regular files of a folder held open, opened for reading without blocking and without being led
// elsewhere, and looked at through their descriptors.
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/Interrupted.h"
#include "platform/StatRecord.h"

namespace quarzel {

namespace {

// Opens the name Name of the folder Dir in a form whose open cannot block (a FIFO opens at once;
// reads of a regular file never block, and a read that would wait clears the flag), with Flags
// added, and checks the file through its own descriptor. Returns the descriptor of a regular
// file; -1 when it is none (Err 0) or its status cannot be read (Err set); -2 when the open
// failed (Err set).
int OpenWithoutBlocking(int Dir, const std::string& Name, int Flags, struct stat& St, int& Err) {
    const int fd = RetryInterrupted(
        [&] { return ::openat(Dir, Name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | Flags); });
    if (fd < 0) {
        Err = errno;
        return -2;
    }
    if (::fstat(fd, &St) != 0) Err = errno;
    if (Err == 0 && S_ISREG(St.st_mode)) return fd;
    ::close(fd);
    return -1;
}

int OpenRegular(const TFolderHandle& Folder, const std::string& Name, bool Listed, struct stat& St, int& Err,
                TWalkReport& Report) {
    Err = 0;
    if (Listed) {
        const int fd = OpenWithoutBlocking(Folder.Fd(), Name, O_NOFOLLOW, St, Err);
        if (fd != -2) return fd;
        Err = 0;
    }
    bool followed = false;
    TFolderHandle target;
    std::string base;
    if (const int err = Folder.ResolveName(Name, followed, target, base, &Report); err != 0) {
        Err = err;
        return -1;
    }
    const int dir = followed ? target.Fd() : Folder.Fd();
    const std::string& name = followed ? base : Name;
    const int path =
        RetryInterrupted([&] { return ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    if (path < 0) {
        Err = errno;
        return -1;
    }
    int fd = -1;
    if (::fstat(path, &St) != 0) {
        Err = errno;
    } else if (S_ISLNK(St.st_mode)) {
        Err = ELOOP; // a link again since it was looked at: not followed
    } else if (S_ISREG(St.st_mode)) {
        const std::string self = "/proc/self/fd/" + std::to_string(path);
        fd = RetryInterrupted([&] { return ::open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC); });
        if (fd < 0 && errno == ENOENT)
            fd = OpenWithoutBlocking(dir, name, O_NOFOLLOW, St, Err); // no /proc: the name once more
        else if (fd < 0)
            Err = errno;
    }
    ::close(path);
    return fd >= 0 ? fd : -1;
}

} // namespace

int OpenRegularFileIn(const TFolderHandle& Folder, const std::string& Name, bool Listed, TFileStatus& St,
                      int& Err, TWalkReport& Report) {
    struct stat st {};
    const int fd = OpenRegular(Folder, Name, Listed, st, Err, Report);
    if (fd >= 0) St = StatusOf(st);
    return fd;
}

int DescriptorStatus(int Fd, TFileStatus& St) noexcept {
    struct stat st {};
    if (::fstat(Fd, &st) != 0) return errno;
    St = StatusOf(st);
    return 0;
}

bool HasByteAt(int Fd, std::int64_t At) noexcept {
    std::uint8_t byte = 0;
    return RetryInterrupted([&] { return ::pread(Fd, &byte, 1, static_cast<off_t>(At)); }) > 0;
}

} // namespace quarzel
