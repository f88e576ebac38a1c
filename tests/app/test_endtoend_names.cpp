// SPDX-License-Identifier: GPL-3.0-or-later
// The real programs and names that try to act: escape sequences and newlines in names printed by
// -list, the status lines, the progress line and the error messages; a file named like an option
// or a response file picked up by a shell pattern; ";" in a name; and closed standard descriptors.
// Every row asserts the exit status, the message and its detail, and that the folders changed
// only by the intended outputs.
#include <gtest/gtest.h>
#include <pty.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "Process.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

using namespace quarzel::test;
using quarzel::testing::DirSnapshot;
using quarzel::testing::TTempDir;

namespace {

const std::string kEscape = "e\033[2Jf.txt";          // clears the screen
const std::string kTitle = "t\033]0;owned\007.txt";   // sets the terminal's title
const std::string kForged = "x\nforged.txt -> y.cry"; // a -list line of its own
const std::string kEscapeQuoted = R"('e'$'\033''[2Jf.txt')";

// The paths below Root that are new or different in After, and those gone from it.
std::set<std::string> Changes(const DirSnapshot& Before, const DirSnapshot& After) {
    std::set<std::string> r;
    for (const auto& [name, e] : After.entries)
        if (const auto it = Before.entries.find(name); it == Before.entries.end() || !(it->second == e))
            r.insert(name);
    for (const auto& [name, e] : Before.entries)
        if (!After.entries.count(name)) r.insert("gone: " + name);
    return r;
}

struct NamesFixture : ::testing::Test {
    TTempDir tmp;
    std::vector<std::string> env;
    std::string src, out, pw;

    void SetUp() override {
        env = {"XDG_CONFIG_HOME=" + tmp.Str() + "/config", "HOME=" + tmp.Str(), "QUARZEL_PASSWORD",
               "LANGUAGE=en", "LC_ALL=C.UTF-8"};
        src = tmp / "src";
        out = tmp / "out";
        for (const std::string& n :
             {kEscape, kTitle, kForged, std::string("plain.txt"), std::string("a;b.txt"),
              std::string("-password:evil"), std::string("@list")})
            tmp.Write("src/" + n, "contents of " + n);
        tmp.Write("src/a", "a file that a split a;b.txt would name");
        tmp.Write("@list", "-decrypt\n");
        tmp.Write("args.rsp", "-p:from a response file\n");
        pw = tmp.Write("pw.txt", "the right password\n");
        tmp.Write("pw2.txt", "another password\n");
        tmp.Write("out/keep.txt", "an earlier result");
        // A container whose name holds ";", to be opened by its full path as a file manager does.
        auto r =
            RunProcess({"-e", "-passfile:" + pw, "-s:" + src, "-o:" + (tmp / "cry"), "--", "a;b.txt"}, env);
        ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    }
};

TEST_F(NamesFixture, NamesNeitherReachTheTerminalRawNorAct) {
    const std::string s = "-s:" + src, o = "-o:" + out, pf = "-passfile:" + pw;
    // What a shell's "*" gives in the source folder, in its order.
    const std::vector<std::string> star = {"-password:evil", "@list", "a", "a;b.txt", "plain.txt"};
    const auto with = [](std::vector<std::string> Args, const std::vector<std::string>& More) {
        Args.insert(Args.end(), More.begin(), More.end());
        return Args;
    };
    struct {
        const char* What;
        std::vector<std::string> Args;
        int ExitCode;
        std::string Message, Detail;   // found in the output; Detail on the line after Message
        std::set<std::string> Changed; // below the test's folder
        std::vector<std::string> Env = {};
        std::size_t ListLines = 0; // for -list: its lines, one a file
    } cases[] = {
        {"-list quotes an escape",
         {"-e", "-list", s, o, "--", kEscape},
         0,
         "src/" + kEscapeQuoted.substr(1) + " -> '" + out + "/" + kEscape.substr(0, 1) +
             "'$'\\033''[2Jf.txt.cry'",
         "",
         {},
         {},
         1},
        {"-list keeps a forged line in its own",
         {"-e", "-list", s, o, "--", kForged},
         0,
         R"(src/x'$'\n''forged.txt -> y.cry')",
         "",
         {},
         {},
         1},
        {"status line",
         {"-e", pf, s, o, "--", kEscape, kTitle},
         0,
         "Encrypting: " + kEscapeQuoted,
         "",
         {"out/" + kEscape + ".cry", "out/" + kTitle + ".cry"}},
        {"German status line",
         {"-e", pf, s, o, "--", kEscape},
         0,
         "Verschlüsseln: " + kEscapeQuoted,
         "",
         {"out/" + kEscape + ".cry"},
         {"LANGUAGE=de"}},
        {"German error message",
         {"-d", pf, s, o, "--", kEscape},
         5,
         "In die Datei konnte nicht geschrieben werden (-> Entschlüsseln): " + kEscapeQuoted,
         "",
         {},
         {"LANGUAGE=de"}},
        {"status line of a title sequence",
         {"-e", pf, s, o, "--", kTitle},
         0,
         R"(Encrypting: 't'$'\033'']0;owned'$'\a''.txt')",
         "",
         {"out/" + kTitle + ".cry"}},
        {"error message and detail",
         {"-d", pf, s, o, "--", kEscape},
         5,
         "Could not write to file (-> Decrypt): " + kEscapeQuoted,
         "not an encrypted container",
         {}},
        {"no match names the entry quoted",
         {"-e", pf, s, o, "--", "n\033[1mo*"},
         3,
         "No matching files found",
         R"(no file matches "'n'$'\033''[1mo*'" in )",
         {}},
        {"a shell pattern brings a second password",
         with({"-e", pf, s, o}, star),
         2,
         "two password sources, -passfile:" + pw + " and -password: give only one",
         "",
         {}},
        {"-- before the pattern: every name is a file",
         with({"-e", pf, s, o, "--"}, star),
         0,
         " 5 file(s) encrypted",
         "",
         {"out/-password:evil.cry", "out/@list.cry", "out/a.cry", "out/a;b.txt.cry", "out/plain.txt.cry"}},
        {"a second password from a response file",
         {"-e", pf, "@" + (tmp / "args.rsp"), s, o, "plain.txt"},
         2,
         "two password sources, -passfile:" + pw + " and -p (in " + (tmp / "args.rsp") + ", line 1)",
         "",
         {}},
        {"the same option with another file",
         {"-e", pf, "-passfile:" + (tmp / "pw2.txt"), s, o, "plain.txt"},
         2,
         "two password sources, -passfile:" + pw + " and -passfile:" + (tmp / "pw2.txt"),
         "",
         {}},
        {"the environment stays the default",
         {"-e", pf, s, o, "plain.txt"},
         0,
         " 1 file(s) encrypted",
         "",
         {"out/plain.txt.cry"},
         {"QUARZEL_PASSWORD=not this one"}},
        {"a container with ; opened by its path",
         {"-d", pf, "--", tmp / "cry/a;b.txt.cry"},
         0,
         " 1 file(s) decrypted (AES 256)",
         "",
         {"cry/a;b.txt"}},
        {"@ after -- is a file",
         {"-e", pf, s, o, "--", "@list"},
         0,
         " 1 file(s) encrypted",
         "",
         {"out/@list.cry"}},
        // The settings folder comes from the environment: its name is outside text too.
        {"a settings file that is not one, in a folder named with an escape",
         {"-e", pf, s, o, "plain.txt"},
         0,
         "quarzel-cli: the settings file '" + tmp.Str() + "/conf" +
             kEscapeQuoted.substr(1, kEscapeQuoted.size() - 2) + "/quarzel.ini' is not a regular file",
         "",
         {"out/plain.txt.cry"},
         {"XDG_CONFIG_HOME=" + tmp.Str() + "/conf" + kEscape}},
    };
    // A folder where the settings file would be.
    std::filesystem::create_directories(tmp.Str() + "/conf" + kEscape + "/quarzel.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const DirSnapshot before = DirSnapshot::Take(tmp.Str());
        std::vector<std::string> e = env;
        e.insert(e.end(), c.Env.begin(), c.Env.end());
        const auto r = RunProcess(c.Args, e);
        const std::string all = r.Out + r.Err;
        EXPECT_EQ(r.ExitCode, c.ExitCode) << all;
        const auto at = all.find(c.Message);
        EXPECT_NE(at, std::string::npos) << all;
        if (!c.Detail.empty() && at != std::string::npos) {
            const auto eol = all.find('\n', at);
            EXPECT_NE(all.find("  " + c.Detail, eol), std::string::npos) << all;
        }
        for (const char ctl : {'\033', '\007', '\r'})
            EXPECT_EQ(all.find(ctl), std::string::npos) << all;
        if (c.ListLines != 0) {
            EXPECT_EQ(static_cast<std::size_t>(std::count(r.Out.begin(), r.Out.end(), '\n')), c.ListLines)
                << r.Out;
        }
        const DirSnapshot after = DirSnapshot::Take(tmp.Str());
        EXPECT_EQ(Changes(before, after), c.Changed);
        // The next row starts from the same folders.
        for (const std::string& p : c.Changed)
            std::filesystem::remove(tmp / p);
    }
}

// The progress line goes to a terminal only: standard error on a pseudo-terminal, a file large
// enough to show one.
TEST_F(NamesFixture, TheProgressLineQuotesTheName) {
    tmp.Write("big/" + kEscape, std::string(5 << 20, 'x'));
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string slaveName = ttyname(slave);
    TOutputs outputs;
    outputs.ErrPath = slaveName;
    const auto r = RunProcess({"-e", "-passfile:" + pw, "-s:" + (tmp / "big"), "-o:" + out, "--", kEscape},
                              env, {}, {}, false, outputs);
    ::close(slave);
    std::string terminal;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        terminal.append(buf, static_cast<std::size_t>(n));
    ::close(master);
    EXPECT_EQ(r.ExitCode, 0) << r.Out << terminal;
    EXPECT_NE(terminal.find("  " + kEscapeQuoted + ": "), std::string::npos) << terminal;
    // The line's own "\r\033[K" is all the terminal gets of control sequences.
    std::string rest = terminal;
    for (std::size_t at; (at = rest.find("\r\033[K")) != std::string::npos;)
        rest.erase(at, 4);
    EXPECT_EQ(rest.find('\033'), std::string::npos) << terminal;
    EXPECT_NE(r.Out.find("Encrypting: " + kEscapeQuoted), std::string::npos) << r.Out;
}

} // namespace

namespace {

// Runs Program with the standard descriptors named in Closed closed; the others are /dev/null
// for input and a pipe for the output, which comes back as the result's Err. No controlling
// terminal (a new session), no signal blocked.
TProcessResult RunWithClosed(const std::string& Program, const std::vector<std::string>& Args,
                             const std::vector<std::string>& Env, std::set<int> Closed) {
    int pipeFds[2];
    TProcessResult r;
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return r;
    std::vector<std::string> env = ChildEnvironment(Env), args = Args;
    std::string prog = Program;
    std::vector<char*> argv = {prog.data()}, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd = 0; fd <= 2; ++fd) {
        if (Closed.count(fd))
            posix_spawn_file_actions_addclose(&fa, fd);
        else if (fd == 0)
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&fa, pipeFds[1], fd);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attr, &none);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, prog.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    char buf[4096];
    for (ssize_t n; rc == 0 && (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        r.Err.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (rc == 0 && waitpid(pid, &status, 0) == pid)
        r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

} // namespace

// A closed descriptor is /dev/null to the program: a closed standard input gives no password (as
// an empty one would, never the program's own signal pipe), closed outputs never change the
// outcome's exit status.
TEST_F(NamesFixture, ClosedStandardDescriptorsChangeNoOutcome) {
    const std::string cli = CliPath(), window = std::string(QUARZEL_BINARY_DIR) + "/quarzel";
    const std::string s = "-s:" + src, o = "-o:" + out, pf = "-passfile:" + pw;
    const std::string wrong = tmp.Write("wrong.txt", "not the password\n");
    struct {
        const char* What;
        std::string Program;
        std::vector<std::string> Args;
        std::set<int> Closed;
        int ExitCode; // -1: as with standard input on /dev/null
        std::set<std::string> Changed;
    } cases[] = {
        {"no outputs, a run that succeeds",
         cli,
         {"-e", pf, s, o, "plain.txt"},
         {1, 2},
         0,
         {"out/plain.txt.cry"}},
        {"no outputs, a wrong password",
         cli,
         {"-d", "-passfile:" + wrong, o, "--", tmp / "cry/a;b.txt.cry"},
         {1, 2},
         4,
         {}},
        {"nothing at all, a run that succeeds", cli, {"-e", pf, s, o, "a"}, {0, 1, 2}, 0, {"out/a.cry"}},
        {"no outputs, a usage error", cli, {"-e", "-bogus"}, {1, 2}, 2, {}},
        {"window program, no output for -version", window, {"-version"}, {1}, 0, {}},
        {"window program, nothing at all for -help", window, {"-help"}, {0, 1, 2}, 0, {}},
        // Last: before the fix these waited for ever on the signal pipe.
        {"no input, decrypt without a password", cli, {"-d", o, "--", tmp / "cry/a;b.txt.cry"}, {0}, -1, {}},
        {"no input, encrypt without a password", cli, {"-e", s, o, "plain.txt"}, {0}, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // A tree built without the window (or a sanitizer build of the tests alone) has only the
        // command line; its rows still run.
        if (c.Program == window && !std::filesystem::exists(window)) {
            std::printf("[  NOTE    ] %s: %s is not built here\n", c.What, window.c_str());
            continue;
        }
        const DirSnapshot before = DirSnapshot::Take(tmp.Str());
        const auto r = RunWithClosed(c.Program, c.Args, env, c.Closed);
        if (c.ExitCode >= 0) {
            EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
        } else {
            const auto quiet = RunWithClosed(c.Program, c.Args, env, {});
            EXPECT_NE(quiet.ExitCode, 0);
            EXPECT_EQ(r.ExitCode, quiet.ExitCode) << r.Err;
            EXPECT_EQ(r.Err, quiet.Err);
        }
        EXPECT_EQ(Changes(before, DirSnapshot::Take(tmp.Str())), c.Changed);
        for (const std::string& p : c.Changed)
            std::filesystem::remove(tmp / p);
    }
}
