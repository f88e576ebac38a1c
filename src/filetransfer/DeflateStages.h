// SPDX-License-Identifier: GPL-3.0-or-later
// The raw-deflate stages of a file worker, with its transfer buffer, running CRC and byte count,
// progress calls and cancel flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "filetransfer/FileResult.h"
#include "filetransfer/WorkerOptions.h"
#include "platform/SecureMemory.h"
#include "platform/Stream.h"

using z_stream = struct z_stream_s;

namespace quarzel {

// zlib's level for a compression level: 0, 1, -1 (zlib's default, 6) and 9.
int ZlibLevel(TZCompressionLevel Level) noexcept;

class TDecompressWriter;

// The stages return the failure field of an error code, as the container codec does for the
// stage it runs: 0, fcUserBreak (0x80), fcStageRead (0x104), fcStageWrite (0x105) or
// fcStageDiskFull (0x107). A failure's detail (the system's or zlib's text, the error number, a
// resource that ran out) goes into the record: the owner's result, whose failure kind the owner
// makes of the code (FailureOfCode), or, for stages used on their own, a record of their own.
//
// One thread runs the stages; Cancel may come from any.
class TDeflateStages {
  public:
    TDeflateStages(std::int32_t BufSize, TFileResult& Record);
    explicit TDeflateStages(std::int32_t BufSize) : TDeflateStages(BufSize, FOwnRecord) {}
    TDeflateStages(const TDeflateStages&) = delete;
    TDeflateStages& operator=(const TDeflateStages&) = delete;
    ~TDeflateStages();

    // Raw deflate of Source (from its position to its end) into Dest.
    int CompressStream(TStream& Source, TStream& Dest, bool ASpeedLimit);
    // Raw inflate of at most ALength bytes of Source (<= 0: up to its end) into Dest.
    int DecompressStream(TStream& Source, TStream& Dest, bool ASpeedLimit, std::int64_t ALength);
    // The same stage fed from the other side: the bytes written into the returned stream are
    // inflated into Dest as they arrive (see TDecompressWriter).
    std::unique_ptr<TDecompressWriter> BeginDecompress(TStream& Dest, bool ASpeedLimit);
    // Maps a write error of a stage's destination to 0x107 (disk full or quota exhausted) or
    // 0x105, with its message and number in the record.
    int StageWriteError(const EWriteError& E);

    // Asks the stages to stop at their next check; safe from any thread.
    void Cancel() noexcept { FUserBreak.store(true, std::memory_order_release); }
    bool UserBreak() const noexcept { return FUserBreak.load(std::memory_order_acquire); }

    // The progress handler and the hook that runs it on the host's thread; set before the
    // stages run.
    void SetOnProgress(TFileProgressEvent OnProgress) { FOnProgress = std::move(OnProgress); }
    void SetSynchronize(TSynchronizeHook Synchronize) { FSynchronize = std::move(Synchronize); }
    // The synchronous progress call; no handler, no call.
    void DoProgress(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit);

    TZCompressionLevel CompressionLevel() const noexcept { return FCompLevel; }
    void SetCompressionLevel(TZCompressionLevel Level) noexcept { FCompLevel = Level; }
    void SetDeflateThreads(int Threads) noexcept { FDeflateThreads = Threads; }
    // A source smaller than the buffer gets a buffer just above its size, of at least Floor
    // bytes (0: the buffer stays as it is). Before the stages run.
    void FitBufferToSource(std::int64_t Size, std::uint32_t Floor);

    std::uint32_t BufSize() const noexcept { return FBufSize; }
    // zlib's CRC-32 of every uncompressed byte that passed the stages, and their count.
    std::uint32_t Crc() const noexcept { return FCrc; }
    std::int64_t Total() const noexcept { return UTotal; }
    // The detail of the last failure.
    const TFileResult& Record() const noexcept { return FRecord; }

  private:
    friend class TDecompressWriter;

    TFileResult FOwnRecord; // the record of stages used on their own
    TFileResult& FRecord;
    TWipedBuffer FBuffer; // transfer buffer; it holds file data, so it is wiped on release
    std::uint32_t FBufSize;
    TZCompressionLevel FCompLevel = zcDefault;
    int FDeflateThreads = 1;
    std::uint32_t FCrc = 0;
    std::int64_t UTotal = 0;
    std::atomic<bool> FUserBreak{false};

    TFileProgressEvent FOnProgress;
    TSynchronizeHook FSynchronize;
    TFileAction FAction = acNone;
    std::int64_t FCount = 0;
    bool FEnableSpLimit = false;
};

// Push form of DecompressStream: a write-only stream whose bytes are raw-inflated into the
// destination as they arrive, through the stages' buffer, with their CRC, count, progress and
// cancel check. A stage failure is recorded, and the bytes after it are accepted and dropped,
// so that the writer (a cipher decoding into this stream) is not interrupted; Finish returns
// the stage code and hands its detail to the record. Inflation ends at the end of the deflate
// stream; bytes after it are ignored, and input that ends before it simply ends the output (as
// DecompressStream does).
class TDecompressWriter final : public TStream {
  public:
    ~TDecompressWriter() override;

    std::size_t Read(void*, std::size_t) override; // raises EReadError: write-only
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, SeekOrigin Origin) override; // position queries only
    std::int64_t Size() override { return FIn; }
    void SetSize(std::int64_t) override; // raises EStreamError

    // Writes what is still pending and returns the stage code (0, 0x80, 0x104, 0x105, 0x107).
    int Finish();
    // The stage code so far.
    int Result() const noexcept { return FResult; }

  private:
    friend class TDeflateStages;
    TDecompressWriter(TDeflateStages& Owner, TStream& Dest, bool ASpeedLimit);
    void Flush(std::size_t n);

    TDeflateStages& FOwner;
    TStream& FDest;
    bool FSpeedLimit;
    std::unique_ptr<z_stream> FZ;
    bool FEnded = false;
    bool FFinished = false;
    int FResult = 0;
    std::string FMessage; // detail of a failure, handed to the record by Finish
    int FSysError = 0;
    std::int64_t FIn = 0;
    std::int64_t FOut = 0; // inflated bytes so far (T of DecompressStream)
};

} // namespace quarzel
