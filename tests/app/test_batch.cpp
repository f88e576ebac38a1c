// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs of the batch through the host interface, with scripted workers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/BatchRun.h"
#include "FakeBatch.h"
#include "support/TempDir.h"

using namespace quarzel;
using namespace quarzel::test;
using namespace quarzel::testing;
namespace fs = std::filesystem;

namespace {

// The order of the members matters: run takes the host and the factory while it is constructed, so
// both must be declared before it. Members are destroyed in reverse, so run goes before the two it
// was built on, and the temporary folder outlives everything except the inputs' own clean-up order
// after run.
struct BatchFixture : ::testing::Test {
    TTempDir tmp;
    TRecordingHost host;
    TFakeFactory factory;
    TBatchRun run{host, factory.Make()};
    TBatchInputs in;

    // Five files, f1.txt with "data1" up to f5.txt with "data5", wait in src. The folder out is
    // only named, not created, so a test can tell whether a run made it. There is one password
    // answer; a test that expects a further prompt sets Answers again first.
    void SetUp() override {
        for (int i = 1; i <= 5; ++i)
            tmp.Write("src/f" + std::to_string(i) + ".txt", "data" + std::to_string(i));
        in.SourceDir = tmp / "src";
        in.DestDir = tmp / "out";
        in.FileField = "*.txt";
        host.Answers = {"password1"};
    }
    // The "out/" here has to stay in step with in.DestDir in SetUp. A test that changes DestDir
    // must build its own paths.
    std::string Out(const std::string& rel) const { return tmp / ("out/" + rel); }
};

} // namespace

// The five files of SetUp and the one in sub make six. sub/deep.txt is the first request and the
// first file named, so files of a subfolder are listed before those of the folder that holds it.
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
    // The method number and the two options travel in one value: 3 | 0x80 | 0x40 is 0xC3, or 195.
    EXPECT_EQ(factory.Requests[0].MethodValue, 3 | 0x80 | 0x40);
    EXPECT_EQ(host.Texts[0], "") << "the status is cleared as the run starts";
    EXPECT_EQ(host.Texts[1], "Encrypting: sub/deep.txt");
    // The whole vector is compared, so a run has to switch each state on once and off once; a
    // second toggle for each file would fail here.
    EXPECT_EQ(host.ProcessingStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.ActivityStates, (std::vector<bool>{true, false}));
    ASSERT_EQ(host.Prompts.size(), 1u);
    EXPECT_TRUE(host.Prompts[0].Confirm);
    EXPECT_EQ(host.Prompts[0].Title, "Encryption password");
    EXPECT_EQ(host.Prompts[0].MinLen, 8);
}

// The deflate threads of a run go to each file's worker, shared among the files coded at once:
// a single file (or files one at a time) gets them all.
TEST_F(BatchFixture, DeflateThreadsAreSharedAmongTheFilesAtOnce) {
    // The expected share is the threads divided by the files that can really run at once, and at
    // least one. Three jobs on five files give 8 / 3 = 2; four jobs on a single file still give 8
    // / 1 = 8; sixteen jobs on five files give 4 / 5 = 0, raised to 1.
    struct Case {
        int jobs, threads;
        const char* field;
        int perFile;
    };
    for (const Case& c : {Case{1, 8, "*.txt", 8}, Case{3, 8, "*.txt", 2}, Case{4, 8, "f1.txt", 8},
                          Case{4, 8, "f1.txt;f2.txt", 4}, Case{16, 4, "*.txt", 1}}) {
        SCOPED_TRACE(std::to_string(c.jobs) + " jobs, " + c.field);
        // Requests pile up in the shared factory, so they are emptied before each case; otherwise
        // the loop below would also check the shares of the case before. The password is dropped
        // too, which is why the answer is supplied anew.
        factory.Requests.clear();
        host.Answers = {"password1"};
        run.ClearPwd();
        in.Jobs = c.jobs;
        in.DeflateThreads = c.threads;
        in.FileField = c.field;
        in.Compress = true;
        ASSERT_EQ(run.Run(in).Result, TRunResult::rrSuccess);
        ASSERT_FALSE(factory.Requests.empty());
        for (const TWorkerRequest& r : factory.Requests)
            EXPECT_EQ(r.DeflateThreads, c.perFile) << r.Source;
    }
}

// Only the last extension goes, so a.txt.cry becomes a.txt. The method named in the texts follows
// the Algo of the fake factory: changing it between the two runs changes the name, while the
// inputs stay the same.
TEST_F(BatchFixture, DecryptRemovesLastExtensionAndNamesTheMethod) {
    tmp.Write("src/a.txt.cry", "c");
    in.Direction = TDirection::Decrypt;
    in.FileField = "*.cry";
    factory.Algo = 3;
    auto o = run.Run(in);
    EXPECT_EQ(o.StatusText, " 1 file(s) decrypted (Twofish)");
    EXPECT_TRUE(fs::exists(Out("a.txt")));
    // The line is searched for in all the texts, as the method can only be named once the worker
    // has read it from the file, and the test does not fix how many texts come before that.
    EXPECT_NE(std::find(host.Texts.begin(), host.Texts.end(), "Decrypting (Twofish): a.txt.cry"),
              host.Texts.end());
    EXPECT_FALSE(host.Prompts.at(0).Confirm);

    factory.Algo = -1; // no cipher read: the name stays empty
    EXPECT_EQ(run.Run(in).StatusText, " 1 file(s) decrypted ()");
}

// Stop is a request, not a cancellation. It comes during the third wait, while f3.txt is being
// coded: that file is finished and counted, f4.txt gets no worker, and the result is still
// rrSuccess. Only o.Stopped tells such a run from a complete one.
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

// The count takes in the file that failed, so it is 2 although only f1.txt has an output. The
// worker's 11 is 0xB, which makes the full code 0x500B, the same value whose message starts the
// status text.
TEST_F(BatchFixture, SecondOfThreeFailingKeepsFirstAndLeavesThirdUntouched) {
    in.FileField = "f1.txt;f2.txt;f3.txt";
    // TFakeFactory looks failures up by the full source path, whereas the gated factory used
    // further down takes the bare file name.
    factory.Failures[tmp / "src/f2.txt"] = 11;
    auto o = run.Run(in);
    EXPECT_EQ(o.Result, TRunResult::rrFailed);
    EXPECT_EQ(o.Failure.Code(), 0x5000 | 11);
    EXPECT_EQ(o.Count, 2);
    EXPECT_EQ(o.Color, TStatusColor::scRed);
    EXPECT_EQ(o.StatusText, FileErrorMessage(0x500B) + ": f2.txt");
    // The user's words for the code, then the worker's own text.
    EXPECT_EQ(host.Details,
              (std::vector<std::string>{"wrong password, or the container is damaged: fake detail"}));
    EXPECT_TRUE(fs::exists(Out("f1.txt.cry")));
    EXPECT_FALSE(fs::exists(Out("f3.txt.cry")));
    EXPECT_EQ(factory.Requests.size(), 2u);
}

// The destination folder must not appear when there is nothing to write into it.
TEST_F(BatchFixture, NoMatchingFilesIsRed) {
    in.FileField = "*.none";
    auto o = run.Run(in);
    EXPECT_EQ(o.Result, TRunResult::rrNoFiles);
    EXPECT_EQ(o.StatusText, "No matching files found");
    EXPECT_EQ(o.Color, TStatusColor::scRed);
    EXPECT_FALSE(fs::exists(tmp / "out"));
}

// Two ways to the same text. With an empty field the run ends before it asks for a password or
// touches the colour. With files but no answer left in the host, the prompt counts as cancelled.
// The single prompt checked at the end is therefore the one of the second run.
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

// Two runs over five files make ten requests, so Requests[9] is the last file of the second run;
// it carries the password that was typed for the first. Only ClearPwd brings the prompt back.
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
    // A refused case must end with rrPasswordRefused and without a single request. Lengths are
    // tried on both sides of a limit: for AES 32 bytes pass and 33 do not, and for decryption 56
    // pass and 57 do not. Decryption cannot use the limit of one method, because the method is
    // known only after a worker has read the file.
    struct {
        TDirection direction;
        int method;
        std::string pwd;
        bool refused;
    } cases[] = {
        {TDirection::Encrypt, 0, "", true},                    // empty: nothing would be protected
        {TDirection::Decrypt, 0, "", false},                   // decryption accepts an empty password
        {TDirection::Encrypt, 0, std::string(32, 'x'), false}, // AES takes up to 32 bytes
        {TDirection::Encrypt, 0, std::string(33, 'x'), true},
        {TDirection::Encrypt, 1, std::string(56, 'x'), false}, // Blowfish up to 56
        {TDirection::Encrypt, 2, std::string(25, 'x'), true},  // Triple-DES up to 24
        {TDirection::Encrypt, 3, std::string(33, 'x'), true},  // Twofish up to 32
        {TDirection::Encrypt, 7, std::string(32, 'x'), false}, // an unknown method counts as AES
        {TDirection::Encrypt, -1, std::string(33, 'x'), true},
        {TDirection::Decrypt, 0, std::string(56, 'x'), false}, // decrypting: the largest key of any method
        {TDirection::Decrypt, 0, std::string(57, 'x'), true},
    };
    tmp.Write("src/x.cry", "c");
    for (const auto& c : cases) {
        // Each case has its own host, factory and run, since a run keeps its password and would
        // carry it into the next case. The password is both set and offered as the answer to a
        // prompt, so the case holds whether or not the run asks.
        TRecordingHost h;
        TFakeFactory f;
        TBatchRun r{h, f.Make()};
        r.SetPwd(ToSecureBytes(c.pwd));
        h.Answers = {c.pwd};
        TBatchInputs i = in;
        i.Direction = c.direction;
        i.Method = c.method;
        const bool decrypt = c.direction == TDirection::Decrypt;
        i.FileField = decrypt ? "x.cry" : "f1.txt";
        auto o = r.Run(i);
        SCOPED_TRACE(std::to_string(decrypt) + "/" + std::to_string(c.method) + "/" +
                     std::to_string(c.pwd.size()));
        EXPECT_EQ(o.Result == TRunResult::rrPasswordRefused, c.refused) << o.StatusText;
        EXPECT_EQ(f.Requests.empty(), c.refused);
        if (c.refused) {
            EXPECT_EQ(o.Color, TStatusColor::scRed);
        }
    }
    // The message gives the length in bytes, the name of the method and its limit, here 33 against
    // the 32 of AES.
    TBatchRun r{host, factory.Make()};
    r.SetPwd(ToSecureBytes(std::string(33, 'x')));
    EXPECT_EQ(r.Run(in).StatusText, "The password is 33 bytes long; AES 256 accepts at most 32 bytes.");
}

// An absolute entry may lie outside the source folder, so it has no place in the destination tree
// and its output goes next to it. The entry f1.txt in the same field still goes to the destination
// folder.
TEST_F(BatchFixture, AbsoluteEntriesGoBesideTheirFileAndMissingOnesFail) {
    const std::string elsewhere = tmp.Write("other/abs.txt", "abs");
    in.FileField = elsewhere + ";f1.txt";
    auto o = run.Run(in);
    EXPECT_EQ(o.Result, TRunResult::rrSuccess);
    EXPECT_TRUE(fs::exists(elsewhere + ".cry")) << "written beside the file, not under the destination";
    EXPECT_EQ(factory.Requests.at(0).Dest, elsewhere + ".cry");

    // The second entry is an absolute pattern. Although other/abs.txt would match it, it is not
    // expanded but taken as a file of that very name, which does not exist, so it fails just like
    // none.txt.
    for (const std::string& missing : {tmp / "other/none.txt", tmp / "other/*.txt"}) {
        factory.Requests.clear();
        in.FileField = "f1.txt;" + missing + ";f2.txt";
        o = run.Run(in);
        EXPECT_EQ(o.Failure.Code(), fcActionEncrypt | fcOpenFile) << missing;
        // The path is reported relative to the source folder: from src to other/none.txt it is
        // "../other/none.txt".
        EXPECT_EQ(o.RelativePath, "../other/" + missing.substr(missing.rfind('/') + 1));
        EXPECT_EQ(factory.Requests.size(), 1u) << "the run ends at the missing entry";
    }
}

// The worker here does nothing but wait for its cancel flag, so the run can end only if Abort
// reaches that flag. In contrast to Stop, the result is a failure with the user-break code, and
// the cancelled file is counted.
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
    EXPECT_EQ(o.Failure.Code(), fcActionEncrypt | fcUserBreak);
    EXPECT_TRUE(o.Stopped);
    EXPECT_EQ(o.Count, 1);
}

// The real workers with one job: coded on the batch's thread when the host allows it (no wait
// at all), handed to a thread of their own when it does not (one wait a file); the same outputs.
TEST_F(BatchFixture, OneJobIsCodedWhereTheHostSays) {
    for (const bool here : {true, false}) {
        SCOPED_TRACE(here ? "on the batch's thread" : "handed off");
        TRecordingHost h;
        h.Answers = {"password1"};
        h.CodesHere = here;
        // Without a factory argument the run uses the real workers, so the round trip below checks
        // actual encryption and decryption.
        TBatchRun r{h};
        TBatchInputs i = in;
        // Each pass writes to folders of its own; otherwise the files of the first pass could
        // satisfy the checks of the second.
        i.DestDir = tmp / (here ? "here" : "off");
        ASSERT_EQ(r.Run(i).Result, TRunResult::rrSuccess);
        EXPECT_EQ(h.Waits, here ? 0 : 5);
        i.Direction = TDirection::Decrypt;
        // The output of the encryption becomes the source of the decryption. The same run does
        // both, so the password typed for the first also serves the second, and one answer is
        // enough.
        i.SourceDir = i.DestDir;
        i.DestDir = tmp / (here ? "here-dec" : "off-dec");
        i.FileField = "*.cry";
        const TBatchOutcome o = r.Run(i);
        ASSERT_EQ(o.Result, TRunResult::rrSuccess) << o.StatusText;
        // The host collects the texts of both runs, so the position is counted from the end: the
        // closing status is last, and the line for the last file comes just before it.
        EXPECT_EQ(h.Texts.at(h.Texts.size() - 2), "Decrypting (AES 256): f5.txt.cry");
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(ReadAll(i.DestDir + "/f" + std::to_string(n) + ".txt"), "data" + std::to_string(n));
    }
}

// A file coded on the batch's thread sees an abort that comes while it is coded (here from its
// own progress report): it ends as cancelled and leaves nothing.
TEST_F(BatchFixture, AbortReachesAFileCodedOnTheBatchThread) {
    // The host and the run need each other: the run takes the host in its constructor, so the
    // pointer back can be set only afterwards, and it must be set before Run starts to report.
    // Only the first report aborts; later ones change nothing.
    struct TAbortingHost : TRecordingHost {
        TBatchRun* Run = nullptr;
        int Reports = 0;
        bool WantsProgress() const override { return true; }
        void Progress(const TRunProgress&) override {
            if (++Reports == 1) Run->Abort();
        }
    } h;
    h.Answers = {"password1"};
    // 24 MiB, so that coding is still under way when the first progress report arrives. With a
    // file that is done by then, the abort would have nothing to cancel.
    tmp.Write("big/large.bin", std::string(24u << 20, 'x'));
    TBatchRun r{h};
    h.Run = &r;
    TBatchInputs i = in;
    i.SourceDir = tmp / "big";
    i.FileField = "*";
    const TBatchOutcome o = r.Run(i);
    EXPECT_EQ(o.Failure.Code(), fcActionEncrypt | fcUserBreak) << o.StatusText;
    EXPECT_TRUE(o.Stopped);
    EXPECT_EQ(h.Waits, 0);
    // Both are accepted: a destination folder that was never made, or one that is empty again.
    EXPECT_TRUE(!fs::exists(tmp / "out") || fs::is_empty(tmp / "out"))
        << "nothing left of the cancelled file";
}

// The same button starts and stops. The inner Click arrives while the outer one is still inside
// its run, so it must not start a second run; it acts as Stop, f1.txt is finished, and the count
// is 1. The outcome is read from LastOutcome.
TEST_F(BatchFixture, ClickWhileProcessingOnlyStops) {
    host.OnWait = [&](int n) {
        if (n == 1) run.Click(in); // the Stop button during the first file
    };
    run.Click(in);
    EXPECT_EQ(run.LastOutcome().StatusText, " 1 file(s) encrypted");
    EXPECT_FALSE(run.Processing());
}

// Plan is called without a run, a host or a password. The pattern "*.*" also takes names without a
// dot, such as noext. The dot of the folder d.x must not be mistaken for an extension, so
// d.x/noext stays as it is, while a.txt.cry loses its ending.
TEST(BatchPlan, DestinationsForEachDirection) {
    TTempDir tmp;
    tmp.Write("s/a.txt.cry", "");
    tmp.Write("s/d.x/noext", "");
    TBatchInputs in;
    in.SourceDir = tmp / "s/";
    in.DestDir = "";
    in.FileField = "*.*";
    in.Recurse = true;
    in.Direction = TDirection::Decrypt;
    auto p = TBatchRun::Plan(in);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].RelativePath, "d.x/noext");
    EXPECT_EQ(p[0].Dest, "d.x/noext") << "an empty destination folder stays empty";
    EXPECT_EQ(p[1].Dest, "a.txt");
    in.Direction = TDirection::Encrypt;
    in.DestDir = tmp / "o";
    // Encryption adds its ending even to a name that already has it, so a.txt.cry becomes
    // a.txt.cry.cry. In the test mode below nothing is written, and the destination is empty.
    EXPECT_EQ(TBatchRun::Plan(in)[1].Dest, tmp / "o/a.txt.cry.cry");
    in.TestOnly = true;
    EXPECT_EQ(TBatchRun::Plan(in)[1].Dest, "");
}

// Several files at once: the same report, outcome and outputs as one after the other, whatever
// order the workers finish in.
namespace {

struct JobsFixture : BatchFixture {
    const std::vector<std::string> names = {"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"};

    // A serial run of the same inputs with every worker free to finish at once.
    struct TReference {
        TRecordingHost Host;
        TGatedFactory Factory;
        TBatchOutcome Outcome;
    };
    // The inputs come by value, so the changes to Jobs and DestDir stay in here. The outputs go to
    // the fixed folder "serial"; a test that calls this for several cases has to remove the folder
    // in between. Failures are keyed by bare file name.
    std::unique_ptr<TReference>
    Serial(TBatchInputs i, const std::map<std::string, std::int32_t>& failures = {}, int algo = 0) {
        auto r = std::make_unique<TReference>();
        r->Host.Answers = {"password1"};
        r->Factory.Failures = failures;
        r->Factory.Algo = algo;
        // The gates must be open before the run, because it takes place on this thread and there
        // is no driver to open them.
        r->Factory.OpenAll();
        i.Jobs = 1;
        i.DestDir = tmp / "serial";
        TBatchRun serial{r->Host, r->Factory.Make()};
        r->Outcome = serial.Run(i);
        return r;
    }
    // Opens the gates in the given order, each once its file has started, and waits for each
    // to finish before opening the next. "+name" only waits for the file to start.
    static std::thread Driver(TGatedFactory& f, std::vector<std::string> order) {
        // The order is copied, since the parameter is gone once this function returns, but the
        // factory is held by reference: the caller must join the thread before the factory goes
        // and before reading its lists. A name may be listed only where its file can already
        // start, given the jobs and the gates opened before it.
        return std::thread([&f, order] {
            for (const auto& n : order) {
                if (n.front() == '+') {
                    EXPECT_TRUE(f.WaitStarted(n.substr(1))) << n << " never started";
                    continue;
                }
                EXPECT_TRUE(f.WaitStarted(n)) << n << " never started";
                f.Open(n);
                EXPECT_TRUE(f.WaitFinished(n)) << n;
            }
        });
    }
    // A folder that does not exist gives an empty list, so a run that wrote nothing can be
    // compared directly. The names are sorted because a directory iterator promises no order.
    std::vector<std::string> OutputsIn(const std::string& dir) const {
        std::vector<std::string> r;
        if (!fs::exists(dir)) return r;
        for (auto& e : fs::directory_iterator(dir))
            r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }
};

// Stopped is not compared here; the tests check it themselves. The checks are EXPECT, so one
// difference does not hide the others.
void ExpectSameOutcome(const TBatchOutcome& o, const TBatchOutcome& serial) {
    EXPECT_EQ(o.Result, serial.Result);
    EXPECT_EQ(o.Failure.Code(), serial.Failure.Code());
    EXPECT_EQ(o.Count, serial.Count);
    EXPECT_EQ(o.RelativePath, serial.RelativePath);
    EXPECT_EQ(o.MethodName, serial.MethodName);
    EXPECT_EQ(o.StatusText, serial.StatusText);
    EXPECT_EQ(o.Detail, serial.Detail);
    EXPECT_EQ(o.Color, serial.Color);
}

} // namespace

TEST_F(JobsFixture, ReportKeepsTheListOrderWhileFilesFinishOutOfOrder) {
    const struct {
        const char* mode;
        TDirection direction;
        bool testOnly;
    } modes[] = {{"encrypt", TDirection::Encrypt, false},
                 {"decrypt", TDirection::Decrypt, false},
                 {"test", TDirection::Decrypt, true}};
    // With three jobs, f1 to f3 start together and f1 finishes last of them, so two outcomes have
    // to wait for it. Then f5 overtakes f4. A report written in order of completion would begin
    // with f3.
    const std::vector<std::string> order = {"f3.txt", "f2.txt", "f1.txt", "f5.txt", "f4.txt"};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        TBatchInputs i = in;
        i.Direction = m.direction;
        i.TestOnly = m.testOnly;
        const auto serial = Serial(i, {}, 3);

        TRecordingHost h;
        h.Answers = {"password1"};
        TGatedFactory f;
        f.Algo = 3;
        TBatchRun r{h, f.Make()};
        i.Jobs = 3;
        i.DestDir = tmp / (std::string("jobs-") + m.mode);
        std::thread driver = Driver(f, order);
        const TBatchOutcome o = r.Run(i);
        driver.join();

        EXPECT_EQ(f.Finished, order) << "the workers finished out of order";
        EXPECT_EQ(f.MaxRunning, 3u);
        EXPECT_EQ(h.Texts, serial->Host.Texts);
        EXPECT_EQ(h.Details, serial->Host.Details);
        EXPECT_EQ(h.Prompts.size(), 1u) << "one password for every worker";
        ExpectSameOutcome(o, serial->Outcome);
        EXPECT_FALSE(o.Stopped);
        if (!m.testOnly) {
            EXPECT_EQ(OutputsIn(i.DestDir), OutputsIn(tmp / "serial"));
            EXPECT_EQ(OutputsIn(i.DestDir).size(), 5u);
        }
        // The next mode writes other names to the same folder, and leftovers would spoil the
        // comparison of the two listings.
        fs::remove_all(tmp / "serial");
    }
}

TEST_F(JobsFixture, FailureStartsNothingNewAndTheFirstInListOrderIsReported) {
    const std::string missing = tmp / "elsewhere/none.txt";
    // In the first case f3 fails with 4 while f1 and f2 are still running. Both may go on because
    // they come earlier in the list; f2 then fails with 11, and that is reported, as a serial run
    // would have stopped there. In the second, f3 finishes and f4 takes its place; when f1 fails,
    // f2 and f4 are cancelled, as their gates never open.
    const struct {
        const char* what;
        std::string field;
        std::map<std::string, std::int32_t> failures;
        std::vector<std::string> order; // gates opened one after the other
        std::vector<std::string> started, cancelled, outputs;
    } cases[] = {
        {"a later failure seen first gives way to an earlier one",
         "*.txt",
         {{"f2.txt", 11}, {"f3.txt", 4}},
         {"f3.txt", "f1.txt", "f2.txt"},
         {"f1.txt", "f2.txt", "f3.txt"},
         {},
         {"f1.txt.cry"}},
        {"files after the failure still running are cancelled, finished ones stay",
         "*.txt",
         {{"f1.txt", 11}},
         {"f3.txt", "+f4.txt", "f1.txt"},
         {"f1.txt", "f2.txt", "f3.txt", "f4.txt"},
         {"f2.txt", "f4.txt"},
         {"f3.txt.cry"}},
        {"files before the failure finish",
         "*.txt",
         {{"f3.txt", 11}},
         {"f3.txt", "f2.txt", "f1.txt"},
         {"f1.txt", "f2.txt", "f3.txt"},
         {},
         {"f1.txt.cry", "f2.txt.cry"}},
        {"a missing absolute entry fails as it would start",
         "f1.txt;" + missing + ";f2.txt;f3.txt",
         {},
         {"f1.txt"},
         {"f1.txt"},
         {},
         {"f1.txt.cry"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TBatchInputs i = in;
        i.FileField = c.field;
        const auto serial = Serial(i, c.failures);

        TRecordingHost h;
        h.Answers = {"password1"};
        TGatedFactory f;
        f.Failures = c.failures;
        TBatchRun r{h, f.Make()};
        i.Jobs = 3;
        i.DestDir = tmp / "jobs";
        std::thread driver = Driver(f, c.order);
        const TBatchOutcome o = r.Run(i);
        driver.join();

        EXPECT_EQ(o.Result, TRunResult::rrFailed);
        ExpectSameOutcome(o, serial->Outcome);
        EXPECT_EQ(h.Texts, serial->Host.Texts);
        EXPECT_EQ(h.Details, serial->Host.Details);
        EXPECT_EQ(f.Started, c.started);
        EXPECT_EQ(f.Finished.size(), c.started.size()) << "every started worker ended";
        std::sort(f.Cancelled.begin(), f.Cancelled.end()); // in whatever order they looked
        EXPECT_EQ(f.Cancelled, c.cancelled);
        // The outputs are compared with the case's own list and not with the serial run, because
        // they can differ: in the second case f3.txt.cry is already finished when f1 fails, while
        // a serial run would never have come to f3.
        EXPECT_EQ(OutputsIn(i.DestDir), c.outputs);
        EXPECT_FALSE(o.Stopped);
        fs::remove_all(tmp / "serial");
        fs::remove_all(tmp / "jobs");
    }
}

TEST_F(JobsFixture, StopFinishesEveryRunningFileAndAbortCancelsThemAll) {
    in.Jobs = 3;
    {
        SCOPED_TRACE("stop");
        TGatedFactory f;
        TBatchRun r{host, f.Make()};
        // Stop is called only after all three files have started, or fewer would be counted, and
        // before the first gate opens, or f4.txt could take a freed place. The gates then open out
        // of order, and all three files still have to be finished.
        std::thread driver([&] {
            for (const auto& n : {"f1.txt", "f2.txt", "f3.txt"})
                EXPECT_TRUE(f.WaitStarted(n));
            r.Stop();
            for (const auto& n : {"f3.txt", "f1.txt", "f2.txt"})
                f.Open(n);
        });
        const TBatchOutcome o = r.Run(in);
        driver.join();
        EXPECT_EQ(o.Result, TRunResult::rrSuccess);
        EXPECT_TRUE(o.Stopped);
        EXPECT_EQ(o.Count, 3);
        EXPECT_EQ(o.StatusText, " 3 file(s) encrypted");
        EXPECT_EQ(f.Started, (std::vector<std::string>{"f1.txt", "f2.txt", "f3.txt"}));
        EXPECT_EQ(OutputsIn(tmp / "out"),
                  (std::vector<std::string>{"f1.txt.cry", "f2.txt.cry", "f3.txt.cry"}));
        EXPECT_FALSE(r.Stopped());
    }
    // The second part expects an empty destination, so the outputs of the first must go.
    fs::remove_all(tmp / "out");
    {
        // No gate is opened in this part: the workers end only because Abort cancels them. All
        // three were running, but only the first in the list is reported and counted.
        SCOPED_TRACE("abort");
        TRecordingHost h;
        h.Answers = {"password1"};
        TGatedFactory f;
        TBatchRun r{h, f.Make()};
        h.OnWait = [&](int n) {
            if (n == 1) r.Abort(); // on the batch's thread, as the hosts call it
        };
        const TBatchOutcome o = r.Run(in);
        EXPECT_EQ(o.Result, TRunResult::rrFailed);
        EXPECT_EQ(o.Failure.Code(), fcActionEncrypt | fcUserBreak);
        EXPECT_EQ(o.RelativePath, "f1.txt");
        EXPECT_EQ(o.Count, 1);
        EXPECT_TRUE(o.Stopped);
        EXPECT_EQ(f.Started.size(), 3u);
        EXPECT_EQ(f.Finished.size(), 3u);
        EXPECT_TRUE(OutputsIn(tmp / "out").empty());
    }
}

// A slow first file holds the report, and the files after it wait with their outcome: no more
// than the window's 4096 start before it ends, and the run goes on once it has.
TEST_F(JobsFixture, ALongListBehindASlowFileStartsAWindowAndGoesOn) {
    // The list has 4096 + 200 = 4296 entries: "first" once and "a" 4295 times. With the gate of
    // "a" open from the start, three of the four jobs work through the copies while the fourth is
    // held by "first".
    constexpr std::size_t kWindow = 4096, kFiles = kWindow + 200;
    tmp.Write("src/first", "1");
    tmp.Write("src/a", "a");
    std::string field = "first";
    for (std::size_t k = 1; k < kFiles; ++k)
        field += ";a";
    TRecordingHost h;
    h.Answers = {"password1"};
    TGatedFactory f;
    // Thousands of fake workers, a thread each, start slowly under a sanitizer on a busy machine:
    // the first file must not give up before they have.
    f.Patience = std::chrono::seconds(300);
    f.Open("a");
    std::atomic<bool> opened{false};
    std::atomic<std::size_t> startedBefore{0};
    // The wrapper counts a start before passing the request on. The count includes "first" itself,
    // so exactly 4096 are expected before the gate opens.
    TBatchRun r{h, [&, inner = f.Make()](const TWorkerRequest& R) {
                    if (!opened.load()) ++startedBefore;
                    return inner(R);
                }};
    TBatchInputs i = in;
    i.FileField = field;
    i.TestOnly = true; // nothing written: the same name may run at once
    i.Direction = TDirection::Decrypt;
    i.Jobs = 4;
    std::thread driver([&] {
        // This wait ends after 240 seconds, earlier than the 300 the workers are given, so a run
        // that starts too few files fails here and the gate is still opened.
        EXPECT_TRUE(f.WaitStartedCount(kWindow, std::chrono::seconds(240)));
        // The flag has to be set before the gate opens. The other way round, files started after
        // the release could still be counted as started before it.
        opened.store(true);
        f.Open("first");
    });
    const TBatchOutcome o = r.Run(i);
    driver.join();
    EXPECT_EQ(o.Result, TRunResult::rrSuccess) << o.StatusText;
    EXPECT_EQ(o.Count, static_cast<int>(kFiles));
    EXPECT_EQ(f.Started.size(), kFiles);
    EXPECT_EQ(startedBefore.load(), kWindow) << "files started while the first one held the report";
}

// A worker that cannot be made (no memory, no thread) fails its file like a worker's failure,
// whichever thread made it: the files before it stay, none after it starts.
TEST_F(JobsFixture, AWorkerThatCannotBeMadeFailsItsFile) {
    // One job and three jobs have to give the same outcome. The exception must not leave Run but
    // become the failure of f3.txt, with its text in the detail; that file is counted, which makes
    // 3 with two outputs.
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        TRecordingHost h;
        h.Answers = {"password1"};
        TFakeFactory f;
        TBatchRun r{h, [&, inner = f.Make()](const TWorkerRequest& R) -> std::unique_ptr<TBatchWorker> {
                        if (R.Source.ends_with("f3.txt")) throw std::runtime_error("no thread for it");
                        return inner(R);
                    }};
        TBatchInputs i = in;
        i.Jobs = jobs;
        i.DestDir = tmp / ("made" + std::to_string(jobs));
        const TBatchOutcome o = r.Run(i);
        EXPECT_EQ(o.Result, TRunResult::rrFailed);
        EXPECT_EQ(o.Failure.Code(), fcActionEncrypt | fcWriteFile);
        EXPECT_EQ(o.RelativePath, "f3.txt");
        EXPECT_EQ(o.Count, 3);
        EXPECT_NE(o.Detail.find("no thread for it"), std::string::npos) << o.Detail;
        EXPECT_EQ(h.Texts.at(3), "Encrypting: f3.txt"); // after the empty line of the start
        EXPECT_EQ(OutputsIn(i.DestDir), (std::vector<std::string>{"f1.txt.cry", "f2.txt.cry"}));
    }
}

TEST_F(JobsFixture, FilesThatShareANameNeverRunTogether) {
    // Four jobs would be enough to start every entry at once, so whatever is absent from
    // startedAtOnce was held back because of its names. In the second case a.cry waits until a has
    // written it and then gives "out:out:A"; started too early, it would have read "old". The file
    // sub/x is there only so that the path through sub exists.
    const struct {
        const char* what;
        std::map<std::string, std::string> files; // below src
        std::string field;
        bool besideTheSource, testOnly;
        std::vector<std::string> startedAtOnce;
        std::map<std::string, std::string> after; // below the destination
    } cases[] = {
        {"one destination twice",
         {{"f1.txt", "one"}, {"f2.txt", "two"}},
         "f1.txt;f2.txt;f1.txt",
         false,
         false,
         {"f1.txt", "f2.txt"},
         {{"f1.txt.cry", "out:one"}, {"f2.txt.cry", "out:two"}}},
        {"a later file reads what an earlier one writes",
         {{"a", "A"}, {"a.cry", "old"}},
         "a;a.cry",
         true,
         false,
         {"a"},
         {{"a.cry", "out:A"}, {"a.cry.cry", "out:out:A"}}},
        {"a later file writes what an earlier one reads",
         {{"b", "B"}, {"b.cry", "old"}},
         "b.cry;b",
         true,
         false,
         {"b.cry"},
         {{"b.cry.cry", "out:old"}, {"b.cry", "out:B"}}},
        {"another spelling of the same destination",
         {{"f1.txt", "one"}, {"sub/x", "x"}},
         "f1.txt;sub/../f1.txt",
         false,
         false,
         {"f1.txt"},
         {{"f1.txt.cry", "out:one"}}},
        {"testing writes nothing: the same file twice at once",
         {{"f1.txt", "one"}},
         "f1.txt;f1.txt",
         false,
         true,
         {"f1.txt", "f1.txt"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir t;
        for (const auto& [name, text] : c.files)
            t.Write("src/" + name, text);
        TRecordingHost h;
        h.Answers = {"password1"};
        TGatedFactory f;
        TBatchRun r{h, f.Make()};
        TBatchInputs i;
        i.SourceDir = t / "src";
        i.DestDir = c.besideTheSource ? i.SourceDir : t / "out";
        i.FileField = c.field;
        i.TestOnly = c.testOnly;
        i.Direction = c.testOnly ? TDirection::Decrypt : TDirection::Encrypt;
        i.Jobs = 4;
        std::vector<std::string> atOnce;
        // At the first wait every gate is still shut, so the snapshot shows just what could start
        // together. Later waits must leave it alone, as they would add the files that were held
        // back.
        h.OnWait = [&](int n) {
            if (n > 1) return;
            atOnce = f.StartedNow(); // all the first round could start
            f.OpenAll();
        };
        const TBatchOutcome o = r.Run(i);
        EXPECT_EQ(o.Result, TRunResult::rrSuccess) << o.StatusText;
        EXPECT_EQ(atOnce, c.startedAtOnce);
        // Entries held back are delayed, not dropped: each entry of the plan gets its worker, also
        // one that repeats a file.
        EXPECT_EQ(f.Started.size(), TBatchRun::Plan(i).size());
        for (const auto& [name, text] : c.after)
            EXPECT_EQ(ReadAll(i.DestDir + "/" + name), text) << name;
    }
}

namespace {

// A host that wants progress and records the file each report names.
struct TProgressHost : TRecordingHost {
    // Guards Seen against reports from different threads. The tests read Seen without it, but only
    // after Run has returned.
    std::mutex Lock;
    std::vector<std::string> Seen;
    bool WantsProgress() const override { return true; }
    void Progress(const TRunProgress& info) override {
        std::lock_guard<std::mutex> l(Lock);
        Seen.push_back(info.RelativePath);
    }
};

} // namespace

// One job at a time: each file's progress reaches the host, also a report that comes the moment
// the worker starts, before the batch's thread has looked at the file before it again.
TEST_F(JobsFixture, WithOneJobEveryFileReportsItsProgress) {
    TProgressHost h;
    h.Answers = {"password1"};
    TGatedFactory f;
    f.OpenAll();
    // The first report comes before the factory has even returned the worker.
    TBatchRun r{h, [inner = f.Make()](const TWorkerRequest& R) {
                    if (R.OnProgress) R.OnProgress(acEncrypt, 0, false);
                    return inner(R);
                }};
    in.Jobs = 1;
    EXPECT_EQ(r.Run(in).Result, TRunResult::rrSuccess);
    // Each file is seen twice in a row, in list order: f1, f1, f2, f2 and so on. A lost early
    // report would leave a single entry, and one credited to the file before would break the
    // pairs.
    std::vector<std::string> twice; // the factory's report and the worker's
    for (const auto& n : names)
        twice.insert(twice.end(), {n, n});
    EXPECT_EQ(h.Seen, twice);
}

// f3 and f2 finish while f1 is still running, so whatever they report comes at a time when f1 is
// the oldest, and none of it may reach the host. Once f1 is done, f4 and f5 may report, and they
// are not checked.
TEST_F(JobsFixture, ProgressComesFromTheOldestUnfinishedFileOnly) {
    TProgressHost h;
    h.Answers = {"password1"};
    TGatedFactory f;
    TBatchRun r{h, f.Make()};
    in.Jobs = 3;
    std::thread driver = Driver(f, {"f3.txt", "f2.txt", "f1.txt"});
    // The driver handles only the first three files. This thread opens the remaining gates so that
    // f4 and f5 can finish, but not before f1 has ended, which keeps f1 the oldest for as long as
    // f2 and f3 run.
    std::thread rest([&] {
        EXPECT_TRUE(f.WaitFinished("f1.txt"));
        f.OpenAll();
    });
    EXPECT_EQ(r.Run(in).Result, TRunResult::rrSuccess);
    driver.join();
    rest.join();
    EXPECT_NE(std::find(h.Seen.begin(), h.Seen.end(), "f1.txt"), h.Seen.end());
    for (const char* hidden : {"f2.txt", "f3.txt"})
        EXPECT_EQ(std::find(h.Seen.begin(), h.Seen.end(), hidden), h.Seen.end())
            << hidden << " reported while f1.txt was running";
}

// The window's side of a listing problem: no worker starts, the red line and the detail (its
// tooltip) name it, and the result tells the kind.
TEST_F(BatchFixture, AnIncompleteListStartsNoWorker) {
    tmp.Write("src/sub/g.txt", "x");
    // The link points to itself, so following it fails with ELOOP. It lies in sub, where only the
    // last case, the one with Recurse, comes across it; its name does not match "*.txt", and the
    // listing must fail all the same.
    fs::create_symlink("loop", tmp / "src/sub/loop");
    // In the second case f1.txt does match, yet one entry without a match is enough to refuse the
    // whole list. An empty source means the current folder, so the third pattern is one that
    // should match nothing wherever the tests are started.
    struct {
        std::string source, field;
        bool recurse;
        TRunResult result;
        std::string text, detail;
    } cases[] = {
        {tmp / "nosuch", "*.txt", false, TRunResult::rrNoSourceFolder,
         "Source folder not found: " + (tmp / "nosuch"), std::strerror(ENOENT)},
        {tmp / "src", "f1.txt;nosuch.doc", false, TRunResult::rrNoFiles, "No matching files found",
         "no file matches \"nosuch.doc\" in " + (tmp / "src")},
        {"", "*.no-such-extension", false, TRunResult::rrNoFiles, "No matching files found",
         "no file matches \"*.no-such-extension\" in the current folder"},
        {tmp / "src", "*.txt", true, TRunResult::rrListFailed,
         "Could not list all files: " + (tmp / "src/sub/loop"), std::strerror(ELOOP)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        in.SourceDir = c.source;
        in.FileField = c.field;
        in.Recurse = c.recurse;
        // The details are emptied for each case, but the requests are not: they have to stay empty
        // through all four.
        host.Details.clear();
        const auto o = run.Run(in);
        EXPECT_EQ(o.Result, c.result);
        EXPECT_EQ(o.StatusText, c.text);
        EXPECT_EQ(o.Color, TStatusColor::scRed);
        EXPECT_EQ(host.Details, (std::vector<std::string>{c.detail}));
        EXPECT_TRUE(factory.Requests.empty());
    }
    EXPECT_FALSE(fs::exists(tmp / "out"));
}

// Both files in src/out match "*.*" and would be found by the recursion. They are left out because
// the folder is the destination, so a run does not take up the results of an earlier one. Only the
// five files of SetUp remain, and leaving the folder out does not count as a listing problem.
TEST_F(BatchFixture, PlanLeavesTheDestinationInsideTheSourceOutInBothDirections) {
    tmp.Write("src/out/f1.txt.cry", "x");
    tmp.Write("src/out/f1.txt", "x");
    in.DestDir = tmp / "src/out";
    in.Recurse = true;
    in.FileField = "*.*";
    for (const TDirection direction : {TDirection::Encrypt, TDirection::Decrypt}) {
        in.Direction = direction;
        TListProblem problem;
        const auto plan = TBatchRun::Plan(in, &problem);
        EXPECT_FALSE(problem);
        ASSERT_EQ(plan.size(), 5u) << "direction " << static_cast<int>(direction);
        for (const auto& p : plan)
            EXPECT_EQ(p.RelativePath.find("out/"), std::string::npos) << p.RelativePath;
    }
}
