// SPDX-License-Identifier: GPL-3.0-or-later
// The real quarzel-cli killed with SIGKILL at random points of its work while it encrypts or
// decrypts files of a few MiB: afterwards no result name holds a partial file, every file that
// existed before is intact (or, for a destination, replaced by a complete result), and a rerun
// succeeds. A point is a step of the run (a write, sync, link or rename, counted by a tracer), so
// that a kill falls inside the run however busy the machine is; the seed it prints replays the
// same points (QUARZEL_KILL_SEED=N).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "reliability/Reliability.h"
#include "reliability/TracedRun.h"
#include "support/FileFixtures.h"
#include "support/Sanitizers.h"

extern char** environ;

namespace quarzel::testing {
namespace {

const std::string kPassword = "crash-test-password";

// A sanitizer build runs the program some ten times slower and finds nothing in a killed
// process, so it makes fewer kills on smaller files; the plain build does the full count.
constexpr bool kSanitized = QUARZEL_ASAN || QUARZEL_TSAN;
constexpr int kKills = kSanitized ? 5 : 20; // per direction and compress state
constexpr std::size_t kMiB = kSanitized ? 1 << 18 : 1 << 20;

std::string CliPath() {
    return std::string(QUARZEL_BINARY_DIR) + "/quarzel-cli";
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

int WaitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct CrashCase {
    bool decrypt;
    bool compress;
};

class CrashTest : public TempDirTest, public ::testing::WithParamInterface<CrashCase> {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        QUARZEL_REQUIRE_WORKERS();
        QUARZEL_REQUIRE_TRACING();
        if (::access(CliPath().c_str(), X_OK) != 0) {
            GTEST_SKIP() << "no " << CliPath();
        }
        for (const char* d : {"src", "enc", "out", "config"})
            ASSERT_EQ(::mkdir(Path(d).c_str(), 0755), 0);
        // The program reads the window's settings; give it an empty folder of its own.
        ::setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
        Files = {{"a-random.bin", RandomData(3 * kMiB, 1)},
                 {"b-text.txt", CompressibleData(4 * kMiB, 2)},
                 {"c-small.txt", CompressibleData(1000, 3)}};
        for (const auto& [name, data] : Files)
            WriteFile(Path("src/" + name), data);
    }

    std::vector<std::string> Command(bool decrypt) const {
        std::vector<std::string> a{CliPath(), decrypt ? "-decrypt" : "-encrypt", "-password:" + kPassword,
                                   "-source:" + Path(decrypt ? "enc" : "src"),
                                   "-output:" + Path(decrypt ? "out" : "enc")};
        if (!decrypt && GetParam().compress) a.push_back("-compress");
        a.push_back(decrypt ? "*.cry" : "*");
        return a;
    }

    // The result under a destination name is complete: a container that decrypts to its source,
    // or a restored file equal to its source.
    void ExpectComplete(const std::string& result, const std::vector<std::uint8_t>& source,
                        const std::string& what) {
        if (GetParam().decrypt) {
            EXPECT_EQ(ReadFile(result), source) << what << ": " << result << " is not the whole file";
        } else {
            const std::string check = Path("check.tmp");
            ::unlink(check.c_str());
            EXPECT_EQ(DecryptFile(result, check, kPassword), 0)
                << what << ": " << result << " is no complete container";
            EXPECT_EQ(ReadFile(check), source) << what;
            ::unlink(check.c_str());
        }
    }

    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        TempDirTest::TearDown();
    }

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Files;
};

TEST_P(CrashTest, KilledRunsLoseNothingAndARerunSucceeds) {
    const bool decrypt = GetParam().decrypt;
    const std::string destDir = decrypt ? "out" : "enc";
    if (decrypt) {
        ASSERT_EQ(WaitExit(Spawn(Command(false))), 0) << "preparing the containers";
    }

    // Files that exist before: an unrelated one, and an earlier version under the first result's
    // name, which a killed run may replace only by a complete result.
    const std::vector<std::uint8_t> unrelated = RandomData(5000, 9);
    WriteFile(Path(destDir + "/unrelated.dat"), unrelated);
    const std::string firstResult = Path(destDir + "/" + Files[0].first + (decrypt ? "" : ".cry"));
    const std::vector<std::uint8_t> earlier = RandomData(777, 10);
    WriteFile(firstResult, earlier);
    const DirSnapshot sources = DirSnapshot::Take(Path(decrypt ? "enc" : "src"));

    // How many steps a whole run takes into an empty folder: replacing earlier results takes
    // more, so every point up to there falls inside each later run.
    long steps = 0;
    {
        const std::string probe = Path("probe");
        ASSERT_EQ(::mkdir(probe.c_str(), 0755), 0);
        auto cmd = Command(decrypt);
        for (auto& a : cmd)
            if (a.rfind("-output:", 0) == 0) a = "-output:" + probe;
        const auto r = RunTraced(cmd, 0);
        ASSERT_TRUE(r.Started) << r.Error;
        ASSERT_EQ(r.ExitStatus, 0) << "a run without a kill fails";
        steps = r.Steps;
        ASSERT_GT(steps, 3) << "too few steps to kill in";
    }

    unsigned seed = std::random_device{}();
    if (const char* replay = std::getenv("QUARZEL_KILL_SEED"))
        seed = static_cast<unsigned>(std::stoul(replay));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> at(1, steps);
    int partials = 0;
    for (int i = 0; i < kKills; ++i) {
        const long step = at(rng);
        const std::string what = "kill " + std::to_string(i) + " at step " + std::to_string(step) + " of " +
                                 std::to_string(steps) + " (QUARZEL_KILL_SEED=" + std::to_string(seed) + ")";
        const auto r = RunTraced(Command(decrypt), step);
        ASSERT_TRUE(r.Started) << r.Error;
        ASSERT_TRUE(r.Killed) << what << ": the run ended first, with status " << r.ExitStatus << " after "
                              << r.Steps << " steps";

        EXPECT_TRUE(DirSnapshot::Take(Path(decrypt ? "enc" : "src")) == sources)
            << what << ": a source changed";
        EXPECT_EQ(ReadFile(Path(destDir + "/unrelated.dat")), unrelated) << what;
        for (const auto& [name, data] : Files) {
            const std::string result = Path(destDir + "/" + name + (decrypt ? "" : ".cry"));
            if (!Exists(result)) continue;
            if (result == firstResult && ReadFile(result) == earlier) continue;
            ExpectComplete(result, data, what);
        }
        // Anything else in the folder must say that it is partial, never look like a result.
        const DirSnapshot dest = DirSnapshot::Take(Path(destDir));
        for (const auto& [name, entry] : dest.entries) {
            const bool known = name == "unrelated.dat" ||
                               std::any_of(Files.begin(), Files.end(), [&, &name = name](const auto& f) {
                                   return name == f.first + (decrypt ? "" : ".cry");
                               });
            if (known) continue;
            EXPECT_EQ(name.rfind(".quarzel-partial-", 0), 0u) << what << ": left " << name;
            EXPECT_EQ(entry.mode & 077, 0u) << what << ": " << name << " is readable by others";
            ++partials;
            ::unlink(Path(destDir + "/" + name).c_str());
        }
        if (HasFailure()) return;
    }
    std::cout << "[          ] " << kKills << " runs killed among " << steps << " steps, " << partials
              << " partial files left (named as such), QUARZEL_KILL_SEED=" << seed << "\n";

    ASSERT_EQ(WaitExit(Spawn(Command(decrypt))), 0) << "the rerun fails";
    for (const auto& [name, data] : Files)
        ExpectComplete(Path(destDir + "/" + name + (decrypt ? "" : ".cry")), data, "rerun");
    EXPECT_EQ(ReadFile(Path(destDir + "/unrelated.dat")), unrelated);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, CrashTest,
                         ::testing::Values(CrashCase{false, false}, CrashCase{false, true},
                                           CrashCase{true, false}, CrashCase{true, true}),
                         [](const auto& p) {
                             return std::string(p.param.decrypt ? "Decrypt" : "Encrypt") +
                                    (p.param.compress ? "Compressed" : "Plain");
                         });

} // namespace
} // namespace quarzel::testing
