// SPDX-License-Identifier: GPL-3.0-or-later
// Secret memory (kept out of core dumps, locked where the limit allows, intact through growth and
// threads) and the non-dumpable process.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/SecureMemory.h"
#include "support/Sanitizers.h"

#if QUARZEL_ASAN
#include <sanitizer/asan_interface.h>
#endif

using namespace quarzel;

namespace {

// The VmFlags of the mapping that holds p, from /proc/self/smaps ("" when none does).
std::string VmFlagsOf(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(' ') != std::string::npos &&
            line.find(':') > line.find(' ')) {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
    }
    return "";
}

bool Has(const std::string& flags, const char* flag) {
    return flags.find(std::string(" ") + flag + " ") != std::string::npos;
}

// Whether this process may lock a few pages at all (root may; others within RLIMIT_MEMLOCK).
// The address and thread sanitizers' runtimes turn mlock into a no-op that reports success.
bool MayLock() {
#if QUARZEL_ASAN || QUARZEL_TSAN
    return false;
#endif
    rlimit l{};
    return geteuid() == 0 || (getrlimit(RLIMIT_MEMLOCK, &l) == 0 && l.rlim_cur >= (1u << 20));
}

} // namespace

TEST(SecretMemory, SmallAndLargeBlocksAreKeptOutOfDumpsAndLocked) {
    for (const std::size_t n : {std::size_t{1}, std::size_t{33}, std::size_t{1024}, std::size_t{1025},
                                std::size_t{5000}, std::size_t{1} << 20}) {
        SCOPED_TRACE(n);
        auto* p = static_cast<std::uint8_t*>(AllocateSecret(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        p[0] = 1;
        p[n - 1] = 2; // the whole block is usable
        const std::string flags = VmFlagsOf(p);
        EXPECT_TRUE(Has(flags, "dd")) << flags;
        if (MayLock()) {
            EXPECT_TRUE(Has(flags, "lo")) << flags;
        }
        FreeSecret(p, n);
    }
}

// mlock does not nest: one munlock unlocks a page for everyone on it. Freeing one block must
// leave the pages of every other live block locked and out of dumps.
TEST(SecretMemory, FreeingABlockKeepsItsNeighboursProtected) {
    for (const std::size_t n : {std::size_t{48}, std::size_t{3000}}) {
        SCOPED_TRACE(n);
        std::vector<void*> blocks;
        for (int i = 0; i < 8; ++i)
            blocks.push_back(AllocateSecret(n));
        for (std::size_t i = 0; i < blocks.size(); i += 2)
            FreeSecret(blocks[i], n);
        for (std::size_t i = 1; i < blocks.size(); i += 2) {
            const std::string flags = VmFlagsOf(blocks[i]);
            EXPECT_TRUE(Has(flags, "dd")) << i << ": " << flags;
            EXPECT_EQ(Has(flags, "lo"), MayLock()) << i << ": " << flags;
        }
        for (std::size_t i = 1; i < blocks.size(); i += 2)
            FreeSecret(blocks[i], n);
    }
}

// Blocks freed and taken again, of all sizes, neither pile up locked memory nor lose the lock.
TEST(SecretMemory, ReuseKeepsTheLockedTotalSteady) {
    const std::size_t sizes[] = {16, 700, 1500, 5000, 70000, 300000};
    auto round = [&] {
        std::vector<void*> held;
        for (const std::size_t n : sizes)
            held.push_back(AllocateSecret(n));
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (MayLock()) {
                EXPECT_TRUE(Has(VmFlagsOf(held[i]), "lo")) << sizes[i];
            }
            FreeSecret(held[i], sizes[i]);
        }
    };
    round();
    const std::size_t steady = LockedSecretBytes();
    for (int i = 0; i < 100; ++i)
        round();
    EXPECT_EQ(LockedSecretBytes(), steady);
}

// Containers on secret memory keep their bytes through every regrowth, from pool blocks to pages
// of their own, on several threads at once.
TEST(SecretMemory, ContainersKeepTheirBytesAcrossSizesAndThreads) {
    auto work = [](unsigned seed, bool& ok) {
        std::mt19937 g(seed);
        for (int round = 0; round < 200 && ok; ++round) {
            SecureBytes b;
            const std::size_t n = g() % 6000;
            for (std::size_t i = 0; i < n; ++i)
                b.push_back(static_cast<std::uint8_t>(i * 7 + seed));
            for (std::size_t i = 0; i < n; ++i)
                ok = ok && b[i] == static_cast<std::uint8_t>(i * 7 + seed);
            TWipedBuffer w(g() % 3000 + 1);
            w.data()[w.size() - 1] = 9;
            ok = ok && w.data()[w.size() - 1] == 9;
        }
    };
    bool ok[4] = {true, true, true, true};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back(work, t + 1, std::ref(ok[t]));
    for (auto& t : threads)
        t.join();
    for (bool o : ok)
        EXPECT_TRUE(o);
}

TEST(KeepProcessOutOfCoreDumps, NotDumpableAndNoCoreLimit) {
    // In a child, so that this test program stays as it was.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit some{1 << 20, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &some);
        prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        KeepProcessOutOfCoreDumps();
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        _exit(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 && core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

#if QUARZEL_ASAN
// The sanitizer cannot see into this memory by itself: the bytes after a live block and a freed
// block must be marked, or an overrun of a key buffer would go unnoticed in the sanitizer runs.
TEST(SecretMemory, OverrunsAndReleasedBlocksAreVisibleToTheSanitizer) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{20}, std::size_t{1000}, std::size_t{3000}}) {
        SCOPED_TRACE(n);
        auto* p = static_cast<char*>(AllocateSecret(n));
        if (n > 0) {
            EXPECT_FALSE(__asan_address_is_poisoned(p));
            EXPECT_FALSE(__asan_address_is_poisoned(p + n - 1));
        }
        EXPECT_TRUE(__asan_address_is_poisoned(p + n));
        FreeSecret(p, n);
        EXPECT_TRUE(__asan_address_is_poisoned(p + (n ? n - 1 : 0)));
    }
}
#endif
