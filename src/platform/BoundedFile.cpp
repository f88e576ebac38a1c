// SPDX-License-Identifier: GPL-3.0-or-later
// Bounded reads: the type checked before and after the open, never more than the bound in memory.
#include "platform/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/Interrupted.h"

namespace quarzel {

namespace {

bool Allowed(mode_t Mode, TFileKinds Kinds) {
    return S_ISREG(Mode) || (Kinds == TFileKinds::RegularOrPipe && S_ISFIFO(Mode));
}

template <class TBuffer>
TBoundedRead ReadBounded(const std::string& Path, std::size_t Limit, TFileKinds Kinds, TBuffer& Out,
                         int& Error) {
    Out.clear();
    Error = 0;
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0) {
        Error = errno;
        return Error == ENOENT || Error == ENOTDIR ? TBoundedRead::brMissing : TBoundedRead::brFailed;
    }
    if (!Allowed(st.st_mode, Kinds)) return TBoundedRead::brNotAllowed;
    // Without blocking where only regular files count: a FIFO put there since the check must not
    // hold up the start. A response file's FIFO is waited for, as for any reader of a pipe.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (Kinds == TFileKinds::RegularOnly ? O_NONBLOCK : 0);
    const int fd = RetryInterrupted([&] { return ::open(Path.c_str(), flags); });
    if (fd < 0) {
        Error = errno;
        return Error == ENOENT ? TBoundedRead::brMissing : TBoundedRead::brFailed;
    }
    if (::fstat(fd, &st) != 0 || !Allowed(st.st_mode, Kinds)) {
        ::close(fd);
        return TBoundedRead::brNotAllowed;
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > Limit) {
        ::close(fd);
        return TBoundedRead::brTooLarge;
    }
    // One byte more than the bound tells a file that grew (or a pipe that goes on) from one that fits.
    std::size_t used = 0;
    TBoundedRead result = TBoundedRead::brOk;
    for (;;) {
        if (used == Out.size()) {
            const std::size_t grown = std::min(Limit + 1, std::max<std::size_t>(2 * Out.size(), 4096));
            if (grown == Out.size()) {
                result = TBoundedRead::brTooLarge;
                break;
            }
            Out.resize(grown); // the wiping allocator wipes the block it leaves
        }
        const ssize_t n = RetryInterrupted([&] { return ::read(fd, Out.data() + used, Out.size() - used); });
        if (n < 0) {
            Error = errno;
            result = TBoundedRead::brFailed;
            break;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (result == TBoundedRead::brOk && used > Limit) result = TBoundedRead::brTooLarge;
    Out.resize(result == TBoundedRead::brOk ? used : 0);
    return result;
}

} // namespace

TBoundedRead ReadBoundedFile(const std::string& Path, std::size_t Limit, TFileKinds Kinds, std::string& Out,
                             int& Error) {
    return ReadBounded(Path, Limit, Kinds, Out, Error);
}

TBoundedRead ReadBoundedFile(const std::string& Path, std::size_t Limit, TFileKinds Kinds, SecureBytes& Out,
                             int& Error) {
    return ReadBounded(Path, Limit, Kinds, Out, Error);
}

TLineRead ReadFirstLine(int Fd, std::size_t Limit, SecureBytes& Out, int& Error) {
    Out.clear();
    Out.reserve(std::min<std::size_t>(Limit, 256)); // growing leaves nothing: the allocator wipes
    Error = 0;
    bool any = false;
    for (std::size_t count = 0;; ++count) {
        if (count == Limit) {
            Out.clear();
            return TLineRead::lrTooLong;
        }
        unsigned char c;
        const ssize_t n = RetryInterrupted([&] { return ::read(Fd, &c, 1); });
        if (n < 0) {
            Error = errno;
            Out.clear();
            return TLineRead::lrFailed;
        }
        if (n == 0) break;
        any = true;
        if (c == '\n') break;
        Out.push_back(c);
    }
    if (!Out.empty() && Out.back() == '\r') Out.pop_back();
    return any ? TLineRead::lrLine : TLineRead::lrNoInput;
}

} // namespace quarzel
