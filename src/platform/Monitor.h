// SPDX-License-Identifier: GPL-3.0-or-later
// A lock with the condition its holders sleep on, for threads that wait for one another.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quarzel {

// State guarded by the lock, and waiters that sleep until a holder has changed it. A change made
// under the lock and followed by a notify cannot fall between a waiter's check and its sleep.
class TMonitor {
  public:
    using TLock = std::unique_lock<std::mutex>;

    TLock Lock() { return TLock(FMutex); }
    // For a scoped lock that does not wait.
    std::mutex& Mutex() noexcept { return FMutex; }

    // Sleeps until notified; wake-ups may come without one, so callers check again.
    void Wait(TLock& L) { FCond.wait(L); }
    template <class TPred> void Wait(TLock& L, TPred Pred) { FCond.wait(L, Pred); }
    // Sleeps until Pred holds or Timeout has passed; true when Pred holds. Any length will do:
    // milliseconds::max() waits for good.
    template <class TPred> bool WaitFor(TLock& L, std::chrono::milliseconds Timeout, TPred Pred) {
        // In steps of at most a day, so that a long timeout cannot overflow the clock arithmetic.
        constexpr std::chrono::milliseconds kStep = std::chrono::hours(24);
        while (!Pred()) {
            if (Timeout <= std::chrono::milliseconds::zero()) return false;
            const std::chrono::milliseconds step = std::min(Timeout, kStep);
            if (FCond.wait_for(L, step, Pred)) return true;
            Timeout -= step;
        }
        return true;
    }

    void NotifyAll() noexcept { FCond.notify_all(); }
    void NotifyOne() noexcept { FCond.notify_one(); }
    // Runs Change under the lock, then wakes every waiter.
    template <class TChange> void Publish(TChange Change) {
        {
            std::lock_guard<std::mutex> l(FMutex);
            Change();
        }
        FCond.notify_all();
    }

  private:
    std::mutex FMutex;
    std::condition_variable FCond;
};

} // namespace quarzel
