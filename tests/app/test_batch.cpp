// Whole runs of the batch through the host interface, with scripted workers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/BatchRun.h"
#include "FakeBatch.h"
#include "TempDir.h"

using namespace quarzel;
using namespace quarzel::test;
namespace fs = std::filesystem;

namespace {

struct BatchFixture : ::testing::Test {
    TTempDir tmp;
    TRecordingHost host;
    TFakeFactory factory;
    TBatchRun run{host, factory.Make()};
    TBatchInputs in;

    void SetUp() override {
        for (int i = 1; i <= 5; ++i)
            tmp.Write("src/f" + std::to_string(i) + ".txt", "data" + std::to_string(i));
        in.SourceDir = tmp / "src";
        in.DestDir = tmp / "out";
        in.FileField = "*.txt";
        host.Answers = {"password1"};
    }
    std::string Out(const std::string& rel) const { return tmp / ("out/" + rel); }
};

} // namespace

TEST_F(BatchFixture, EncryptsEveryFileIntoTheDestinationTree) {
    tmp.Write("src/sub/deep.txt", "deep");
    in.Recurse = true;
    in.Method = 3;
    in.Compress = in.Info = true;
    auto o = run.Run(in);
    EXPECT_EQ(o.Result, TRunResult::rrSuccess);
    EXPECT_EQ(o.Count, 6);
    EXPECT_EQ(o.StatusText, " 6 file(s) encrypted");
    EXPECT_EQ(o.Color, TStatusColor::scBlue);
    EXPECT_TRUE(fs::exists(Out("sub/deep.txt.cry"))) << "missing folders are created";
    EXPECT_EQ(ReadAll(Out("f1.txt.cry")), "out:data1");
    ASSERT_EQ(factory.Requests.size(), 6u);
    EXPECT_EQ(factory.Requests[0].Source, tmp / "src/sub/deep.txt");
    EXPECT_EQ(factory.Requests[0].MethodValue, 3 | 0x80 | 0x40);
    EXPECT_EQ(host.Texts[0], "") << "the status is cleared as the run starts";
    EXPECT_EQ(host.Texts[1], "Encrypting: sub/deep.txt");
    EXPECT_EQ(host.ProcessingStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.ActivityStates, (std::vector<bool>{true, false}));
    ASSERT_EQ(host.Prompts.size(), 1u);
    EXPECT_TRUE(host.Prompts[0].Confirm);
    EXPECT_EQ(host.Prompts[0].Title, "Encryption password");
    EXPECT_EQ(host.Prompts[0].MinLen, 8);
}

TEST_F(BatchFixture, DecryptRemovesLastExtensionAndNamesTheMethod) {
    tmp.Write("src/a.txt.cry", "c");
    in.Direction = 1;
    in.FileField = "*.cry";
    factory.Algo = 3;
    auto o = run.Run(in);
    EXPECT_EQ(o.StatusText, " 1 file(s) decrypted (Twofish)");
    EXPECT_TRUE(fs::exists(Out("a.txt")));
    EXPECT_NE(std::find(host.Texts.begin(), host.Texts.end(), "Decrypting (Twofish): a.txt.cry"),
              host.Texts.end());
    EXPECT_FALSE(host.Prompts.at(0).Confirm);

    factory.Algo = -1; // no cipher read: the name stays empty
    EXPECT_EQ(run.Run(in).StatusText, " 1 file(s) decrypted ()");
}

TEST_F(BatchFixture, StopDuringTheThirdOfFiveFinishesItAndCountsThree) {
    host.OnWait = [&](int n) {
        if (n == 3) run.Stop();
    };
    auto o = run.Run(in);
    EXPECT_EQ(o.Result, TRunResult::rrSuccess);
    EXPECT_TRUE(o.Stopped);
    EXPECT_EQ(o.StatusText, " 3 file(s) encrypted");
    EXPECT_TRUE(fs::exists(Out("f3.txt.cry")));
    EXPECT_FALSE(fs::exists(Out("f4.txt.cry")));
    EXPECT_EQ(factory.Requests.size(), 3u);
    EXPECT_FALSE(run.Stopped()) << "the flag is cleared for the next run";
}

TEST_F(BatchFixture, SecondOfThreeFailingKeepsFirstAndLeavesThirdUntouched) {
    in.FileField = "f1.txt;f2.txt;f3.txt";
    factory.Failures[tmp / "src/f2.txt"] = 11;
    auto o = run.Run(in);
    EXPECT_EQ(o.Result, TRunResult::rrFailed);
    EXPECT_EQ(o.ErrorCode, 0x5000 | 11);
    EXPECT_EQ(o.Count, 2);
    EXPECT_EQ(o.Color, TStatusColor::scRed);
    EXPECT_EQ(o.StatusText, FileErrorMessage(0x500B) + ": f2.txt");
    EXPECT_EQ(host.Details, (std::vector<std::string>{"fake detail"}));
    EXPECT_TRUE(fs::exists(Out("f1.txt.cry")));
    EXPECT_FALSE(fs::exists(Out("f3.txt.cry")));
    EXPECT_EQ(factory.Requests.size(), 2u);
}

TEST_F(BatchFixture, NoMatchingFilesIsRed) {
    in.FileField = "*.none";
    auto o = run.Run(in);
    EXPECT_EQ(o.Result, TRunResult::rrNoFiles);
    EXPECT_EQ(o.StatusText, "No matching files found");
    EXPECT_EQ(o.Color, TStatusColor::scRed);
    EXPECT_FALSE(fs::exists(tmp / "out"));
}

TEST_F(BatchFixture, NothingToDoWithoutPromptOrWhenPromptCancelled) {
    in.FileField = "";
    EXPECT_EQ(run.Run(in).StatusText, "Nothing to do!");
    EXPECT_TRUE(host.Prompts.empty());
    EXPECT_TRUE(host.Colors.empty()) << "the colour stays as it was";

    in.FileField = "*.txt";
    host.Answers.clear();
    auto o = run.Run(in);
    EXPECT_EQ(o.Result, TRunResult::rrNothingToDo);
    EXPECT_EQ(o.StatusText, "Nothing to do!");
    EXPECT_EQ(host.Prompts.size(), 1u);
    EXPECT_TRUE(factory.Requests.empty());
}

TEST_F(BatchFixture, PasswordKeptBetweenRunsAndAskedAgainAfterClear) {
    run.Run(in);
    run.Run(in);
    EXPECT_EQ(host.Prompts.size(), 1u);
    ASSERT_EQ(factory.Requests.size(), 10u);
    EXPECT_EQ(*factory.Requests[9].Pwd, ToSecureBytes("password1"));
    run.ClearPwd(); // what a switch of the direction does
    host.Answers = {"password2"};
    run.Run(in);
    EXPECT_EQ(host.Prompts.size(), 2u);
}

TEST_F(BatchFixture, PasswordsRefusedBeforeTheFirstFile) {
    struct {
        int direction, method;
        std::string pwd;
        bool refused;
    } cases[] = {
        {0, 0, "", true},                    // empty: nothing would be protected
        {1, 0, "", false},                   // decryption accepts an empty password
        {0, 0, std::string(32, 'x'), false}, // AES takes up to 32 bytes
        {0, 0, std::string(33, 'x'), true},
        {0, 1, std::string(56, 'x'), false}, // Blowfish up to 56
        {0, 2, std::string(25, 'x'), true},  // Triple-DES up to 24
        {1, 0, std::string(56, 'x'), false}, // decrypting: the largest key of any method
        {1, 0, std::string(57, 'x'), true},
    };
    tmp.Write("src/x.cry", "c");
    for (const auto& c : cases) {
        TRecordingHost h;
        TFakeFactory f;
        TBatchRun r{h, f.Make()};
        r.SetPwd(ToSecureBytes(c.pwd));
        h.Answers = {c.pwd};
        TBatchInputs i = in;
        i.Direction = c.direction;
        i.Method = c.method;
        i.FileField = c.direction ? "x.cry" : "f1.txt";
        auto o = r.Run(i);
        SCOPED_TRACE(std::to_string(c.direction) + "/" + std::to_string(c.method) + "/" +
                     std::to_string(c.pwd.size()));
        EXPECT_EQ(o.Result == TRunResult::rrPasswordRefused, c.refused) << o.StatusText;
        EXPECT_EQ(f.Requests.empty(), c.refused);
        if (c.refused) {
            EXPECT_EQ(o.Color, TStatusColor::scRed);
        }
    }
    TBatchRun r{host, factory.Make()};
    r.SetPwd(ToSecureBytes(std::string(33, 'x')));
    EXPECT_EQ(r.Run(in).StatusText, "The password is 33 bytes long; AES 256 accepts at most 32 bytes.");
}

TEST_F(BatchFixture, AbsoluteEntriesGoBesideTheirFileAndMissingOnesFail) {
    const std::string elsewhere = tmp.Write("other/abs.txt", "abs");
    in.FileField = elsewhere + ";f1.txt";
    auto o = run.Run(in);
    EXPECT_EQ(o.Result, TRunResult::rrSuccess);
    EXPECT_TRUE(fs::exists(elsewhere + ".cry")) << "written beside the file, not under the destination";
    EXPECT_EQ(factory.Requests.at(0).Dest, elsewhere + ".cry");

    for (const std::string& missing : {tmp / "other/none.txt", tmp / "other/*.txt"}) {
        factory.Requests.clear();
        in.FileField = "f1.txt;" + missing + ";f2.txt";
        o = run.Run(in);
        EXPECT_EQ(o.ErrorCode, fcActionEncrypt | fcOpenFile) << missing;
        EXPECT_EQ(o.RelativePath, "../other/" + missing.substr(missing.rfind('/') + 1));
        EXPECT_EQ(factory.Requests.size(), 1u) << "the run ends at the missing entry";
    }
}

TEST_F(BatchFixture, AbortCancelsTheRunningWorker) {
    TBatchRun r{host, [&](const TWorkerRequest& R) -> std::unique_ptr<TBatchWorker> {
                    return std::make_unique<TFakeWorker>(
                        R,
                        [](const TWorkerRequest& req, const std::atomic<bool>& cancel) -> std::int32_t {
                            while (!cancel.load())
                                std::this_thread::yield();
                            return (req.Decrypt ? fcActionDecrypt : fcActionEncrypt) | fcUserBreak;
                        },
                        0);
                }};
    host.OnWait = [&](int) { r.Abort(); };
    auto o = r.Run(in);
    EXPECT_EQ(o.ErrorCode, fcActionEncrypt | fcUserBreak);
    EXPECT_TRUE(o.Stopped);
    EXPECT_EQ(o.Count, 1);
}

TEST_F(BatchFixture, ClickWhileProcessingOnlyStops) {
    host.OnWait = [&](int n) {
        if (n == 1) run.Click(in); // the Stop button during the first file
    };
    run.Click(in);
    EXPECT_EQ(run.LastOutcome().StatusText, " 1 file(s) encrypted");
    EXPECT_FALSE(run.Processing());
}

TEST(BatchPlan, DestinationsForEachDirection) {
    TTempDir tmp;
    tmp.Write("s/a.txt.cry", "");
    tmp.Write("s/d.x/noext", "");
    TBatchInputs in;
    in.SourceDir = tmp / "s/";
    in.DestDir = "";
    in.FileField = "*.*";
    in.Recurse = true;
    in.Direction = 1;
    auto p = TBatchRun::Plan(in);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].RelativePath, "d.x/noext");
    EXPECT_EQ(p[0].Dest, "d.x/noext") << "an empty destination folder stays empty";
    EXPECT_EQ(p[1].Dest, "a.txt");
    in.Direction = 0;
    in.DestDir = tmp / "o";
    EXPECT_EQ(TBatchRun::Plan(in)[1].Dest, tmp / "o/a.txt.cry.cry");
    in.TestOnly = true;
    EXPECT_EQ(TBatchRun::Plan(in)[1].Dest, "");
}
