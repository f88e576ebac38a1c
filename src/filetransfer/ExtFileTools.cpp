// SPDX-License-Identifier: GPL-3.0-or-later
// Worker base of the file workers: thread, flags, progress and the raw-deflate stages.
#include "filetransfer/ExtFileTools.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <zlib.h>

#include "env/Translate.h"
#include "filetransfer/FolderMessages.h"
#include "filetransfer/ParallelDeflate.h"
#include "platform/CpuRelax.h"
#include "platform/FileUtils.h"
#include "platform/PathUtil.h"
#include "platform/QuoteName.h"
#include "platform/RegularFile.h"
#include "platform/ThreadTraits.h"
#include "platform/WorkerPool.h"

namespace quarzel {

namespace {

// Raw deflate: no zlib header and no Adler-32 trailer, 32 KiB window.
constexpr int kWindowBits = -15;
constexpr int kMemLevel = 8;
// Size of the compressed-side buffer between zlib and the stream.
constexpr std::size_t kZChunk = 1 << 18;

// One read of a stage into N: 0, or fcStageRead with the failure recorded in Msg and Error, and
// in Fault when a resource ran out.
template <class F>
int ReadStagePiece(F&& Read, std::size_t& N, std::string& Msg, std::uint32_t& Error, TFileFault& Fault) {
    try {
        N = Read();
        return 0;
    } catch (const EStreamError& e) {
        Msg = e.what();
        Error = static_cast<std::uint32_t>(e.Code());
    } catch (const std::exception& e) {
        Msg = e.what();
        Fault = ResourceFaultOf(e);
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

// ---- TCopyThread ----

TCopyThread::TCopyThread(const std::string& ASourceName, const std::string& ADestName, bool ASuspend,
                         std::int32_t ABufSize, TThreadPriority APriority)
    : TCopyThread(TDeferStart{}, ASourceName, ADestName, ABufSize, APriority) {
    if (!ASuspend) Start();
}

TCopyThread::TCopyThread(TDeferStart, const std::string& ASourceName, const std::string& ADestName,
                         std::int32_t ABufSize, TThreadPriority APriority)
    : SourceName(ASourceName), DestName(ADestName), SourceNameXL(LongPathName(ASourceName)),
      DestNameXL(LongPathName(ADestName)),
      // A buffer of at least one byte: the stages end on a read shorter than the buffer.
      FBuffer(static_cast<std::size_t>(std::max<std::int32_t>(ABufSize, 1))),
      FBufSize(static_cast<std::uint32_t>(std::max<std::int32_t>(ABufSize, 1))), FPriority(APriority) {
    FCrc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
}

TCopyThread::~TCopyThread() {
    WaitFor();
    ReleaseStreams();
}

struct TCopyThread::TRunState {
    TMonitor Monitor;
    std::atomic<bool> Ended{false}; // published under the monitor, read without it while watching
    std::thread::id Thread;
};

void TCopyThread::Start() {
    if (FStarted.exchange(true)) return;
    // A thread's priority can be lowered but not raised again, so such a thread is not reused.
    if (FPriority < tpNormal) {
        FThread = std::thread(&TCopyThread::ThreadMain, this);
        return;
    }
    auto state = std::make_shared<TRunState>();
    TWorkerThreads::Instance().Run(
        [this, state] {
            {
                std::lock_guard<std::mutex> l(state->Monitor.Mutex());
                state->Thread = std::this_thread::get_id();
            }
            ThreadMain(); // the last touch of the worker: once Ended is seen, it may be destroyed
        },
        // Sent when the thread is free again: the host that waits for the end usually starts the
        // next worker right away.
        [state] { state->Monitor.Publish([&] { state->Ended.store(true, std::memory_order_release); }); });
    FRunState = std::move(state);
}

void TCopyThread::RunHere() {
    if (FPriority < tpNormal) {
        Start();
        WaitFor();
        return;
    }
    if (FStarted.exchange(true)) return;
    ThreadMain();
}

void TCopyThread::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
    if (FRunState) {
        TRunState& st = *FRunState;
        // Released right after Done, the worker is usually a few instructions from its end:
        // watched for a moment, that costs no sleep and wake-up.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (Done() && !st.Ended.load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() < until)
            CpuRelax();
        TMonitor::TLock l = st.Monitor.Lock();
        if (st.Thread == std::this_thread::get_id()) return; // the body itself cannot wait for its end
        st.Monitor.Wait(l, [&st] { return st.Ended.load(std::memory_order_relaxed); });
    }
}

bool TCopyThread::WaitForDone(std::chrono::milliseconds Timeout) {
    return WaitUntil(Timeout, [this] { return Done(); });
}

bool TCopyThread::WaitUntil(std::chrono::milliseconds Timeout, const std::function<bool()>& Pred) {
    TMonitor::TLock lock = FWait.Lock();
    return FWait.WaitFor(lock, Timeout, Pred);
}

void TCopyThread::PublishFlag(std::atomic<bool>& Flag) {
    // Under the lock, so that a waiter between its check and its sleep cannot miss it.
    FWait.Publish([&Flag] { Flag.store(true, std::memory_order_release); });
    if (FOnSignal) {
        try {
            FOnSignal();
        } catch (...) { // the host's wake-up call must not end the worker thread
        }
    }
}

void TCopyThread::SetDone() {
    if (!Done()) PublishFlag(FDone);
}

void TCopyThread::CancelThread() {
    FUserBreak.store(true, std::memory_order_release);
}

void TCopyThread::Execute() {}

TFileFault TCopyThread::ResourceFault() const noexcept {
    if (FError == 0) return TFileFault::ffNone;
    if (FResourceFault != TFileFault::ffNone) return FResourceFault;
    return ResourceFaultOfErrno(static_cast<int>(FSysError));
}

void TCopyThread::NoteFailure(const std::exception& E) {
    FResourceFault = ResourceFaultOf(E);
    FSysErrMsg = E.what();
}

void TCopyThread::ThreadMain() noexcept {
    // Lowering the priority is all an unprivileged process may do; higher priorities run normal.
    static constexpr int kNice[] = {19, 10, 5, 0, 0, 0, 0};
    if (FPriority < tpNormal) {
        LowerThreadPriority(kNice[FPriority]);
    }
    try {
        Execute();
    } catch (const std::exception& e) {
        // A body that let an exception escape still ends with a failure code.
        if (!Done() && FError == 0) {
            FResourceFault = ResourceFaultOf(e);
            FError = FErrFlag | fcWriteFile;
        }
    } catch (...) {
        if (!Done() && FError == 0) FError = FErrFlag | fcWriteFile;
    }
    SetDone();
}

void TCopyThread::DoProgress(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit) {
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

void TCopyThread::ReleaseStreams() noexcept {
    auto release = [](auto& field) {
        auto s = std::move(field);
        field.reset();
        try {
            s.reset();
        } catch (...) {
        }
    };
    release(sSource);
    release(sDest);
}

TCopyThread::TSourceState TCopyThread::SourceStateOf(const TFileStatus& St) noexcept {
    return TSourceState{St.Size, St.Modified, St.Changed};
}

bool TCopyThread::SourceStateOf(int Handle, TSourceState& State) noexcept {
    TFileStatus st;
    if (DescriptorStatus(Handle, st) != 0) return false;
    State = SourceStateOf(st);
    return true;
}

void TCopyThread::SetSourceAt(std::shared_ptr<const TFolderHandle> Folder, std::string Name) {
    FSourceFolder = std::move(Folder);
    FSourceBase = std::move(Name);
}

bool TCopyThread::OpenSourceFile() {
    FSourceMissing = false;
    TFileStatus st;
    int err = 0;
    TWalkReport report;
    report.Base = FolderOf(SourceName);
    int fd = -1;
    if (FSourceFolder) {
        fd = OpenRegularFileIn(*FSourceFolder, FSourceBase, FSourceListed, st, err, report);
    } else {
        // Named without a folder held: the folder is reached under the link rule all the same.
        TFolderHandle folder;
        err = TFolderHandle::Open(report.Base, folder, &report);
        if (err == 0) fd = OpenRegularFileIn(folder, BaseName(SourceName), FSourceListed, st, err, report);
    }
    if (fd >= 0) {
        FOpenedStat = st;
        FSourceState = SourceStateOf(st);
        FitBufferToSource(st.Size);
        sSource = std::make_unique<TFileStream>(fd, SourceName, st.Size);
        return true;
    }
    FSourceMissing = err == ENOENT || err == ENOTDIR;
    if (!report.RefusedLink.empty()) {
        FSysError = static_cast<std::uint32_t>(err);
        FSysErrMsg = RefusedLinkMessage(report.RefusedLink);
    } else if (err != 0) {
        FSysError = static_cast<std::uint32_t>(err);
        FSysErrMsg = "Cannot open file \"" + QuoteName(SourceName) + "\": " + SysErrorMessage(err);
    } else {
        FSysError = 0;
        FSysErrMsg = SafeFormat(gettext("\"%s\" is not a regular file; only regular files are encrypted or "
                                        "decrypted."),
                                {QuoteName(SourceName)});
    }
    return false;
}

void TCopyThread::FitBufferToSource(std::int64_t Size) {
    // A file smaller than the buffer is read by the deflate stage in one piece whatever the
    // buffer's size, so a buffer just above the file's size gives the same bytes; it spares a
    // small file the allocation and the wipe of a full buffer (1 MiB wiped costs more than coding
    // 1 KiB, and several workers at once contend for fresh pages). Inflating writes its output in
    // buffer-sized pieces, which only splits the writes differently.
    if (FBufFloor == 0 || Size >= static_cast<std::int64_t>(FBufSize)) return;
    const auto fit = static_cast<std::uint32_t>(std::max<std::int64_t>(FBufFloor, Size + 1));
    if (fit < FBufSize && FBuffer.Shrink(fit)) FBufSize = fit;
}

bool TCopyThread::SourceChanged(std::int64_t Consumed) {
    if (!sSource) return false;
    TSourceState now;
    // A byte where the size said the file ends: a file whose size understates its content (as
    // those in /proc) would be taken as whole.
    const bool changed =
        !SourceStateOf(sSource->Handle(), now) || !(now == FSourceState) ||
        (Consumed >= 0 && (Consumed != FSourceState.Size || HasByteAt(sSource->Handle(), Consumed)));
    if (changed) {
        FSysError = 0;
        FSysErrMsg =
            SafeFormat(gettext("\"%s\": the file changed while it was read."), {QuoteName(SourceName)});
    }
    return changed;
}

int TCopyThread::StageWriteError(const EWriteError& E) {
    FSysErrMsg = E.what();
    FSysError = static_cast<std::uint32_t>(E.Code());
    return WriteFailureCode(E.Code());
}

int TCopyThread::CompressStream(TStream& Source, TStream& Dest, bool ASpeedLimit) {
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
        result = ReadStagePiece([&] { return Source.Read(FBuffer.data(), FBufSize); }, n, FSysErrMsg,
                                FSysError, FResourceFault);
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

int TCopyThread::DecompressStream(TStream& Source, TStream& Dest, bool ASpeedLimit, std::int64_t ALength) {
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
        result = ReadStagePiece([&] { return inflateRead(FBuffer.data(), FBufSize); }, n, FSysErrMsg,
                                FSysError, FResourceFault);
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

std::unique_ptr<TDecompressWriter> TCopyThread::BeginDecompress(TStream& Dest, bool ASpeedLimit) {
    return std::unique_ptr<TDecompressWriter>(new TDecompressWriter(*this, Dest, ASpeedLimit));
}

// ---- TGZipThread ----

TGZipThread::TGZipThread(const std::string& ASourceName, const std::string& ADestName, void* AEncryption,
                         bool ASuspend, std::int32_t ABufSize, TThreadPriority APriority)
    : TGZipThread(TDeferStart{}, ASourceName, ADestName, AEncryption, ABufSize, APriority) {
    if (!ASuspend) Start();
}

TGZipThread::TGZipThread(TDeferStart, const std::string& ASourceName, const std::string& ADestName, void*,
                         std::int32_t ABufSize, TThreadPriority APriority)
    : TCopyThread(TDeferStart{}, ASourceName, ADestName, ABufSize, APriority), FName(BaseName(ASourceName)) {
    FErrFlag = fcActionGZip;
}

TGZipThread::~TGZipThread() {
    WaitFor();
}

// ---- TDecompressWriter ----

TDecompressWriter::TDecompressWriter(TCopyThread& Owner, TStream& Dest, bool ASpeedLimit)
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
    TCopyThread& o = FOwner;
    o.FCrc = static_cast<std::uint32_t>(crc32(o.FCrc, o.FBuffer.data(), static_cast<uInt>(n)));
    FOut += static_cast<std::int64_t>(n);
    o.DoProgress(acUnCompress, FOut, FSpeedLimit);
    try {
        const std::size_t w = n > 0 ? FDest.Write(o.FBuffer.data(), n) : 0;
        o.UTotal += static_cast<std::int64_t>(w);
        if (w < n) FResult = fcStageDiskFull;
    } catch (const EWriteError& e) {
        FMessage = e.what();
        FSysError = static_cast<std::uint32_t>(e.Code());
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
        FOwner.FSysErrMsg = FMessage;
        if (FSysError != 0) FOwner.FSysError = FSysError;
    }
    return FResult;
}

} // namespace quarzel
