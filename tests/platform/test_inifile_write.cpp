// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file written by the atomic write: with every kind of temporary file it keeps its
// rules (a user's link written through, mode and owner kept, new folders owner-only), and no link
// that another user planted on the way to it is followed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "support/FileFixtures.h"
#include "support/RunAsNobody.h"
#include "support/TempFileKinds.h"

using namespace quarzel;
using namespace quarzel::testing;

namespace {

class IniFileWriteTest : public TTempKindTest {
  protected:
    static void Put(const std::string& Path, const std::string& Text, mode_t Mode) {
        WriteFile(Path, std::vector<std::uint8_t>(Text.begin(), Text.end()), Mode);
        ASSERT_EQ(::chmod(Path.c_str(), Mode), 0);
    }
    static struct stat StatOf(const std::string& Path) {
        struct stat st {};
        EXPECT_EQ(::lstat(Path.c_str(), &st), 0) << Path;
        return st;
    }
};

TEST_P(IniFileWriteTest, EveryTemporaryFileKeepsTheRulesOfTheSettingsFile) {
    // A settings file reached through the user's own link: the target is replaced, the link
    // stays, the mode is kept, nothing is left beside them.
    Put(Path("real.ini"), "[Config]\nA=1\n", 0640);
    ASSERT_EQ(::symlink("real.ini", Path("link.ini").c_str()), 0);
    TIniFile(Path("link.ini")).WriteString("Config", "B", "2");
    EXPECT_TRUE(S_ISLNK(StatOf(Path("link.ini")).st_mode));
    EXPECT_EQ(StatOf(Path("real.ini")).st_mode & 07777, 0640u);
    EXPECT_EQ(TIniFile(Path("real.ini")).ReadString("Config", "B", ""), "2");
    EXPECT_EQ(ListNames(Dir), (std::vector<std::string>{"link.ini", "real.ini"}));

    // A new file in folders that are not there yet: the umask's mode, owner-only folders.
    const mode_t mask = ::umask(022);
    TIniFile(Path("sub/deeper/new.ini")).WriteString("Config", "A", "1");
    ::umask(mask);
    EXPECT_EQ(StatOf(Path("sub/deeper/new.ini")).st_mode & 07777, 0644u);
    EXPECT_EQ(StatOf(Path("sub")).st_mode & 07777, 0700u);
    EXPECT_EQ(StatOf(Path("sub/deeper")).st_mode & 07777, 0700u);
    EXPECT_EQ(ListNames(Path("sub/deeper")), std::vector<std::string>{"new.ini"});

    // A link that leads nowhere is replaced by the file itself.
    ASSERT_EQ(::symlink("nowhere.ini", Path("dangling.ini").c_str()), 0);
    TIniFile(Path("dangling.ini")).WriteString("Config", "A", "3");
    EXPECT_TRUE(S_ISREG(StatOf(Path("dangling.ini")).st_mode));
    EXPECT_FALSE(Exists(Path("nowhere.ini")));
    EXPECT_EQ(TIniFile(Path("dangling.ini")).ReadString("Config", "A", ""), "3");
}

// Root writes a settings file that belongs to someone else (an administrator fixing a user's
// settings): the file keeps its owner, group and mode.
TEST_P(IniFileWriteTest, RootKeepsTheOwnerOfTheFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    Put(Path("user.ini"), "[Config]\nA=1\n", 0604);
    ASSERT_EQ(::chown(Path("user.ini").c_str(), kNobodyId, kNobodyId), 0);
    TIniFile(Path("user.ini")).WriteString("Config", "A", "2");
    const struct stat st = StatOf(Path("user.ini"));
    EXPECT_EQ(st.st_uid, kNobodyId);
    EXPECT_EQ(st.st_gid, kNobodyId);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(TIniFile(Path("user.ini")).ReadString("Config", "A", ""), "2");
}

// A link that another user planted in a sticky, world-writable folder is not followed where it
// stands for a folder on the way to the settings file either: nothing is made or written at its
// target, and the error names the link.
TEST_P(IniFileWriteTest, APlantedLinkOnTheWayToTheFileIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
    ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("shared").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(Path("shared").c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(Path("victim").c_str(), 0700), 0);
    const TNobodyRun planted = SymlinkAsNobody(Path("victim"), Path("shared/config"));
    ASSERT_TRUE(planted.Ran && planted.Result == 0) << planted;
    for (const char* below : {"quarzel.ini", "sub/quarzel.ini"}) {
        SCOPED_TRACE(below);
        try {
            TIniFile(Path("shared/config/") + below).WriteString("Config", "A", "2");
            ADD_FAILURE() << "the write went through the planted link";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Code(), EACCES);
            EXPECT_NE(std::string(e.what()).find(Path("shared/config")), std::string::npos) << e.what();
        }
        EXPECT_EQ(ListNames(Path("victim")), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, IniFileWriteTest, kAllTempKinds, TempKindName);

} // namespace
