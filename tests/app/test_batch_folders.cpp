// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs with the real workers while folders change under them: a source or destination
// subfolder swapped for a link while an earlier file is coded (the swap made by the worker
// factory, in step with the run) is never entered, and two sources whose names a folder that
// ignores case takes for one give one output, the later one refused, for every job count; and
// a destination subfolder that cannot be made gives the report one job gives, whatever the jobs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/BatchRun.h"
#include "app/PlanMarks.h"
#include "FakeBatch.h"
#include "filetransfer/FileErrors.h"
#include "filetransfer/PublishGate.h"
#include "support/FileFixtures.h"
#include "support/RunAsNobody.h"
#include "support/TempDir.h"

using namespace quarzel;
using namespace quarzel::test;
using namespace quarzel::testing;

namespace {

struct BatchFoldersFixture : ::testing::Test {
    TTempDir tmp;
    TRecordingHost host;
    // Called with each file's request before its worker is made: the swaps happen here.
    std::function<void(const TWorkerRequest&)> beforeWorker;
    TBatchRun run{host, [this](const TWorkerRequest& R) {
                      if (beforeWorker) beforeWorker(R);
                      return DefaultWorkerFactory()(R);
                  }};
    TBatchInputs in;

    void SetUp() override {
        ASSERT_EQ(::chmod(tmp.Str().c_str(), 0755), 0);
        in.SourceDir = tmp / "src";
        in.DestDir = tmp / "out";
        host.Answers = {"password1"};
        tmp.Write("outside/x.txt", "outside the source tree");
    }
    void TearDown() override { TPublishGate::TestFoldsCase = false; }

    // Replaces Folder by a link to Target, made by nobody when AsNobody (and root), else by us.
    void SwapForLink(const std::string& Folder, const std::string& Target, bool AsNobody) {
        ASSERT_EQ(::rename(Folder.c_str(), (Folder + "-moved").c_str()), 0);
        if (AsNobody) {
            ASSERT_EQ(SymlinkAsNobody(Target, Folder).Result, 0);
        } else {
            ASSERT_EQ(::symlink(Target.c_str(), Folder.c_str()), 0);
        }
    }
};

// The listing saw src/b as a folder; it becomes a link while src/a/big.txt is coded. Its file
// fails, nothing is read through the link, and the outputs before it stay. The link is the
// user's own (which the link rule allows) or, as root, one nobody made in a shared source.
TEST_F(BatchFoldersFixture, ASourceFolderThatBecameALinkIsNeverEntered) {
    for (const bool byNobody : {false, true}) {
        SCOPED_TRACE(byNobody ? "link made by nobody" : "link made by the user");
        if (byNobody && ::geteuid() != 0) continue; // a link of another user can only be made as root
        std::filesystem::remove_all(tmp / "src");
        std::filesystem::remove_all(tmp / "out");
        tmp.Write("src/a/big.txt", std::string(100000, 'b'));
        tmp.Write("src/b/x.txt", "listed");
        if (byNobody) {
            ASSERT_EQ(::chmod((tmp / "src").c_str(), 01777), 0);
        }
        in.Recurse = true;
        in.FileField = "*.txt";
        run.ClearPwd();
        host.Answers = {"password1"};
        beforeWorker = [&](const TWorkerRequest& R) {
            if (R.Source == tmp / "src/a/big.txt") SwapForLink(tmp / "src/b", tmp / "outside", byNobody);
        };
        const DirSnapshot outside = DirSnapshot::Take(tmp / "outside");
        const TBatchOutcome o = run.Run(in);
        beforeWorker = nullptr;
        EXPECT_EQ(o.Result, TRunResult::rrFailed);
        EXPECT_EQ(o.Failure.Code() & fcFailureMask, fcOpenFile);
        EXPECT_EQ(o.RelativePath, "b/x.txt");
        EXPECT_NE(
            o.Detail.find("The folder \"" + (tmp / "src/b") + "\" changed while the run was listing it"),
            std::string::npos)
            << o.Detail;
        EXPECT_TRUE(Exists(tmp / "out/a/big.txt.cry"));
        EXPECT_FALSE(Exists(tmp / "out/b")) << "nothing is made for a file that fails";
        EXPECT_TRUE(DirSnapshot::Take(tmp / "outside") == outside);
    }
}

// The run wrote out/a, then out/a became a link to a folder elsewhere before the run came back
// to it: the later file of out/a fails, and nothing reaches the link's target.
TEST_F(BatchFoldersFixture, ADestinationFolderThatBecameALinkIsNeverEntered) {
    tmp.Write("src/a/1.txt", "one");
    tmp.Write("src/b/2.txt", "two");
    tmp.Write("src/a/3.md", "three");
    tmp.Write("elsewhere/keep", "the link's target");
    in.FileField = "a/*.txt;b/*.txt;a/*.md";
    beforeWorker = [&](const TWorkerRequest& R) {
        if (R.Source == tmp / "src/b/2.txt") SwapForLink(tmp / "out/a", tmp / "elsewhere", false);
    };
    const DirSnapshot elsewhere = DirSnapshot::Take(tmp / "elsewhere");
    const TBatchOutcome o = run.Run(in);
    EXPECT_EQ(o.Result, TRunResult::rrFailed);
    EXPECT_EQ(o.Failure.Code() & fcFailureMask, fcCreateFile);
    EXPECT_EQ(o.RelativePath, "a/3.md");
    EXPECT_NE(o.Detail.find("The destination folder \"" + (tmp / "out/a") + "\" changed while the run"),
              std::string::npos)
        << o.Detail;
    EXPECT_TRUE(Exists(tmp / "out/a-moved/1.txt.cry"));
    EXPECT_TRUE(Exists(tmp / "out/b/2.txt.cry"));
    EXPECT_TRUE(DirSnapshot::Take(tmp / "elsewhere") == elsewhere);
}

// Through the publish step's seam every folder takes A.txt.cry and a.txt.cry for one name: the
// later source in list order fails naming both, the earlier output stays whole, for one job and
// for several (which must not let the later one publish first).
TEST_F(BatchFoldersFixture, NamesEqualButForCaseGiveOneOutputTheLaterRefused) {
    TPublishGate::TestFoldsCase = true;
    for (int i = 0; i < 6; ++i)
        tmp.Write("src/f" + std::to_string(i) + ".txt", "filler " + std::to_string(i));
    tmp.Write("src/A.txt", "upper");
    tmp.Write("src/a.txt", "lower");
    in.FileField = "*.txt";
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        std::filesystem::remove_all(tmp / "out");
        in.Jobs = jobs;
        const TBatchOutcome o = run.Run(in);
        EXPECT_EQ(o.Result, TRunResult::rrFailed);
        EXPECT_EQ(o.Failure.Code() & fcFailureMask, fcCreateFile);
        EXPECT_EQ(o.RelativePath, "a.txt");
        EXPECT_NE(o.Detail.find("\"" + (tmp / "src/A.txt") + "\" and \"" + (tmp / "src/a.txt") +
                                "\" give the same output"),
                  std::string::npos)
            << o.Detail;
        EXPECT_TRUE(Exists(tmp / "out/A.txt.cry"));
        EXPECT_FALSE(Exists(tmp / "out/a.txt.cry"));
        // The earlier output is the upper-case file's, whole.
        TRecordingHost checkHost;
        checkHost.Answers = {"password1"};
        TBatchRun check(checkHost);
        TBatchInputs t;
        t.TestOnly = true;
        t.Direction = TDirection::Decrypt;
        t.SourceDir = tmp / "out";
        t.FileField = "A.txt.cry";
        EXPECT_EQ(check.Run(t).Result, TRunResult::rrSuccess);
    }
    // -list foresees the pair where the folder ignores case, and only there.
    std::vector<TPlannedFile> plan = TBatchRun::Plan(in);
    MarkSameOutputs(plan);
    ASSERT_EQ(plan.size(), 8u);
    EXPECT_EQ(plan[0].Source, tmp / "src/A.txt");
    EXPECT_EQ(plan[1].SameOutputAs, tmp / "src/A.txt");
    TPublishGate::TestFoldsCase = false;
    TFolderHandle out;
    ASSERT_EQ(TFolderHandle::Open(tmp / "out", out), 0);
    if (!out.IgnoresCase()) {
        plan = TBatchRun::Plan(in);
        MarkSameOutputs(plan);
        EXPECT_EQ(plan[1].SameOutputAs, "");
    }
}

// A file stands where a destination subfolder should be made. The file that needs it fails with
// the folder named; the lines before the failure, its own status line (an encryption's) and the
// events are the ones one job gives, with four jobs too (where the line once went missing).
TEST_F(BatchFoldersFixture, ADestinationFolderThatCannotBeMadeIsReportedAsWithOneJob) {
    tmp.Write("src/ok/a.txt", "first");
    tmp.Write("src/sub/b.txt", "needs out/sub");
    tmp.Write("src/z.txt", "after the failure");
    in.FileField = "*.txt";
    in.Recurse = true;
    ASSERT_EQ(run.Run(in).Result, TRunResult::rrSuccess) << "the containers for the decryption";
    std::filesystem::rename(tmp / "out", tmp / "enc");
    struct TCase {
        const char* Name;
        TDirection Direction;
        const char* Files;
        const char* Failing;
    };
    for (const TCase& c : {TCase{"encrypt", TDirection::Encrypt, "*.txt", "Encrypting: sub/b.txt"},
                           TCase{"decrypt", TDirection::Decrypt, "*.cry", nullptr}}) {
        SCOPED_TRACE(c.Name);
        in.Direction = c.Direction;
        in.FileField = c.Files;
        in.SourceDir = c.Direction == TDirection::Decrypt ? tmp / "enc" : tmp / "src";
        std::vector<std::string> oneJob[2];
        for (const int jobs : {1, 4}) {
            SCOPED_TRACE(std::to_string(jobs) + " jobs");
            std::filesystem::remove_all(tmp / "out");
            tmp.Write("out/sub", "a file where the folder should go");
            TRecordingHost h;
            h.Answers = {"password1"};
            TBatchRun r(h);
            in.Jobs = jobs;
            const TBatchOutcome o = r.Run(in);
            EXPECT_EQ(o.Result, TRunResult::rrFailed);
            EXPECT_EQ(o.Failure.Failure, TFailure::CreateFile);
            EXPECT_EQ(o.RelativePath, c.Direction == TDirection::Decrypt ? "sub/b.txt.cry" : "sub/b.txt");
            EXPECT_NE(o.Detail.find("The folder \"" + (tmp / "out/sub") + "\" cannot be created"),
                      std::string::npos)
                << o.Detail;
            EXPECT_FALSE(Exists(tmp / "out/z.txt.cry") || Exists(tmp / "out/z.txt"))
                << "a file after the failure";
            if (c.Failing) {
                ASSERT_GE(h.Texts.size(), 2u);
                EXPECT_EQ(h.Texts[h.Texts.size() - 2], c.Failing);
            }
            if (jobs == 1) {
                oneJob[0] = h.Texts;
                oneJob[1] = h.Events;
            } else {
                EXPECT_EQ(h.Texts, oneJob[0]);
                EXPECT_EQ(h.Events, oneJob[1]);
            }
        }
    }
}

} // namespace
