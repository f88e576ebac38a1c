// SPDX-License-Identifier: GPL-3.0-or-later
// The thread of a file worker.
#include "filetransfer/WorkerThread.h"

#include "platform/CpuRelax.h"
#include "platform/ThreadTraits.h"
#include "platform/WorkerPool.h"

namespace quarzel {

struct TWorkerThread::TRunState {
    TMonitor Monitor;
    std::atomic<bool> Ended{false}; // published under the monitor, read without it while watching
    std::thread::id Thread;
};

TWorkerThread::TWorkerThread(TThreadPriority Priority, std::function<void()> Body)
    : FPriority(Priority), FBody(std::move(Body)) {}

TWorkerThread::~TWorkerThread() {
    WaitFor();
}

void TWorkerThread::Start() {
    if (FStarted.exchange(true)) return;
    // A thread's priority can be lowered but not raised again, so such a thread is not reused.
    if (FPriority < tpNormal) {
        FThread = std::thread(&TWorkerThread::ThreadMain, this);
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

void TWorkerThread::RunHere() {
    if (FPriority < tpNormal) {
        Start();
        WaitFor();
        return;
    }
    if (FStarted.exchange(true)) return;
    ThreadMain();
}

void TWorkerThread::WaitFor() {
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

bool TWorkerThread::WaitForDone(std::chrono::milliseconds Timeout) {
    return WaitUntil(Timeout, [this] { return Done(); });
}

bool TWorkerThread::WaitUntil(std::chrono::milliseconds Timeout, const std::function<bool()>& Pred) {
    TMonitor::TLock lock = FWait.Lock();
    return FWait.WaitFor(lock, Timeout, Pred);
}

void TWorkerThread::Publish(std::atomic<bool>& Flag) {
    // Under the lock, so that a waiter between its check and its sleep cannot miss it.
    FWait.Publish([&Flag] { Flag.store(true, std::memory_order_release); });
    if (FOnSignal) {
        try {
            FOnSignal();
        } catch (...) { // the host's wake-up call must not end the worker thread
        }
    }
}

void TWorkerThread::SetDone() {
    if (!Done()) Publish(FDone);
}

void TWorkerThread::ThreadMain() noexcept {
    // Lowering the priority is all an unprivileged process may do; higher priorities run normal.
    static constexpr int kNice[] = {19, 10, 5, 0, 0, 0, 0};
    if (FPriority < tpNormal) LowerThreadPriority(kNice[FPriority]);
    try {
        FBody();
    } catch (...) { // the owner's body catches what it can tell; nothing may end the thread
    }
    SetDone();
}

} // namespace quarzel
