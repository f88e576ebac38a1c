// SPDX-License-Identifier: GPL-3.0-or-later
// The coding threads of a batch run: files taken in list order, past the name gate, and their
// starts and ends told to the queue.
#include "app/BatchPool.h"

#include <algorithm>

#include "app/BatchRun.h"

namespace quarzel {

namespace {

using TKind = TBatchNews::TKind;

TFileResult EndOf(const TBatchWorker& W) {
    try {
        return W.Result();
    } catch (const std::exception& e) { // no memory for its words: the file fails for that
        TFileResult r;
        r.Failure = TFailure::WriteFile;
        r.Fault = ResourceFaultOf(e);
        return r;
    }
}

} // namespace

TBatchPool::TBatchPool(const TBatchPlan& Plan, const TOptions& Options, TBatchQueue& Queue, TStartFile Start,
                       const std::atomic<bool>& Stop, const std::atomic<bool>& Abort)
    : FPlan(Plan), FOptions{std::max<std::size_t>(Options.Jobs, 1), std::max<std::size_t>(Options.Window, 1),
                            Options.Gate, Options.Decrypt},
      FQueue(Queue), FStart(std::move(Start)), FStop(Stop), FAbort(Abort), FGate(Plan.Cwd()),
      FFailAt(Plan.Size()) {
    // Never more running than jobs: registering a worker then takes no memory.
    FRunning.reserve(FOptions.Jobs);
}

TBatchPool::~TBatchPool() {
    if (!FThreads.empty()) {
        TMonitor::TLock l = FMonitor.Lock();
        FClosed = true;
        for (const TRunning& r : FRunning)
            r.Worker->Cancel();
        FMonitor.NotifyAll();
    }
    Join();
}

void TBatchPool::Join() {
    for (std::thread& t : FThreads)
        if (t.joinable()) t.join();
    FThreads.clear();
}

std::optional<TBatchPool::TTaken> TBatchPool::Take(TMonitor::TLock& L, bool Wait) {
    const std::size_t n = FPlan.Size();
    for (;;) {
        // A worker that has failed counts before its thread has ended the file: no file starts
        // after a failure that could be seen.
        for (const TRunning& r : FRunning)
            if (r.Worker->Done() && !r.Worker->Result().Ok()) Failed(r.Index);
        if (FFailAt != n || FClosed || IsResourceFault(FLost) || FStop.load(std::memory_order_acquire) ||
            FNext >= n)
            return std::nullopt;
        if (FNext - FReported < FOptions.Window) {
            if (!FPending) FPending = TTaken{FNext, FPlan.File(FNext), {}};
            if (!FOptions.Gate || FGate.Enter(FPending->File.Source, FPending->File.Dest, FPending->Ticket)) {
                ++FNext;
                std::optional<TTaken> t = std::move(FPending);
                FPending.reset();
                return t;
            }
        }
        // Only a file that ends or the report can make room, and either one notifies.
        if (!Wait) return std::nullopt;
        ++FBlocked;
        FMonitor.Wait(L);
        --FBlocked;
    }
}

bool TBatchPool::Begin(TTaken& T, TRunFolders::TCache& Folders, std::unique_ptr<TBatchWorker>& W) {
    TStarted s = FStart(T.Index, T.File, Folders);
    bool wake = false; // owed to the host once the lock is let go
    TMonitor::TLock l = FMonitor.Lock();
    if (!s.Worker) {
        // Failed before it had a worker; its end alone tells the report that it has no line.
        FGate.Leave(T.Ticket);
        Failed(T.Index);
        if (s.Silent) {
            wake = Tell({TKind::Finished, T.Index, std::move(T.File), std::move(s.Failure)});
        } else {
            wake = Tell({TKind::Begun, T.Index, std::move(T.File)});
            wake = Tell({TKind::Finished, T.Index, {}, std::move(s.Failure)}) || wake;
        }
        if (FBlocked > 0) FMonitor.NotifyAll();
        l.unlock();
        FQueue.WakeIf(wake);
        return false;
    }
    wake = Tell({TKind::Begun, T.Index, std::move(T.File)});
    FRunning.push_back({T.Index, s.Worker.get(), false});
    // A failure before it, or an abort, came while the worker was made.
    if (FAbort.load(std::memory_order_acquire) || T.Index > FFailAt) s.Worker->Cancel();
    wake = AnnounceIfKnown(FRunning.back()) || wake;
    l.unlock();
    FQueue.WakeIf(wake);
    W = std::move(s.Worker);
    return true;
}

void TBatchPool::Finish(TTaken& T, std::unique_ptr<TBatchWorker> W, const TAwait& Await) {
    if (!W->RunHere()) Await(*W);
    TFileResult e = EndOf(*W);
    bool wake = false;
    {
        TMonitor::TLock l = FMonitor.Lock();
        std::erase_if(FRunning, [&](const TRunning& r) { return r.Index == T.Index; });
        FGate.Leave(T.Ticket);
        if (!e.Ok()) Failed(T.Index);
        wake = Tell({TKind::Finished, T.Index, {}, std::move(e)});
        if (FBlocked > 0) FMonitor.NotifyAll(); // a file that met this one may start
    }
    FQueue.WakeIf(wake);
    W.reset(); // outside the lock: releasing a worker frees and wipes its buffer
}

bool TBatchPool::CodeNext(TRunFolders::TCache& Folders, const TAwait& Await) {
    std::optional<TTaken> t;
    {
        TMonitor::TLock l = FMonitor.Lock();
        t = Take(l, false);
    }
    if (!t) return false;
    std::unique_ptr<TBatchWorker> w;
    if (Begin(*t, Folders, w)) Finish(*t, std::move(w), Await);
    return true;
}

bool TBatchPool::Launch(TRunFolders::TCache& Folders) {
    // The first round is begun here, on the batch's thread.
    std::vector<TSeed> first;
    first.reserve(FOptions.Jobs);
    for (;;) {
        std::optional<TTaken> t;
        {
            TMonitor::TLock l = FMonitor.Lock();
            if (first.size() >= FOptions.Jobs || !(t = Take(l, false))) break;
        }
        std::unique_ptr<TBatchWorker> w;
        if (Begin(*t, Folders, w)) first.emplace_back(std::move(*t), std::move(w));
    }
    std::vector<std::size_t> orphans; // seeds of threads that could not start
    {
        // The coding threads wait for the lock until every one of them is counted.
        TMonitor::TLock l = FMonitor.Lock();
        FActive = FOptions.Jobs;
        FSeeds.resize(FOptions.Jobs);
        FThreads.reserve(FOptions.Jobs);
        orphans.reserve(FOptions.Jobs);
        for (std::size_t k = 0; k < FOptions.Jobs; ++k) {
            if (k < first.size()) FSeeds[k] = std::move(first[k]);
            try {
                FThreads.emplace_back([this, k] { Coder(FSeeds[k]); });
            } catch (const std::exception&) {
                --FActive;
                if (FSeeds[k].second) orphans.push_back(k);
            }
        }
    }
    for (const std::size_t k : orphans)
        Finish(FSeeds[k].first, std::move(FSeeds[k].second), [this](TBatchWorker& W) { AwaitHere(W); });
    return !FThreads.empty();
}
void TBatchPool::Coder(TSeed& Seed) {
    TRunFolders::TCache folders; // the folders this thread opened last
    const TAwait await = [this](TBatchWorker& W) { AwaitHere(W); };
    try {
        if (Seed.second) Finish(Seed.first, std::move(Seed.second), await);
        for (;;) {
            std::optional<TTaken> t;
            {
                TMonitor::TLock l = FMonitor.Lock();
                t = Take(l, true);
            }
            if (!t) break;
            std::unique_ptr<TBatchWorker> w;
            if (Begin(*t, folders, w)) Finish(*t, std::move(w), await);
        }
    } catch (const std::exception& e) { // no memory for a file's news: the run ends with it
        TMonitor::TLock l = FMonitor.Lock();
        if (!IsResourceFault(FLost)) FLost = ResourceFaultOf(e);
    }
    bool last = false;
    {
        TMonitor::TLock l = FMonitor.Lock();
        last = --FActive == 0;
    }
    FMonitor.NotifyAll(); // the others see a loss at once
    if (last) FQueue.MarkOver();
}

void TBatchPool::AwaitHere(TBatchWorker& W) {
    TMonitor::TLock l = FMonitor.Lock();
    FMonitor.Wait(l, [&W] { return W.Done(); });
}

void TBatchPool::Signal(std::size_t Index) {
    bool wake = false;
    {
        TMonitor::TLock l = FMonitor.Lock();
        for (TRunning& r : FRunning)
            if (r.Index == Index) wake = AnnounceIfKnown(r);
    }
    FMonitor.NotifyAll(); // a coding thread may wait for a worker of a thread of its own
    FQueue.WakeIf(wake);
}

bool TBatchPool::Tell(TBatchNews&& News) {
    // Only news of the oldest file not yet reported lets the report go on: the host is woken for
    // those, and the rest waits in the queue until then.
    const bool oldest = News.Index == FReported;
    FQueue.Add(std::move(News));
    return oldest;
}

bool TBatchPool::AnnounceIfKnown(TRunning& R) {
    if (!FOptions.Decrypt || R.Announced || !R.Worker->CipherAnnounced()) return false;
    try {
        const bool wake = Tell({TKind::Announced, R.Index, {}, {}, R.Worker->CipherAlgo()});
        R.Announced = true;
        return wake;
    } catch (const std::exception&) { // the line then shows with the file's end
        return false;
    }
}

void TBatchPool::Failed(std::size_t Index) {
    if (Index >= FFailAt) return;
    FFailAt = Index;
    for (const TRunning& r : FRunning)
        if (r.Index > Index) r.Worker->Cancel();
}

void TBatchPool::Reported(std::size_t Count) {
    TMonitor::TLock l = FMonitor.Lock();
    FReported = std::min(Count, FNext);     // a file is reported once it has ended, so never more
    if (FBlocked > 0) FMonitor.NotifyAll(); // room in the window
}

void TBatchPool::CancelAll() {
    TMonitor::TLock l = FMonitor.Lock();
    for (const TRunning& r : FRunning)
        r.Worker->Cancel();
}

std::size_t TBatchPool::Taken() const {
    TMonitor::TLock l = FMonitor.Lock();
    return FNext;
}

std::size_t TBatchPool::FailedAt() const {
    TMonitor::TLock l = FMonitor.Lock();
    return FFailAt;
}

TFileFault TBatchPool::LostFault() const {
    TMonitor::TLock l = FMonitor.Lock();
    return FLost;
}

} // namespace quarzel
