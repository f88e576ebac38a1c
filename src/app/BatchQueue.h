// SPDX-License-Identifier: GPL-3.0-or-later
// What the coding threads of a batch tell the batch's thread: each file's start, its method once
// a container's header is read, and its end; the one thing the batch's thread waits on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/BatchPlan.h"
#include "filetransfer/FileResult.h"

namespace quarzel {

struct TBatchNews {
    enum class TKind : std::uint8_t {
        Begun,     // File: the file has its worker, or failed making it (then Finished follows)
        Announced, // Method: a container's method is known
        Finished,  // Result: the file ended; with File and no Begun before it, without a line
        Signalled  // a worker of a thread of its own signalled (the batch's thread waits for it)
    };
    TBatchNews(TKind K, std::size_t I, TPlannedFile F = {}, TFileResult R = {}, int M = -1)
        : Kind(K), Index(I), Method(M), File(std::move(F)), Result(std::move(R)) {}

    TKind Kind;
    std::size_t Index;
    int Method;
    TPlannedFile File;
    TFileResult Result;
};

// The news of the coding threads in the order they came, and the end of the last coding thread.
// Push and MarkOver wake the host (unless they come from the batch's thread itself); Add leaves
// the wake-up to its caller, who knows whether the report can move on with the news.
class TBatchQueue {
  public:
    explicit TBatchQueue(std::function<void()> WakeUp)
        : FWakeUp(std::move(WakeUp)), FBatchThread(std::this_thread::get_id()) {}

    void Push(TBatchNews&& News) {
        Add(std::move(News));
        WakeIf(true);
    }
    void Add(TBatchNews&& News) {
        std::lock_guard<std::mutex> l(FLock);
        FNews.push_back(std::move(News));
    }
    // Wakes the host when Owed; to be called once no lock is held that a host call may wait for
    // (a wake-up takes the host's own lock, and a Ctrl+C holds that while it aborts the run).
    void WakeIf(bool Owed) {
        if (Owed && FWakeUp && std::this_thread::get_id() != FBatchThread) FWakeUp();
    }
    // No coding thread is left; takes no memory of its own, so that it can be said after running out.
    void MarkOver() {
        {
            std::lock_guard<std::mutex> l(FLock);
            FOver = true;
        }
        WakeIf(true);
    }
    // Something for the batch's thread: news, or the end it has not taken yet.
    bool Pending() const {
        std::lock_guard<std::mutex> l(FLock);
        return !FNews.empty() || (FOver && !FOverTaken);
    }
    // Takes the news so far; Over tells whether the last coding thread has ended before them.
    std::vector<TBatchNews> Take(bool& Over) {
        std::vector<TBatchNews> news;
        std::lock_guard<std::mutex> l(FLock);
        news.swap(FNews);
        Over = FOver;
        FOverTaken = FOver;
        return news;
    }

  private:
    const std::function<void()> FWakeUp;
    const std::thread::id FBatchThread;
    mutable std::mutex FLock;
    std::vector<TBatchNews> FNews;
    bool FOver = false, FOverTaken = false;
};

} // namespace quarzel
