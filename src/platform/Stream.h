// SPDX-License-Identifier: GPL-3.0-or-later
// Byte streams: the abstract stream, a file stream over a POSIX descriptor, and a memory stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/SecureMemory.h"

namespace quarzel {

// Every stream failure raises one of these. Code() is the system error number (errno), 0 when
// the failure is not a system error (a short read at the end of the data, say).
class EStreamError : public std::runtime_error {
  public:
    explicit EStreamError(const std::string& msg, int code = 0) : std::runtime_error(msg), FCode(code) {}
    int Code() const noexcept { return FCode; }

  private:
    int FCode;
};
class EReadError : public EStreamError {
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};

enum class SeekOrigin { Beginning, Current, End };

class TStream {
  public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to count bytes; returns fewer only at the end of the data. Raises EReadError on a
    // system error.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Writes all count bytes or raises EWriteError.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    // Returns the new position; raises EStreamError for a position before the start.
    virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
    virtual std::int64_t Size();
    virtual void SetSize(std::int64_t newSize) = 0;

    // Whether the stream's bytes lie in one block in memory, ContiguousStorage (valid up to the
    // next change of the size). A stream that says so promises that its Read and Write are plain
    // copies out of and into that block at the position, so a caller may use the block instead;
    // a derived stream that reads or writes differently says false.
    virtual bool HasContiguousStorage() const noexcept { return false; }
    virtual std::uint8_t* ContiguousStorage() noexcept { return nullptr; }
    // Whether each read and write is a system call on a descriptor (a file, a pipe): then large
    // pieces and overlapped work pay.
    virtual bool IsDescriptorBacked() const noexcept { return false; }
    // Lets go of what is behind the stream (a descriptor) where closing can report an error of
    // its own (a delayed write failure); raises EStreamError then. Closing twice, or a stream
    // with nothing to close, does nothing.
    virtual void Close() {}

    std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(std::int64_t pos) { Seek(pos, SeekOrigin::Beginning); }

    // Exact forms: a short read raises EReadError("Stream read error").
    void ReadBuffer(void* buffer, std::size_t count);
    void WriteBuffer(const void* buffer, std::size_t count);

    // Copies count bytes from source's current position (count < 0: up to its end); a short
    // source raises EReadError. Returns the number of bytes copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

enum class FileMode {
    OpenRead,        // existing file, read only
    OpenReadWrite,   // existing file, read and write
    Create,          // new file or existing one truncated, read and write
    CreateExclusive, // new file only (O_EXCL), read and write
};

class TFileStream : public TStream {
  public:
    // Raises EFOpenError (open modes) or EFCreateError (create modes) with errno. Links are
    // followed. perms applies to files that are created (before the umask).
    TFileStream(const std::string& fileName, FileMode mode, unsigned perms = 0666);
    // Takes ownership of an open descriptor.
    TFileStream(int fd, std::string fileName);
    // Takes ownership of a regular file's descriptor just opened for reading (its offset at 0)
    // whose size the caller has from fstat: Size() answers from that until the stream itself
    // changes the size, so a file grown or cut by someone else keeps its opened size here
    // (callers compare the file's state afterwards).
    TFileStream(int fd, std::string fileName, std::int64_t openedSize);
    ~TFileStream() override;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t newSize) override;

    // fsync; raises EWriteError.
    void Flush();
    // Closes the descriptor; raises EStreamError when close reports an error (a delayed write
    // failure on some file systems). Closing twice does nothing.
    void Close() override;

    bool IsDescriptorBacked() const noexcept override { return true; }

    int Handle() const noexcept { return FHandle; }
    const std::string& FileName() const noexcept { return FFileName; }

  private:
    int FHandle = -1;
    std::string FFileName;
    // The descriptor's offset and the file's size as far as this stream knows them (-1: ask the
    // system). Reads, writes and seeks go through the stream, so it can follow them without
    // asking; a system call that fails midway leaves them unknown.
    std::int64_t FPos = -1;
    std::int64_t FSize = -1;
};

// A growable stream in memory. Its storage is wiped when it shrinks, grows or is released,
// because it may hold plaintext.
class TMemoryStream : public TStream {
  public:
    TMemoryStream() = default;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
    void SetSize(std::int64_t newSize) override;

    bool HasContiguousStorage() const noexcept override { return true; }
    std::uint8_t* ContiguousStorage() noexcept override { return FData.data(); }

    void Clear();
    std::uint8_t* Memory() noexcept { return FData.data(); }
    const std::uint8_t* Memory() const noexcept { return FData.data(); }

  private:
    SecureBytes FData;
    std::size_t FPosition = 0;
};

} // namespace quarzel
