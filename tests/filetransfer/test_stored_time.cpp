// SPDX-License-Identifier: GPL-3.0-or-later
// Stored times given to an output: applied exactly when the file system holds them, and left
// out, the file keeping its time, when the kernel would have stored its nearest limit instead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/FileUtils.h"
#include "support/TempDir.h"

using namespace quarzel;

namespace {

__extension__ using TWide = __int128; // every 64-bit FILETIME, before and after 1970

constexpr std::uint64_t kTicks = 10000000; // 100 ns units a second

// The Unix seconds of a FILETIME, computed without the code under test.
TWide UnixSeconds(std::uint64_t FileTime) {
    return (static_cast<TWide>(FileTime) - static_cast<TWide>(UnixEpochAsFileTime)) /
           static_cast<TWide>(kTicks);
}

} // namespace

TEST(StoredTime, AppliedWhenHeldAndLeftOutOtherwise) {
    quarzel::testing::TTempDir tmp;
    const std::uint64_t year2000 = UnixEpochAsFileTime + 946684800ull * kTicks;
    const std::uint64_t values[] = {
        0,                                             // 1601, before what most file systems hold
        1,                                             // a tick after it
        UnixEpochAsFileTime - kTicks,                  // 1969
        year2000,                                      // held everywhere
        UnixEpochAsFileTime + 16725225600ull * kTicks, // 2500, beyond ext4's 2446
        0x7FFFFFFFFFFFFFFFull,                         // 30828, the largest valid on the original platform
        0x8000000000000000ull,                         // must not turn into a time before 1970
        0xFFFFFFFFFFFFFFFFull,                         // 60056
    };
    const std::string path = tmp.Write("out", "x");
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const std::uint64_t v : values) {
        SCOPED_TRACE(v);
        const timespec earlier[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        ASSERT_EQ(futimens(fd, earlier), 0);
        bool notHeld = true;
        ASSERT_EQ(SetHandleWriteTimeIfHeld(fd, FILETIME::FromValue(v), notHeld), 0);
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        // What the file system holds, asked of it directly (it clamps to its limits).
        const TWide want = UnixSeconds(v);
        const bool representable = want >= INT64_MIN && want <= INT64_MAX;
        timespec probe[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(want), 0}};
        struct stat held {};
        const bool fits = representable && futimens(fd, probe) == 0 && fstat(fd, &held) == 0 &&
                          held.st_mtim.tv_sec == static_cast<time_t>(want);
        EXPECT_EQ(notHeld, !fits);
        if (fits)
            EXPECT_EQ(st.st_mtim.tv_sec, static_cast<time_t>(want));
        else
            EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << "the earlier time stays";
    }
    close(fd);
}
