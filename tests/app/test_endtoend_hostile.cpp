// SPDX-License-Identifier: GPL-3.0-or-later
// The real quarzel-cli over files somebody else controls: sources that are no regular files,
// links planted at the destination in a shared folder, a file-size limit, set-id modes. Every
// failure names the file, says why, gives its exit status and changes nothing.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Process.h"
#include "support/FileFixtures.h"
#include "support/RunAsNobody.h"
#include "support/TempDir.h"

using namespace quarzel::test;
using quarzel::testing::DirSnapshot;
using quarzel::testing::TTempDir;

namespace {

const std::string kPassword = "-p:hostile files";

struct HostileFixture : ::testing::Test {
    TTempDir tmp;
    std::vector<std::string> env;

    void SetUp() override {
        env = {"XDG_CONFIG_HOME=" + tmp.Str() + "/config", "HOME=" + tmp.Str(), "QUARZEL_PASSWORD",
               "LANGUAGE=en", "LC_ALL=C.UTF-8"};
        ASSERT_EQ(::chmod(tmp.Str().c_str(), 0755), 0); // the other user reaches the shared folder
        tmp.Write("src/plain.txt", std::string(300 * 1024, 'p'));
        tmp.Write("out/keep.txt", "an earlier result");
        tmp.Write("targets/victim", "belongs to the running user");
        ASSERT_EQ(::mkfifo((tmp / "src/fifo").c_str(), 0644), 0);
        ASSERT_EQ(::mkfifo((tmp / "src/fifo.cry").c_str(), 0644), 0);
        sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(sock, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = tmp / "src/socket";
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        auto r =
            RunProcess({"-e", kPassword, "-s:" + (tmp / "src"), "-o:" + (tmp / "src"), "plain.txt"}, env);
        ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        ASSERT_EQ(::mkdir((tmp / "shared").c_str(), 0700), 0);
        ASSERT_EQ(::chmod((tmp / "shared").c_str(), 01777), 0);
    }
    void TearDown() override {
        if (sock >= 0) ::close(sock);
    }
    int sock = -1;
};

// Each row asserts the exit status, the message line, the detail line below it, and that the
// destination folders and the link target are exactly as before. Special files are named by
// absolute path: a listing leaves them out, so only such a name reaches a worker.
TEST_F(HostileFixture, HostileFilesAreRefusedWithTheirCodeAndChangeNothing) {
    const bool root = ::geteuid() == 0;
    if (root) {
        // Links planted by another user in the shared folder, pointing at the running user's file.
        for (const char* name : {"plain.txt.cry", "plain.txt"})
            ASSERT_EQ(
                quarzel::testing::SymlinkAsNobody(tmp / "targets/victim", tmp / "shared/" + name).Result, 0);
    }
    // A link at the destination to a FIFO: the output would take the FIFO's place.
    ASSERT_EQ(::mkfifo((tmp / "targets/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((tmp / "out-link").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((tmp / "targets/fifo").c_str(), (tmp / "out-link/plain.txt.cry").c_str()), 0);
    const std::string src = "-s:" + (tmp / "src"), out = "-o:" + (tmp / "out"),
                      shared = "-o:" + (tmp / "shared");
    struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message, detail;
        rlim_t sizeLimit = RLIM_INFINITY;
        bool needsRoot = false;
    } cases[] = {
        {"FIFO to encrypt",
         {"-e", kPassword, out, tmp / "src/fifo"},
         1,
         "Could not open file (-> Encrypt): ",
         "/src/fifo\" is not a regular file"},
        {"FIFO to encrypt compressed",
         {"-e", "-compress", kPassword, out, tmp / "src/fifo"},
         1,
         "Could not open file (-> Encrypt): ",
         "/src/fifo\" is not a regular file"},
        {"FIFO to decrypt",
         {"-d", kPassword, out, tmp / "src/fifo.cry"},
         1,
         "Could not open file (-> Decrypt): ",
         "/src/fifo.cry\" is not a regular file"},
        {"FIFO to test",
         {"-t", kPassword, tmp / "src/fifo.cry"},
         1,
         "Could not open file (-> Decrypt): ",
         "/src/fifo.cry\" is not a regular file"},
        {"socket",
         {"-e", kPassword, out, tmp / "src/socket"},
         1,
         "Could not open file (-> Encrypt): ",
         "/src/socket\" is not a regular file"},
        {"character device by absolute path",
         {"-e", kPassword, out, "/dev/zero"},
         1,
         "Could not open file (-> Encrypt)",
         "\"/dev/zero\" is not a regular file"},
        {"planted link, encrypt",
         {"-e", kPassword, src, shared, "plain.txt"},
         1,
         "Could not create file (-> Encrypt): plain.txt",
         "/shared/plain.txt.cry\" is in a folder that others may write to and belongs to someone else",
         RLIM_INFINITY,
         true},
        {"planted link, decrypt",
         {"-d", kPassword, src, shared, "plain.txt.cry"},
         1,
         "Could not create file (-> Decrypt): plain.txt.cry",
         "/shared/plain.txt\" is in a folder",
         RLIM_INFINITY,
         true},
        {"link to a FIFO at the destination",
         {"-e", kPassword, src, "-o:" + (tmp / "out-link"), "plain.txt"},
         1,
         "Could not create file (-> Encrypt): plain.txt",
         "/targets/fifo\" is not a regular file and is not replaced"},
        {"size limit, encrypt",
         {"-e", kPassword, src, out, "plain.txt"},
         6,
         "Could not write to file (-> Encrypt): plain.txt",
         std::strerror(EFBIG),
         64 * 1024},
        {"size limit, decrypt",
         {"-d", kPassword, src, out, "plain.txt.cry"},
         6,
         "Could not write to file (-> Decrypt): plain.txt.cry",
         std::strerror(EFBIG),
         64 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue; // a link of another user can only be made as root
        const DirSnapshot before = DirSnapshot::Take(tmp.Str());
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        limited.rlim_cur = c.sizeLimit;
        // The child inherits the limit; this process writes nothing meanwhile.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const TProcessResult r = RunProcess(c.args, env);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
        EXPECT_EQ(r.ExitCode, c.exitCode) << r.Out << r.Err;
        EXPECT_NE((r.Out + r.Err).find(c.message), std::string::npos) << r.Out << r.Err;
        EXPECT_NE(r.Err.find("\n  "), std::string::npos) << "no detail line:\n" << r.Err;
        EXPECT_NE(r.Err.find(c.detail), std::string::npos) << r.Err;
        const DirSnapshot after = DirSnapshot::Take(tmp.Str());
        // The settings file may be written by any run; everything else stays.
        auto strip = [](DirSnapshot s) {
            std::erase_if(s.entries, [](const auto& e) { return e.first.rfind("config", 0) == 0; });
            return s;
        };
        EXPECT_TRUE(strip(after) == strip(before)) << after.Describe();
    }
}

TEST_F(HostileFixture, SetIdBitsOfASourceReachNeitherContainerNorRestoredFile) {
    for (const mode_t mode : {04755, 06755, 01777}) {
        SCOPED_TRACE(std::to_string(mode));
        const std::string name = "mode" + std::to_string(mode);
        tmp.Write("setid/" + name, "a program, perhaps");
        ASSERT_EQ(::chmod((tmp / ("setid/" + name)).c_str(), mode), 0);
        auto r = RunProcess({"-e", kPassword, "-s:" + (tmp / "setid"), "-o:" + (tmp / "enc"), name}, env);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        r = RunProcess({"-d", kPassword, "-s:" + (tmp / "enc"), "-o:" + (tmp / "dec"), name + ".cry"}, env);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        struct stat enc {
        }, dec{};
        ASSERT_EQ(::stat((tmp / ("enc/" + name + ".cry")).c_str(), &enc), 0);
        ASSERT_EQ(::stat((tmp / ("dec/" + name)).c_str(), &dec), 0);
        EXPECT_EQ(enc.st_mode & 07777, mode & 0777);
        EXPECT_EQ(dec.st_mode & 07777, mode & 0777);
    }
}

} // namespace

namespace {

// The batch's thread blocked in a write of a status line to a full pipe that nobody reads (the
// host's lock held meanwhile): SIGTERM still ends the process, with the cancel status, and no
// partial output is left under any name.
TEST_F(HostileFixture, SigtermEndsARunStuckInASystemCall) {
    const std::string names(150, 'n');
    for (int i = 0; i < 80; ++i)
        tmp.Write("many/" + names + std::to_string(i), "x");
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_GE(::fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
    const int capacity = ::fcntl(out[0], F_GETPIPE_SZ);
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(devnull, 0);
    const pid_t pid = SpawnCli({"-e", kPassword, "-s:" + (tmp / "many"), "-o:" + (tmp / "many-out"), "*.*"},
                               env, devnull, out[1], devnull);
    ASSERT_GT(pid, 0) << std::strerror(errno);
    ::close(out[1]);
    ::close(devnull);

    // Waits until the program's main thread (the batch's) is blocked writing into the pipe; where
    // the system does not tell, until the pipe is all but full.
    const auto blockedInWrite = [pid] {
        std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
        std::string where;
        std::getline(wchan, where);
        return where.find("pipe_write") != std::string::npos;
    };
    int status = 0;
    bool endedEarly = false;
    for (;;) {
        int queued = 0;
        ASSERT_EQ(::ioctl(out[0], FIONREAD, &queued), 0);
        if (blockedInWrite() || queued > capacity - 256) break;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            endedEarly = true;
            break;
        }
        sched_yield();
    }
    ASSERT_FALSE(endedEarly) << "the run ended before its output filled the pipe";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // A guard, not a measure: a process that never ends fails the test instead of hanging it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        sched_yield();
    if (ended != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ::close(out[0]);
        FAIL() << "SIGTERM did not end the program";
    }
    ::close(out[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // What was published is whole: every container there checks out, and no partial file is left.
    for (const auto& entry : std::filesystem::directory_iterator(tmp / "many-out")) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find("partial"), std::string::npos) << name;
    }
    const TProcessResult check = RunProcess({"-t", kPassword, "-s:" + (tmp / "many-out"), "*.cry"}, env);
    EXPECT_TRUE(check.ExitCode == 0 || check.ExitCode == 3) << check.Out << check.Err;
}

} // namespace
