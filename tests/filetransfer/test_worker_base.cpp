// SPDX-License-Identifier: GPL-3.0-or-later
// The worker base's thread: start after the whole constructor chain, Done with its results,
// waiting without sleeps, the wake-up signal, cancel, and joining on release.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "filetransfer/ExtFileTools.h"
#include "support/Sanitizers.h"

using namespace quarzel;
using namespace std::chrono_literals;

namespace {

TWorkerOptions ProbeJob(TThreadPriority priority, std::int32_t bufSize) {
    TWorkerOptions o;
    o.Source = "in/name.bin";
    o.Dest = "out";
    o.BufSize = bufSize;
    o.Priority = priority;
    return o;
}

// A worker whose body reads a member that only its own constructor sets, and writes a result
// before Done.
class ProbeWorker final : public TFileWorker {
  public:
    ProbeWorker(bool suspend, bool throwInBody = false, bool waitForCancel = false)
        : TFileWorker(TFileJob::Encrypt, ProbeJob(tpLower, 64)), FThrow(throwInBody),
          FWaitForCancel(waitForCancel), FReady(42) {
        if (!suspend) Start();
    }
    ~ProbeWorker() override { WaitFor(); }

    std::atomic<int> SeenReady{0};
    std::atomic<int> BodyRuns{0};
    std::thread::id BodyThread;

  protected:
    void Execute() override {
        BodyThread = std::this_thread::get_id();
        ++BodyRuns;
        SeenReady = FReady;
        if (FWaitForCancel) {
            while (!UserBreak())
                std::this_thread::yield();
            ErrorExit(TFailure::UserBreak);
        }
        if (FThrow) throw std::runtime_error("unexpected");
    }

  private:
    bool FThrow;
    bool FWaitForCancel;
    int FReady;
};

TEST(WorkerBase, StartsAfterTheConstructorChainAndSetsDoneLast) {
    std::atomic<int> signals{0};
    std::atomic<bool> doneAtSignal{false};
    std::thread::id signalThread;
    ProbeWorker w(true);
    w.SetOnSignal([&] {
        doneAtSignal = w.Done();
        signalThread = std::this_thread::get_id();
        ++signals;
    });
    w.Start();
    ASSERT_TRUE(w.WaitForDone(10s));
    w.WaitFor();
    EXPECT_EQ(w.SeenReady.load(), 42);
    EXPECT_EQ(w.BodyRuns.load(), 1);
    EXPECT_EQ(signals.load(), 1);
    EXPECT_TRUE(doneAtSignal.load());
    EXPECT_EQ(signalThread, w.BodyThread);
    EXPECT_NE(w.BodyThread, std::this_thread::get_id());
    EXPECT_TRUE(w.Result().Ok());
    EXPECT_EQ(w.Result().Job, TFileJob::Encrypt);
}

TEST(WorkerBase, SuspendedWorkerWaitsForStart) {
    ProbeWorker w(true);
    EXPECT_FALSE(w.WaitForDone(30ms));
    EXPECT_FALSE(w.WaitForDone(0ms));
    EXPECT_FALSE(w.Done());
    w.Start();
    w.Start(); // the second call does nothing
    ASSERT_TRUE(w.WaitForDone(10s));
    w.WaitFor();
    EXPECT_EQ(w.BodyRuns.load(), 1);
}

TEST(WorkerBase, NotSuspendedWorkerRunsOnItsOwn) {
    ProbeWorker w(false);
    ASSERT_TRUE(w.WaitForDone(10s));
    EXPECT_EQ(w.SeenReady.load(), 42);
}

TEST(WorkerBase, WaitingForeverReallyWaits) {
    ProbeWorker w(true);
    std::thread starter([&] {
        std::this_thread::sleep_for(30ms);
        w.Start();
    });
    EXPECT_TRUE(w.WaitForDone(std::chrono::milliseconds::max()));
    EXPECT_TRUE(w.Done());
    starter.join();
}

TEST(WorkerBase, AnEscapingExceptionStillEndsWithAFailureCode) {
    ProbeWorker w(false, true);
    ASSERT_TRUE(w.WaitForDone(10s));
    EXPECT_EQ(w.Result().Failure, TFailure::WriteFile);
    EXPECT_EQ(w.Result().Detail, "unexpected");
    EXPECT_EQ(w.Result().Code() & fcActionMask, fcActionEncrypt);
}

TEST(WorkerBase, CancelFromAnotherThreadAndReleaseJoins) {
    auto w = std::make_unique<ProbeWorker>(false, false, true);
    EXPECT_FALSE(w->WaitForDone(20ms));
    w->CancelThread();
    ASSERT_TRUE(w->WaitForDone(10s));
    EXPECT_EQ(w->Result().Failure, TFailure::UserBreak);
    w.reset();

    // Released while still running: the destructor waits for the body.
    auto running = std::make_unique<ProbeWorker>(false, false, true);
    std::thread canceller([&] {
        std::this_thread::sleep_for(20ms);
        running->CancelThread();
    });
    canceller.join();
    running.reset();
}

TEST(WorkerBase, TheThreadAndTheStagesStandAlone) {
    int runs = 0;
    TWorkerThread thread(tpNormal, [&] { ++runs; });
    thread.Start();
    EXPECT_TRUE(thread.WaitForDone(10s));
    thread.WaitFor();
    EXPECT_EQ(runs, 1);
    // A body that raises still ends Done.
    TWorkerThread raising(tpLower, [] { throw std::runtime_error("unexpected"); });
    raising.RunHere();
    EXPECT_TRUE(raising.Done());
    // Never started: releasing it does not wait for anything.
    TWorkerThread idle(tpNormal, [] {});
    EXPECT_FALSE(idle.Done());

    const TDeflateStages stages(16);
    EXPECT_EQ(stages.CompressionLevel(), zcDefault);
    EXPECT_EQ(stages.Crc(), 0u);
    EXPECT_EQ(stages.Total(), 0);
}

// Many workers one after another, each waited for through the signal alone, as a window does.
TEST(WorkerBase, HostWaitsThroughTheSignal) {
    for (int i = 0; i < 50; ++i) {
        std::mutex m;
        std::condition_variable cv;
        bool woken = false;
        ProbeWorker w(true);
        w.SetOnSignal([&] {
            std::lock_guard<std::mutex> lock(m);
            woken = true;
            cv.notify_one();
        });
        w.Start();
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return woken; }));
        EXPECT_TRUE(w.Done());
        EXPECT_EQ(w.SeenReady.load(), 42);
    }
}

// A worker of a given priority whose body waits at a barrier shared with others, and records
// the scheduling priority and thread it ran with.
class BarrierWorker final : public TFileWorker {
  public:
    struct Barrier {
        std::mutex m;
        std::condition_variable cv;
        int arrived = 0;
        int expected = 0;
    };
    BarrierWorker(TThreadPriority priority, Barrier* barrier)
        : TFileWorker(TFileJob::Encrypt, ProbeJob(priority, 16)), FBarrier(barrier) {
        Start();
    }
    ~BarrierWorker() override { WaitFor(); }

    int Nice = 0;
    bool PassedBarrier = false;
    std::thread::id BodyThread;

  protected:
    void Execute() override {
        BodyThread = std::this_thread::get_id();
        Nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        if (FBarrier == nullptr) return;
        std::unique_lock<std::mutex> l(FBarrier->m);
        ++FBarrier->arrived;
        FBarrier->cv.notify_all();
        PassedBarrier =
            FBarrier->cv.wait_for(l, 10s, [this] { return FBarrier->arrived >= FBarrier->expected; });
    }

  private:
    Barrier* FBarrier;
};

// Workers started together all run at once, whether their threads are new or reused: a body
// that waits for the others never waits for a thread.
TEST(WorkerBase, WorkersStartedTogetherRunAtTheSameTime) {
    for (int round = 0; round < 3; ++round) {
        BarrierWorker::Barrier barrier;
        barrier.expected = 6;
        std::vector<std::unique_ptr<BarrierWorker>> workers;
        for (int i = 0; i < barrier.expected; ++i)
            workers.push_back(std::make_unique<BarrierWorker>(tpNormal, &barrier));
        for (auto& w : workers) {
            ASSERT_TRUE(w->WaitForDone(20s));
            EXPECT_TRUE(w->PassedBarrier) << "round " << round;
            EXPECT_NE(w->BodyThread, std::this_thread::get_id());
        }
    }
}

// A lowered priority stays with its own worker: the worker after it runs with the process's
// priority again.
TEST(WorkerBase, ALoweredPriorityDoesNotCarryOverToTheNextWorker) {
    const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (base >= 19) GTEST_SKIP() << "already at the lowest priority";
    for (TThreadPriority p : {tpLower, tpIdle}) {
        {
            BarrierWorker low(p, nullptr);
            ASSERT_TRUE(low.WaitForDone(10s));
            EXPECT_GT(low.Nice, base);
        }
        BarrierWorker normal(tpNormal, nullptr);
        ASSERT_TRUE(normal.WaitForDone(10s));
        EXPECT_EQ(normal.Nice, base);
    }
}

// A child of fork has none of the parent's idle threads: its workers still get threads.
TEST(WorkerBase, WorkersRunInAForkedChild) {
#if QUARZEL_TSAN
    GTEST_SKIP() << "the thread sanitizer cannot start threads in a child of a multi-threaded process";
#endif
    {
        BarrierWorker before(tpNormal, nullptr);
        ASSERT_TRUE(before.WaitForDone(10s));
    } // its thread now waits for the next worker
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        BarrierWorker child(tpNormal, nullptr);
        ::_exit(child.WaitForDone(5s) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's worker never ran";
}

} // namespace
