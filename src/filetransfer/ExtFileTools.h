// SPDX-License-Identifier: GPL-3.0-or-later
// Worker base of the file workers: a thread object with its transfer buffer, completion and
// cancel flags, progress hook and the raw-deflate compression stages.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "filetransfer/FileErrors.h"
#include "platform/FolderHandle.h"
#include "platform/Monitor.h"
#include "platform/SecureMemory.h"
#include "platform/Stream.h"

using z_stream = struct z_stream_s;

namespace quarzel {

enum TZCompressionLevel : std::uint8_t { zcNone, zcFastest, zcDefault, zcMax };
// zlib's level for a compression level: 0, 1, -1 (zlib's default, 6) and 9.
int ZlibLevel(TZCompressionLevel Level) noexcept;

enum TFileAction : std::uint8_t {
    acNone,
    acCopy,
    acCompress,
    acUnCompress,
    acEncrypt,
    acDecrypt,
    acVerify,
    acZipVerify,
    acAddVerify,
    acFtpWrite,
    acFtpRead,
    acScan,
    acSegmentCopy
};

enum TThreadPriority : std::uint8_t {
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical
};

// Progress handler: the action, the running byte count and the speed-limit flag.
using TFileProgressEvent = std::function<void(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit)>;
// Runs a call on the host's user-interface thread and returns once it has run there. Without
// one, the progress handler is called directly on the worker thread.
using TSynchronizeHook = std::function<void(const std::function<void()>&)>;

class TDecompressWriter;

// Base of every file worker. The body (Execute) runs once on the worker's own thread and ends
// by setting Done, after every result has been written. The host either waits with
// WaitForDone or lets OnSignal wake its event loop and then checks Done; it reads ErrorCode
// after Done is true. Destroying a worker joins its thread.
//
// Construction: a worker created with ASuspend false starts when the whole constructor chain
// has finished; one created suspended starts with Start(). Every class of the tree that can be
// created has a public constructor that starts it and a protected one (TDeferStart) for its
// descendants, and every destructor joins the thread before its members go.
class TCopyThread {
  public:
    TCopyThread(const std::string& ASourceName, const std::string& ADestName, bool ASuspend,
                std::int32_t ABufSize, TThreadPriority APriority = tpNormal);
    virtual ~TCopyThread();
    TCopyThread(const TCopyThread&) = delete;
    TCopyThread& operator=(const TCopyThread&) = delete;

    // Starts the thread of a worker created suspended; does nothing the second time. The body
    // runs on a thread of a small process-wide set that outlives the worker and waits a little
    // for the next one (starting a thread costs more than a small file takes), or, for a
    // lowered priority, on a thread of its own.
    void Start();
    // Runs the body on the calling thread instead, for a worker created suspended and not yet
    // started; Done once it returns. A worker of lowered priority still gets a thread of its own
    // (the caller's priority is not lowered), and the call waits for it.
    void RunHere();
    // True once the body has ended; results written before are visible (acquire).
    bool Done() const noexcept { return FDone.load(std::memory_order_acquire); }
    // Waits until Done or the timeout has passed; true once Done. A worker that was never
    // started does not become Done.
    bool WaitForDone(std::chrono::milliseconds Timeout);
    // Waits for the body's thread to be done with the worker (nothing when it never started).
    void WaitFor();

    // Called on the worker thread right after Done is set (and, for a decrypt worker, right
    // after CipherAnnounced is set). Set it before the worker starts.
    void SetOnSignal(std::function<void()> OnSignal) { FOnSignal = std::move(OnSignal); }
    // The progress handler and the hook that runs it on the host's thread; set before start.
    void SetOnProgress(TFileProgressEvent OnProgress) { FOnProgress = std::move(OnProgress); }
    void SetSynchronize(TSynchronizeHook Synchronize) { FSynchronize = std::move(Synchronize); }

    // Asks the stages to stop at their next check; safe from any thread.
    virtual void CancelThread();

    // A source smaller than the transfer buffer gets a buffer just above its size, of at least
    // Floor bytes (0, the default: the buffer keeps the size it was given). Set before start.
    void SetBufferFitsSource(std::uint32_t Floor) noexcept { FBufFloor = Floor; }

    // The batch's listing showed the source as a regular file itself, not a link: it is opened
    // without looking at it first (see OpenSourceFile). Set before start.
    void SetSourceListed(bool Listed) noexcept { FSourceListed = Listed; }
    // The source is the name Name in a folder the batch holds open: it is opened there, not by
    // its path. Without it, the folder of SourceName is opened under the link rule. Set before
    // start.
    void SetSourceAt(std::shared_ptr<const TFolderHandle> Folder, std::string Name);

    // Threads the deflate stage may use for one large file (1: one zlib stream, byte for byte
    // zlib's). Set before start.
    void SetDeflateThreads(int Threads) noexcept { FDeflateThreads = Threads; }

    std::int32_t ErrorCode() const noexcept { return FError; }
    std::int32_t ErrorType() const noexcept { return FErrFlag; }
    const std::string& SysErrorMsg() const noexcept { return FSysErrMsg; }
    std::uint32_t SysError() const noexcept { return FSysError; }
    std::int64_t Total() const noexcept { return UTotal; }
    // The resource whose want ended a failed worker (memory, a thread, an open file), from what
    // the failure raised or its system error; ffNone otherwise. Read after Done.
    TFileFault ResourceFault() const noexcept;

    const std::string SourceName;
    const std::string DestName;
    const std::string SourceNameXL; // long-path forms (identical here)
    const std::string DestNameXL;

  protected:
    struct TDeferStart {};
    TCopyThread(TDeferStart, const std::string& ASourceName, const std::string& ADestName,
                std::int32_t ABufSize, TThreadPriority APriority);

    // The thread body. The base's own body does nothing; Done is set after it in any case.
    virtual void Execute();
    // The synchronous progress call; no handler, no call.
    virtual void DoProgress(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit);

    // Sets Done (release), wakes the waiters and runs OnSignal. The last step of every body.
    void SetDone();
    // Sets another completion flag the same way (a decrypt worker's CipherAnnounced).
    void PublishFlag(std::atomic<bool>& Flag);
    // Waits on the worker's condition until Pred holds or the timeout has passed.
    bool WaitUntil(std::chrono::milliseconds Timeout, const std::function<bool()>& Pred);
    bool UserBreak() const noexcept { return FUserBreak.load(std::memory_order_acquire); }

    // Records an exception that ended a step: its text as SysErrorMsg, and the resource it says
    // ran out.
    void NoteFailure(const std::exception& E);

    // Frees sSource and then sDest, clearing each field first and ignoring any exception.
    void ReleaseStreams() noexcept;

    // Opens SourceName for reading into sSource. Only a regular file is a source: a folder, a
    // FIFO, a socket or a device is refused, and never opened in a way that could block or make
    // a device act (see OpenRegularFile). The name is looked up once; everything else comes from the status
    // of that file. Returns false with the detail in SysErrorMsg and SysError; the caller fails with its open
    // code, unless SourceMissing.
    bool OpenSourceFile();
    // True when the last OpenSourceFile found nothing under SourceName (links followed): only a
    // source that has gone since the listing is passed over.
    bool SourceMissing() const noexcept { return FSourceMissing; }
    // The status of the source opened by OpenSourceFile, read once through its descriptor: its
    // times and permissions come from here, so they are those of the file that is read.
    const TFileStatus& OpenedSourceStat() const noexcept { return FOpenedStat; }
    // True when the source opened by OpenSourceFile changed while it was read: its size, its
    // last-write or its change time now differ from when it was opened, or Consumed (the bytes
    // read, -1 when the reader does not read to the end) differs from its size then. Sets the
    // detail line; the caller fails with fcStageRead.
    bool SourceChanged(std::int64_t Consumed);

    // Raw deflate of Source (from its position to its end) into Dest. Returns 0, 0x80, 0x104,
    // 0x105 or 0x107.
    int CompressStream(TStream& Source, TStream& Dest, bool ASpeedLimit);
    // Raw inflate of at most ALength bytes of Source (<= 0: up to its end) into Dest. Returns 0,
    // 0x80, 0x104, 0x105 or 0x107.
    int DecompressStream(TStream& Source, TStream& Dest, bool ASpeedLimit, std::int64_t ALength);
    // The same stage fed from the other side: the bytes written into the returned stream are
    // inflated into Dest as they arrive (see TDecompressWriter).
    std::unique_ptr<TDecompressWriter> BeginDecompress(TStream& Dest, bool ASpeedLimit);
    // Maps a write error of a stage's destination to 0x107 (disk full or quota exhausted) or
    // 0x105, with its message and number as SysErrorMsg and SysError.
    int StageWriteError(const EWriteError& E);

    TWipedBuffer FBuffer; // transfer buffer; it holds file data, so it is wiped on release
    std::uint32_t FBufSize;
    std::int32_t FError = 0;
    std::int32_t FErrFlag = fcActionCopy;
    std::uint32_t FSysError = 0;
    std::string FSysErrMsg;
    TFileFault FResourceFault = TFileFault::ffNone;
    TZCompressionLevel FCompLevel = zcDefault;
    int FDeflateThreads = 1;
    bool FSourceListed = false;
    std::shared_ptr<const TFolderHandle> FSourceFolder;
    std::string FSourceBase;
    std::uint32_t FCrc = 0;
    std::int64_t UTotal = 0;
    TThreadPriority FPriority;

    TFileProgressEvent FOnProgress;
    TSynchronizeHook FSynchronize;
    TFileAction FAction = acNone;
    std::int64_t FCount = 0;
    bool FEnableSpLimit = false;

    std::unique_ptr<TFileStream> sSource; // always a file: OpenSourceFile makes it
    std::unique_ptr<TStream> sDest;

  private:
    friend class TDecompressWriter;
    void ThreadMain() noexcept;

    // The source's size and times when OpenSourceFile opened it.
    struct TSourceState {
        std::int64_t Size = 0;
        TStatusTime Modified, Changed;
        bool operator==(const TSourceState&) const = default;
    };
    static bool SourceStateOf(int Handle, TSourceState& State) noexcept;
    static TSourceState SourceStateOf(const TFileStatus& St) noexcept;
    void FitBufferToSource(std::int64_t Size);
    TSourceState FSourceState;
    TFileStatus FOpenedStat;
    bool FSourceMissing = false;
    std::uint32_t FBufFloor = 0;

    std::atomic<bool> FDone{false};
    std::atomic<bool> FUserBreak{false};
    std::atomic<bool> FStarted{false};
    std::function<void()> FOnSignal;
    TMonitor FWait;      // Done and CipherAnnounced are published under it
    std::thread FThread; // a worker of lowered priority runs on a thread of its own
    // The end of a body run on a reused thread (see Start), shared with that thread.
    struct TRunState;
    std::shared_ptr<TRunState> FRunState;
};

// The compress worker class: adds the file name, the compression level and the CRC.
class TGZipThread : public TCopyThread {
  public:
    // AEncryption would be the archive encryption of a compress worker; the program has no
    // archive operation, so callers pass nullptr.
    TGZipThread(const std::string& ASourceName, const std::string& ADestName, void* AEncryption,
                bool ASuspend, std::int32_t ABufSize, TThreadPriority APriority = tpNormal);
    ~TGZipThread() override;

    const std::string& Filename() const noexcept { return FName; }
    TZCompressionLevel CompressionLevel() const noexcept { return FCompLevel; }
    void SetCompressionLevel(TZCompressionLevel Level) noexcept { FCompLevel = Level; }
    std::uint32_t Crc() const noexcept { return FCrc; }

  protected:
    TGZipThread(TDeferStart, const std::string& ASourceName, const std::string& ADestName, void* AEncryption,
                std::int32_t ABufSize, TThreadPriority APriority);

    std::string FName;
};

// Push form of DecompressStream: a write-only stream whose bytes are raw-inflated into the
// destination as they arrive, through the worker's buffer, with its CRC, UTotal, progress and
// cancel check. A stage failure is recorded, and the bytes after it are accepted and dropped,
// so that the writer (a cipher decoding into this stream) is not interrupted; Finish returns
// the stage code and hands its detail to the worker's SysErrorMsg. Inflation ends at the end of the deflate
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
    friend class TCopyThread;
    TDecompressWriter(TCopyThread& Owner, TStream& Dest, bool ASpeedLimit);
    void Flush(std::size_t n);

    TCopyThread& FOwner;
    TStream& FDest;
    bool FSpeedLimit;
    std::unique_ptr<z_stream> FZ;
    bool FEnded = false;
    bool FFinished = false;
    int FResult = 0;
    std::string FMessage; // detail of a failure, handed to the worker by Finish
    std::uint32_t FSysError = 0;
    std::int64_t FIn = 0;
    std::int64_t FOut = 0; // inflated bytes so far (T of DecompressStream)
};

} // namespace quarzel
