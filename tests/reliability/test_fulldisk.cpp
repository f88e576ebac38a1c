// A destination on a nearly full file system: both directions, with and without compression,
// end with the documented code, leave nothing behind and keep what was there. Needs a small
// tmpfs, so it runs as root only.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include "reliability/Reliability.h"
#include "support/FileFixtures.h"

namespace quarzel::testing {
namespace {

const std::string kPassword = "full-disk-test";

struct FullDiskCase {
    const char* name;
    bool decrypt;
    bool compress;
    std::set<int> codes; // what the worker may report for a full destination
};

class FullDiskTest : public TempDirTest, public ::testing::WithParamInterface<FullDiskCase> {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        QUARZEL_REQUIRE_WORKERS();
        if (!IsRoot()) {
            GTEST_SKIP() << "mounting a small tmpfs needs root; full-disk test skipped";
        }
        Mount = Path("small");
        ASSERT_EQ(::mkdir(Mount.c_str(), 0755), 0);
        if (::mount("tmpfs", Mount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here (errno " << errno << "); full-disk test skipped";
        }
        Mounted = true;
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

    const int code = c.decrypt ? DecryptFile(source, dest, kPassword)
                               : EncryptFile(source, dest, kPassword, c.compress ? kCompress : 0);
    EXPECT_TRUE(c.codes.count(code)) << "code 0x" << std::hex << code;
    std::cout << "[          ] " << c.name << ": code 0x" << std::hex << code << std::dec << "\n";
    const DirSnapshot after = DirSnapshot::Take(Mount);
    EXPECT_TRUE(after == before) << "the folder changed:\n" << after.Describe();
    EXPECT_EQ(FreeBytes(Mount), freeBefore) << "space is still taken by a temporary file";
    EXPECT_EQ(ReadFile(Path("plain.bin")), plain) << "the source changed";
}

// The codes of the workers' results table: a write failure inside the encrypting codec is a
// codec failure (5); inside a compression stage, and for any decrypted output, it is "Low disk
// space" (0x107).
INSTANTIATE_TEST_SUITE_P(BothDirections, FullDiskTest,
                         ::testing::Values(FullDiskCase{"EncryptPlain", false, false, {0x5005}},
                                           FullDiskCase{"EncryptCompressed", false, true, {0x5107, 0x5005}},
                                           FullDiskCase{"DecryptPlain", true, false, {0x6107}},
                                           FullDiskCase{"DecryptCompressed", true, true, {0x6107, 0x6005}}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace quarzel::testing
