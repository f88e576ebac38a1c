// SPDX-License-Identifier: GPL-3.0-or-later
// Workers built from their options: the folders the batch holds open and the run's gate reach
// the source, the output and the publishing, whatever the names say by then.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "app/TestThread.h"
#include "container/CipherTools.h"
#include "container/test_workers_support.h"
#include "filetransfer/FolderMessages.h"
#include "filetransfer/PublishGate.h"

using namespace quarzel;
using namespace quarzel::testing;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<const TFolderHandle> Hold(const std::string& path) {
    auto h = std::make_shared<TFolderHandle>();
    EXPECT_EQ(TFolderHandle::Open(path, *h), 0) << path;
    return h;
}

TFileResult RunToEnd(TFileWorker& w) {
    w.Start();
    EXPECT_TRUE(w.WaitForDone(60s));
    w.WaitFor();
    return w.Result();
}

// The folders were held, then both were moved away and new, empty ones took their names: a
// worker given the held folders reads and writes in the moved ones; one given the names alone
// finds no source there and passes the file over without writing anything.
TEST_F(WorkerTest, HeldFoldersAreUsedInsteadOfTheNames) {
    const auto data = CompressibleData(3 * kBuf + 5, 21);
    WriteFile(Src("f"), data);
    const auto srcHeld = Hold(Dir + "/src");
    const auto dstHeld = Hold(Dir + "/dst");
    ASSERT_EQ(std::rename((Dir + "/src").c_str(), (Dir + "/src-moved").c_str()), 0);
    ASSERT_EQ(std::rename((Dir + "/dst").c_str(), (Dir + "/dst-moved").c_str()), 0);
    ASSERT_EQ(::mkdir((Dir + "/src").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((Dir + "/dst").c_str(), 0755), 0);

    for (const int method : {0x00, 0xC3}) {
        SCOPED_TRACE(method);
        const DirSnapshot before = DirSnapshot::Take(Dir);
        {
            TEncryptThread byName(WorkerJob(Src("f"), Dst("f.cry"), "secret", method));
            const TFileResult r = RunToEnd(byName);
            EXPECT_TRUE(r.Ok());
            EXPECT_EQ(DirSnapshot::Take(Dir), before) << "a worker without the folders wrote something";
        }
        TWorkerOptions enc = WorkerJob(Src("f"), Dst("f.cry"), "secret", method);
        enc.SourceFolder = srcHeld;
        enc.SourceBase = "f";
        enc.DestFolder = dstHeld;
        enc.DestBase = "f.cry";
        TEncryptThread e(std::move(enc));
        ASSERT_TRUE(RunToEnd(e).Ok()) << e.Result().Detail;
        EXPECT_FALSE(ReadFile(Dir + "/dst-moved/f.cry").empty());

        TWorkerOptions dec = WorkerJob(Dst("f.cry"), Src("back"), "secret");
        dec.SourceFolder = dstHeld;
        dec.SourceBase = "f.cry";
        dec.DestFolder = srcHeld;
        dec.DestBase = "back";
        TDecryptThread d(std::move(dec));
        const TFileResult back = RunToEnd(d);
        ASSERT_TRUE(back.Ok()) << back.Detail;
        EXPECT_EQ(back.Job, TFileJob::Decrypt);
        EXPECT_EQ(back.Method, method & 0x0F);
        EXPECT_TRUE(ReadFile(Dir + "/src-moved/back") == data);

        TWorkerOptions check = WorkerJob(Dst("f.cry"), "", "wrong");
        check.SourceFolder = dstHeld;
        check.SourceBase = "f.cry";
        TTestThread t(std::move(check));
        const TFileResult tested = RunToEnd(t);
        EXPECT_EQ(tested.Job, TFileJob::Test);
        EXPECT_EQ(tested.Failure, TFailure::DecryptFailed);
        EXPECT_EQ(tested.Method, method & 0x0F);
        EXPECT_EQ(tested.Code(), 0x600B);
    }
    EXPECT_TRUE(ReadFile(Dir + "/dst").empty());
}

// Two sources whose outputs take one name in a held folder: with the run's gate the second
// worker refuses to replace the first one's output and says whose it is; the first output
// stays as it was.
TEST_F(WorkerTest, TheGateKeepsASecondSourceFromTakingAnOutputName) {
    WriteFile(Src("a"), CompressibleData(100, 1));
    WriteFile(Src("b"), CompressibleData(200, 2));
    const auto srcHeld = Hold(Dir + "/src");
    const auto dstHeld = Hold(Dir + "/dst");
    TPublishGate gate;
    const auto job = [&](const std::string& name) {
        TWorkerOptions o = WorkerJob(Src(name), Dst("out.cry"));
        o.SourceFolder = srcHeld;
        o.SourceBase = name;
        o.DestFolder = dstHeld;
        o.DestBase = "out.cry";
        o.Gate = &gate;
        return o;
    };
    TEncryptThread first(job("a"));
    ASSERT_TRUE(RunToEnd(first).Ok()) << first.Result().Detail;
    const auto written = ReadFile(Dst("out.cry"));
    TEncryptThread second(job("b"));
    const TFileResult r = RunToEnd(second);
    EXPECT_EQ(r.Failure, TFailure::CreateFile);
    EXPECT_EQ(r.Code(), 0x5001);
    EXPECT_EQ(r.Detail, SameOutputMessage(Src("a"), Src("b"), Dst("out.cry")));
    EXPECT_TRUE(ReadFile(Dst("out.cry")) == written);
}

} // namespace
