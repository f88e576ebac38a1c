// SPDX-License-Identifier: GPL-3.0-or-later
// Resources that run out (memory, threads, open files) fail the file or the run with their own
// word and exit status 6, never as a damaged container, never by aborting, and leave no output.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <set>
#include <system_error>

#include "app/BatchRun.h"
#include "app/Cli.h"
#include "FakeBatch.h"
#include "platform/AllocationTestSeam.h"
#include "Process.h"
#include "support/RunAsNobody.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"

using namespace quarzel;
using namespace quarzel::test;
using namespace quarzel::testing;
namespace fs = std::filesystem;

namespace {

std::string Bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng() & 0x3F); // compressible, so the deflate stage has work
    return s;
}

std::set<std::string> Entries(const std::string& Folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(Folder, ec))
        names.insert(fs::relative(e.path(), Folder).string());
    return names;
}

struct TShortCase {
    const char* Name;
    TDirection Direction;
    bool TestOnly;
    bool Compress;
    int Jobs;
    int DeflateThreads;
};

class ShortOfMemory : public ::testing::TestWithParam<TShortCase> {};

} // namespace

// Short of memory for the workers' buffers, the real workers fail each file with "out of
// memory" and status 6 (decrypting used to say "the container could not be read" with status
// 5), and what stood at the destination stays as it was.
TEST_P(ShortOfMemory, TheRealWorkersFailWithTheirWordAndLeaveNothing) {
    const TShortCase& c = GetParam();
    TTempDir tmp;
    for (int i = 1; i <= 3; ++i)
        tmp.Write("src/f" + std::to_string(i) + ".bin", Bytes(300 * 1024, static_cast<unsigned>(i)));
    TRecordingHost host;
    host.Answers = {"password1"};
    TBatchRun run(host);
    TBatchInputs in;
    in.FileField = "*";
    in.Compress = c.Compress;
    in.SourceDir = tmp / "src";
    in.DestDir = tmp / "enc";
    const bool decrypts = c.Direction == TDirection::Decrypt;
    if (decrypts) {
        ASSERT_EQ(run.Run(in).Result, TRunResult::rrSuccess) << "preparing the containers";
        in.SourceDir = tmp / "enc";
        in.FileField = "*.cry";
    }
    in.Direction = c.Direction;
    in.TestOnly = c.TestOnly;
    in.DestDir = tmp / "out";
    in.Jobs = c.Jobs;
    in.DeflateThreads = c.DeflateThreads;
    const std::string earlier = tmp.Write(decrypts ? "out/f1.bin" : "out/f1.bin.cry", "an earlier version");
    const auto before = Entries(tmp / "out");

    TBatchOutcome o;
    {
        const allocation_test_seam::TScopedAllocationFailure noMemory(4096);
        o = run.Run(in);
    }
    EXPECT_EQ(o.Result, TRunResult::rrFailed);
    EXPECT_EQ(o.Fault, TFileFault::ffOutOfMemory);
    EXPECT_EQ(o.Detail, "out of memory");
    EXPECT_EQ(ExitCodeOf(o), 6);
    EXPECT_EQ(Entries(tmp / "out"), before) << "an output or a partial file was left";
    EXPECT_TRUE(ReadAll(earlier) == "an earlier version") << "the existing destination was replaced";
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOfCoding, ShortOfMemory,
    ::testing::Values(TShortCase{"Encrypt", TDirection::Encrypt, false, false, 1, 1},
                      TShortCase{"EncryptCompressed", TDirection::Encrypt, false, true, 1, 1},
                      TShortCase{"EncryptCompressedOnFourThreads", TDirection::Encrypt, false, true, 1, 4},
                      TShortCase{"EncryptEightJobs", TDirection::Encrypt, false, true, 8, 8},
                      TShortCase{"Decrypt", TDirection::Decrypt, false, false, 1, 1},
                      TShortCase{"DecryptEightJobs", TDirection::Decrypt, false, true, 8, 8},
                      TShortCase{"TestEightJobs", TDirection::Decrypt, true, true, 8, 8}),
    [](const auto& p) { return std::string(p.param.Name); });

// A worker that cannot be made (no memory for it, no thread to run it) fails its file with the
// cause; the files before it stay done and none after it starts.
TEST(WorkerNotMade, TheFileFailsWithTheCauseAndTheRunStops) {
    struct Case {
        const char* Name;
        std::function<void()> Raise;
        TFileFault Fault;
        std::string Detail;
    };
    const Case cases[] = {
        {"memory", [] { throw std::bad_alloc(); }, TFileFault::ffOutOfMemory, "out of memory"},
        {"thread",
         [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
         TFileFault::ffNoThread, "cannot start a thread: Resource temporarily unavailable"},
    };
    for (const Case& c : cases) {
        for (const int jobs : {1, 4}) {
            SCOPED_TRACE(std::string(c.Name) + ", jobs " + std::to_string(jobs));
            TTempDir tmp;
            for (int i = 1; i <= 3; ++i)
                tmp.Write("src/f" + std::to_string(i) + ".txt", "data");
            TRecordingHost host;
            host.Answers = {"password1"};
            TFakeFactory fake;
            std::vector<std::string> asked;
            std::mutex lock;
            TWorkerFactory inner = fake.Make();
            TBatchRun run(host, [&](const TWorkerRequest& R) {
                {
                    std::lock_guard<std::mutex> l(lock);
                    asked.push_back(fs::path(R.Source).filename().string());
                }
                if (fs::path(R.Source).filename() == "f2.txt") c.Raise();
                return inner(R);
            });
            TBatchInputs in;
            in.FileField = "*.txt";
            in.SourceDir = tmp / "src";
            in.DestDir = tmp / "out";
            in.Jobs = jobs;
            const TBatchOutcome o = run.Run(in);
            EXPECT_EQ(o.Result, TRunResult::rrFailed);
            EXPECT_EQ(o.RelativePath, "f2.txt");
            EXPECT_EQ(o.Fault, c.Fault);
            EXPECT_EQ(o.Detail, c.Detail);
            EXPECT_EQ(ExitCodeOf(o), 6);
            EXPECT_TRUE(fs::exists(tmp / "out/f1.txt.cry"));
            EXPECT_FALSE(fs::exists(tmp / "out/f2.txt.cry"));
            if (jobs == 1) {
                EXPECT_EQ(asked, (std::vector<std::string>{"f1.txt", "f2.txt"}));
            }
        }
    }
}

namespace {

// Runs Step in a child process with every descriptor up to the limit in use: every further
// open fails with EMFILE. The child's result comes back as its exit status.
int WithNoDescriptorLeft(const std::function<int()>& Step) {
    const pid_t pid = fork();
    if (pid == 0) {
        int highest = 2;
        for (int fd = 3; fd < 4096; ++fd)
            if (fcntl(fd, F_GETFD) >= 0) highest = fd;
        const rlimit lim{static_cast<rlim_t>(highest + 1), static_cast<rlim_t>(highest + 1)};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(120);
        while (open("/dev/null", O_RDONLY) >= 0) { // the free numbers below the highest
        }
        _exit(Step());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// At the limit of open files a worker cannot open its source or create its output: the file
// fails with that cause and status 6, not as "the file cannot be opened" (status 1); and the
// run whose listing cannot open a folder fails before any file, the same way.
TEST(NoDescriptorLeft, TheWorkerFailsWithTheCause) {
    if (QUARZEL_ASAN)
        GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own to check memory (it then takes "
                        "valid objects for damaged ones)";
    TTempDir tmp;
    const std::string src = tmp.Write("a.txt", "some data");
    const SecureBytes pwd = ToSecureBytes("password1");
    for (const bool decrypt : {false, true}) {
        SCOPED_TRACE(decrypt);
        TWorkerRequest r;
        r.Decrypt = decrypt;
        r.Source = src;
        r.Dest = tmp / "out.cry";
        r.Pwd = &pwd;
        r.RunsOnCallersThread = true;
        r.OnSignal = [] {};
        const int result = WithNoDescriptorLeft([&] {
            const auto w = DefaultWorkerFactory()(r);
            if (!w->RunHere()) return 1;
            const TFileResult res = w->Result();
            if (res.Ok()) return 2;
            if (res.Fault != TFileFault::ffNoDescriptors) return 3;
            if (FailureDetail(res) != "the limit of open files is reached") return 4;
            TBatchOutcome o;
            o.Result = TRunResult::rrFailed;
            o.Failure = res;
            o.Fault = res.Fault;
            return ExitCodeOf(o) == 6 ? 0 : 5;
        });
        EXPECT_EQ(result, 0)
            << "1 not run, 2 no failure, 3 another fault, 4 another detail, 5 another status";
        EXPECT_FALSE(fs::exists(tmp / "out.cry"));
    }
    // Before any file: the listing cannot open the source folder.
    const int listing = WithNoDescriptorLeft([&] {
        TRecordingHost host;
        host.Answers = {"password1"};
        TBatchRun run(host);
        TBatchInputs in;
        in.FileField = "*.txt";
        in.SourceDir = tmp.Str();
        in.DestDir = tmp / "out";
        const TBatchOutcome o = run.Run(in);
        if (o.Fault != TFileFault::ffNoDescriptors) return 1;
        if (o.Detail != "the limit of open files is reached") return 2;
        return ExitCodeOf(o) == 6 ? 0 : 3;
    });
    EXPECT_EQ(listing, 0) << "the listing's failure: 1 another fault, 2 another detail, 3 another status";
}

// The window's run hands each file to a worker thread of the pool: where none can be started (a
// process limit of one), the file fails with the cause and status 6, and nothing is written.
TEST(NoThreadLeft, AWorkerOfTheWindowsRunFailsWithTheCause) {
    TTempDir tmp;
    tmp.Write("src/a.txt", "some data");
    fs::create_directories(tmp / "out");
    ASSERT_TRUE(GiveToNobody(tmp.Str()));
    // Root ignores the process limit: the step runs as nobody then.
    const TNobodyRun r = RunAsNobody([&] {
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0) return 1;
        TRecordingHost host;
        host.CodesHere = false; // as the window: its thread keeps handling events meanwhile
        host.Answers = {"password1"};
        TBatchRun run(host);
        TBatchInputs in;
        in.FileField = "a.txt";
        in.SourceDir = tmp / "src";
        in.DestDir = tmp / "out";
        const TBatchOutcome o = run.Run(in);
        if (o.Fault != TFileFault::ffNoThread) return 2;
        if (o.Detail.rfind("cannot start a thread: ", 0) != 0) return 3;
        if (ExitCodeOf(o) != 6) return 4;
        return fs::is_empty(tmp / "out") ? 0 : 5;
    });
    ASSERT_TRUE(r.Ran) << r;
    EXPECT_EQ(r.Result, 0)
        << "1 no limit, 2 another fault, 3 another detail, 4 another status, 5 output left";
}

namespace {

struct TLimitedRun {
    bool Exited = false;
    int Status = -1; // the exit status, or the signal that ended the program
    std::string Err;
};

// Runs the real program with its limit of Resource set to Value, its standard error collected.
// AsNobody sets the limit after the change to the user nobody (root ignores the process limit,
// and the change counts the user's processes against it).
TLimitedRun RunUnderLimit(const std::vector<std::string>& Args, const std::vector<std::string>& Env,
                          int Resource, rlim_t Value, bool AsNobody = false) {
    TLimitedRun r;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return r;
    std::vector<std::string> env = ChildEnvironment(Env), args = Args;
    std::string prog = CliPath();
    std::vector<char*> envp, argv{prog.data()};
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) { // only async-signal-safe calls from here on
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        std::string why;
        if (AsNobody && !DropToNobody(why)) _exit(126);
        const rlimit lim{Value, Value};
        if (setrlimit(Resource, &lim) != 0) _exit(125);
        execve(prog.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(err[1]);
    char buf[4096];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
        r.Err.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
    r.Exited = WIFEXITED(status);
    r.Status = r.Exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return r;
}

} // namespace

// The real program where no thread can be started (a process limit of one: the program itself)
// ends before any file with the cause and status 6, instead of aborting.
TEST(NoThreadLeft, TheProgramEndsBeforeAnyFileWithTheCause) {
    TTempDir tmp;
    tmp.Write("src/a.txt", "some data");
    fs::create_directories(tmp / "out");
    fs::create_directories(tmp / "config");
    ASSERT_TRUE(GiveToNobody(tmp.Str()));
    for (const char* jobs : {"-jobs:1", "-jobs:4"}) {
        SCOPED_TRACE(jobs);
        const std::vector<std::string> args = {
            "-e", "-p:password1", jobs, "-s:" + (tmp / "src"), "-o:" + (tmp / "out"), "a.txt"};
        // A sanitizer's leak check at the end needs a thread of its own, which the limit denies.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const TLimitedRun r =
            RunUnderLimit(args,
                          {"XDG_CONFIG_HOME=" + (tmp / "config"), "LANGUAGE=en",
                           std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"},
                          RLIMIT_NPROC, 1, true);
        const std::string& text = r.Err;
        ASSERT_TRUE(r.Exited) << "ended by signal " << r.Status << ": " << text;
        EXPECT_EQ(r.Status, 6) << text;
        EXPECT_NE(text.find("cannot start a thread: "), std::string::npos) << text;
        EXPECT_TRUE(Entries(tmp / "out").empty());
    }
}

// Memory can run out anywhere: while the program starts (the threads' stacks fill most of a
// small address space, then its output buffers or the catalogs find none), before the first
// file or inside one. Across the limits from where the program can hardly be loaded to where
// the run succeeds, each run ends with its word and status 6, or succeeds: it never aborts
// (the start once did, in a window of about 128 KiB), and a failed run leaves no output.
TEST(AddressSpaceLimit, EveryLimitEndsWithTheCauseOrSucceeds) {
    if (QUARZEL_ASAN || QUARZEL_TSAN)
        GTEST_SKIP() << "a sanitizer's runtime reserves far more address space than any limit here";
    TTempDir tmp;
    tmp.Write("src/a.txt", Bytes(256 << 10, 11));
    fs::create_directories(tmp / "config");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (tmp / "config"), "HOME=" + tmp.Str(),
                                          "QUARZEL_PASSWORD", "LANGUAGE=en", "LC_ALL=C.UTF-8"};
    const std::vector<std::string> args = {
        "-e", "-compress", "-jobs:4", "-p:password1", "-s:" + (tmp / "src"), "-o:" + (tmp / "out"), "a.txt"};
    int failed = 0, succeeded = 0;
    // Steps of 128 KiB: the window the start aborted in was no wider.
    for (rlim_t kib = 12 * 1024; kib <= 40 * 1024; kib += 128) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        fs::remove_all(tmp / "out");
        const TLimitedRun r = RunUnderLimit(args, env, RLIMIT_AS, kib << 10);
        ASSERT_TRUE(r.Exited) << "ended by signal " << r.Status << ": " << r.Err;
        if (r.Status == 127 && r.Err.find("error while loading shared libraries") != std::string::npos)
            continue; // too small for the loader: the program never ran
        if (r.Status == 0) {
            ++succeeded;
            EXPECT_TRUE(fs::exists(tmp / "out/a.txt.cry"));
            continue;
        }
        ++failed;
        ASSERT_EQ(r.Status, 6) << r.Err;
        EXPECT_TRUE(r.Err.find("out of memory") != std::string::npos ||
                    r.Err.find("cannot start a thread: ") != std::string::npos)
            << r.Err;
        EXPECT_TRUE(Entries(tmp / "out").empty()) << r.Err;
    }
    EXPECT_GT(failed, 0) << "no limit was small enough";
    EXPECT_GT(succeeded, 0) << "no limit was large enough";
}
