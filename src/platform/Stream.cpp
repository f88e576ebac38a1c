// SPDX-License-Identifier: GPL-3.0-or-later
// Byte streams over POSIX descriptors and memory.
#include "platform/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Interrupted.h"

namespace quarzel {

namespace {
// Builds whole-buffer transfers and stream-to-stream copying on Read, Write and Seek, then
// supplies these over a descriptor and over a wiping byte vector. A Read that returns 0 for a
// nonzero count means the end of the data, while failures are thrown with the system's error text
// where there is one. The file stream mirrors the descriptor's offset and the file's size in FPos
// and FSize to spare system calls. In both, -1 means unknown, and the next query asks the system.
std::string ErrText(const std::string& what, const std::string& name, int err) {
    std::string s = what;
    if (!name.empty()) s += " \"" + name + "\"";
    if (err != 0) s += ": " + std::string(std::strerror(err));
    return s;
}
} // namespace

// Finds the size by seeking to the end and back, so it needs a seekable source and leaves the
// position as it was.
std::int64_t TStream::Size() {
    const std::int64_t pos = Seek(0, SeekOrigin::Current);
    const std::int64_t end = Seek(0, SeekOrigin::End);
    Seek(pos, SeekOrigin::Beginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        // Read may deliver less than asked, so the rest is requested until count is met. Bytes
        // read before an early end stay consumed.
        const std::size_t n = Read(p, count);
        if (n == 0) throw EReadError("Stream read error");
        p += n;
        count -= n;
    }
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
    if (count == 0) return;
    if (Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// A negative count copies until the source ends; otherwise exactly count bytes must arrive, and a
// source that ends early throws after the earlier pieces were written. For count 100000 the reads
// ask for 65536 and then 34464 bytes.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    constexpr std::size_t kChunk = 1 << 16;
    SecureBytes buf(kChunk); // file data: wiped, and kept out of dumps
    std::int64_t done = 0;
    for (;;) {
        std::size_t want = kChunk;
        if (count >= 0) {
            if (done >= count) break;
            want = static_cast<std::size_t>(std::min<std::int64_t>(count - done, kChunk));
        }
        const std::size_t n = source.Read(buf.data(), want);
        if (n == 0) {
            if (count >= 0) throw EReadError("Stream read error");
            break;
        }
        WriteBuffer(buf.data(), n);
        done += static_cast<std::int64_t>(n);
    }
    return done;
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, FileMode mode, unsigned perms) : FFileName(fileName) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case FileMode::OpenRead:
        flags |= O_RDONLY;
        break;
    case FileMode::OpenReadWrite:
        flags |= O_RDWR;
        break;
    case FileMode::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    // Fails with EEXIST when the name exists, where Create would empty the existing file.
    case FileMode::CreateExclusive:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    }
    FHandle = RetryInterrupted([&] { return ::open(fileName.c_str(), flags, static_cast<mode_t>(perms)); });
    if (FHandle < 0) {
        // Saved first, since building the message may change errno.
        const int err = errno;
        if (mode == FileMode::OpenRead || mode == FileMode::OpenReadWrite)
            throw EFOpenError(ErrText("Cannot open file", fileName, err), err);
        throw EFCreateError(ErrText("Cannot create file", fileName, err), err);
    }
}

// The stream takes over fd: Close or the destructor closes it.
TFileStream::TFileStream(int fd, std::string fileName) : FHandle(fd), FFileName(std::move(fileName)) {}

// Takes the position as 0 without asking, so fd must stand at the start of the file and openedSize
// must be its current size.
TFileStream::TFileStream(int fd, std::string fileName, std::int64_t openedSize)
    : FHandle(fd), FFileName(std::move(fileName)), FPos(0), FSize(openedSize) {}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

// Loops until count bytes are in or the file ends, so a short result means the end was reached.
std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = RetryInterrupted([&] { return ::read(FHandle, p + done, count - done); });
        if (n < 0) {
            const int err = errno;
            // Opened without blocking (so that opening could not hang): reading may wait.
            if (err == EAGAIN) {
                // Clears only O_NONBLOCK and repeats the read with done kept, so later reads wait.
                // If the flag is not set or cannot be cleared, the EAGAIN is thrown.
                const int flags = ::fcntl(FHandle, F_GETFL);
                if (flags >= 0 && (flags & O_NONBLOCK) != 0 &&
                    ::fcntl(FHandle, F_SETFL, flags & ~O_NONBLOCK) == 0)
                    continue;
            }
            // Earlier rounds of the loop may have moved the descriptor without FPos following, so
            // the position counts as unknown until the next Seek.
            FPos = -1;
            throw EReadError(ErrText("Stream read error", FFileName, err), err);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (FPos >= 0) FPos += static_cast<std::int64_t>(done);
    return done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = RetryInterrupted([&] { return ::write(FHandle, p + done, count - done); });
        if (n < 0) {
            const int err = errno;
            FPos = FSize = -1;
            throw EWriteError(ErrText("Stream write error", FFileName, err), err);
        }
        // No progress without an error would repeat forever, so it is reported as a full disk.
        if (n == 0) {
            FPos = FSize = -1;
            throw EWriteError(ErrText("Stream write error", FFileName, ENOSPC), ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
    if (FPos >= 0) {
        FPos += static_cast<std::int64_t>(done);
        // Only a write past the old end grows the size: with FSize 100, 20 bytes written at 10
        // leave it at 100, and at 90 make it 110.
        if (FSize >= 0) FSize = std::max(FSize, FPos);
    } else {
        // Without a known position there is no telling whether the write extended the file, so
        // Size must ask fstat.
        FSize = -1;
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
    const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    // Asking for the current position needs no system call while FPos is known.
    if (origin == SeekOrigin::Current && offset == 0 && FPos >= 0) return FPos;
    const off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (r < 0) throw EStreamError(ErrText("Stream seek error", FFileName, errno), errno);
    FPos = r;
    return r;
}

std::int64_t TFileStream::Size() {
    if (FSize >= 0) return FSize;
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) throw EStreamError(ErrText("Stream size error", FFileName, errno), errno);
    return st.st_size;
}

void TFileStream::SetSize(std::int64_t newSize) {
    if (::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0) {
        FSize = -1;
        throw EWriteError(ErrText("Stream size error", FFileName, errno), errno);
    }
    FSize = newSize;
    // ftruncate leaves the offset alone. After a cut from 500 to 200 bytes, a write still at 500
    // would leave a gap of zeros, so the position moves back to 200.
    if (Position() > newSize) SetPosition(newSize);
}

void TFileStream::Flush() {
    if (::fsync(FHandle) != 0) throw EWriteError(ErrText("Stream write error", FFileName, errno), errno);
}

void TFileStream::Close() {
    if (FHandle < 0) return;
    const int fd = FHandle;
    // Cleared before closing, so that neither a second Close nor the destructor closes the number
    // again, even when this call throws.
    FHandle = -1;
    // Linux releases the descriptor even when close fails, so it is never retried (EINTR
    // included: the descriptor is gone, and nothing was lost that a flush had not reported).
    if (::close(fd) != 0 && errno != EINTR)
        throw EStreamError(ErrText("Cannot close file", FFileName, errno), errno);
}

// ---- TMemoryStream ----

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
    // Seek may leave the position past the end; without this test the subtraction below would wrap
    // around.
    if (FPosition >= FData.size()) return 0;
    const std::size_t n = std::min(count, FData.size() - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
    if (count == 0) return 0;
    const std::size_t end = FPosition + count;
    if (end > FData.size()) {
        // Doubling keeps many small writes from reallocating each time: at capacity 100, an end of
        // 120 reserves 200, an end of 500 reserves 500. The resize then fills any gap left by a
        // seek past the end with zeros.
        if (end > FData.capacity()) FData.reserve(std::max(end, FData.capacity() * 2));
        FData.resize(end);
    }
    std::memcpy(FData.data() + FPosition, buffer, count);
    FPosition = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == SeekOrigin::Current) base = static_cast<std::int64_t>(FPosition);
    if (origin == SeekOrigin::End) base = static_cast<std::int64_t>(FData.size());
    const std::int64_t pos = base + offset;
    // Checked before FPosition changes, so a refused seek moves nothing. With 10 bytes held, -4
    // from the end gives 6, and -11 throws.
    if (pos < 0) throw EStreamError("Stream seek error");
    FPosition = static_cast<std::size_t>(pos);
    return pos;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    if (newSize < 0) throw EStreamError("Stream size error");
    FData.resize(static_cast<std::size_t>(newSize));
    if (FPosition > FData.size()) FPosition = FData.size();
}

void TMemoryStream::Clear() {
    // Swapping with an empty vector releases the block, which the allocator wipes; clear() would
    // keep the memory and its old bytes.
    SecureBytes().swap(FData);
    FPosition = 0;
}

} // namespace quarzel
