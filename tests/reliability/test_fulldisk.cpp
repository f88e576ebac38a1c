// SPDX-License-Identifier: GPL-3.0-or-later
// A destination that runs out of room: both directions, with and without compression, end with
// the documented code, leave nothing behind and keep what was there. The room ends at a small
// tmpfs (a full disk, as root) and at a file-size limit (which binds every user), so the test
// runs for every user: where no tmpfs can be mounted, the file-size limit stands in for it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <vector>

#include "reliability/Reliability.h"
#include "support/FileFixtures.h"

namespace quarzel::testing {
namespace {

const std::string kPassword = "full-disk-test";

// Where the room ends: a small file system (ENOSPC), or a file-size limit with SIGXFSZ ignored
// (EFBIG), as a quota or a limit set by the user's shell gives.
enum class Medium { SmallFileSystem, FileSizeLimit };

struct FullDiskCase {
    const char* name;
    bool decrypt;
    bool compress;
    Medium medium;
    std::set<int> codes; // what the worker may report for a full destination
};
void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class FullDiskTest : public TempDirTest, public ::testing::WithParamInterface<FullDiskCase> {
  protected:
    static constexpr rlim_t kRoom = 1 << 20;

    void SetUp() override {
        TempDirTest::SetUp();
        QUARZEL_REQUIRE_WORKERS();
        Mount = Path("small");
        ASSERT_EQ(::mkdir(Mount.c_str(), 0755), 0);
        if (GetParam().medium != Medium::SmallFileSystem) return;
        if (IsRoot() &&
            ::mount("tmpfs", Mount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") == 0) {
            Mounted = true;
        } else {
            std::cout << "[          ] no small tmpfs here ("
                      << (IsRoot() ? std::strerror(errno) : "not root")
                      << "): a file-size limit stands in for it\n";
        }
    }
    void TearDown() override {
        if (Mounted) {
            EXPECT_EQ(::umount2(Mount.c_str(), MNT_DETACH), 0);
        }
        TempDirTest::TearDown();
    }
    static unsigned long long FreeBytes(const std::string& dir) {
        struct statvfs s {};
        return ::statvfs(dir.c_str(), &s) == 0 ? static_cast<unsigned long long>(s.f_bavail) * s.f_frsize : 0;
    }
    // The codes the case allows where the room actually ends.
    std::set<int> ExpectedCodes() const {
        if (Mounted || GetParam().medium == Medium::FileSizeLimit) return GetParam().codes;
        for (const FullDiskCase& c : Cases())
            if (c.decrypt == GetParam().decrypt && c.compress == GetParam().compress &&
                c.medium == Medium::FileSizeLimit)
                return c.codes;
        return {};
    }
    // Runs F with the room ending at kRoom bytes per file, when no small file system holds it.
    template <class F> int Limited(F f) {
        if (Mounted) return f();
        struct rlimit old {};
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit lim = old;
        lim.rlim_cur = kRoom;
        auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
        const int code = f();
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, oldHandler);
        return code;
    }

  public:
    static std::vector<FullDiskCase> Cases();

  protected:
    std::string Mount;
    bool Mounted = false;
};

TEST_P(FullDiskTest, FailsWithItsCodeAndLeavesTheFolderAsItWas) {
    const FullDiskCase& c = GetParam();
    // Random data does not shrink, so with compression too the output outgrows the 1 MiB.
    const auto plain = RandomData(3 << 20, 5);
    WriteFile(Path("plain.bin"), plain);
    std::string source = Path("plain.bin");
    if (c.decrypt) {
        ASSERT_EQ(EncryptFile(source, Path("plain.bin.cry"), kPassword, c.compress ? kCompress : 0), 0);
        source = Path("plain.bin.cry");
    }
    const std::string dest = Mount + (c.decrypt ? "/plain.bin" : "/plain.bin.cry");
    // What must survive: an unrelated file and an earlier version under the destination name.
    WriteFile(Mount + "/keep.txt", CompressibleData(20000, 1));
    WriteFile(dest, RandomData(30000, 2));
    const DirSnapshot before = DirSnapshot::Take(Mount);
    const auto freeBefore = FreeBytes(Mount);

    const int code = Limited([&] {
        return c.decrypt ? DecryptFile(source, dest, kPassword)
                         : EncryptFile(source, dest, kPassword, c.compress ? kCompress : 0);
    });
    EXPECT_TRUE(ExpectedCodes().count(code)) << "code 0x" << std::hex << code;
    std::cout << "[          ] " << c.name << ": code 0x" << std::hex << code << std::dec << "\n";
    const DirSnapshot after = DirSnapshot::Take(Mount);
    EXPECT_TRUE(after == before) << "the folder changed:\n" << after.Describe();
    // Only a file system of its own has free space that nothing else changes.
    if (Mounted) {
        EXPECT_EQ(FreeBytes(Mount), freeBefore) << "space is still taken by a temporary file";
    }
    EXPECT_EQ(ReadFile(Path("plain.bin")), plain) << "the source changed";
}

// The codes of the workers' results table: a write failure inside the encrypting codec is a
// codec failure (5); inside a compression stage, and for any decrypted output, it is "Low disk
// space" (0x107) for a full disk and a write failure (0x105) beyond a file-size limit.
std::vector<FullDiskCase> FullDiskTest::Cases() {
    return {
        FullDiskCase{"EncryptPlain", false, false, Medium::SmallFileSystem, {0x5005}},
        FullDiskCase{"EncryptCompressed", false, true, Medium::SmallFileSystem, {0x5107, 0x5005}},
        FullDiskCase{"DecryptPlain", true, false, Medium::SmallFileSystem, {0x6107}},
        FullDiskCase{"DecryptCompressed", true, true, Medium::SmallFileSystem, {0x6107, 0x6005}},
        FullDiskCase{"EncryptPlainBeyondLimit", false, false, Medium::FileSizeLimit, {0x5005}},
        FullDiskCase{"EncryptCompressedBeyondLimit", false, true, Medium::FileSizeLimit, {0x5105, 0x5005}},
        FullDiskCase{"DecryptPlainBeyondLimit", true, false, Medium::FileSizeLimit, {0x6105}},
        FullDiskCase{"DecryptCompressedBeyondLimit", true, true, Medium::FileSizeLimit, {0x6105, 0x6005}}};
}

INSTANTIATE_TEST_SUITE_P(BothDirections, FullDiskTest, ::testing::ValuesIn(FullDiskTest::Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace quarzel::testing
