// SPDX-License-Identifier: GPL-3.0-or-later
// The file worker: one job on one file, run on a thread of its own, ending with one result. It
// is built from the parts below the two file names: the thread, the source, the compression
// stages with the transfer buffer, and the output that takes the destination's name only when
// the whole job succeeded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "filetransfer/DeflateStages.h"
#include "filetransfer/FileResult.h"
#include "filetransfer/SafeOutput.h"
#include "filetransfer/WorkerOptions.h"
#include "filetransfer/WorkerSource.h"
#include "filetransfer/WorkerThread.h"
#include "platform/FileUtils.h"

namespace quarzel {

// The common part of the encrypt, decrypt and test workers. A worker is created with its
// options, gets its host's hooks, and is then started (Start, or RunHere on the caller's
// thread). Its body (Execute) runs once and ends by setting Done, after the result has been
// written; the host waits with WaitForDone or lets the signal wake its event loop, and reads
// Result after Done. Destroying a worker waits for its body: every worker class is final and
// calls WaitFor in its destructor, before its own members go.
//
// Outputs are never written under their real name while the work runs: the worker writes a
// temporary file in the destination's folder and renames it over the destination only when the
// whole job succeeded, so a failure (wrong password, damaged container, full disk, cancel, a
// kill) leaves an existing destination exactly as it was and no partial file under a real name.
class TFileWorker {
  public:
    virtual ~TFileWorker();
    TFileWorker(const TFileWorker&) = delete;
    TFileWorker& operator=(const TFileWorker&) = delete;

    void Start() { FThread.Start(); }
    void RunHere() { FThread.RunHere(); }
    bool Done() const noexcept { return FThread.Done(); }
    bool WaitForDone(std::chrono::milliseconds Timeout) { return FThread.WaitForDone(Timeout); }
    void WaitFor() { FThread.WaitFor(); }

    // The hooks to the host; set before the worker starts. OnSignal is called on the worker's
    // thread right after Done is set (and, for a worker that reads a container, right after
    // CipherAnnounced is set).
    void SetOnSignal(std::function<void()> OnSignal) { FThread.SetOnSignal(std::move(OnSignal)); }
    void SetOnProgress(TFileProgressEvent OnProgress) { FStages.SetOnProgress(std::move(OnProgress)); }
    void SetSynchronize(TSynchronizeHook Synchronize) { FStages.SetSynchronize(std::move(Synchronize)); }

    // Asks the worker to stop at its next check; safe from any thread.
    void CancelThread() noexcept { FStages.Cancel(); }

    // A worker that reads a container: true once the method found in it is final (resolved, or
    // the worker ended without resolving one). An encrypt worker: true once Done. Acquire.
    bool CipherAnnounced() const noexcept;
    // Waits until CipherAnnounced or Done; true once either holds.
    bool WaitForCipherAnnounced(std::chrono::milliseconds Timeout);
    // Index of the container's cipher: 0 AES, 1 Blowfish, 2 Triple-DES, 3 Twofish; -1 before
    // CipherAnnounced, for any other name and for an encrypt worker.
    int CipherAlgo() const noexcept { return CipherAnnounced() ? FResult.Method : -1; }

    // The outcome; read after Done.
    const TFileResult& Result() const noexcept { return FResult; }

  protected:
    TFileWorker(TFileJob Job, TWorkerOptions Options);

    // The body; what it lets escape ends the worker with a write failure.
    virtual void Execute() = 0;

    // The end of a failing path: the failure kind into the result, every stream closed, the
    // temporary output removed, the method announced, Done set.
    void ErrorExit(TFailure Failure);
    // The end of a successful path (or of a file passed over).
    void Succeed();
    // Publishes the method found in the container (a reading worker, once).
    void Announce(int Method);
    // Records an exception that ended a step: its text as the detail, and the resource it says
    // ran out.
    void NoteFailure(const std::exception& E);
    // What the codec found wrong with a container it could not read; it tells the failure when
    // no resource ran out.
    void NoteCodecFault(TFileFault Fault) noexcept { FCodecFault = Fault; }

    // The common steps. Each returns false after it has called ErrorExit.
    // The source, or OpenFile; Skip (and nothing opened) without a destination name (when
    // NeedsDest) or when the source has gone since the listing.
    bool OpenSource(bool& Skip, bool NeedsDest = true);
    // CreateFile when the output would be the source itself by its name; a link or a second name
    // of the same file is refused when the output is put in place.
    bool CheckDestination();
    bool CreateOutput(); // the temporary output, or CreateFile
    bool CloseSource();  // or CloseFile
    // Fails with StageRead when the source changed while it was read (see TWorkerSource::Changed).
    bool FailIfSourceChanged(std::int64_t Consumed);
    // Gives the output its time (when SetTime) and attributes, closes it and puts it in place:
    // SetAttributes, CloseFile, CreateFile or UserBreak.
    bool FinishOutput(const TFileAttr& Attr, bool SetTime, std::uint64_t FileTime);
    // Time and attributes of the opened source (from its descriptor's status).
    std::uint64_t SourceFileTime() const;
    TFileAttr SourceAttr() const;

    // The job's stream coding runs through these.
    TStream& SourceStream() noexcept { return FSource.Stream(); }
    TStream& OutputStream() { return FOutput.Stream(); }
    bool UserBreak() const noexcept { return FStages.UserBreak(); }

    TWorkerOptions FOptions;
    TFileResult FResult;
    TDeflateStages FStages;
    TWorkerSource FSource;

  private:
    void Run() noexcept;
    // ErrorExit with CreateFile after the output's Create or Publish failed with Err, with the
    // detail.
    void OutputFailure(int Err);
    void End();

    TSafeOutputFile FOutput;
    TFileFault FCodecFault = TFileFault::ffNone;
    std::atomic<bool> FCipherAnnounced{false};
    TWorkerThread FThread; // last: the body may use everything above
};

} // namespace quarzel
