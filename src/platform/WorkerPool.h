// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide set of reused threads that run worker bodies.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quarzel {

// Threads that run worker bodies. A thread that has finished one watches a moment for the next,
// then sleeps, and ends when none came within the idle time. Every job gets a thread at once, so
// jobs never wait for one another.
class TWorkerThreads {
  public:
    // Spin: how long a thread that has just finished watches for the next job before it sleeps:
    // a batch of small files hands over the next one within microseconds, and a sleep and
    // wake-up per file would cost more than coding it.
    explicit TWorkerThreads(std::chrono::microseconds SpinTime = std::chrono::microseconds(200),
                            std::chrono::milliseconds IdleTime = std::chrono::seconds(2));
    // Runs what is still queued, then ends the idle threads and waits for every thread to end.
    ~TWorkerThreads();
    TWorkerThreads(const TWorkerThreads&) = delete;
    TWorkerThreads& operator=(const TWorkerThreads&) = delete;

    // The process-wide set the workers use.
    static TWorkerThreads& Instance();

    // Hands Job to an idle thread or starts one for it. Then, if given, runs on the same thread
    // once Job has been released and the thread counts as idle again: a signal of the end sent
    // from there lets a caller that waits for it and queues the next job find the thread ready,
    // instead of waking a sleeper or starting a thread. Raises what std::thread raises when no
    // thread can start; the job is then dropped.
    void Run(std::function<void()> Job, std::function<void()> Then = {});

  private:
    struct TJob {
        std::function<void()> Body;
        std::function<void()> Then;
    };
    void Loop();
    bool AwaitJob(std::unique_lock<std::mutex>& l, std::function<void()>& Then);

    static inline std::atomic<TWorkerThreads*> gThreads{nullptr};

    const std::chrono::microseconds FSpinTime;
    const std::chrono::milliseconds FIdleTime;
    std::mutex FLock;
    std::condition_variable FCond;    // a job was queued, or the set is stopping
    std::condition_variable FEndCond; // a thread ended
    std::deque<TJob> FJobs;
    std::atomic<std::size_t> FQueued{0}; // FJobs.size(), for the watch without the lock
    std::size_t FIdle = 0;               // threads watching or waiting for a job
    std::size_t FWatching = 0;           // of those, the ones still watching, not yet asleep
    std::size_t FThreads = 0;
    std::atomic<bool> FStopping{false}; // written under the lock, watched without it
};

} // namespace quarzel
