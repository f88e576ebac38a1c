// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run behind the Start button and the command line: one worker per file, in order (or
// several at once with the report still in order), stopping at the first failure, reporting
// through a small host interface.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/BatchEvents.h"
#include "app/BatchPlan.h"
#include "app/Direction.h"
#include "app/FileList.h"
#include "filetransfer/ExtFileTools.h"
#include "filetransfer/FileErrors.h"
#include "filetransfer/FileResult.h"
#include "platform/FolderHandle.h"
#include "platform/SecureMemory.h"

namespace quarzel {

class TBatchPool;
class TPublishGate;

enum class TStatusColor { scBlack, scBlue, scRed };

// The password prompt's arguments: the window shows its dialog, the command line reads a file, the
// environment, standard input or the terminal.
struct TPasswordRequest {
    std::string Title; // "Encryption password", in both directions
    bool Confirm = false;
    bool Show = false;
    int MinLen = 8;
    bool Encrypt = true;
    int Method = 0; // the method index the password is for (its key holds the longest)
};

struct TBatchOutcome;

// What the run needs from its surroundings, and what it tells them. Every call but WakeUp and the
// progress comes on the thread that runs the batch; those may come from several threads at once.
// A run that gets past the password tells RunStarted, then for each file reported (in list order,
// as its status lines come) FileStarted and FileFinished, and at last RunFinished.
class TBatchHost {
  public:
    virtual ~TBatchHost() = default;
    virtual void SetStatusText(const std::string& Text) = 0;
    virtual void SetStatusColor(TStatusColor Color) = 0;
    // A detail of the failure shown last (the engine's message, the system's error).
    virtual void SetStatusDetail(const std::string& /*Detail*/) {}
    // The Start/Stop state of the run (the window shows "Stop" while it is true).
    virtual void SetProcessing(bool Processing) = 0;
    virtual void SetActivity(bool Active) = 0;
    // Asks for the password; false when the user cancels. On true, Pwd holds the narrowed bytes.
    virtual bool AskPassword(const TPasswordRequest& Request, SecureBytes& Pwd) = 0;
    // True when AskPassword itself tells the user why it gave no password (the command line);
    // the run then adds no "Nothing to do!".
    virtual bool SaysWhyNoPassword() const { return false; }
    // After AskPassword gave none: the resource that ran out while reading it, if one did.
    virtual TFileFault NoPasswordFault() const { return TFileFault::ffNone; }
    // Called once a run has files to encrypt under an accepted password, before the first one
    // (the command line notes a weak password here).
    virtual void EncryptingWith(const SecureBytes& /*Pwd*/, int /*Method*/) {}
    // True when the run may code a file on the thread that calls it (the command line): with
    // one job there is then no hand-off to a worker thread. The window says false, so that its
    // thread keeps handling events while a large file is coded.
    virtual bool CodesOnBatchThread() const { return false; }
    // Called now and then on the batch's thread while it codes a file itself, where it would
    // otherwise be waiting in WaitForWorker.
    virtual void WhileCoding() {}
    // Returns once Ready() is true, keeping the host responsive meanwhile (the window processes
    // its events; the command line handles Ctrl+C). Ready is checked again after every WakeUp.
    virtual void WaitForWorker(const std::function<bool()>& Ready) = 0;
    // Called from a worker's thread when its Done or CipherAnnounced has been set.
    virtual void WakeUp() = 0;
    // Progress: wanted at all, the hook that carries the call to the host's thread (empty: the
    // call comes directly on the worker's thread), and the call itself.
    virtual bool WantsProgress() const { return false; }
    virtual TSynchronizeHook ProgressSynchronizer() { return {}; }
    virtual void Progress(const TRunProgress& /*Progress*/) {}
    // A note on the file whose status line was shown last, which succeeded all the same.
    virtual void FileNote(const std::string& /*Note*/) {}

    virtual void RunStarted(const TRunStarted& /*Run*/) {}
    virtual void FileStarted(const TFileStarted& /*File*/) {}
    virtual void FileFinished(const TFileFinished& /*File*/) {}
    // After the run's last status line (its summary or its failure), before SetProcessing(false).
    virtual void RunFinished(const TBatchOutcome& /*Outcome*/) {}
};

// What the run needs from one worker; the real workers and the fakes of the tests both fit.
class TBatchWorker {
  public:
    virtual ~TBatchWorker() = default; // waits for the worker's thread
    virtual bool Done() const = 0;
    virtual bool CipherAnnounced() const = 0;
    // Method index 0-3 of a container being decrypted, once CipherAnnounced; -1 for none.
    virtual int CipherAlgo() const = 0;
    // What became of the file; read after Done.
    virtual TFileResult Result() const = 0;
    virtual void Cancel() = 0;
    // Runs the body of a worker made with RunsOnCallersThread on the calling thread and returns
    // true once it is done; false for a worker that runs on a thread of its own.
    virtual bool RunHere() { return false; }
};

struct TWorkerRequest {
    bool Decrypt = false;
    bool TestOnly = false; // decrypt, check and write nothing
    std::string Source;
    bool SourceListed = false; // the listing showed Source as a regular file itself (no link)
    std::string Dest;          // empty for TestOnly
    // The folders the batch holds for the source and the destination, with the names there;
    // without them a worker opens the folders of its names itself, under the same link rule.
    std::shared_ptr<const TFolderHandle> SourceFolder, DestFolder;
    std::string SourceBase, DestBase;
    TPublishGate* Gate = nullptr; // the run's one-output-per-name gate
    const SecureBytes* Pwd = nullptr;
    int MethodValue = 0;    // encrypt: method index + ContainerCompressFlag + ContainerInfoFlag
    int DeflateThreads = 1; // encrypt with compression: threads for the deflate stage
    // The caller codes the file itself with RunHere; otherwise the worker starts on its own
    // thread at once.
    bool RunsOnCallersThread = false;
    std::function<void()> OnSignal;
    TFileProgressEvent OnProgress; // empty when the host shows no progress
    TSynchronizeHook Synchronize;
};
// With several jobs it is called from the coding threads too, several at once.
using TWorkerFactory = std::function<std::unique_ptr<TBatchWorker>(const TWorkerRequest&)>;

// The factory of the real encrypt, decrypt and test workers (1 MiB buffer, normal priority).
TWorkerFactory DefaultWorkerFactory();

enum class TRunResult {
    rrNothingToDo,     // empty file field or cancelled prompt
    rrPasswordRefused, // empty for encryption, or longer than the method's key
    rrNoFiles,         // "No matching files found", also a filter that matched nothing
    rrNoSourceFolder,  // the source folder does not exist (or is no folder)
    rrListFailed,      // a folder or file of the listing could not be read or reached
    rrSuccess,         // every file done (Stopped tells whether the run was stopped early)
    rrFailed           // a worker's error ended the run
};

struct TBatchOutcome {
    TRunResult Result = TRunResult::rrNothingToDo;
    // The file that ended the run (rrFailed); Ok() otherwise.
    TFileResult Failure;
    int Count = 0;        // files started; all done unless Result is rrFailed
    bool Stopped = false; // a stop request left files unprocessed (or cancelled the current one)
    std::string RelativePath;
    std::string MethodName; // of the last decrypted file
    std::string StatusText;
    std::string Detail;
    // A resource that ran out (memory, a thread, an open file) and ended the run, else ffNone.
    TFileFault Fault = TFileFault::ffNone;
    TStatusColor Color = TStatusColor::scBlack;
};

// Display name of a method index (the name in Methods()), translated; "" outside 0-3.
std::string MethodName(int Index);

class TBatchRun {
  public:
    explicit TBatchRun(TBatchHost& Host, TWorkerFactory Factory = {});

    // The Start/Stop button: stops a run in progress, otherwise runs one.
    void Click(const TBatchInputs& Inputs);
    // One run with the inputs (the Start half of Click).
    TBatchOutcome Run(const TBatchInputs& Inputs);
    // Stop after the current file (with several jobs: after the files in progress).
    void Stop() noexcept { FStopped.store(true, std::memory_order_release); }
    // Stop at once: every running worker is cancelled (its output is never released). Safe from
    // any thread.
    void Abort();

    // The files a run with these inputs would process, with their destinations. With recursion a
    // destination folder inside the source tree is left out. Problem tells what kept the list
    // from being complete (the run then processes nothing).
    static std::vector<TPlannedFile> Plan(const TBatchInputs& Inputs, TListProblem* Problem = nullptr);
    // The status line and the detail line for a listing problem, translated; Result is what the
    // run reports for it. A listing that ran out of a resource (descriptors, memory) sets Fault, if given.
    static void DescribeListProblem(const TListProblem& Problem, std::string& Text, std::string& Detail,
                                    TRunResult& Result, TFileFault* Fault = nullptr);

    bool Processing() const noexcept { return FProcessing; }
    bool Stopped() const noexcept { return FStopped.load(std::memory_order_acquire); }
    const TBatchOutcome& LastOutcome() const noexcept { return FLast; }

    // The password, kept between runs; the window clears it on a switch of the direction.
    // A password that was given, even an empty one, is used without asking (an empty one only
    // decrypts); HasPwd tells it from none.
    const SecureBytes& Pwd() const noexcept { return FPwd; }
    bool HasPwd() const noexcept { return FHasPwd; }
    void SetPwd(SecureBytes Pwd) {
        FPwd = std::move(Pwd);
        FHasPwd = true;
    }
    void ClearPwd() noexcept {
        FPwd.clear();
        FHasPwd = false;
    }

  private:
    void Finish(TBatchOutcome& O, const std::string& Text, TStatusColor Color);
    TWorkerRequest Request(const TPlannedFile& P, std::size_t Index, bool Decrypt, bool TestOnly,
                           int MethodValue);
    friend class TBatchScheduler; // starts, watches and reports the files of a run

    TBatchHost& FHost;
    TWorkerFactory FFactory;
    SecureBytes FPwd;
    bool FHasPwd = false;
    int FDeflateThreads = 1; // per file of the current run
    bool FProcessing = false;
    std::atomic<bool> FStopped{false};
    std::atomic<bool> FAbort{false};
    // The pool of the run in progress, for Abort, which may come from any thread.
    std::mutex FRunningLock;
    TBatchPool* FPool = nullptr;
    // The plan index whose progress reaches the host: the oldest file still running. Read by
    // the workers' progress calls.
    std::atomic<std::size_t> FProgressIndex{0};
    TBatchOutcome FLast;
};

} // namespace quarzel
