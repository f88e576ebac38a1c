// SPDX-License-Identifier: GPL-3.0-or-later
// File times, attributes, link targets and directory-search records on a real file system.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileUtils.h"
#include "support/FileFixtures.h"

using namespace quarzel;
using namespace quarzel::testing;

namespace {

// 2024-05-01 12:00:00 UTC, Unix time and FILETIME.
constexpr std::int64_t kMay2024Unix = 1714564800;
// The Unix seconds plus the 11644473600 seconds from 1601 to 1970, in units of 100 ns: (1714564800
// + 11644473600) * 10000000 = 133590384000000000.
constexpr std::uint64_t kMay2024FileTime = 0x01DA9BBF17BA6000ull;

class FileUtilsTest : public TempDirTest {};

TEST_F(FileUtilsTest, WriteTimeIsModificationTimeIn100nsSince1601) {
    const std::string f = Path("a.txt");
    WriteFile(f, {1, 2, 3});
    struct Case {
        std::int64_t sec;
        long nsec;
        std::uint64_t fileTime;
    };
    // Times before 1970 have negative Unix seconds but still a positive count from 1601: 1960 lies
    // 3653 days, or 315619200 seconds, before the epoch. In the second row 123456789 ns become
    // 1234567 units and the last 89 ns are dropped.
    for (const Case& c :
         {Case{kMay2024Unix, 0, kMay2024FileTime},
          Case{kMay2024Unix, 123456789, kMay2024FileTime + 1234567}, // 100-ns units, truncated
          Case{0, 0, UnixEpochAsFileTime},
          Case{-315619200, 0, UnixEpochAsFileTime - 3156192000000000ull}}) { // 1960-01-01
        SetMTime(f, c.sec, c.nsec);
        EXPECT_EQ(GetFileWriteTime(f).Value(), c.fileTime) << c.sec;
    }
}

TEST_F(FileUtilsTest, SetFileWriteTimeSetsOnlyTheModificationTime) {
    const std::string f = Path("a.txt");
    WriteFile(f, {1});
    // Both times get a known value, so that the access time can be recognised after each write.
    // The odd 5 ns would show a setter that rewrites it in whole 100 ns units.
    const struct timespec before[2] = {{1000000000, 5}, {1000000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), before, 0), 0);

    // The second value is one second before 1970, so the setter must also cope with a negative
    // Unix time.
    for (std::uint64_t ft : {kMay2024FileTime + 1234567, UnixEpochAsFileTime - 10000000}) {
        ASSERT_EQ(SetFileWriteTime(f, FILETIME::FromValue(ft), false), 0);
        EXPECT_EQ(GetFileWriteTime(f).Value(), ft);
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
        EXPECT_EQ(st.st_atim.tv_nsec, 5);
    }
    EXPECT_EQ(SetFileWriteTime(Path("missing"), FILETIME::FromValue(kMay2024FileTime), false), ENOENT);
    // The getter returns no error code; a missing file shows only as a zero time.
    EXPECT_EQ(GetFileWriteTime(Path("missing")).Value(), 0u);
}

TEST_F(FileUtilsTest, FarFutureCheckReplacesTimesBeyondTomorrow) {
    const std::string f = Path("a.txt");
    WriteFile(f, {1});
    // With the check on, a time in the past must still be stored unchanged.
    ASSERT_EQ(SetFileWriteTime(f, FILETIME::FromValue(kMay2024FileTime), true), 0);
    EXPECT_EQ(GetFileWriteTime(f).Value(), kMay2024FileTime);

    // Year 3000 becomes the current local time (written as it is, without zone conversion).
    const std::uint64_t y3000 = 0x0620751E302C8000ull;
    ASSERT_EQ(SetFileWriteTime(f, FILETIME::FromValue(y3000), true), 0);
    const double now =
        static_cast<double>(std::time(nullptr)) * 1e7 + static_cast<double>(UnixEpochAsFileTime);
    const double got = static_cast<double>(GetFileWriteTime(f).Value());
    // Local clock time stored as if it were UTC is off from the real time by the zone's offset.
    // Offsets reach 14 hours, so 15 hours, in units of 100 ns, leave room for the widest zone and
    // the test's own running time.
    EXPECT_LT(std::fabs(got - now), 15.0 * 3600 * 1e7); // within any zone offset
}

TEST_F(FileUtilsTest, LinksAreFollowedUnlessAskedNotTo) {
    const std::string target = Path("target.txt");
    const std::string link = Path("link");
    WriteFile(target, std::vector<std::uint8_t>(300, 7));
    SetMTime(target, kMay2024Unix, 0);
    ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
    // The link gets a time of its own, different from its target's, so each result below tells
    // which of the two was read. Without AT_SYMLINK_NOFOLLOW the call would change the target
    // instead.
    const struct timespec linkTime[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), linkTime, AT_SYMLINK_NOFOLLOW), 0);

    EXPECT_EQ(GetFileWriteTime(link).Value(), kMay2024FileTime);
    TFileAttributeData data;
    ASSERT_EQ(GetFileAttributeData(link, data, true), 0);
    EXPECT_EQ(data.dwFileAttributes, static_cast<std::uint32_t>(faArchive));
    EXPECT_EQ(data.nFileSizeLow, 300u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);

    // The same record is filled again, now from the link itself: its own time, and the reparse
    // point bit that marks it as a link.
    ASSERT_EQ(GetFileAttributeData(link, data, false), 0);
    EXPECT_EQ(data.ftLastWriteTime.Value(), UnixEpochAsFileTime + 1000000000ull * 10000000ull);
    EXPECT_TRUE(data.dwFileAttributes & faReparsePoint);

    EXPECT_EQ(GetFileAttributeData(Path("missing"), data, true), ENOENT);
}

TEST_F(FileUtilsTest, AttributeQueryMapsModeAndName) {
    struct Case {
        const char* name;
        bool dir;
        mode_t mode;
        std::int32_t attr;
    };
    // Read-only depends on the owner's write bit alone: 0464 lets the group write and still counts
    // as read-only. Hidden comes from a leading dot in the name, for files and folders alike.
    for (const Case& c :
         {Case{"plain", false, 0644, faArchive}, Case{"ro", false, 0444, faArchive | faReadOnly},
          Case{"group-writable-only", false, 0464, faArchive | faReadOnly},
          Case{".hidden", false, 0600, faArchive | faHidden}, Case{"folder", true, 0755, faDirectory},
          Case{".ro-folder", true, 0555, faDirectory | faReadOnly | faHidden}}) {
        const std::string p = Path(c.name);
        if (c.dir) {
            // mkdir takes the umask off the mode it is given, so the chmod after it sets the exact
            // bits the case expects.
            ASSERT_EQ(::mkdir(p.c_str(), c.mode), 0);
            ::chmod(p.c_str(), c.mode);
        } else {
            WriteFile(p, {}, c.mode);
        }
        TFileAttr a;
        ASSERT_EQ(FileGetAttr(p, a), 0) << c.name;
        EXPECT_EQ(a.Attr, c.attr) << c.name;
        EXPECT_TRUE(a.HasPerms);
        EXPECT_EQ(a.Perms, c.mode) << c.name;
    }
    TFileAttr a;
    EXPECT_EQ(FileGetAttr(Path("missing"), a), ENOENT);
}

TEST_F(FileUtilsTest, AttributeSetterCarriesPermsOrAppliesTheByte) {
    // The expected values depend on this mask: a new file's 0666 less 027 gives 0640. It holds for
    // the whole process, so the old one is put back at the end.
    const mode_t oldMask = ::umask(027);
    const std::string f = Path("f");
    WriteFile(f, {}, 0600);
    struct Case {
        TFileAttr attr;
        mode_t expected;
    };
    // Carried permissions are cut to the nine rwx bits and ignore the umask, so 0777 stays 0777
    // under 027. Without them the mode starts from a new file's 0640, and read-only takes every
    // write bit off, leaving 0440. The rows share one file, so the last one also shows that write
    // permission comes back after a read-only row.
    for (const Case& c : {Case{{faArchive, 0751, true}, 0751},              // exact rwx bits
                          Case{{faArchive, 04751, true}, 0751},             // never set-user-id,
                          Case{{faArchive, 06755, true}, 0755},             // set-group-id
                          Case{{faArchive, 01777, true}, 0777},             // or sticky
                          Case{{faArchive | faReadOnly, 0640, true}, 0640}, // perms win over the byte
                          Case{{faArchive, 0, false}, 0640},                // a new file's permissions
                          Case{{faArchive | faReadOnly, 0, false}, 0440},   // no write permission at all
                          Case{{faArchive | faHidden | faSysFile, 0, false}, 0640}}) {
        ASSERT_EQ(FileSetAttr(f, c.attr), 0);
        EXPECT_EQ(ModeOf(f), c.expected) << std::oct << c.expected;
    }
    EXPECT_EQ(NewFilePerms(), 0640u);
    ::umask(oldMask);
    EXPECT_EQ(FileSetAttr(Path("missing"), {faArchive, 0644, true}), ENOENT);
}

TEST_F(FileUtilsTest, LinkTargetIsTheResolvedPathOfALink) {
    WriteFile(Path("t.txt"), {1});
    ASSERT_EQ(::symlink("t.txt", Path("rel").c_str()), 0);
    // This link leads to another link, by an absolute path; the answer must be the file at the end
    // of the chain and not the link in between.
    ASSERT_EQ(::symlink(Path("rel").c_str(), Path("chain").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
    // The temporary folder may itself be reached through a link, so the expected path is resolved
    // too and not taken from Path directly.
    char* real = ::realpath(Path("t.txt").c_str(), nullptr);
    const std::string expected = real;
    ::free(real);

    std::string target;
    EXPECT_TRUE(GetLinkTarget(Path("rel"), target));
    EXPECT_EQ(target, expected);
    EXPECT_TRUE(GetLinkTarget(Path("chain"), target));
    EXPECT_EQ(target, expected);
    EXPECT_FALSE(GetLinkTarget(Path("t.txt"), target)); // not a link
    // The string still held the path from the call before, so being empty shows that a refusal
    // clears it.
    EXPECT_TRUE(target.empty());
    EXPECT_FALSE(GetLinkTarget(Path("dangling"), target));
    EXPECT_FALSE(GetLinkTarget(Path("missing"), target));
}

TEST_F(FileUtilsTest, HandlePathNamesTheOpenFile) {
    WriteFile(Path("h.txt"), {1});
    const int fd = ::open(Path("h.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char* real = ::realpath(Path("h.txt").c_str(), nullptr);
    std::string path;
    EXPECT_TRUE(GetHandlePath(fd, path));
    EXPECT_EQ(path, real);
    ::free(real);
    ::close(fd);

    // A pipe's descriptor is open and valid, but no path in the file system leads to it, so the
    // call must refuse it and not hand back some other text.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_FALSE(GetHandlePath(p[0], path));
    ::close(p[0]);
    ::close(p[1]);
    EXPECT_FALSE(GetHandlePath(-1, path));
}

TEST_F(FileUtilsTest, FindFileDataSearchesWithoutFollowingLinks) {
    WriteFile(Path("Report.TXT"), std::vector<std::uint8_t>(10, 1));
    WriteFile(Path("b.txt"), std::vector<std::uint8_t>(20, 1));
    ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("b.txt", Path("l").c_str()), 0);

    TSearchRecData rec;
    ASSERT_TRUE(FindFileData(Path("b.txt"), rec));
    EXPECT_EQ(rec.FileName, "b.txt");
    EXPECT_EQ(rec.Data.nFileSizeLow, 20u);
    // Both Report.TXT and b.txt match; b.txt is expected because it comes first in listing order,
    // whichever file was made first.
    ASSERT_TRUE(FindFileData(Path("*.txt"), rec)); // case-insensitive, first in listing order
    EXPECT_EQ(rec.FileName, "b.txt");
    ASSERT_TRUE(FindFileData(Path("r*.txt"), rec));
    EXPECT_EQ(rec.FileName, "Report.TXT");
    ASSERT_TRUE(FindFileData(Path("?.TXT"), rec));
    EXPECT_EQ(rec.FileName, "b.txt");
    // The record describes the link itself, not the b.txt it points to, as the reparse point bit
    // shows.
    ASSERT_TRUE(FindFileData(Path("l"), rec));
    EXPECT_TRUE(rec.Data.dwFileAttributes & faReparsePoint);
    EXPECT_FALSE(FindFileData(Path("sub"), rec)); // directories are refused
    EXPECT_FALSE(FindFileData(Path("*.none"), rec));
    EXPECT_FALSE(FindFileData(Path("missing"), rec));
}

// The search matches as the listings do: the whole of Unicode folded, "[" a plain character.
TEST_F(FileUtilsTest, FindFileDataUsesTheListingsMatcher) {
    WriteFile(Path("Ա.txt"), std::vector<std::uint8_t>(3, 1));
    WriteFile(Path("[x].dat"), std::vector<std::uint8_t>(4, 1));
    WriteFile(Path("x.dat"), std::vector<std::uint8_t>(5, 1));
    TSearchRecData rec;
    ASSERT_TRUE(FindFileData(Path("ա*.TXT"), rec));
    EXPECT_EQ(rec.FileName, "Ա.txt");
    // If the brackets were read as a set of characters, this pattern would match x.dat and miss
    // [x].dat.
    ASSERT_TRUE(FindFileData(Path("[x]*"), rec));
    EXPECT_EQ(rec.FileName, "[x].dat");
    ASSERT_TRUE(FindFileData(Path("*.*"), rec)); // the first name in listing order
    EXPECT_EQ(rec.FileName, "[x].dat");
}

TEST(DateTimeConversion, KnownValues) {
    double dt = 0;
    ASSERT_TRUE(FileTimeToDateTime(FILETIME::FromValue(kMay2024FileTime), dt));
    // The whole part counts days from 1899-12-30 and the fraction is the time of day, so noon
    // gives .5.
    EXPECT_DOUBLE_EQ(dt, 45413.5);
    EXPECT_EQ(DateTimeToFileTime(45413.5).Value(), kMay2024FileTime);

    // Day 0 is 1899-12-30; before it the fraction keeps counting forward from midnight.
    const std::uint64_t day0 = 109205ull * 864000000000ull;
    // Day 0 lies 109205 days after 1601-01-01, and a day has 864000000000 units of 100 ns.
    ASSERT_TRUE(FileTimeToDateTime(FILETIME::FromValue(day0), dt));
    EXPECT_DOUBLE_EQ(dt, 0.0);
    const std::uint64_t dec29six = day0 - 864000000000ull + 6ull * 36000000000ull;
    ASSERT_TRUE(FileTimeToDateTime(FILETIME::FromValue(dec29six), dt));
    // Six in the morning on the day before day 0 is day -1 with a fraction of .25, written -1.25.
    // Plain subtraction would give -0.75, which in this form is 18:00 on day 0, so both directions
    // have to treat the sign apart from the fraction.
    EXPECT_DOUBLE_EQ(dt, -1.25);
    EXPECT_EQ(DateTimeToFileTime(-1.25).Value(), dec29six);

    // Whole milliseconds only.
    ASSERT_TRUE(FileTimeToDateTime(FILETIME::FromValue(kMay2024FileTime + 12345), dt));
    // 12345 units are 1.2345 ms; only the whole millisecond, 10000 units, survives the way there
    // and back.
    EXPECT_EQ(DateTimeToFileTime(dt).Value(), kMay2024FileTime + 10000);

    // Year 10000 and values with the top bit have no calendar form: now, and false.
    const double before = NowDateTime();
    EXPECT_FALSE(FileTimeToDateTime(FILETIME::FromValue(0x8000000000000000ull), dt));
    // Even when the conversion returns false, dt is filled with the current time. The second of
    // slack, 1/86400 of a day, allows for rounding between the two readings of the clock.
    EXPECT_GE(dt, before - 1.0 / 86400);
    EXPECT_FALSE(FileTimeToDateTime(FILETIME::FromValue(2650467744000000000ull), dt)); // 10000-01-01
    EXPECT_TRUE(FileTimeToDateTime(FILETIME::FromValue(2650467743990000000ull), dt));  // one second before
}

} // namespace
