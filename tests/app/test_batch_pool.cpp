// SPDX-License-Identifier: GPL-3.0-or-later
// The pool that codes a run's files, alone: never more than its jobs at once nor more than its
// window unreported, every file's news in the queue, and a failure or a cancel that reaches the
// files running.
#include <gtest/gtest.h>

#include <condition_variable>
#include <new>

#include "app/BatchPool.h"
#include "app/BatchRun.h"
#include "app/Cli.h"
#include "FakeBatch.h"
#include "support/TempDir.h"

using namespace quarzel;
using namespace quarzel::test;
using namespace quarzel::testing;

namespace {

using TKind = TBatchNews::TKind;

struct PoolFixture : ::testing::Test {
    TTempDir tmp;
    std::mutex lock;
    std::condition_variable cond;
    TBatchQueue queue{[this] {
        std::lock_guard<std::mutex> l(lock);
        cond.notify_all();
    }};
    std::atomic<bool> stop{false}, abort{false};
    TGatedFactory gated;
    std::unique_ptr<TBatchPlan> plan;
    TBatchPool* pool = nullptr;
    std::vector<TBatchNews> news; // what the queue held so far, in order
    bool over = false;

    // A plan of Count files f1.txt...
    void Files(int Count) {
        for (int i = 1; i <= Count; ++i)
            tmp.Write("src/f" + std::to_string(i) + ".txt", "data");
        TBatchInputs in;
        in.SourceDir = tmp / "src";
        in.DestDir = tmp / "out";
        in.FileField = "*.txt";
        plan = std::make_unique<TBatchPlan>(in, nullptr);
    }
    std::unique_ptr<TBatchPool> Pool(std::size_t Jobs, std::size_t Window = 4096) {
        auto start = [this](std::size_t I, const TPlannedFile& P, TRunFolders::TCache&) {
            TWorkerRequest r;
            r.Source = P.Source;
            r.Dest = P.Dest;
            r.OnSignal = [this, I] { pool->Signal(I); };
            TStarted s;
            s.Worker = gated.Make()(r);
            return s;
        };
        auto p = std::make_unique<TBatchPool>(*plan, TBatchPool::TOptions{Jobs, Window, true, false}, queue,
                                              start, stop, abort);
        pool = p.get();
        return p;
    }
    // Takes the queue's news until Pred holds; false after a while. The pool wakes this wait for
    // news of the oldest file not reported and for the end only, as it wakes the batch's thread.
    template <class TPred> bool Until(TPred Pred) {
        std::unique_lock<std::mutex> l(lock);
        return cond.wait_for(l, std::chrono::seconds(20), [&] {
            bool o = false;
            for (TBatchNews& n : queue.Take(o))
                news.push_back(std::move(n));
            over = over || o;
            return Pred();
        });
    }
    std::size_t Finished() const {
        return static_cast<std::size_t>(std::count_if(
            news.begin(), news.end(), [](const TBatchNews& n) { return n.Kind == TKind::Finished; }));
    }
    // Each file's news: "b" for its begin, "f<failure>" for its end.
    std::vector<std::string> NewsOf(std::size_t Index) const {
        std::vector<std::string> r;
        for (const TBatchNews& n : news)
            if (n.Index == Index)
                r.push_back(
                    n.Kind == TKind::Begun ? "b" : "f" + std::to_string(static_cast<int>(n.Result.Failure)));
        return r;
    }
};

const std::string kOk = "f" + std::to_string(static_cast<int>(TFailure::None));
const std::string kBreak = "f" + std::to_string(static_cast<int>(TFailure::UserBreak));

} // namespace

TEST_F(PoolFixture, CodesAtMostItsJobsAtOnceAndTellsEveryFile) {
    Files(8);
    auto p = Pool(3);
    TRunFolders::TCache folders;
    ASSERT_TRUE(p->Launch(folders));
    ASSERT_TRUE(gated.WaitStartedCount(3));
    EXPECT_EQ(gated.StartedNow().size(), 3u) << "every coding thread is busy with its file";
    gated.Open("f1.txt");
    ASSERT_TRUE(Until([&] { return Finished() == 1; }));
    ASSERT_TRUE(gated.WaitStartedCount(4));
    EXPECT_EQ(gated.StartedNow(), (std::vector<std::string>{"f1.txt", "f2.txt", "f3.txt", "f4.txt"}));
    gated.OpenAll();
    ASSERT_TRUE(Until([&] { return over; }));
    p->Join();
    EXPECT_EQ(gated.MaxRunning, 3u);
    EXPECT_EQ(Finished(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(NewsOf(i), (std::vector<std::string>{"b", kOk})) << i;
    EXPECT_EQ(p->Taken(), 8u);
    EXPECT_EQ(p->FailedAt(), 8u);
}

TEST_F(PoolFixture, StartsNoMoreThanItsWindowBeforeTheReport) {
    Files(6);
    auto p = Pool(2, 3);
    gated.OpenAll();
    TRunFolders::TCache folders;
    ASSERT_TRUE(p->Launch(folders));
    for (const char* name : {"f1.txt", "f2.txt", "f3.txt"})
        ASSERT_TRUE(gated.WaitFinished(name));
    EXPECT_EQ(gated.StartedNow().size(), 3u) << "the fourth waits for the first to be reported";
    p->Reported(1);
    ASSERT_TRUE(gated.WaitFinished("f4.txt"));
    EXPECT_EQ(gated.StartedNow().size(), 4u);
    p->Reported(6);
    ASSERT_TRUE(Until([&] { return over; }));
    p->Join();
    EXPECT_EQ(Finished(), 6u);
}

// A failure cancels the files after it that run and starts none; the ones before it go on.
TEST_F(PoolFixture, AFailureCancelsTheLaterFilesAndLetsTheEarlierOnesEnd) {
    Files(6);
    gated.Failures["f2.txt"] = fcReadFile;
    auto p = Pool(3);
    TRunFolders::TCache folders;
    ASSERT_TRUE(p->Launch(folders));
    ASSERT_TRUE(gated.WaitStartedCount(3));
    gated.Open("f2.txt");
    ASSERT_TRUE(gated.WaitFinished("f3.txt"));
    EXPECT_EQ(gated.Cancelled, (std::vector<std::string>{"f3.txt"}));
    gated.Open("f1.txt");
    ASSERT_TRUE(Until([&] { return over; }));
    p->Join();
    EXPECT_EQ(gated.StartedNow(), (std::vector<std::string>{"f1.txt", "f2.txt", "f3.txt"}));
    EXPECT_EQ(NewsOf(0), (std::vector<std::string>{"b", kOk}));
    EXPECT_EQ(NewsOf(1),
              (std::vector<std::string>{"b", "f" + std::to_string(static_cast<int>(TFailure::ReadFile))}));
    EXPECT_EQ(NewsOf(2), (std::vector<std::string>{"b", kBreak}));
    EXPECT_EQ(p->FailedAt(), 1u);
}

TEST_F(PoolFixture, AStopWithACancelEndsTheRunningFilesAndStartsNoOther) {
    Files(5);
    auto p = Pool(2);
    TRunFolders::TCache folders;
    ASSERT_TRUE(p->Launch(folders));
    ASSERT_TRUE(gated.WaitStartedCount(2));
    stop = true;
    p->CancelAll();
    ASSERT_TRUE(Until([&] { return over; }));
    p->Join();
    EXPECT_EQ(gated.Cancelled.size(), 2u);
    EXPECT_EQ(p->Taken(), 2u);
    EXPECT_EQ(NewsOf(0), (std::vector<std::string>{"b", kBreak}));
    EXPECT_EQ(NewsOf(1), (std::vector<std::string>{"b", kBreak}));
}

// Memory that runs out on a coding thread outside the worker's making (here while the file's
// request is put together) fails that file with the resource, as the worker's own would.
TEST(BatchPoolRun, MemoryShortOnACodingThreadEndsTheRunWithTheResource) {
    struct TShortHost : TRecordingHost {
        std::atomic<int> Calls{0};
        int FailAt = 3;
        bool WantsProgress() const override { return true; }
        TSynchronizeHook ProgressSynchronizer() override {
            if (++Calls == FailAt) throw std::bad_alloc();
            return {};
        }
    };
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        TTempDir tmp;
        for (int i = 1; i <= 5; ++i)
            tmp.Write("src/f" + std::to_string(i) + ".txt", "data");
        TShortHost host;
        host.Answers = {"password1"};
        TFakeFactory fake;
        TBatchRun run(host, fake.Make());
        TBatchInputs in;
        in.SourceDir = tmp / "src";
        in.DestDir = tmp / "out";
        in.FileField = "*.txt";
        in.Jobs = jobs; // with two, the first two are begun on the batch's thread, the third on a coding one
        const TBatchOutcome o = run.Run(in);
        EXPECT_EQ(o.Result, TRunResult::rrFailed);
        EXPECT_EQ(o.Fault, TFileFault::ffOutOfMemory);
        EXPECT_EQ(o.RelativePath, "f3.txt");
        EXPECT_EQ(ExitCodeOf(o), 6);
        EXPECT_FALSE(std::filesystem::exists(tmp / "out/f3.txt.cry"));
    }
}
