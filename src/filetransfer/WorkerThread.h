// SPDX-License-Identifier: GPL-3.0-or-later
// The thread of a file worker: start, completion, the wake-up signal and the join on release.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "filetransfer/WorkerOptions.h"
#include "platform/Monitor.h"

namespace quarzel {

// Runs one body once, on a reused thread of the process (or, for a lowered priority, on a thread
// of its own), and publishes its end as Done. Its owner hands it the body and starts it once
// everything the body reads is in place; the owner's destructor calls WaitFor before anything the
// body touches goes.
class TWorkerThread {
  public:
    // Body runs once; it must not raise. Done is set after it in any case.
    TWorkerThread(TThreadPriority Priority, std::function<void()> Body);
    ~TWorkerThread();
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    // Starts the body; does nothing the second time. The body runs on a thread of a small
    // process-wide set that outlives the worker and waits a little for the next one (starting a
    // thread costs more than a small file takes), or, for a lowered priority, on its own.
    void Start();
    // Runs the body on the calling thread instead, when not yet started; Done once it returns. A
    // lowered priority still gets a thread of its own (the caller's is not lowered), and the
    // call waits for it.
    void RunHere();
    // True once the body has ended; what it wrote before is visible (acquire).
    bool Done() const noexcept { return FDone.load(std::memory_order_acquire); }
    // Waits until Done or the timeout has passed; true once Done. A body never started does
    // not become Done.
    bool WaitForDone(std::chrono::milliseconds Timeout);
    // Waits until Pred holds or the timeout has passed; Pred is checked under the lock that
    // Publish takes.
    bool WaitUntil(std::chrono::milliseconds Timeout, const std::function<bool()>& Pred);
    // Waits for the body's thread to be done with the owner (nothing when it never started).
    void WaitFor();

    // Called on the body's thread right after Done (or another flag) is published. Set before
    // start.
    void SetOnSignal(std::function<void()> OnSignal) { FOnSignal = std::move(OnSignal); }
    // Sets Flag (release) under the lock, wakes the waiters and runs OnSignal.
    void Publish(std::atomic<bool>& Flag);
    // Publishes Done; once only.
    void SetDone();

  private:
    void ThreadMain() noexcept;

    const TThreadPriority FPriority;
    std::function<void()> FBody;
    std::atomic<bool> FDone{false};
    std::atomic<bool> FStarted{false};
    std::function<void()> FOnSignal;
    TMonitor FWait;      // Done and the owner's other flags are published under it
    std::thread FThread; // a body of lowered priority runs on a thread of its own
    // The end of a body run on a reused thread (see Start), shared with that thread.
    struct TRunState;
    std::shared_ptr<TRunState> FRunState;
};

} // namespace quarzel
