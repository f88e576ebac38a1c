// SPDX-License-Identifier: GPL-3.0-or-later
// The coding threads of a batch run: at most Jobs files at once, in list order, each told to the
// queue as it begins and ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/BatchPlan.h"
#include "app/BatchQueue.h"
#include "app/NameGate.h"
#include "app/RunFolders.h"
#include "platform/Monitor.h"

namespace quarzel {

class TBatchWorker;

// What beginning a file gave: its worker, or the failure that kept it from having one.
struct TStarted {
    std::unique_ptr<TBatchWorker> Worker;
    TFileResult Failure; // when Worker is null
    bool Silent = false; // it failed before its status line could mean anything (no line)
};
// Begins file Index (prepares its folders, makes its worker); called without the pool's lock, from
// several coding threads at once. Folders: the folders the calling thread opened last. What it
// throws on a coding thread ends the run as a resource that ran out; on the calling thread of
// CodeNext it leaves the run.
using TStartFile =
    std::function<TStarted(std::size_t Index, const TPlannedFile& File, TRunFolders::TCache& Folders)>;

// A file the pool has taken from the plan: its place in the list, and its names while they are
// inside the name gate.
struct TPoolFile {
    std::size_t Index = 0;
    TPlannedFile File;
    TNameGate::TTicket Ticket;
};

// Files start in list order while no failure is known and no stop was asked for, at most Jobs at
// a time and at most Window of them begun but not yet reported (the files after a slow one wait
// for it with their outcome, and a long list must not keep one for every file). With the gate on,
// a file also waits while an earlier one that shares a name with it runs. A failure cancels the
// files after it that are running; the ones before it go on (one of them may fail first in list
// order). Every begun file's news reaches the queue: Begun, then Finished.
class TBatchPool {
  public:
    struct TOptions {
        std::size_t Jobs = 1;
        std::size_t Window = 4096;
        bool Gate = true;     // keep files that share a name apart (not needed when nothing is written)
        bool Decrypt = false; // tell each container's method once its worker knows it
    };
    // Returns once a worker that runs on a thread of its own is done.
    using TAwait = std::function<void(TBatchWorker&)>;
    TBatchPool(const TBatchPlan& Plan, const TOptions& Options, TBatchQueue& Queue, TStartFile Start,
               const std::atomic<bool>& Stop, const std::atomic<bool>& Abort);
    ~TBatchPool(); // cancels what still runs (the run was broken off) and joins the coding threads
    TBatchPool(const TBatchPool&) = delete;
    TBatchPool& operator=(const TBatchPool&) = delete;

    // Several jobs: begins the first round on the calling thread (so that a stop or an abort that
    // comes at once finds each of them running), then hands the files to Jobs coding threads. The
    // last one to end marks the queue over. The first file of a thread that cannot be started is
    // coded here; false when not one thread started (the caller then codes with CodeNext).
    // Folders: the calling thread's.
    bool Launch(TRunFolders::TCache& Folders);
    // Waits for the coding threads to end.
    void Join();
    // On the calling thread: begins, codes and ends the next file; false once none may start.
    bool CodeNext(TRunFolders::TCache& Folders, const TAwait& Await);

    // A worker's Done or CipherAnnounced, from any thread.
    void Signal(std::size_t Index);
    // The host is woken for news of the oldest file not yet reported (the report cannot go on
    // without it) and for the queue's end; news of later files wait in the queue until then.
    // The files before Count are reported: room in the window.
    void Reported(std::size_t Count);
    // Cancels every running worker and the ones still being made.
    void CancelAll();

    std::size_t Taken() const;    // files started so far
    std::size_t FailedAt() const; // the first failure in list order seen, else the plan's size
    // A resource that ran out outside any file's worker (the news of a file could not be kept).
    TFileFault LostFault() const;

  private:
    using TTaken = TPoolFile;
    struct TRunning {
        std::size_t Index = 0;
        TBatchWorker* Worker = nullptr;
        bool Announced = false;
    };

    using TSeed = std::pair<TTaken, std::unique_ptr<TBatchWorker>>; // a begun file of the first round

    // The next file that may start, counted as started; none once none may start. A file that
    // has to wait for a running one (or for the report to make room) is waited for when Wait is
    // set, else it ends the take.
    std::optional<TTaken> Take(TMonitor::TLock& L, bool Wait);
    // Makes the worker of a taken file (the news reach the queue); false when it failed without one.
    bool Begin(TTaken& T, TRunFolders::TCache& Folders, std::unique_ptr<TBatchWorker>& W);
    // Codes a begun file on this thread (or awaits its own thread) and ends it.
    void Finish(TTaken& T, std::unique_ptr<TBatchWorker> W, const TAwait& Await);
    // One coding thread: its seed, then each next file it may take.
    void Coder(TSeed& Seed);
    void Failed(std::size_t Index);
    // Under the lock: hands news to the queue; true when the host is owed a wake-up for it.
    bool Tell(TBatchNews&& News);
    // Under the lock: tells a container's method once known; true when a wake-up is owed.
    bool AnnounceIfKnown(TRunning& R);
    void AwaitHere(TBatchWorker& W);

    const TBatchPlan& FPlan;
    const TOptions FOptions;
    TBatchQueue& FQueue;
    const TStartFile FStart;
    const std::atomic<bool>& FStop;
    const std::atomic<bool>& FAbort;
    std::vector<TSeed> FSeeds; // one a thread, kept here so that a thread that fails to start leaves its own
    std::vector<std::thread> FThreads;

    mutable TMonitor FMonitor; // guards what follows
    TNameGate FGate;
    std::optional<TTaken> FPending; // the next file, taken from the plan while it waits
    std::vector<TRunning> FRunning;
    std::size_t FNext = 0, FReported = 0, FFailAt;
    std::size_t FActive = 0;  // coding threads still taking files
    std::size_t FBlocked = 0; // coding threads waiting for a file that may start
    TFileFault FLost = TFileFault::ffNone;
    bool FClosed = false; // the run was broken off: nothing starts any more
};

} // namespace quarzel
