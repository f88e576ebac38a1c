// SPDX-License-Identifier: GPL-3.0-or-later
// Where quarzel-cli takes a password from, seen from outside: a password file, standard input,
// a variable; what each does when it holds no password, an empty one or one that never ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "container/CipherTools.h"
#include "Process.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"

using namespace quarzel;
using namespace quarzel::test;
using quarzel::testing::TTempDir;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string instead
// of an exception, so a missing output shows up as a failed comparison in the caller.
std::string Text(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Gives each test its own folder with a plain file, two containers made from it and a base
// environment for the child process. The containers are made in the test process through
// TEncryptThread, not by running the program, because the command line turns down an empty
// password for encryption.
struct PasswordSourceFixture : ::testing::Test {
    TTempDir tmp;
    std::vector<std::string> env;
    void SetUp() override {
        // A bare name such as "QUARZEL_PASSWORD" stands for a variable that must be absent, so one
        // set in the tester's shell cannot supply a password. HOME and the settings folder point
        // into the temporary folder, and the language is fixed because messages are compared word
        // for word.
        env = {"XDG_CONFIG_HOME=" + tmp.Str() + "/config", "HOME=" + tmp.Str(), "QUARZEL_PASSWORD",
               "LANGUAGE=en", "LC_ALL=C.UTF-8"};
        tmp.Write("src/plain.txt", "the plain text\n");
        // Two containers: under "secret", and under the empty password that other writers of
        // the format may have used (this program refuses to make one).
        for (const auto& [name, pwd] : {std::pair{"secret.cry", "secret"}, std::pair{"empty.cry", ""}}) {
            TWorkerOptions job;
            job.Source = tmp / "src/plain.txt";
            job.Dest = tmp / ("enc/" + std::string(name));
            job.Password = ToSecureBytes(pwd);
            TEncryptThread w(std::move(job));
            fs::create_directories(tmp / "enc");
            w.RunHere();
            // A fatal failure here leaves SetUp at once, and GoogleTest then skips the test body,
            // so no case runs against a missing container.
            ASSERT_TRUE(w.Result().Ok()) << name;
        }
        // Decryption is expected to name its output after the container without ".cry":
        // secret.txt.cry becomes secret.txt, the name the tests look for.
        fs::rename(tmp / "enc/secret.cry", tmp / "enc/secret.txt.cry");
        fs::rename(tmp / "enc/empty.cry", tmp / "enc/empty.txt.cry");
    }
};

} // namespace

// Runs the program once per case and compares exit status, error output and the decrypted file.
TEST_F(PasswordSourceFixture, EachSourceGivesAPasswordOrSaysWhyNot) {
    tmp.Write("pw/plain", "secret\nsecond line is not read\n");
    tmp.Write("pw/crlf", "secret\r\n");
    tmp.Write("pw/bom", "\xEF\xBB\xBFsecret\n");
    tmp.Write("pw/noend", "secret");
    tmp.Write("pw/emptyline", "\n");
    tmp.Write("pw/empty", "");
    // 65,536 characters come before the line end, which is therefore byte 65,537, the first one
    // past the 64 KiB bound.
    tmp.Write("pw/long", std::string(64 * 1024, 'x') + "\n");
    // The closing slash matters: the cases append bare file names to this string.
    const std::string dir = tmp / "pw/";
    struct TCase {
        std::string Name;
        std::vector<std::string> Options; // the password's, before the rest of the command line
        // Some cases that must fail on a variable still put "secret" here: a program that fell
        // back to standard input would then not give the expected message.
        std::string Stdin;
        // Added after the fixture's entries; a bare name again means unset, which is how "PW"
        // differs from the empty "PW=".
        std::vector<std::string> Env;
        bool Encrypt; // else decrypt secret.txt.cry (or empty.txt.cry with Empty)
        bool Empty;
        int Exit;
        std::string Message; // part of the error output; empty: none
    } cases[] = {
        {"file", {"-passfile:" + dir + "plain"}, "", {}, false, false, 0, ""},
        {"file with CR LF", {"-passfile:" + dir + "crlf"}, "", {}, false, false, 0, ""},
        {"byte-order mark dropped", {"-passfile:" + dir + "bom"}, "", {}, false, false, 0, ""},
        {"last line without its end", {"-passfile:" + dir + "noend"}, "", {}, false, false, 0, ""},
        {"a pipe as the file", {"-passfile:/dev/stdin"}, "secret\n", {}, false, false, 0, ""},
        {"empty first line: the empty password",
         {"-passfile:" + dir + "emptyline"},
         "",
         {},
         false,
         true,
         0,
         ""},
        {"empty file",
         {"-passfile:" + dir + "empty"},
         "",
         {},
         false,
         true,
         2,
         "No password: the password file " + dir + "empty is empty."},
        {"a line longer than the bound",
         {"-passfile:" + dir + "long"},
         "",
         {},
         false,
         false,
         2,
         "The password file " + dir + "long has no line end within 64 KiB."},
        {"a file that never ends",
         {"-passfile:/dev/zero"},
         "",
         {},
         false,
         false,
         2,
         "The password file /dev/zero has no line end within 64 KiB."},
        {"standard input", {}, "secret\n", {}, false, false, 0, ""},
        {"standard input with a byte-order mark", {}, "\xEF\xBB\xBFsecret\n", {}, false, false, 0, ""},
        {"standard input: an empty line", {}, "\n", {}, false, true, 0, ""},
        {"standard input at its end",
         {},
         "",
         {},
         false,
         true,
         2,
         "No password: standard input is at its end."},
        {"standard input at its end, encrypting",
         {},
         "",
         {},
         true,
         false,
         2,
         "No password: standard input is at its end."},
        {"variable", {"-passenv:PW"}, "", {"PW=secret"}, false, false, 0, ""},
        {"empty variable",
         {"-passenv:PW"},
         "secret\n",
         {"PW="},
         false,
         true,
         2,
         "No password: the environment variable PW is empty."},
        {"empty variable, encrypting",
         {"-passenv:PW"},
         "",
         {"PW="},
         true,
         false,
         2,
         "No password: the environment variable PW is empty."},
        {"unset variable",
         {"-passenv:PW"},
         "secret\n",
         {"PW"},
         false,
         false,
         2,
         "No password: the environment variable PW is not set."},
        {"empty QUARZEL_PASSWORD",
         {},
         "secret\n",
         {"QUARZEL_PASSWORD="},
         false,
         true,
         2,
         "No password: the environment variable QUARZEL_PASSWORD is empty."},
        {"QUARZEL_PASSWORD", {}, "", {"QUARZEL_PASSWORD=secret"}, false, false, 0, ""},
        {"-password: with nothing after it", {"-password:"}, "secret\n", {}, false, true, 0, ""},
        {"-password: with nothing after it, encrypting",
         {"-password:"},
         "secret\n",
         {},
         true,
         false,
         2,
         "An empty password is not accepted for encryption."},
    };
    // Where a password in standard input must not be taken, the program may end before the test
    // has written it: a write into the closed pipe then fails instead of ending the test.
    struct TIgnorePipeSignal {
        // The initializer installs the new handling and keeps the previous one, which the
        // destructor puts back when the test body is left, so later tests in this process are
        // unaffected.
        void (*Before)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~TIgnorePipeSignal() { std::signal(SIGPIPE, Before); }
    } ignorePipe;
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh folder per case (out0, out1, ...), so the check that nothing was written cannot
        // be upset by an earlier case's output.
        const std::string out = tmp / ("out" + std::to_string(n++));
        std::vector<std::string> args = c.Options;
        if (c.Encrypt)
            args.insert(args.end(), {"-e", "-s:" + (tmp / "src"), "-o:" + out, "plain.txt"});
        else
            args.insert(args.end(), {"-d", "-s:" + (tmp / "enc"), "-o:" + out,
                                     c.Empty ? "empty.txt.cry" : "secret.txt.cry"});
        std::vector<std::string> e = env;
        // Order counts: a case's "QUARZEL_PASSWORD=secret" follows the fixture's bare entry of
        // that name and has to override it.
        e.insert(e.end(), c.Env.begin(), c.Env.end());
        const auto r = RunProcess(args, e, c.Stdin);
        EXPECT_EQ(r.ExitCode, c.Exit) << r.Out << r.Err;
        if (c.Message.empty()) {
            EXPECT_EQ(r.Err, "");
        } else {
            // The whole error output must equal the message and one line end, so an additional
            // warning fails the case too.
            EXPECT_EQ(r.Err, c.Message + "\n");
        }
        // The cases that encrypt all expect a refusal, so success needs only the check of a
        // decrypted file.
        if (c.Exit == 0)
            EXPECT_EQ(Text(out + (c.Empty ? "/empty.txt" : "/secret.txt")), "the plain text\n");
        else
            EXPECT_FALSE(fs::exists(out)) << "nothing is written without a password";
    }
}

// Under a tight descriptor limit the password still becomes bytes (no converter to open), and
// what fails says that the process ran out of descriptors, with the status of a resource that
// ran out, wherever the limit strikes: the start, the settings, the password file, the listing.
TEST_F(PasswordSourceFixture, ATightDescriptorLimitIsNamedAsSuch) {
    if (QUARZEL_ASAN || QUARZEL_TSAN)
        GTEST_SKIP() << "the sanitizer's runtime cannot start with so few descriptors";
    const std::string passFile = tmp.Write("pw/secret", "secret\n");
    std::vector<std::pair<std::string, rlim_t>> cases;
    for (const std::string& password : {std::string("-p:secret"), "-passfile:" + passFile})
        for (const rlim_t limit : {4, 5, 6})
            cases.emplace_back(password, limit);
    for (const auto& [password, limit] : cases) {
        SCOPED_TRACE(password + " with a limit of " + std::to_string(limit));
        const std::string err = tmp / "err.txt";
        std::vector<std::string> args = {
            CliPath(), "-d", password, "-s:" + (tmp / "enc"), "-o:" + (tmp / "out"), "secret.txt.cry"};
        std::vector<std::string> envs = ChildEnvironment(env);
        // These arrays point into the strings of args and envs, which must stay unchanged until
        // execve. They are built before the fork because the child must not allocate memory.
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envs)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // Both are opened close-on-exec, but the copies dup2 makes at 0, 1 and 2 do not inherit
        // that flag and stay open in the program.
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(null, 0);
        ASSERT_GE(errFd, 0);
        const pid_t pid = fork();
        if (pid == 0) { // only async-signal-safe calls from here on
            dup2(null, 0);
            dup2(null, 1);
            dup2(errFd, 2);
            // Inherited descriptors would occupy numbers below the limit and make the count of
            // free ones depend on the test runner.
            closefrom(3);
            // The hard limit is lowered along with the soft one, so an unprivileged program cannot
            // raise it again.
            const rlimit tight{limit, limit};
            setrlimit(RLIMIT_NOFILE, &tight);
            execve(argv[0], argv.data(), envp.data());
            // Reached only if execve fails; 121 differs from the expected 6, so a program that
            // never started is not taken for a pass.
            _exit(121);
        }
        // Closed before the fork's result is checked, so a failed fork does not leak them into the
        // rest of the run.
        close(null);
        close(errFd);
        ASSERT_GT(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        // A program ended by a signal has no exit status to compare, so it fails here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 6) << "a resource ran out";
        const std::string text = Text(err);
        EXPECT_NE(text.find("open files"), std::string::npos)
            << text; // "Too many open files" or "the limit of open files"
        // The password is plain ASCII, so a message about the code page would blame the password
        // for the lack of descriptors.
        EXPECT_EQ(text.find("Windows-1252"), std::string::npos) << text;
        EXPECT_EQ(text.find("not found"), std::string::npos) << "the source folder is there: " << text;
        EXPECT_FALSE(fs::exists(tmp / "out/secret.txt"));
    }
}
