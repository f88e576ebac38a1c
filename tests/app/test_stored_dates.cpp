// SPDX-License-Identifier: GPL-3.0-or-later
// Decrypting containers whose stored date the destination's file system cannot hold: the file
// is restored all the same, with one note line, and keeps the time it was written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "Process.h"
#include "support/TempDir.h"

using namespace quarzel::test;
using quarzel::testing::TTempDir;
namespace fs = std::filesystem;

namespace {

__extension__ using TWide = __int128; // every 64-bit FILETIME, before and after 1970

constexpr std::uint64_t kEpoch = 116444736000000000ull; // 1970 as a FILETIME
// A FILETIME counts steps of 100 nanoseconds, so ten million of them make a second.
constexpr std::uint64_t kTicks = 10000000;

std::string Read(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Shifts out the lowest byte first, so 0x0102 becomes 02 01 followed by six zero bytes. The test
// uses this form both to find the date in the container and to overwrite it.
std::string LittleEndian(std::uint64_t V) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>(V >> (8 * i));
    return s;
}

// Whether the file system of Folder stores this FILETIME as it is (it clamps what it cannot).
bool Holds(const std::string& Folder, std::uint64_t FileTime) {
    // The probe sits in the output folder itself, so the answer is about the file system the
    // decrypted file will land on.
    const std::string probe = Folder + "/.probe";
    std::ofstream(probe) << "";
    // Widening before the subtraction keeps dates before 1970 negative instead of wrapping:
    // FILETIME 0 gives -11644473600 seconds.
    const TWide sec = (static_cast<TWide>(FileTime) - kEpoch) / kTicks;
    const timespec t[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(sec), 0}};
    struct stat st {};
    // A clamped time can still be reported as success, so only reading it back shows whether it
    // was kept.
    const bool held = utimensat(AT_FDCWD, probe.c_str(), t, 0) == 0 && stat(probe.c_str(), &st) == 0 &&
                      st.st_mtim.tv_sec == static_cast<time_t>(sec);
    fs::remove(probe);
    return held;
}

} // namespace

TEST(StoredDates, ADateTheFileSystemCannotHoldIsLeftOutWithANote) {
    TTempDir tmp;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + tmp.Str() + "/config", "HOME=" + tmp.Str(),
                                          "QUARZEL_PASSWORD", "LANGUAGE=en", "LC_ALL=C.UTF-8"};
    const std::string src = tmp.Write("src/a.txt", "dated text\n");
    const std::uint64_t stamp = kEpoch + 1234567890ull * kTicks; // 2009, held everywhere
    const timespec t[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), t, 0), 0);
    const auto enc =
        RunProcess({"-e", "-info", "-p:secret", "-s:" + (tmp / "src"), "-o:" + (tmp / "enc"), "a.txt"}, env);
    ASSERT_EQ(enc.ExitCode, 0) << enc.Err;
    const std::string container = Read(tmp / "enc/a.txt.cry");
    // This offset is reused for every value below, since each patch starts from the untouched
    // container.
    const auto at = container.find(LittleEndian(stamp));
    ASSERT_NE(at, std::string::npos) << "the info block's time";
    const std::string note = "  the stored date lies outside what the file system can hold and was not set; "
                             "the file keeps the time it was written\n";
    // The unchanged stamp is the control; 0 is the year 1601, the next two are the largest signed
    // and unsigned 64-bit values, and the last lies below the range of signed 32-bit seconds.
    const std::uint64_t values[] = {stamp, 0, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
                                    kEpoch - 3000000000ull * kTicks /* 1874 */};
    int n = 0;
    for (const std::uint64_t v : values) {
        SCOPED_TRACE(v);
        std::string patched = container;
        patched.replace(at, 8, LittleEndian(v)); // the info block is stored in the clear
        const std::string name = "c" + std::to_string(n++);
        tmp.Write(name + "/a.txt.cry", patched);
        const std::string out = tmp / (name + "-out");
        fs::create_directories(out);
        // Probed before decrypting, because the expected output and file time both depend on what
        // this file system can hold.
        const bool held = Holds(out, v);
        const time_t before = std::time(nullptr);
        const auto r = RunProcess({"-d", "-p:secret", "-s:" + (tmp / name), "-o:" + out, "a.txt.cry"}, env);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(Read(out + "/a.txt"), "dated text\n");
        EXPECT_EQ(r.Out, "Decrypting (AES 256): a.txt.cry\n" + (held ? std::string() : note) +
                             " 1 file(s) decrypted (AES 256)\n");
        struct stat st {};
        ASSERT_EQ(stat((out + "/a.txt").c_str(), &st), 0);
        // Only whole seconds are compared, as in the probe. The second of slack in the other
        // branch allows for file times taken from a coarser clock that lags behind time().
        if (held)
            EXPECT_EQ(static_cast<TWide>(st.st_mtim.tv_sec), (static_cast<TWide>(v) - kEpoch) / kTicks);
        else
            EXPECT_GE(st.st_mtim.tv_sec, before - 1) << "the time it was written";
    }
}
