// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files held in memory: read once with a bound, written back once, and never replaced
// when what lies there is not a regular file or is too large to read.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/IniFile.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

using namespace quarzel;

namespace {

class HeldIniTest : public quarzel::testing::TempDirTest {
  protected:
    static void Put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Get(const std::string& path) { return quarzel::testing::ReadAll(path); }
    // The writes the window makes at its end, on any kind of TIniFile.
    static void Edit(TIniFile& ini) {
        ini.WriteInteger("Config", "Top", 10);
        ini.WriteString("config", "EnSourceDir", "/home/me/new");
        ini.EraseSection("Dest");
        ini.WriteString("Dest", "History0", "/d");
        ini.WriteBool("Files", "Flag", true);
        ini.DeleteKey("Config", "Left");
    }
};

const char* const kText = "; kept comment\r\n[Config]\r\nTop=1\r\nLeft=2\r\n\r\n[Dest]\r\nHistory0=/a\r\n"
                          "History1=/b\r\nstray line\r\n";

} // namespace

TEST_F(HeldIniTest, ReadOnceAndWrittenOnceAsKeyByKeyAccessWouldWrite) {
    Put(Path("held.ini"), kText);
    Put(Path("direct.ini"), kText);
    const TIniFileCounts before = TIniFile::Counts();
    TIniLoad status{};
    int error = -1;
    TIniFile held = TIniFile::Load(Path("held.ini"), kSettingsFileLimit, status, error);
    EXPECT_EQ(status, TIniLoad::ilRead);
    EXPECT_TRUE(held.HasFile());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(held.ReadInteger("config", "top", 0), 1);
    TIniFile copy = held; // the history fields keep copies: one text for all
    Edit(copy);
    EXPECT_EQ(held.ReadInteger("Config", "Top", 0), 10) << "a copy's write is seen by the others";
    EXPECT_EQ(held.ReadString("Dest", "History1", "gone"), "gone");
    EXPECT_EQ(Get(Path("held.ini")), kText) << "nothing is written before Flush";
    EXPECT_EQ(TIniFile::Counts().Reads - before.Reads, 1u);
    EXPECT_EQ(TIniFile::Counts().Writes - before.Writes, 0u);
    held.Flush();
    held.Flush(); // nothing changed since
    EXPECT_EQ(TIniFile::Counts().Writes - before.Writes, 1u);

    TIniFile direct(Path("direct.ini"));
    Edit(direct);
    EXPECT_EQ(Get(Path("held.ini")), Get(Path("direct.ini")));
}

TEST_F(HeldIniTest, AMissingFileIsMadeOnlyWhenSomethingIsWritten) {
    TIniLoad status{};
    int error = 0;
    TIniFile ini = TIniFile::Load(Path("sub/new.ini"), kSettingsFileLimit, status, error);
    EXPECT_EQ(status, TIniLoad::ilMissing);
    EXPECT_FALSE(ini.HasFile());
    EXPECT_EQ(ini.ReadString("Config", "Top", "default"), "default");
    ini.Flush();
    EXPECT_FALSE(quarzel::testing::Exists(Path("sub")));
    ini.WriteString("Config", "Top", "5");
    ini.Flush();
    EXPECT_EQ(Get(Path("sub/new.ini")), "[Config]\nTop=5\n");
}

// What is not a regular file, or is larger than the bound, is not read (a FIFO without a writer
// would hold the start up for good) and never replaced, whatever is written meanwhile.
TEST_F(HeldIniTest, WhatIsNotReadIsNeverReplaced) {
    const std::string fifo = Path("fifo.ini"), folder = Path("folder.ini"), socket = Path("socket.ini"),
                      large = Path("large.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socket.size(), sizeof addr.sun_path);
    socket.copy(addr.sun_path, socket.size());
    ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const std::string big = "[Config]\nTop=7\n" + std::string(kSettingsFileLimit, ';') + "\n";
    Put(large, big);
    struct TCase {
        std::string Path;
        TIniLoad Status;
    } cases[] = {{fifo, TIniLoad::ilNotRegular},
                 {folder, TIniLoad::ilNotRegular},
                 {socket, TIniLoad::ilNotRegular},
                 {large, TIniLoad::ilTooLarge}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        struct stat before {};
        ASSERT_EQ(lstat(c.Path.c_str(), &before), 0);
        TIniLoad status{};
        int error = 0;
        TIniFile ini = TIniFile::Load(c.Path, kSettingsFileLimit, status, error);
        EXPECT_EQ(status, c.Status);
        EXPECT_EQ(ini.ReadInteger("Config", "Top", -1), -1) << "the defaults apply";
        Edit(ini);
        EXPECT_EQ(ini.ReadInteger("Config", "Top", -1), 10) << "the run goes on with what it wrote";
        EXPECT_NO_THROW(ini.Flush());
        struct stat after {};
        ASSERT_EQ(lstat(c.Path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_EQ(Get(large), big);
    ::close(s);
}
