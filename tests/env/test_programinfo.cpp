// SPDX-License-Identifier: GPL-3.0-or-later
// Program information, special folders under controlled XDG settings, placeholders, versions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "env/ProgramInfo.h"
#include "EnvFixture.h"

using namespace quarzel;
using quarzel::test::TEnvFixture;

namespace {

// Compares exact strings for the program's own location, the folders behind CSIDL numbers, text
// with %name% placeholders and version records. The folder and placeholder tests use TEnvFixture:
// they set variables, folders and a user-dirs.dirs file below Tmp, then expect paths built from
// the same Tmp. Order counts inside such a test, because an answer follows what the environment
// and the files hold at the time of the call.
TEST(ProgramInfo, NameFolderAndFileDescribeTheRunningExecutable) {
    EXPECT_EQ(ProgramName(), "quarzel");
    ASSERT_FALSE(ProgramFolder().empty());
    EXPECT_EQ(ProgramFolder().front(), '/');
    EXPECT_EQ(ProgramFolder().back(), '/');
    // With a null buffer realpath allocates the result, so it is freed after the comparison. The
    // null check comes first because a std::string must not be compared with a null pointer.
    char* real = ::realpath("/proc/self/exe", nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(ProgramFile(), real);
    std::free(real);
    // A match at 0 means the path begins with the folder; as the folder ends in "/", the next line
    // then shows that the file lies directly in it.
    EXPECT_EQ(ProgramFile().rfind(ProgramFolder(), 0), 0u);
    EXPECT_EQ(ProgramFile().find('/', ProgramFolder().size()), std::string::npos);
}

using SpecialFolders = TEnvFixture;

TEST_F(SpecialFolders, WithoutXdgSettingsTheHomeFolderDecides) {
    const std::string home = Tmp + "/home";
    struct Case {
        int csidl;
        std::string expected;
    };
    // Desktop and Documents are created further down, so here both ids fall back to the home
    // folder. The numbers 1, -1 and 99 have no folder and give an empty string.
    const std::vector<Case> bare = {
        {CSIDL_DESKTOP, home},
        {CSIDL_PERSONAL, home},
        {CSIDL_FAVORITES, ""},
        {CSIDL_APPDATA, home + "/.config"},
        {CSIDL_LOCAL_APPDATA, home + "/.local/share"},
        {CSIDL_COMMON_APPDATA, "/var/lib"},
        {CSIDL_PROGRAM_FILES, "/usr"},
        {CSIDL_PROFILE, home},
        {CSIDL_PROGRAM_FILES_COMMON, "/usr/share"},
        {1, ""},
        {-1, ""},
        {99, ""},
    };
    for (const auto& c : bare) {
        SCOPED_TRACE("CSIDL " + std::to_string(c.csidl));
        EXPECT_EQ(GetSpecialFolder(c.csidl), c.expected);
    }
    // Once the English folders exist they are taken; a trailing "/" of HOME is not passed on.
    MakeDir(home + "/Documents");
    MakeDir(home + "/Desktop");
    Set("HOME", home + "/");
    EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), home + "/Documents");
    EXPECT_EQ(GetSpecialFolder(CSIDL_DESKTOP), home + "/Desktop");
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROFILE), home);
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), home + "/.config");
}

TEST_F(SpecialFolders, XdgVariablesAndUserDirsFileAreFollowed) {
    const std::string home = Tmp + "/home";
    MakeDir(home + "/Documents"); // the XDG entry must win over an existing English folder
    Set("XDG_CONFIG_HOME", Tmp + "/cfg/");
    Set("XDG_DATA_HOME", "relative/data"); // not absolute: to be ignored
    // XDG_CONFIG_HOME decides where this file is looked for. Its documents entry holds a backslash
    // before each inner quote, which the reader has to drop, just as it replaces $HOME and takes
    // the trailing "/" off the desktop entry.
    Put(Tmp + "/cfg/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                     "XDG_DESKTOP_DIR=\"/srv/desk/\"\n"
                                     "XDG_DOCUMENTS_DIR=\"$HOME/Eigene \\\"Dateien\\\"\"\n"
                                     "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                                     "XDG_PICTURES_DIR=relative\n");
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), Tmp + "/cfg");
    EXPECT_EQ(GetSpecialFolder(CSIDL_LOCAL_APPDATA), home + "/.local/share");
    EXPECT_EQ(GetSpecialFolder(CSIDL_DESKTOP), "/srv/desk");
    EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), home + "/Eigene \"Dateien\"");

    struct Case {
        const char* line;
        std::string documents;
    };
    // Documents exists here, so a rejected entry gives home/Documents and can be told from the
    // disabled one, which gives home. $HOMEX must not be read as $HOME followed by X.
    const std::vector<Case> cases = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home},                 // a disabled folder is the home folder
        {"  XDG_DOCUMENTS_DIR = \"/data/docs\"\n", "/data/docs"}, // blanks around "="
        {"XDG_DOCUMENTS_DIR=\"docs\"\n", home + "/Documents"},    // neither absolute nor below $HOME
        {"XDG_DOCUMENTS_DIR=\"$HOMEX/d\"\n", home + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"/unterminated\n", home + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/second"},
        {"#XDG_DOCUMENTS_DIR=\"/commented\"\n", home + "/Documents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The file is rewritten between calls, so a GetSpecialFolder that kept its first answer
        // would fail from the second case on.
        Put(Tmp + "/cfg/user-dirs.dirs", c.line);
        EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), c.documents);
    }
    Set("XDG_DATA_HOME", Tmp + "/data");
    EXPECT_EQ(GetSpecialFolder(CSIDL_LOCAL_APPDATA), Tmp + "/data");
}

using Placeholders = TEnvFixture;

TEST_F(Placeholders, EveryPlaceholderExpandsCaseInsensitivelyWithOneSeparator) {
    const std::string home = Tmp + "/home";
    Set("XDG_CONFIG_HOME", Tmp + "/cfg/"); // a trailing "/" that must not double up
    Set("XDG_DATA_HOME", Tmp + "/data");
    Put(Tmp + "/cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    std::string progFolder = ProgramFolder();
    progFolder.pop_back();
    struct Case {
        std::string text;
        std::string expected;
    };
    // %user% and %computer% are names of their own that vanish, so a%user%b%USER%c becomes abc. An
    // empty value leaves the rest as it is, as in %favorites%/x to /x. Unknown names and a "%"
    // without its partner stay in the text.
    const std::vector<Case> cases = {
        {"%APPDATA%/x", Tmp + "/cfg/x"},
        {"%AppData%/x", Tmp + "/cfg/x"},
        {"%appdata%/a;%APPDATA%/b", Tmp + "/cfg/a;" + Tmp + "/cfg/b"},
        {"%apppath%/quarzel.ini", Tmp + "/cfg/quarzel.ini"},
        {"%perspath%/in", home + "/Docs/in"},
        {"%profile%/f", home + "/f"},
        {"%UserProfile%/f", home + "/f"},
        {"%desktop%", home},
        {"%favorites%/x", "/x"},
        {"%progfiles%", "/usr"},
        {"%progpath%/locale", progFolder + "/locale"},
        {"%localappdata%/q", Tmp + "/data/q"},
        {"%allusersprofile%", "/etc/xdg"},
        {"%public%/x", "/x"},
        {"%programdata%/q", "/var/lib/q"},
        {"%programfiles%/q", "/usr/q"},
        {"%commonprogramfiles%", "/usr/share"},
        {"%programfiles(x86)%", "/usr"},
        {"%commonprogramfiles(x86)%", "/usr/share"},
        {"%username%", UserName()},
        {"%computername%", ComputerName()},
        {"a%user%b%USER%c", "abc"},
        {"%computer%x", "x"},
        {"", ""},
        {"plain/path", "plain/path"},
        {"%unknown%/%APPDATA", "%unknown%/%APPDATA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExpandPlaceholders(c.text), c.expected);
    }
    EXPECT_FALSE(UserName().empty());
    EXPECT_FALSE(ComputerName().empty());
}

TEST_F(Placeholders, ProgramFilesVariablesWinWhenSetAndNotEmpty) {
    Set("ProgramW6432", "/opt/programs/");
    // Set but empty counts as unset: the expansion below falls back to /usr/share instead of
    // giving /a.
    Set("CommonProgramW6432", "");
    Set("ProgramFiles(x86)", "/opt/x86");
    EXPECT_EQ(ExpandPlaceholders("%programfiles%/a"), "/opt/programs/a");
    EXPECT_EQ(ExpandPlaceholders("%commonprogramfiles%/a"), "/usr/share/a");
    EXPECT_EQ(ExpandPlaceholders("%ProgramFiles(x86)%/a"), "/opt/x86/a");
}

TEST_F(Placeholders, ValueOfTheFirstTableIsExpandedByTheSecond) {
    // The first table runs completely before the second one.
    Set("HOME", Tmp + "/h%appdata%");
    // %profile% first becomes Tmp/h%appdata%, and the second table then puts Tmp/cfg in place of
    // the inner name. In the opposite order %appdata% would remain in the result.
    Set("XDG_CONFIG_HOME", Tmp + "/cfg");
    EXPECT_EQ(ExpandPlaceholders("%profile%"), Tmp + "/h" + Tmp + "/cfg");
}

TEST(Version, OwnRecordComesFromTheBuildAndOtherFilesUseTheDefaults) {
    // Filled with x so that a field the reader leaves untouched shows up; the joined strings below
    // equal "" only when each one is empty.
    TFileVersionInfo info{"x", "x", "x", "x", "x", "x"};
    ASSERT_TRUE(ReadFileVersionInfo(ProgramFile(), info));
    EXPECT_EQ(info.Version, "3.1.0.0");
    EXPECT_EQ(info.InternalName, "File encryption");
    EXPECT_EQ(info.Company + info.Description + info.Copyright + info.Comments, "");
    EXPECT_EQ(GetVersionString(ProgramFile(), "Other", "9.9"), "File encryption (Vers. 3.1.0)");

    info = TFileVersionInfo{"x", "x", "x", "x", "x", "x"};
    EXPECT_FALSE(ReadFileVersionInfo("/bin/sh", info));
    EXPECT_EQ(info.Company + info.Description + info.Version + info.InternalName + info.Copyright +
                  info.Comments,
              "");
    // A default version is shown as given: 2.0 is not shortened to 2, unlike the version from the
    // program's own record above.
    EXPECT_EQ(GetVersionString("/bin/sh", "Tool", "2.0"), "Tool (Vers. 2.0)");
    EXPECT_EQ(GetVersionString("/nonexistent/quarzel", "Tool", "7"), "Tool (Vers. 7)");
    EXPECT_EQ(GetVersionString("", "Tool", "7"), "Tool (Vers. 7)");
}

TEST(Version, ShortVersionDropsTheLastDottedPart) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The cut is at the last dot: "1." gives 1 and ".5" gives an empty string, while text without
    // a dot stays whole.
    for (const Case& c : {Case{"3.1.0.0", "3.1.0"}, Case{"7", "7"}, Case{"1.2", "1"}, Case{"", ""},
                          Case{"1.", "1"}, Case{".5", ""}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ShortVersion(c.in), c.out);
    }
}

} // namespace
