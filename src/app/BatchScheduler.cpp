// SPDX-License-Identifier: GPL-3.0-or-later
// One run's files from the first start to the last report: coded here with one job, by the pool
// with more, and reported as the queue brings their news.
#include "app/BatchScheduler.h"

#include <algorithm>
#include <cerrno>

#include "app/BatchRun.h"
#include "container/Registration.h"
#include "env/Translate.h"
#include "platform/FileStatus.h"

namespace quarzel {

namespace {

// 0 when Path names something other than a folder, else why not (the system's error number).
int ExistingFileError(const std::string& Path) {
    TFileStatus st;
    if (const int err = PathStatus(Path, st); err != 0) return err;
    return st.Kind == TFileKind::Folder ? EISDIR : 0;
}

} // namespace

TBatchScheduler::TBatchScheduler(TBatchRun& Run, const TBatchPlan& Plan, const TBatchInputs& In,
                                 int MethodValue, TBatchOutcome& O)
    : FRun(Run), FPlan(Plan), FIn(In), FMethodValue(MethodValue), FO(O), FDecrypt(In.Decrypts()),
      FJobs(static_cast<std::size_t>(std::max(In.Jobs, 1))),
      FCodeHere(FJobs == 1 && Run.FHost.CodesOnBatchThread()), FBatchThread(std::this_thread::get_id()),
      FFolders(Plan.Listing()), FQueue([&Run] { Run.FHost.WakeUp(); }),
      FReporter(Run.FHost, In, NormalMethodIndex(In.Method), O),
      FPool(
          Plan, {FJobs, 4096, !In.TestOnly && FJobs > 1, FDecrypt}, FQueue,
          [this](std::size_t I, const TPlannedFile& P, TRunFolders::TCache& F) { return Start(I, P, F); },
          Run.FStopped, Run.FAbort) {
    std::lock_guard<std::mutex> l(FRun.FRunningLock);
    FRun.FPool = &FPool;
}

TBatchScheduler::~TBatchScheduler() {
    std::lock_guard<std::mutex> l(FRun.FRunningLock);
    FRun.FPool = nullptr;
}

void TBatchScheduler::Run() {
    FRun.FProgressIndex.store(0, std::memory_order_relaxed);
    TRunFolders::TCache folders; // the folders opened last by the batch's thread
    if (FJobs == 1 || !FPool.Launch(folders)) {
        CodeHere(folders);
    } else {
        while (!Pump())
            FRun.FHost.WaitForWorker([this] { return FQueue.Pending(); });
        FPool.Join();
    }
    // News that could not be kept for want of memory end the run with the file they were of.
    if (const TFileFault lost = FPool.LostFault(); IsResourceFault(lost) && FO.Failure.Ok()) {
        FO.Failure.Job = Job();
        FO.Failure.Failure = TFailure::WriteFile;
        FO.Failure.Fault = FO.Fault = lost;
        FO.Detail = FailureDetail(FO.Failure);
        FO.RelativePath = FReporter.NextName();
        ++FO.Count;
    }
    if (FO.Failure.Ok() && FPool.FailedAt() == FPlan.Size() && FPool.Taken() < FPlan.Size())
        FO.Stopped = true;
    // A failed run takes back the folders it made for nothing.
    if (!FO.Failure.Ok() || FRun.FAbort.load(std::memory_order_acquire)) FFolders.RemoveEmptyCreated();
}

void TBatchScheduler::CodeHere(TRunFolders::TCache& Folders) {
    FBatchCodes.store(true, std::memory_order_release);
    while (FPool.CodeNext(Folders, [this](TBatchWorker& W) { Await(W); }))
        Pump(); // before the next start, whose line and progress follow the files before it
    Pump();
}

// A worker of a thread of its own, awaited on the batch's thread: the host stays responsive, and a
// container's line shows once its method is known.
void TBatchScheduler::Await(TBatchWorker& W) {
    Pump(); // its own begin, so that the wait is for the worker
    do {
        FRun.FHost.WaitForWorker([this, &W] { return W.Done() || FQueue.Pending(); });
        Pump();
    } while (!W.Done());
}

bool TBatchScheduler::Pump() {
    bool over = false;
    std::vector<TBatchNews> news = FQueue.Take(over);
    FReporter.Take(news);
    const std::size_t reported = FReporter.Report();
    FRun.FProgressIndex.store(reported, std::memory_order_relaxed);
    FPool.Reported(reported);
    return over;
}

void TBatchScheduler::Signal(std::size_t Index) {
    FPool.Signal(Index);
    if (!FBatchCodes.load(std::memory_order_acquire)) return;
    const bool here = std::this_thread::get_id() == FBatchThread;
    if (here && FCodeHere) {
        Pump(); // coded here: a container's line shows once its method is known
        return;
    }
    FQueue.Push({TBatchNews::TKind::Signalled, Index});
    if (here) FRun.FHost.WakeUp(); // a worker of a thread of its own that signals through the host's thread
}

TFileJob TBatchScheduler::Job() const noexcept {
    return FIn.TestOnly ? TFileJob::Test : FDecrypt ? TFileJob::Decrypt : TFileJob::Encrypt;
}

TStarted TBatchScheduler::Unstarted(TFailure Failure, std::string_view Why, TFileFault Fault,
                                    bool Silent) const {
    TStarted s;
    s.Silent = Silent;
    s.Failure.Job = Job();
    s.Failure.Failure = Failure;
    s.Failure.Detail = Why;
    s.Failure.Fault = Fault;
    return s;
}

TStarted TBatchScheduler::Start(std::size_t Index, const TPlannedFile& P, TRunFolders::TCache& Folders) {
    // An absolute entry that names no file would be "done" without output: it fails without a
    // worker and without a status line.
    if (const int err = P.Absolute ? ExistingFileError(P.Source) : 0; err != 0)
        return Unstarted(TFailure::OpenFile, SysErrorMessage(err), TFileFault::ffNone, true);
    // The line comes before the worker starts; what the host throws there ends the run.
    if (FJobs == 1 && !FDecrypt) FReporter.ShowFirst(Index, P);
    try {
        TWorkerRequest req = FRun.Request(P, Index, FDecrypt, FIn.TestOnly, FMethodValue);
        // Its folders, held open from here on: a failure there is the file's, named. An
        // encryption's line comes before it, as with one job (where it is out already); a
        // container's line waits for its method, which no worker read.
        std::string why;
        if (const TFailure failure = FFolders.Prepare(P, Folders, req, why); failure != TFailure::None)
            return Unstarted(failure, why, TFileFault::ffNone, FJobs == 1 || FDecrypt);
        req.OnSignal = [this, Index] { Signal(Index); };
        if (FJobs > 1 || FCodeHere) {
            req.RunsOnCallersThread = true;
            if (FJobs == 1)
                req.OnProgress = [this, progress = std::move(req.OnProgress)](
                                     TFileAction a, std::int64_t count, bool limit) {
                    if (progress) progress(a, count, limit);
                    if (std::this_thread::get_id() == FBatchThread) FRun.FHost.WhileCoding();
                };
        }
        TStarted s;
        try {
            s.Worker = FRun.FFactory(req);
        } catch (const std::exception& e) { // no memory or no thread for it: the file fails
            return Unstarted(TFailure::WriteFile, e.what(), ResourceFaultOf(e));
        }
        if (!s.Worker) return Unstarted(TFailure::WriteFile, {});
        return s;
    } catch (const std::exception& e) { // no memory for its names or its request
        TStarted s;
        s.Failure.Job = Job();
        s.Failure.Failure = TFailure::WriteFile;
        s.Failure.Fault = ResourceFaultOf(e);
        return s;
    }
}

} // namespace quarzel
