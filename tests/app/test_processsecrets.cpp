// SPDX-License-Identifier: GPL-3.0-or-later
// The real programs and their secrets: as an unprivileged user not dumpable and without core
// files while they wait for a password, still able to put their outputs in place through
// /proc/self/fd; and no copy of a password left in memory once the parser has read it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"

using namespace quarzel::test;
using quarzel::testing::TTempDir;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = quarzel::testing::kNobodyId;

struct TChild {
    pid_t Pid = -1;
    int In = -1;  // its standard input, held open: the program waits there for a password
    int Out = -1; // its standard output and error
};

// Starts Program as user and group 65534, without a controlling terminal.
TChild StartAsNobody(const std::string& Program, std::vector<std::string> Args,
                     std::vector<std::string> Env) {
    std::vector<char*> argv, envp;
    std::string prog = Program;
    argv.push_back(prog.data());
    for (auto& a : Args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : Env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
    TChild c;
    c.Pid = fork();
    if (c.Pid == 0) { // only async-signal-safe calls from here on
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        setsid();
        std::string why;
        if (!quarzel::testing::DropToNobody(why)) _exit(126);
        execve(prog.c_str(), argv.data(), envp.data());
        _exit(121);
    }
    close(in[0]);
    close(out[1]);
    c.In = in[1];
    c.Out = out[0];
    return c;
}

// Waits for the child's end and returns its exit status and output.
TProcessResult Finish(TChild& c) {
    close(c.In);
    TProcessResult r;
    char buf[4096];
    for (ssize_t n; (n = read(c.Out, buf, sizeof buf)) > 0;)
        r.Out.append(buf, static_cast<std::size_t>(n));
    close(c.Out);
    int status = 0;
    waitpid(c.Pid, &status, 0);
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Polls Condition until it holds, for at most 20 seconds.
bool Eventually(const std::function<bool()>& Condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (Condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Condition();
}

std::string Text(const std::string& Path) {
    std::ifstream f(Path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The kernel gives a process's /proc files to root while it is not dumpable.
uid_t ProcOwner(pid_t Pid) {
    struct stat st {};
    return stat(("/proc/" + std::to_string(Pid) + "/status").c_str(), &st) == 0 ? st.st_uid : kNobody;
}

// The name the process runs under, from /proc/PID/stat, which anyone may read (its exe link and
// its syscall file are closed to other users once it is not dumpable).
std::string ProcName(pid_t Pid) {
    const std::string stat = Text("/proc/" + std::to_string(Pid) + "/stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    return open == std::string::npos || close == std::string::npos ? ""
                                                                   : stat.substr(open + 1, close - open - 1);
}

// The user the programs run as: nobody when the suite runs as root, else the suite's own user.
uid_t RunUser() {
    return geteuid() == 0 ? kNobody : geteuid();
}

// The soft and hard core-file limits, "soft hard" as /proc shows them.
std::string CoreLimits(pid_t Pid) {
    const std::string limits = Text("/proc/" + std::to_string(Pid) + "/limits");
    const std::string label = "Max core file size";
    const auto at = limits.find(label);
    if (at == std::string::npos) return "";
    std::istringstream line(limits.substr(at + label.size(), limits.find('\n', at) - at - label.size()));
    std::string soft, hard;
    line >> soft >> hard;
    return soft + " " + hard;
}

struct NoDumpFixture : ::testing::Test {
    TTempDir tmp;
    std::vector<std::string> env;
    void SetUp() override {
        env = {"HOME=" + tmp.Str(),
               "XDG_CONFIG_HOME=" + tmp.Str() + "/config",
               "XDG_RUNTIME_DIR=" + tmp.Str() + "/run",
               "LANGUAGE=en",
               "LC_ALL=C.UTF-8",
               "PATH=/usr/bin:/bin",
               "QT_QPA_PLATFORM=offscreen"};
        tmp.Write("src/a.txt", "for the eyes of nobody");
        const auto r =
            RunProcess({"-e", "-p:password1", "-s:" + (tmp / "src"), "-o:" + (tmp / "enc"), "a.txt"}, env);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        fs::create_directories(tmp / "run");
        fs::permissions(tmp / "run", fs::perms::owner_all);
        ASSERT_TRUE(quarzel::testing::GiveToNobody(tmp.Str()));
    }
};

} // namespace

TEST_F(NoDumpFixture, CliIsNotDumpableAtThePromptAndStillPublishes) {
    const std::vector<std::string> args = {"-d", "-s:" + (tmp / "enc"), "-o:" + (tmp / "dec"), "a.txt.cry"};
    for (const bool replacing : {false, true}) { // a new name, then an existing file replaced
        SCOPED_TRACE(replacing);
        TChild c = StartAsNobody(CliPath(), args, env);
        ASSERT_GT(c.Pid, 0);
        // The password is held back, so the program cannot be past its prompt: once it runs as
        // itself it must be closed to its own user.
        EXPECT_TRUE(Eventually([&] { return ProcName(c.Pid) == "quarzel-cli" && ProcOwner(c.Pid) == 0; }))
            << "still dumpable";
        if (geteuid() == 0) {
            // Only root may read where a non-dumpable process waits: in a read of its standard
            // input, the password prompt.
            const std::string syscall = "/proc/" + std::to_string(c.Pid) + "/syscall";
            const bool waiting = Eventually([&] { return Text(syscall).rfind("0 0x0 ", 0) == 0; });
            EXPECT_TRUE(waiting) << Text(syscall);
            EXPECT_EQ(ProcOwner(c.Pid), 0u) << "dumpable at the prompt";
        }
        EXPECT_EQ(CoreLimits(c.Pid), "0 0");
        ASSERT_EQ(write(c.In, "password1\n", 10), 10);
        const auto r = Finish(c);
        EXPECT_EQ(r.ExitCode, 0) << r.Out;
        EXPECT_EQ(Text(tmp / "dec/a.txt"), "for the eyes of nobody");
        struct stat st {};
        ASSERT_EQ(stat((tmp / "dec/a.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, RunUser());
    }
}

TEST_F(NoDumpFixture, WindowIsNotDumpable) {
    const std::string gui = std::string(QUARZEL_BINARY_DIR) + "/quarzel";
    if (access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "the window program is not built (QUARZEL_GUI=OFF)";
    TChild c = StartAsNobody(gui, {"-w"}, env);
    ASSERT_GT(c.Pid, 0);
    // Dropping to the user made the child non-dumpable until the exec; the program's own start
    // must make it so again.
    EXPECT_TRUE(Eventually([&] { return ProcName(c.Pid) == "quarzel" && ProcOwner(c.Pid) == 0; }))
        << "still dumpable";
    EXPECT_EQ(CoreLimits(c.Pid), "0 0");
    kill(c.Pid, SIGKILL);
    Finish(c);
}

namespace {

// How often Needle occurs in the writable memory of a process (read as root through /proc).
int CountInMemory(pid_t Pid, const std::string& Needle) {
    std::ifstream maps("/proc/" + std::to_string(Pid) + "/maps");
    const int mem = open(("/proc/" + std::to_string(Pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return -1;
    int count = 0;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms;
        in >> range >> perms;
        if (perms.size() < 2 || perms[1] != 'w') continue;
        const auto dash = range.find('-');
        const std::uint64_t from = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (to - from > (std::uint64_t{256} << 20)) continue; // a sanitizer's shadow, nothing of ours
        std::string bytes(to - from, '\0');
        const ssize_t n = pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(from));
        if (n <= 0) continue;
        bytes.resize(static_cast<std::size_t>(n));
        for (std::size_t at = 0; (at = bytes.find(Needle, at)) != std::string::npos; at += Needle.size())
            ++count;
    }
    close(mem);
    return count;
}

} // namespace

// The parser reads a password from a response file among many other lines, then stops at a
// second response file that is a FIFO nobody writes to yet. By then the only copy left is the
// one the password is kept in: the file's bytes, its lines, the pieces and every temporary are
// wiped, short passwords (kept inside a string object) as well as long ones.
TEST(ProcessSecrets, TheParserLeavesOneCopyOfAPassword) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the memory of a program that made itself non-dumpable is closed to "
                        "its own user";
    TTempDir tmp;
    const std::string fifo = tmp / "wait.rsp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& marker :
         {std::string("Kq9#sh0rt"), std::string("Zq7-long-marker-of-a-password-5e")}) {
        SCOPED_TRACE(marker);
        std::string text = "-e\n-p:" + marker + "\n";
        for (int i = 0; i < 200; ++i)
            text += "file" + std::to_string(i) + ".txt\n"; // the lists around it grow meanwhile
        const std::string rsp = tmp.Write("args.rsp", text);
        TChild c;
        {
            std::vector<std::string> args = {"@" + rsp, "@" + fifo};
            std::vector<char*> argv;
            std::string prog = CliPath();
            argv.push_back(prog.data());
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            c.Pid = fork();
            if (c.Pid == 0) {
                const int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                execv(prog.c_str(), argv.data());
                _exit(121);
            }
        }
        ASSERT_GT(c.Pid, 0);
        const std::string syscall = "/proc/" + std::to_string(c.Pid) + "/syscall";
        const std::string opening = std::to_string(SYS_openat) + " ";
        // Blocked in the open of the FIFO itself (an earlier open, of the first file, would be too
        // soon: nothing is parsed yet).
        const std::string wchan = "/proc/" + std::to_string(c.Pid) + "/wchan";
        EXPECT_TRUE(Eventually([&] {
            return Text(syscall).rfind(opening, 0) == 0 && Text(wchan) == "wait_for_partner";
        })) << Text(syscall)
            << " / " << Text(wchan);
        // The allocator writes its own pointers over the first 16 bytes of a freed block: a long
        // copy left unwiped is found by its tail.
        EXPECT_EQ(CountInMemory(c.Pid, marker.size() > 24 ? marker.substr(16) : marker), 1);
        kill(c.Pid, SIGKILL);
        int status = 0;
        waitpid(c.Pid, &status, 0);
    }
}

namespace {

// A writable mapping of a process, and whether it is kept out of core dumps (secret memory).
struct TMapping {
    std::uint64_t From = 0, To = 0;
    bool Secret = false;
};

std::vector<TMapping> WritableMappings(pid_t Pid) {
    std::ifstream smaps("/proc/" + std::to_string(Pid) + "/smaps");
    std::vector<TMapping> maps;
    bool writable = false;
    std::string line;
    while (std::getline(smaps, line)) {
        std::istringstream in(line);
        std::string first, perms;
        in >> first >> perms;
        if (const auto dash = first.find('-'); dash != std::string::npos && first.back() != ':') {
            writable = perms.size() >= 2 && perms[1] == 'w';
            if (writable)
                maps.push_back({std::stoull(first.substr(0, dash), nullptr, 16),
                                std::stoull(first.substr(dash + 1), nullptr, 16), false});
        } else if (first == "VmFlags:" && writable) {
            maps.back().Secret = (" " + line + " ").find(" dd ") != std::string::npos;
        }
    }
    return maps;
}

// Occurrences of Needle in the process's writable memory, inside and outside secret memory.
std::pair<int, int> CountInAndOutsideSecretMemory(pid_t Pid, const std::string& Needle) {
    const int mem = open(("/proc/" + std::to_string(Pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return {-1, -1};
    int inside = 0, outside = 0;
    for (const TMapping& m : WritableMappings(Pid)) {
        if (m.To - m.From > (std::uint64_t{256} << 20)) continue; // a sanitizer's shadow
        std::string bytes(m.To - m.From, '\0');
        const ssize_t n = pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(m.From));
        if (n <= 0) continue;
        bytes.resize(static_cast<std::size_t>(n));
        for (std::size_t at = 0; (at = bytes.find(Needle, at)) != std::string::npos; at += Needle.size())
            ++(m.Secret ? inside : outside);
    }
    close(mem);
    return {inside, outside};
}

} // namespace

// A password from the environment, QUARZEL_PASSWORD or a -passenv variable, is read into secret
// memory and nowhere else: once the run has it (the program waits to write its first status line
// into a full pipe), the value is gone from the environment block and every copy in memory lies
// in memory kept out of core dumps. The value is found by its tail, since a freed block's first
// 16 bytes are the allocator's.
TEST(ProcessSecrets, AnEnvironmentPasswordLeavesNoCopyOutsideSecretMemory) {
    if (geteuid() != 0) GTEST_SKIP() << "reading the memory of a program that is not dumpable needs root";
    if (QUARZEL_ASAN || QUARZEL_TSAN)
        GTEST_SKIP()
            << "the sanitizer's runtime reads the whole environment into memory of its own before main";
    TTempDir tmp;
    const std::string marker = "Zq7-env-marker-of-a-password-5e";
    tmp.Write("src/a.txt", "kept by a password from the environment");
    const std::vector<std::string> base = {"HOME=" + tmp.Str(), "XDG_CONFIG_HOME=" + tmp.Str() + "/config",
                                           "LANGUAGE=en", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
    const auto enc =
        RunProcess({"-e", "-p:" + marker, "-s:" + (tmp / "src"), "-o:" + (tmp / "enc"), "a.txt"}, base);
    ASSERT_EQ(enc.ExitCode, 0) << enc.Err;
    struct TCase {
        std::string Variable;
        std::vector<std::string> Options;
    };
    for (const TCase& c : {TCase{"QUARZEL_PASSWORD", {}}, TCase{"MY_SECRET", {"-passenv:MY_SECRET"}}}) {
        SCOPED_TRACE(c.Variable);
        std::vector<std::string> env = base;
        env.push_back(c.Variable + "=" + marker);
        std::vector<std::string> args = c.Options;
        args.insert(args.end(), {"-d", "-s:" + (tmp / "enc"), "-o:" + (tmp / "dec"), "a.txt.cry"});
        // Standard output is a pipe of one page, full before the program starts: its first status
        // line, written once it holds the password, waits there.
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
        const int page = fcntl(out[1], F_SETPIPE_SZ, 4096);
        ASSERT_GT(page, 0);
        const std::string fill(static_cast<std::size_t>(page), 'x');
        ASSERT_EQ(write(out[1], fill.data(), fill.size()), page);
        ASSERT_EQ(write(out[1], "x", 1), -1) << "the pipe is not full";
        fcntl(out[1], F_SETFL, 0);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t pid = SpawnCli(args, env, null, out[1], null);
        close(out[1]);
        close(null);
        ASSERT_GT(pid, 0);
        const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
        EXPECT_TRUE(Eventually([&] { return Text(syscall).rfind("1 0x1 ", 0) == 0; })) << Text(syscall);
        const std::string environ = Text("/proc/" + std::to_string(pid) + "/environ");
        EXPECT_EQ(environ.find(marker.substr(16)), std::string::npos) << "left in the environment block";
        const auto [inside, outside] = CountInAndOutsideSecretMemory(pid, marker.substr(16));
        EXPECT_GE(inside, 1) << "the password is not where the run keeps it";
        EXPECT_EQ(outside, 0) << "a copy outside secret memory";
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(out[0]);
    }
}
