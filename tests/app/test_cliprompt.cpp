// SPDX-License-Identifier: GPL-3.0-or-later
// The no-echo password prompt of the command line, driven through a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/Cli.h"
#include "support/TempDir.h"

using namespace quarzel;
using quarzel::testing::TTempDir;

namespace {

// Plays the user at a terminal: answers each prompt that appears with the next line, and records
// everything the program wrote to the terminal.
struct TTerminal {
    // -1 means not open: before openpty() succeeds, and again once the player thread has closed
    // it, so that the destructor does not close a number which may belong to another file by then.
    int Master = -1;
    int Slave = -1; // held open so that reading the master never sees a hang-up before the program opens it
    std::string Name;
    // Filled by the player thread without a lock, so the tests look at it after join().
    std::string Seen;
    // Atomic because the test's thread sets it while the player's loop reads it.
    std::atomic<bool> Finished{false};
    TTerminal() {
        // Name stays empty if no pseudo-terminal can be had, which a test can assert before it
        // starts the player.
        char name[256];
        if (openpty(&Master, &Slave, name, nullptr, nullptr) == 0) Name = name;
    }
    ~TTerminal() {
        if (Master >= 0) close(Master);
        if (Slave >= 0) close(Slave);
    }
    // Answers each prompt with the next line (Ctrl+D once they run out) until Finished is set;
    // then, or after 10 s, hangs up, which ends any read still waiting on the terminal.
    std::thread Play(std::vector<std::string> answers) {
        // The answers are copied into the thread, but the terminal is captured by pointer: join
        // the thread before the TTerminal goes out of scope.
        return std::thread([this, answers] {
            std::size_t next = 0, prompts = 0;
            char buf[512];
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!Finished.load() && std::chrono::steady_clock::now() < until) {
                pollfd p{Master, POLLIN, 0};
                // The 20 ms limit lets the loop look at Finished and the deadline again even while
                // the terminal is silent.
                if (poll(&p, 1, 20) <= 0) continue;
                const ssize_t n = read(Master, buf, sizeof buf);
                if (n <= 0) break;
                Seen.append(buf, static_cast<std::size_t>(n));
                std::size_t count = 0;
                // A prompt is recognised by its ": ". The count runs over all that was seen, not
                // over the last read, so a prompt split between two reads counts as soon as its
                // end arrives.
                for (std::size_t at = 0; (at = Seen.find(": ", at)) != std::string::npos; at += 2)
                    ++count;
                // prompts is the number already answered: with 2 answered and a count of 3, one
                // more line goes out.
                for (; prompts < count; ++prompts) {
                    const std::string line =
                        next < answers.size() ? answers[next++] + "\n" : std::string(1, '\x04');
                    if (write(Master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
                }
            }
            close(Master);
            Master = -1;
        });
    }
};

struct PromptFixture : ::testing::Test {
    TTempDir tmp;
    std::ostringstream out, err;
    TCliContext ctx;
    // The context points at the fixture's own streams, and its settings file lies in the temporary
    // folder, away from the user's. StdinIsTerminal is set by hand, since the real input of a test
    // run may be anything.
    void SetUp() override {
        tmp.Write("src/a.txt", "secret text");
        ctx.Out = &out;
        ctx.Err = &err;
        ctx.CurrentDir = tmp.Str();
        ctx.IniName = tmp / "q.ini";
        ctx.StdinIsTerminal = true;
    }
};

} // namespace

TEST_F(PromptFixture, EncryptAsksTwiceWithoutEchoAndNeedsEightCharacters) {
    TTerminal term;
    ASSERT_FALSE(term.Name.empty());
    ctx.TerminalPath = term.Name;
    // Three attempts in five answers: "short" is refused without asking for a repeat, "long
    // enough" and "different" do not match, and the last two agree.
    auto player = term.Play({"short", "long enough", "different", "long enough", "long enough"});
    const int rc = RunCli({"-e", "-s:" + (tmp / "src"), "-o:" + (tmp / "enc"), "a.txt"}, ctx);
    term.Finished = true;
    player.join();
    EXPECT_EQ(rc, 0) << out.str() << err.str();
    EXPECT_NE(term.Seen.find("at least 8 characters"), std::string::npos) << term.Seen;
    EXPECT_NE(term.Seen.find("do not match"), std::string::npos) << term.Seen;
    // With echo on, the terminal would hand the typed answer back to the master, and it would turn
    // up in Seen.
    EXPECT_EQ(term.Seen.find("long enough"), std::string::npos) << "echo was on: " << term.Seen;
    EXPECT_EQ(term.Seen.find("short"), std::string::npos);

    std::ostringstream o2, e2;
    TCliContext check = ctx;
    check.Out = &o2;
    check.Err = &e2;
    // Testing the container with -p shows which of the typed passwords was used, and needs no
    // second prompt.
    EXPECT_EQ(RunCli({"-t", "-p:long enough", "-s:" + (tmp / "enc"), "a.txt.cry"}, check), 0) << e2.str();
}

TEST_F(PromptFixture, DecryptAsksOnceAndAcceptsAnyLength) {
    std::ostringstream o0, e0;
    // The container is made through a copy of the context with its own streams, so that nothing
    // from this run mixes with the output checked below. The four characters of "tiny" pass here
    // because -p is not held to the prompt's minimum of eight.
    TCliContext make = ctx;
    make.Out = &o0;
    make.Err = &e0;
    ASSERT_EQ(RunCli({"-e", "-p:tiny", "-s:" + (tmp / "src"), "-o:" + (tmp / "enc"), "a.txt"}, make), 0)
        << e0.str();

    TTerminal term;
    ctx.TerminalPath = term.Name;
    auto player = term.Play({"tiny"});
    const int rc = RunCli({"-d", "-s:" + (tmp / "enc"), "-o:" + (tmp / "dec"), "a.txt.cry"}, ctx);
    term.Finished = true;
    player.join();
    EXPECT_EQ(rc, 0) << err.str();
    EXPECT_EQ(term.Seen.find("Repeat"), std::string::npos) << term.Seen;
    // rfind() with position 0 can match at the very start alone, so this checks how the text
    // begins.
    EXPECT_EQ(term.Seen.rfind("Password: ", 0), 0u) << "decrypting asks for the password: " << term.Seen;
    EXPECT_EQ(term.Seen.find("Encryption"), std::string::npos) << term.Seen;
    EXPECT_EQ(quarzel::testing::ReadAll(tmp / "dec/a.txt"), "secret text");
}

TEST_F(PromptFixture, EndOfInputOrNoTerminalSaysWhyThereIsNoPassword) {
    TTerminal term;
    ctx.TerminalPath = term.Name;
    // With no answers to give, the player replies to the first prompt with Ctrl+D.
    auto player = term.Play({});
    EXPECT_EQ(RunCli({"-e", "-s:" + (tmp / "src"), "-o:" + (tmp / "enc"), "a.txt"}, ctx), ecUsage);
    term.Finished = true;
    player.join();
    EXPECT_EQ(err.str(), "No password: the prompt was cancelled.\n");
    EXPECT_EQ(out.str().find("Nothing to do!"), std::string::npos) << out.str();

    // err still holds the message of the first run, hence the search for a part instead of a
    // comparison of the whole.
    ctx.TerminalPath = tmp / "no-such-terminal";
    EXPECT_EQ(RunCli({"-e", "-s:" + (tmp / "src"), "-o:" + (tmp / "enc"), "a.txt"}, ctx), ecUsage);
    EXPECT_NE(err.str().find("no terminal"), std::string::npos) << err.str();
    // Holds for both runs: neither got as far as creating the output folder.
    EXPECT_FALSE(std::filesystem::exists(tmp / "enc"));
}

// Too short or not repeated alike, three times over: the run says so and writes nothing.
TEST_F(PromptFixture, ThreeFailedAttemptsSaySo) {
    const std::vector<std::vector<std::string>> cases = {
        {"short", "tiny", "small"},
        {"long enough", "different", "long enough", "other", "long enough", "again not"},
    };
    for (const auto& answers : cases) {
        // Emptied for each case, because the message is compared as a whole below.
        err.str("");
        TTerminal term;
        ctx.TerminalPath = term.Name;
        // Both cases use up three attempts: too short a password costs one answer each time, a
        // mismatch costs two, which makes three and six answers.
        auto player = term.Play(answers);
        EXPECT_EQ(RunCli({"-e", "-s:" + (tmp / "src"), "-o:" + (tmp / "enc"), "a.txt"}, ctx), ecUsage);
        term.Finished = true;
        player.join();
        EXPECT_EQ(err.str(), "No password: three attempts failed.\n") << answers[1];
        EXPECT_EQ(term.Seen.find("Encryption password: "), 0u) << term.Seen;
        EXPECT_EQ(out.str().find("Nothing to do!"), std::string::npos) << out.str();
        EXPECT_FALSE(std::filesystem::exists(tmp / "enc"));
    }
}

TEST(ExitCodes, EveryOutcomeAndFailure) {
    struct {
        // The code counts for rrFailed alone; the other results carry 0. A stopped run gives
        // ecCancelled whether it ended in success or in a failure. Neighbouring codes such as
        // 0x5001 and 0x5005 lead to different exits, so the mapping does not go by range.
        TRunResult result;
        std::int32_t code;
        bool stopped;
        int exit;
    } cases[] = {
        {TRunResult::rrSuccess, 0, false, ecSuccess},
        {TRunResult::rrSuccess, 0, true, ecCancelled},
        {TRunResult::rrNothingToDo, 0, false, ecUsage},
        {TRunResult::rrPasswordRefused, 0, false, ecUsage},
        {TRunResult::rrNoFiles, 0, false, ecNoFiles},
        {TRunResult::rrNoSourceFolder, 0, false, ecUsage},
        {TRunResult::rrListFailed, 0, false, ecFailure},
        {TRunResult::rrFailed, 0x600B, false, ecWrongPassword},
        {TRunResult::rrFailed, 0x6005, false, ecNotContainer},
        {TRunResult::rrFailed, 0x5005, false, ecIoError},
        {TRunResult::rrFailed, 0x5107, false, ecIoError},
        {TRunResult::rrFailed, 0x6104, false, ecIoError},
        {TRunResult::rrFailed, 0x6004, false, ecIoError},
        {TRunResult::rrFailed, 0x5080, true, ecCancelled},
        {TRunResult::rrFailed, 0x5001, false, ecFailure},
        {TRunResult::rrFailed, 0x6002, false, ecFailure},
        {TRunResult::rrFailed, 0x6006, false, ecFailure},
    };
    for (const auto& c : cases) {
        TBatchOutcome o;
        o.Result = c.result;
        o.Failure = TFileResult::FromCode(c.code);
        o.Stopped = c.stopped;
        EXPECT_EQ(ExitCodeOf(o), c.exit) << std::hex << c.code;
    }
}

TEST_F(PromptFixture, ProgressOfLargeFilesOnATerminal) {
    // 24 MiB, against the 11 bytes of a.txt: one file large enough to report progress and one that
    // is not.
    tmp.Write("src/large.bin", std::string(24u << 20, 'x'));
    ctx.ShowProgress = true;
    // Compressed files report from their compression stages, the others from the cipher's
    // coding, in both directions.
    const struct {
        // The order matters: the third case decrypts what the second one wrote to "enc".
        std::vector<std::string> args;
        const char* name;
    } cases[] = {
        {{"-e", "-c", "-p:password1", "-s:" + (tmp / "src"), "-o:" + (tmp / "encc")}, "large.bin"},
        {{"-e", "-p:password1", "-s:" + (tmp / "src"), "-o:" + (tmp / "enc")}, "large.bin"},
        {{"-d", "-p:password1", "-s:" + (tmp / "enc"), "-o:" + (tmp / "dec")}, "large.bin.cry"},
    };
    for (const auto& c : cases) {
        err.str("");
        std::vector<std::string> args = c.args;
        // Both files go into one argument, separated by ";": decrypting gets
        // "large.bin.cry;a.txt.cry".
        args.push_back(std::string(c.name) + ";a.txt" + (args[0] == "-d" ? ".cry" : ""));
        EXPECT_EQ(RunCli(args, ctx), 0) << args[0] << " " << args[1];
        const std::string e = err.str();
        EXPECT_NE(e.find("  " + std::string(c.name) + ": "), std::string::npos) << e;
        EXPECT_NE(e.find(" %"), std::string::npos) << e;
        EXPECT_EQ(e.find("a.txt"), std::string::npos) << "small files show no progress";
        // Four characters are compared next (return, escape, "[" and "K"), and substr() would
        // throw if the offset wrapped round on a shorter text.
        ASSERT_GE(e.size(), 4u);
        EXPECT_EQ(e.substr(e.size() - 4), "\r\033[K")
            << "the progress line is cleared before the next status line";
    }
}
