// SPDX-License-Identifier: GPL-3.0-or-later
// The reused worker threads under load: many short jobs queued from several threads at once, in
// bursts and after pauses around the time an idle thread watches before it sleeps. Every job runs
// exactly once, and none is left in the queue while the threads sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/WorkerPool.h"

using namespace quarzel;
using namespace std::chrono_literals;

namespace {

// Generous: a job takes microseconds, but a loaded machine or a sanitizer slows everything.
constexpr auto kTimeout = 60s;

// Counts the runs of each job and lets the test wait until a number of runs has come in.
class TJobLedger {
  public:
    explicit TJobLedger(std::size_t Jobs) : FRuns(Jobs) {}

    std::function<void()> Job(std::size_t Index) {
        return [this, Index] {
            FRuns[Index].fetch_add(1, std::memory_order_relaxed);
            std::lock_guard<std::mutex> l(FLock);
            ++FTotal;
            FCond.notify_all();
        };
    }
    // True once Count runs in all have come in.
    bool WaitForRuns(std::size_t Count) {
        std::unique_lock<std::mutex> l(FLock);
        return FCond.wait_for(l, kTimeout, [&] { return FTotal >= Count; });
    }
    // The jobs that did not run exactly once (the first few), for the failure message.
    std::string WrongRuns() const {
        std::string s;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < FRuns.size(); ++i) {
            const int n = FRuns[i].load();
            if (n != 1 && ++wrong <= 8) s += " #" + std::to_string(i) + " ran " + std::to_string(n) + "x";
        }
        if (wrong > 8) s += " and " + std::to_string(wrong - 8) + " more";
        return s;
    }

  private:
    std::vector<std::atomic<int>> FRuns;
    std::mutex FLock;
    std::condition_variable FCond;
    std::size_t FTotal = 0;
};

// How a producer queues its jobs: so many at once, waits for them, then pauses. The pauses
// straddle the watch of an idle thread, so that threads decide to sleep while others queue
// work; the long one lets every thread fall asleep (or end) first.
struct TBurst {
    int Count;
    std::chrono::microseconds Pause;
};
constexpr TBurst kBursts[] = {
    {1, 0us}, {4, 0us}, {1, 150us}, {2, 200us}, {3, 250us}, {1, 400us}, {6, 0us}, {2, 3000us},
};

struct TPoolTimes {
    const char* Name;
    std::chrono::microseconds Spin;
    std::chrono::milliseconds Idle;
};
// The long idle time turns a missed wake-up into a hang instead of a stall until some sleeper
// times out; the short ones make threads end and start all the time, racing with the queue.
constexpr TPoolTimes kPoolTimes[] = {
    {"watch then sleep long", 200us, std::chrono::hours(1)},
    {"sleep at once", 0us, std::chrono::hours(1)},
    {"threads end quickly", 200us, 1ms},
    {"no watch, threads end quickly", 0us, 1ms},
};

TEST(WorkerPool, ShortJobsFromSeveralThreadsEachRunOnce) {
    constexpr int kProducers = 4;
    constexpr int kRounds = 8; // passes over the burst table per producer
    constexpr std::size_t kPerRound = [] {
        std::size_t n = 0;
        for (const TBurst& b : kBursts)
            n += static_cast<std::size_t>(b.Count);
        return n;
    }();
    constexpr std::size_t kPerProducer = kRounds * kPerRound;

    for (const TPoolTimes& times : kPoolTimes) {
        SCOPED_TRACE(times.Name);
        TJobLedger ledger(kProducers * kPerProducer);
        std::atomic<int> stuck{0};
        // Each producer waits for its own jobs through a ledger of its own; the ledgers outlive
        // the pool, whose end runs what a stuck producer left behind.
        std::vector<std::unique_ptr<TJobLedger>> own;
        for (int p = 0; p < kProducers; ++p)
            own.push_back(std::make_unique<TJobLedger>(kPerProducer));
        {
            TWorkerThreads pool(times.Spin, times.Idle);
            std::vector<std::thread> producers;
            for (int p = 0; p < kProducers; ++p) {
                producers.emplace_back([&, p] {
                    constexpr int n = static_cast<int>(std::size(kBursts));
                    TJobLedger& mine = *own[static_cast<std::size_t>(p)];
                    std::size_t queued = 0;
                    for (int r = 0; r < kRounds; ++r) {
                        for (int b = 0; b < n; ++b) {
                            // From its own place in the table, so that bursts and pauses overlap.
                            const TBurst& burst = kBursts[(b + p * 3) % n];
                            for (int i = 0; i < burst.Count; ++i, ++queued) {
                                // The producer waits for the end signals, sent after the bodies.
                                pool.Run(ledger.Job(static_cast<std::size_t>(p) * kPerProducer + queued),
                                         mine.Job(queued));
                            }
                            if (!mine.WaitForRuns(queued)) {
                                stuck.fetch_add(1);
                                return;
                            }
                            if (burst.Pause.count() > 0) std::this_thread::sleep_for(burst.Pause);
                        }
                    }
                });
            }
            for (auto& t : producers)
                t.join();
        }
        ASSERT_EQ(stuck.load(), 0) << "jobs stayed queued while the threads slept";
        EXPECT_EQ(ledger.WrongRuns(), "");
        for (const auto& o : own)
            EXPECT_EQ(o->WrongRuns(), "") << "end signals";
    }
}

// A host that waits for the end signal of one job and then queues the next finds the thread of
// the last one ready: no second thread starts, whether the thread still watches or already
// sleeps. The signal comes after the body, on the body's thread.
TEST(WorkerPool, TheNextJobAfterTheEndSignalReusesTheThread) {
    constexpr TPoolTimes kTimes[] = {
        {"still watching", std::chrono::microseconds(std::chrono::hours(1)), std::chrono::hours(1)},
        {"asleep", 0us, std::chrono::hours(1)},
    };
    constexpr int kJobs = 30;
    for (const TPoolTimes& times : kTimes) {
        SCOPED_TRACE(times.Name);
        std::vector<std::thread::id> bodies(kJobs), signals(kJobs);
        std::vector<int> order; // +i: body i ran, -i - 1: its signal
        std::mutex m;
        std::condition_variable cv;
        int ended = 0;
        {
            TWorkerThreads pool(times.Spin, times.Idle);
            for (int i = 0; i < kJobs; ++i) {
                pool.Run(
                    [&, i] {
                        bodies[i] = std::this_thread::get_id();
                        std::lock_guard<std::mutex> l(m);
                        order.push_back(i);
                    },
                    [&, i] {
                        signals[i] = std::this_thread::get_id();
                        std::lock_guard<std::mutex> l(m);
                        order.push_back(-i - 1);
                        ++ended;
                        cv.notify_all();
                    });
                std::unique_lock<std::mutex> l(m);
                ASSERT_TRUE(cv.wait_for(l, kTimeout, [&] { return ended == i + 1; })) << "job " << i;
            }
        }
        ASSERT_EQ(order.size(), 2u * kJobs);
        for (int i = 0; i < kJobs; ++i) {
            EXPECT_EQ(order[2 * i], i);
            EXPECT_EQ(order[2 * i + 1], -i - 1);
            EXPECT_EQ(bodies[i], bodies[0]) << "job " << i << " ran on another thread";
            EXPECT_EQ(signals[i], bodies[i]);
        }
    }
}

// Jobs queued faster than threads come free, all waited for only at the end: the queue grows
// beyond the idle threads and new threads take the rest.
TEST(WorkerPool, AQueueLongerThanTheIdleThreadsIsDrained) {
    constexpr int kProducers = 3;
    constexpr std::size_t kPerProducer = 60;
    TJobLedger ledger(kProducers * kPerProducer);
    TWorkerThreads pool(200us, std::chrono::hours(1));
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (std::size_t i = 0; i < kPerProducer; ++i)
                pool.Run(ledger.Job(static_cast<std::size_t>(p) * kPerProducer + i));
        });
    }
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE(ledger.WaitForRuns(kProducers * kPerProducer));
    EXPECT_EQ(ledger.WrongRuns(), "");
}

// Ending a set runs what is still queued and waits for its threads, sleeping or busy; nothing
// a job holds outlives it.
TEST(WorkerPool, EndingTheSetRunsTheQueueAndStopsItsThreads) {
    constexpr std::size_t kJobs = 50;
    TJobLedger ledger(kJobs);
    auto held = std::make_shared<int>(0);
    {
        TWorkerThreads pool(200us, std::chrono::hours(1));
        for (std::size_t i = 0; i < kJobs; ++i) {
            pool.Run([job = ledger.Job(i), held, i] {
                if (i % 10 == 0) std::this_thread::sleep_for(1ms); // some still busy at the end
                job();
            });
        }
    }
    EXPECT_EQ(ledger.WrongRuns(), "");
    EXPECT_EQ(held.use_count(), 1);
}

} // namespace
