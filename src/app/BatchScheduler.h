// SPDX-License-Identifier: GPL-3.0-or-later
// One run's files from the first start to the last report: the pool that codes them, the report in
// list order, and the queue between them that the batch's thread waits on.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

#include "app/BatchPool.h"
#include "app/BatchQueue.h"
#include "app/BatchReporter.h"
#include "app/RunFolders.h"

namespace quarzel {

class TBatchRun;
struct TBatchOutcome;

// Files start in list order and their status lines and outcomes come in list order, so the
// report is the same for every job count (see TBatchPool and TBatchReporter). With one job the
// batch's thread codes each file itself when the host allows (no hand-off, no wait), or waits for
// the file's worker while the host stays responsive; with more it begins the first round and then
// only reports.
class TBatchScheduler {
  public:
    TBatchScheduler(TBatchRun& Run, const TBatchPlan& Plan, const TBatchInputs& In, int MethodValue,
                    TBatchOutcome& O);
    // However the run ends, Abort must not reach a pool that is gone.
    ~TBatchScheduler();
    TBatchScheduler(const TBatchScheduler&) = delete;
    TBatchScheduler& operator=(const TBatchScheduler&) = delete;

    void Run();

  private:
    TStarted Start(std::size_t Index, const TPlannedFile& File, TRunFolders::TCache& Folders);
    // A file that failed without a worker; Silent: before its line could mean anything.
    TStarted Unstarted(TFailure Failure, std::string_view Why, TFileFault Fault = TFileFault::ffNone,
                       bool Silent = false) const;
    TFileJob Job() const noexcept;
    // A worker's Done or CipherAnnounced, from the thread it runs on.
    void Signal(std::size_t Index);
    // Takes the queue's news and reports what it can; true once no coding thread is left.
    bool Pump();
    // The batch's thread codes the files one after the other.
    void CodeHere(TRunFolders::TCache& Folders);
    void Await(TBatchWorker& W);

    TBatchRun& FRun;
    const TBatchPlan& FPlan;
    const TBatchInputs& FIn;
    const int FMethodValue;
    TBatchOutcome& FO;
    const bool FDecrypt;
    const std::size_t FJobs;
    const bool FCodeHere; // one job, coded on the batch's thread
    const std::thread::id FBatchThread;
    std::atomic<bool> FBatchCodes{false}; // the batch's thread codes the files (and awaits their workers)
    TRunFolders FFolders;
    TBatchQueue FQueue;
    TBatchReporter FReporter;
    TBatchPool FPool;
};

} // namespace quarzel
