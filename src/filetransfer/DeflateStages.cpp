// SPDX-License-Identifier: GPL-3.0-or-later
// The raw-deflate stages of a file worker.
#include "filetransfer/DeflateStages.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <zlib.h>

#include "filetransfer/ParallelDeflate.h"

namespace quarzel {

namespace {

// Raw deflate: no zlib header and no Adler-32 trailer, 32 KiB window.
constexpr int kWindowBits = -15;
constexpr int kMemLevel = 8;
// Size of the compressed-side buffer between zlib and the stream.
constexpr std::size_t kZChunk = 1 << 18;

// One read of a stage into N: 0, or fcStageRead with the failure in Record (and the resource that
// ran out, if one did).
template <class F> int ReadStagePiece(F&& Read, std::size_t& N, TFileResult& Record) {
    try {
        N = Read();
        return 0;
    } catch (const EStreamError& e) {
        Record.Detail = e.what();
        Record.SysError = e.Code();
    } catch (const std::exception& e) {
        Record.Detail = e.what();
        Record.Fault = ResourceFaultOf(e);
    }
    return fcStageRead;
}

// A full disk and an exhausted quota mean the same to a user: no room for the output.
int WriteFailureCode(int Errno) noexcept {
    return Errno == ENOSPC || Errno == EDQUOT ? fcStageDiskFull : fcStageWrite;
}

std::string ZMessage(const z_stream& z, int code) {
    if (z.msg != nullptr) return z.msg;
    return zError(code);
}

} // namespace

int ZlibLevel(TZCompressionLevel Level) noexcept {
    switch (Level) {
    case zcNone:
        return 0;
    case zcFastest:
        return 1;
    case zcMax:
        return 9;
    case zcDefault:
        break;
    }
    return Z_DEFAULT_COMPRESSION;
}

// ---- TDeflateStages ----

TDeflateStages::TDeflateStages(std::int32_t BufSize, TFileResult& Record)
    : FRecord(Record),
      // A buffer of at least one byte: the stages end on a read shorter than the buffer.
      FBuffer(static_cast<std::size_t>(std::max<std::int32_t>(BufSize, 1))),
      FBufSize(static_cast<std::uint32_t>(std::max<std::int32_t>(BufSize, 1))),
      FCrc(static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0))) {}

TDeflateStages::~TDeflateStages() = default;

void TDeflateStages::DoProgress(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit) {
    if (!FOnProgress) return;
    FAction = AAction;
    FCount = ACount;
    FEnableSpLimit = ASpeedLimit;
    const auto call = [this] { FOnProgress(FAction, FCount, FEnableSpLimit); };
    if (FSynchronize)
        FSynchronize(call);
    else
        call();
}

void TDeflateStages::FitBufferToSource(std::int64_t Size, std::uint32_t Floor) {
    // A file smaller than the buffer is read by the deflate stage in one piece whatever the
    // buffer's size, so a buffer just above the file's size gives the same bytes; it spares a
    // small file the allocation and the wipe of a full buffer (1 MiB wiped costs more than coding
    // 1 KiB, and several workers at once contend for fresh pages). Inflating writes its output in
    // buffer-sized pieces, which only splits the writes differently.
    if (Floor == 0 || Size >= static_cast<std::int64_t>(FBufSize)) return;
    const auto fit = static_cast<std::uint32_t>(std::max<std::int64_t>(Floor, Size + 1));
    if (fit < FBufSize && FBuffer.Shrink(fit)) FBufSize = fit;
}

int TDeflateStages::StageWriteError(const EWriteError& E) {
    FRecord.Detail = E.what();
    FRecord.SysError = E.Code();
    return WriteFailureCode(E.Code());
}

int TDeflateStages::CompressStream(TStream& Source, TStream& Dest, bool ASpeedLimit) {
    std::int64_t left = -1;
    try {
        left = Source.Size() - Source.Position();
    } catch (const EStreamError&) {
    }
    // A large source with several threads to spare is deflated in blocks on all of them; the
    // stream then differs from one zlib call's in its bytes, not in what it inflates to.
    std::unique_ptr<TParallelDeflate> parallel;
    if (TParallelDeflate::Applies(ZlibLevel(FCompLevel), FDeflateThreads, left)) {
        try {
            parallel = std::make_unique<TParallelDeflate>(ZlibLevel(FCompLevel), FDeflateThreads, Dest);
        } catch (const std::exception&) {
            // No threads or no memory for them: one zlib stream on this thread does it too.
        }
    }
    z_stream z{};
    if (!parallel && deflateInit2(&z, ZlibLevel(FCompLevel), Z_DEFLATED, kWindowBits, kMemLevel,
                                  Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    struct Guard {
        z_stream& z;
        ~Guard() { deflateEnd(&z); }
    } guard{z};
    // A small source gets a chunk of its bound: clearing and wiping a whole one would cost
    // more than deflating the file. The bytes are the same for any chunk size.
    std::size_t chunk = parallel ? 0 : kZChunk;
    if (!parallel && left >= 0 && left < static_cast<std::int64_t>(kZChunk))
        chunk = std::min<std::size_t>(kZChunk, deflateBound(&z, static_cast<uLong>(left)));
    SecureBytes out(chunk);
    // Runs deflate over what is in z and writes every full output chunk into Dest.
    auto pump = [&](int flush) {
        int r;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            r = deflate(&z, flush);
            const std::size_t have = out.size() - z.avail_out;
            if (have > 0) Dest.WriteBuffer(out.data(), have);
        } while (z.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END && r != Z_STREAM_ERROR));
    };

    const std::int64_t p0 = Dest.Position();
    int result = 0;
    for (;;) {
        std::size_t n = 0;
        result = ReadStagePiece([&] { return Source.Read(FBuffer.data(), FBufSize); }, n, FRecord);
        if (result == 0) {
            UTotal += static_cast<std::int64_t>(n);
            DoProgress(acCompress, UTotal, ASpeedLimit);
            FCrc = static_cast<std::uint32_t>(crc32(FCrc, FBuffer.data(), static_cast<uInt>(n)));
            try {
                if (parallel) {
                    parallel->Write(FBuffer.data(), n);
                } else {
                    z.next_in = FBuffer.data();
                    z.avail_in = static_cast<uInt>(n);
                    pump(Z_NO_FLUSH);
                }
            } catch (const EWriteError& e) {
                result = StageWriteError(e);
            }
        }
        if (result == 0 && UserBreak()) result = fcUserBreak;
        if (n < FBufSize || result != 0) break;
    }
    // Closing the deflate stream writes what it still holds, also after a failure or a cancel.
    try {
        if (parallel) {
            parallel->Finish();
        } else {
            z.next_in = nullptr;
            z.avail_in = 0;
            pump(Z_FINISH);
        }
    } catch (const EWriteError& e) {
        const int r = StageWriteError(e);
        if (result == 0) result = r;
    }
    if (result != 0) return result;
    if (Source.Size() > 0 && Dest.Position() <= p0) return fcStageDiskFull;
    return 0;
}

int TDeflateStages::DecompressStream(TStream& Source, TStream& Dest, bool ASpeedLimit, std::int64_t ALength) {
    z_stream z{};
    if (inflateInit2(&z, kWindowBits) != Z_OK) throw std::bad_alloc();
    struct Guard {
        z_stream& z;
        ~Guard() { inflateEnd(&z); }
    } guard{z};
    SecureBytes in(kZChunk);
    std::int64_t remaining = ALength > 0 ? ALength : Source.Size();
    bool ended = false;

    // Fills up to count inflated bytes into buf; fewer only at the end of the data.
    auto inflateRead = [&](std::uint8_t* buf, std::size_t count) -> std::size_t {
        z.next_out = buf;
        z.avail_out = static_cast<uInt>(count);
        bool inputEnded = false;
        while (z.avail_out > 0 && !ended) {
            if (z.avail_in == 0 && !inputEnded) {
                std::size_t got = 0;
                if (remaining > 0) {
                    const std::size_t want =
                        static_cast<std::size_t>(std::min<std::int64_t>(remaining, kZChunk));
                    got = Source.Read(in.data(), want);
                }
                if (got == 0) {
                    inputEnded = true; // zlib may still hold output from the input it already has
                } else {
                    remaining -= static_cast<std::int64_t>(got);
                    z.next_in = in.data();
                    z.avail_in = static_cast<uInt>(got);
                }
            }
            const int r = inflate(&z, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                ended = true;
            } else if (r == Z_BUF_ERROR) {
                if (inputEnded) break; // no input left and nothing more to give
            } else if (r != Z_OK) {
                throw EReadError(ZMessage(z, r));
            }
        }
        return count - z.avail_out;
    };

    std::int64_t t = 0;
    int result = 0;
    for (;;) {
        std::size_t n = 0;
        result = ReadStagePiece([&] { return inflateRead(FBuffer.data(), FBufSize); }, n, FRecord);
        if (result == 0) {
            FCrc = static_cast<std::uint32_t>(crc32(FCrc, FBuffer.data(), static_cast<uInt>(n)));
            t += static_cast<std::int64_t>(n);
            DoProgress(acUnCompress, t, ASpeedLimit);
            try {
                const std::size_t w = n > 0 ? Dest.Write(FBuffer.data(), n) : 0;
                UTotal += static_cast<std::int64_t>(w);
                if (w < n) result = fcStageDiskFull;
            } catch (const EWriteError& e) {
                result = StageWriteError(e);
            }
        }
        if (result == 0 && UserBreak()) result = fcUserBreak;
        if (n < FBufSize || result != 0) break;
    }
    // Input after the end of the deflate stream is left unconsumed.
    if (ended && z.avail_in > 0) {
        try {
            Source.Seek(-static_cast<std::int64_t>(z.avail_in), SeekOrigin::Current);
        } catch (const EStreamError&) {
        }
    }
    return result;
}

std::unique_ptr<TDecompressWriter> TDeflateStages::BeginDecompress(TStream& Dest, bool ASpeedLimit) {
    return std::unique_ptr<TDecompressWriter>(new TDecompressWriter(*this, Dest, ASpeedLimit));
}

// ---- TDecompressWriter ----

TDecompressWriter::TDecompressWriter(TDeflateStages& Owner, TStream& Dest, bool ASpeedLimit)
    : FOwner(Owner), FDest(Dest), FSpeedLimit(ASpeedLimit), FZ(std::make_unique<z_stream>()) {
    // The buffer first: a constructor that raises once zlib holds memory would leak that.
    std::uint8_t* out = FOwner.FBuffer.data();
    *FZ = z_stream{};
    if (inflateInit2(FZ.get(), kWindowBits) != Z_OK) throw std::bad_alloc();
    FZ->next_out = out;
    FZ->avail_out = FOwner.FBufSize;
}

TDecompressWriter::~TDecompressWriter() {
    inflateEnd(FZ.get());
}

std::size_t TDecompressWriter::Read(void*, std::size_t) {
    throw EReadError("Stream read error");
}

void TDecompressWriter::SetSize(std::int64_t) {
    throw EStreamError("Stream size error");
}

std::int64_t TDecompressWriter::Seek(std::int64_t Offset, SeekOrigin Origin) {
    const std::int64_t target = Origin == SeekOrigin::Beginning ? Offset : FIn + Offset;
    if (target != FIn) throw EStreamError("Stream seek error");
    return FIn;
}

void TDecompressWriter::Flush(std::size_t n) {
    TDeflateStages& o = FOwner;
    o.FCrc = static_cast<std::uint32_t>(crc32(o.FCrc, o.FBuffer.data(), static_cast<uInt>(n)));
    FOut += static_cast<std::int64_t>(n);
    o.DoProgress(acUnCompress, FOut, FSpeedLimit);
    try {
        const std::size_t w = n > 0 ? FDest.Write(o.FBuffer.data(), n) : 0;
        o.UTotal += static_cast<std::int64_t>(w);
        if (w < n) FResult = fcStageDiskFull;
    } catch (const EWriteError& e) {
        FMessage = e.what();
        FSysError = e.Code();
        FResult = WriteFailureCode(e.Code());
    }
    if (FResult == 0 && o.UserBreak()) FResult = fcUserBreak;
    FZ->next_out = o.FBuffer.data();
    FZ->avail_out = o.FBufSize;
}

std::size_t TDecompressWriter::Write(const void* Buffer, std::size_t Count) {
    FIn += static_cast<std::int64_t>(Count);
    if (FResult != 0 || FEnded) return Count; // dropped: the stage has ended
    z_stream& z = *FZ;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(Buffer));
    z.avail_in = static_cast<uInt>(Count);
    while (z.avail_in > 0 && FResult == 0 && !FEnded) {
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            FEnded = true;
        } else if (r != Z_OK && r != Z_BUF_ERROR) {
            FMessage = ZMessage(z, r);
            FResult = fcStageRead;
            break;
        }
        if (z.avail_out == 0) Flush(FOwner.FBufSize);
    }
    z.next_in = nullptr;
    z.avail_in = 0;
    return Count;
}

int TDecompressWriter::Finish() {
    if (FResult == 0 && !FFinished) {
        FFinished = true;
        // Whatever zlib still holds for the output comes out before the last, short buffer.
        z_stream& z = *FZ;
        while (!FEnded && FResult == 0) {
            const int r = inflate(&z, Z_SYNC_FLUSH);
            if (r == Z_STREAM_END)
                FEnded = true;
            else if (r == Z_BUF_ERROR)
                break; // nothing more without input
            else if (r != Z_OK) {
                FMessage = ZMessage(z, r);
                FResult = fcStageRead;
                break;
            }
            if (z.avail_out == 0)
                Flush(FOwner.FBufSize);
            else
                break;
        }
        if (FResult == 0) Flush(FOwner.FBufSize - z.avail_out);
    }
    // The detail reaches the worker only now: a stage whose input turns out to be rejected (a
    // MAC mismatch) is never finished and must not explain the failure.
    if (FResult != 0) {
        FOwner.FRecord.Detail = FMessage;
        if (FSysError != 0) FOwner.FRecord.SysError = FSysError;
    }
    return FResult;
}

} // namespace quarzel
