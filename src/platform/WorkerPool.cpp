// SPDX-License-Identifier: GPL-3.0-or-later
// The reused worker threads: hand-over, the short watch for the next job, the idle end.
#include "platform/WorkerPool.h"

#include <pthread.h>

#include <thread>

#include "platform/CpuRelax.h"

namespace quarzel {

TWorkerThreads::TWorkerThreads(std::chrono::microseconds SpinTime, std::chrono::milliseconds IdleTime)
    : FSpinTime(SpinTime), FIdleTime(IdleTime) {}

TWorkerThreads::~TWorkerThreads() {
    std::unique_lock<std::mutex> l(FLock);
    FStopping.store(true, std::memory_order_relaxed);
    FCond.notify_all();
    FEndCond.wait(l, [this] { return FThreads == 0; });
}

TWorkerThreads& TWorkerThreads::Instance() {
    // Never destroyed: idle threads may still be waiting on it when the process exits. A child
    // of fork has none of the threads (and perhaps a lock held by one of them), so it starts
    // with a set of its own.
    static const bool registered = [] {
        gThreads.store(new TWorkerThreads);
        ::pthread_atfork(nullptr, nullptr, [] { gThreads.store(new TWorkerThreads); });
        return true;
    }();
    (void)registered;
    return *gThreads.load();
}

void TWorkerThreads::Run(std::function<void()> Job, std::function<void()> Then) {
    std::unique_lock<std::mutex> l(FLock);
    FJobs.push_back(TJob{std::move(Job), std::move(Then)});
    FQueued.store(FJobs.size(), std::memory_order_release);
    // A watching thread takes a job without a wake-up, and every watcher looks at the queue
    // under the lock before it sleeps: only jobs beyond the watchers need a sleeper woken. A
    // wake-up costs the caller a system call, often for nothing, as a watcher is quicker.
    if (FJobs.size() <= FWatching) return;
    // Each idle thread takes one job; more jobs than that get threads of their own.
    if (FJobs.size() <= FIdle) {
        l.unlock();
        FCond.notify_one();
        return;
    }
    try {
        std::thread(&TWorkerThreads::Loop, this).detach();
        ++FThreads;
    } catch (...) {
        FJobs.pop_back(); // the worker stays unstarted, as when its own thread could not start
        FQueued.store(FJobs.size(), std::memory_order_release);
        throw;
    }
}

void TWorkerThreads::Loop() {
    std::unique_lock<std::mutex> l(FLock);
    std::function<void()> then; // of the job just run, sent once the thread is idle again
    for (;;) {
        if ((then || FJobs.empty()) && !AwaitJob(l, then)) break;
        TJob job = std::move(FJobs.front());
        FJobs.pop_front();
        FQueued.store(FJobs.size(), std::memory_order_release);
        l.unlock();
        job.Body();
        job.Body = nullptr; // what the job holds goes before the thread waits again
        then = std::move(job.Then);
        l.lock();
    }
    // Notified under the lock: once the destructor sees the count, this thread touches nothing.
    if (--FThreads == 0) FEndCond.notify_all();
}

bool TWorkerThreads::AwaitJob(std::unique_lock<std::mutex>& l, std::function<void()>& Then) {
    ++FIdle;
    ++FWatching;
    const auto until = std::chrono::steady_clock::now() + FSpinTime;
    for (;;) {
        l.unlock();
        if (Then) {
            Then();
            Then = nullptr;
        }
        while (FQueued.load(std::memory_order_acquire) == 0 && !FStopping.load(std::memory_order_relaxed) &&
               std::chrono::steady_clock::now() < until)
            CpuRelax();
        l.lock();
        if (!FJobs.empty()) {
            --FWatching;
            --FIdle;
            return true;
        }
        // Another thread was quicker; the watch goes on for the rest of its time.
        if (FStopping || std::chrono::steady_clock::now() >= until) break;
    }
    // Under the same lock as the check above: a caller that counted this thread as watching
    // queued its job before, and the check saw it; one that queues later wakes a sleeper.
    --FWatching;
    const bool got = FCond.wait_for(l, FIdleTime, [this] { return !FJobs.empty() || FStopping; });
    --FIdle;
    return got && !FJobs.empty();
}

} // namespace quarzel
