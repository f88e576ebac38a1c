// SPDX-License-Identifier: GPL-3.0-or-later
// INI settings files: classic lookup rules, integer and boolean reading, and safe replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/IniFile.h"
#include "support/FileFixtures.h"
#include "support/RunAsNobody.h"

using namespace quarzel;
using quarzel::testing::GiveToNobody;
using quarzel::testing::RunAsNobody;
using quarzel::testing::TNobodyRun;

namespace {

// Each test writes an INI text into a temporary folder, lets a TIniFile read or change it, and
// compares the values or the exact bytes left on disk. Reads answer with the caller's default when
// there is nothing usable, while a refused or failed write raises EIniFileException and must leave
// the old contents in place. The object keeps following the file on disk: several tests replace
// the text under an existing TIniFile and expect the new values. The permission tests do their
// reading and writing as the user nobody and afterwards inspect the result from the test itself.
class IniFileTest : public quarzel::testing::TempDirTest {
  protected:
    // Binary mode puts CR, LF and NUL bytes on disk exactly as given. Existing contents are
    // discarded, and the temporary stream is closed at the end of the statement, so the file is
    // complete on return.
    static void Put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Returns the raw bytes, line ends included. A file that cannot be opened gives an empty
    // string, just as an empty file does.
    static std::string Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static bool Exists(const std::string& path) { return quarzel::testing::Exists(path); }
    // Shows whether a write left anything behind beside the settings file.
    std::vector<std::string> Listing() const { return quarzel::testing::ListNames(Dir); }
};

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsNotCreated) {
    TIniFile ini(Path("none.ini"));
    EXPECT_EQ(ini.ReadString("Config", "Key", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("Config", "Key", 42), 42);
    EXPECT_TRUE(ini.ReadBool("Config", "Key", true));
    EXPECT_TRUE(ini.ReadSection("Config").empty());
    EXPECT_FALSE(ini.SectionExists("Config"));
    EXPECT_FALSE(ini.ValueExists("Config", "Key"));
    // With nothing to remove, neither this call nor the next may create the file.
    ini.EraseSection("Config");
    ini.DeleteKey("Config", "Key");
    EXPECT_FALSE(Exists(Path("none.ini")));
}

TEST_F(IniFileTest, NamesAreCaseInsensitiveAndTrimmedValuesTrimmed) {
    // Blanks and tabs surround names and values here, while the blanks inside "Source Dir" and "my
    // files" belong to them and must survive.
    Put(Path("a.ini"),
        "[Config]\n  Source Dir  =   /home/u/my files \t\nEmpty=\n\tTabbed\t=\tx\t\n[Other]\nKey=other\n");
    TIniFile ini(Path("a.ini"));
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"Config", "Source Dir", "/home/u/my files"},
        {"CONFIG", "source dir", "/home/u/my files"},
        {" config ", " SOURCE DIR ", "/home/u/my files"},
        {"config", "tabbed", "x"},
        {"Config", "Empty", ""}, // present but empty: not the default
        {"Config", "Missing", "def"},
        {"Other", "key", "other"},
        {"Missing", "Key", "def"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.expected);
    }
    // An empty value still counts as existing, which sets it apart from a missing key.
    EXPECT_TRUE(ini.ValueExists("config", "EMPTY"));
    EXPECT_FALSE(ini.ValueExists("config", "Missing"));
}

TEST_F(IniFileTest, WritingAnExistingKeyInOtherCaseReplacesItInPlace) {
    Put(Path("a.ini"), "; kept comment\n[Config]\nFirst=1\nDirection=0\nLast=3\n");
    TIniFile ini(Path("a.ini"));
    // Both names differ in case from the file. The entry must keep its second place and its
    // spelling "Direction"; only the value changes.
    ini.WriteString("CONFIG", "direction", "1");
    EXPECT_EQ(ini.ReadSection("Config"), (std::vector<std::string>{"First", "Direction", "Last"}));
    EXPECT_EQ(ini.ReadString("Config", "Direction", ""), "1");
    const std::string text = Get(Path("a.ini"));
    EXPECT_NE(text.find("; kept comment"), std::string::npos);
    EXPECT_NE(text.find("Direction=1\n"), std::string::npos) << text;
    // The search is case-sensitive, so it finds only a line written with the caller's spelling.
    EXPECT_EQ(text.find("direction"), std::string::npos) << text;
}

TEST_F(IniFileTest, DuplicateKeysReadAndWriteTheFirst) {
    // The two headers differ only in case and are treated as one section. Item appears three
    // times, twice in the first block and once in the second.
    Put(Path("a.ini"), "[Files]\nItem=first\nITEM=second\nOther=x\n[files]\nItem=third\nMore=y\n");
    TIniFile ini(Path("a.ini"));
    EXPECT_EQ(ini.ReadString("Files", "item", ""), "first");
    // Each name is listed once, in its first spelling, and More from the second block is included.
    EXPECT_EQ(ini.ReadSection("Files"), (std::vector<std::string>{"Item", "Other", "More"}));
    ini.WriteString("Files", "Item", "new");
    EXPECT_EQ(ini.ReadString("Files", "Item", ""), "new");
    // Only the first copy was changed, the one that reads return.
    EXPECT_EQ(Get(Path("a.ini")), "[Files]\nItem=new\nITEM=second\nOther=x\n[files]\nItem=third\nMore=y\n");
    // Deleting a key or a section removes every copy, so that nothing older shows through.
    ini.DeleteKey("FILES", "item");
    EXPECT_FALSE(ini.ValueExists("Files", "Item"));
    EXPECT_EQ(Get(Path("a.ini")), "[Files]\nOther=x\n[files]\nMore=y\n");
    ini.EraseSection("Files");
    // Both blocks are gone, headers included, which leaves no text at all.
    EXPECT_EQ(Get(Path("a.ini")), "");
}

TEST_F(IniFileTest, WritesKeepEveryOtherLineOfTheFile) {
    // Deliberately untidy: indented keys, comments, a line without an equals sign, one without a
    // name, a header that is never closed and no line break at the end. A write has to carry all
    // of it over.
    const std::string original = "; settings of the program\n"
                                 "\n"
                                 "[Config]\n"
                                 "  Top = 10 \n"
                                 "just a note without equals sign\n"
                                 "=no name\n"
                                 "\n"
                                 "; histories\n"
                                 "[Source]\n"
                                 "0=/a\n"
                                 "[broken header\n"
                                 "1=/b\n"
                                 "; trailing comment";
    struct Case {
        const char* what;
        std::function<void(TIniFile&)> change;
        // The complete file after the change. A replaced line loses its indentation and its blanks
        // around the equals sign, so "  Top = 10 " becomes "Top=20". A new key goes behind the
        // last entry but ahead of the blank lines and comments that follow: "Left=5" stands
        // directly after "=no name", and "2=/d" before the trailing comment. Erasing Config also
        // removes "; histories", which lies between its entries and the next header.
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"replace keeps the line's place and the key's spelling",
         [](TIniFile& f) { f.WriteInteger("config", "TOP", 20); },
         "; settings of the program\n\n[Config]\nTop=20\njust a note without equals sign\n=no name\n\n"
         "; histories\n[Source]\n0=/a\n[broken header\n1=/b\n; trailing comment"},
        {"a new key follows the section's last entry",
         [](TIniFile& f) { f.WriteInteger("Config", "Left", 5); },
         "; settings of the program\n\n[Config]\n  Top = 10 \njust a note without equals sign\n=no "
         "name\nLeft=5\n\n"
         "; histories\n[Source]\n0=/a\n[broken header\n1=/b\n; trailing comment"},
        {"a new section is appended, the last line gets its line break",
         [](TIniFile& f) { f.WriteString("Dest", "0", "/c"); }, original + "\n\n[Dest]\n0=/c\n"},
        {"a line with \"[\" and no \"]\" is no header: its neighbours stay in their section",
         [](TIniFile& f) { f.WriteString("Source", "2", "/d"); },
         "; settings of the program\n\n[Config]\n  Top = 10 \njust a note without equals sign\n=no name\n\n"
         "; histories\n[Source]\n0=/a\n[broken header\n1=/b\n2=/d\n; trailing comment"},
        {"erasing a section takes its lines up to the next header",
         [](TIniFile& f) { f.EraseSection("config"); },
         "; settings of the program\n\n[Source]\n0=/a\n[broken header\n1=/b\n; trailing comment"},
        {"keys before any header belong to the unnamed section",
         [](TIniFile& f) { f.WriteString("", "Version", "3"); }, "Version=3\n" + original},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the untouched text, so the changes do not add up.
        Put(Path("k.ini"), original);
        TIniFile ini(Path("k.ini"));
        c.change(ini);
        EXPECT_EQ(Get(Path("k.ini")), c.expected);
    }
    Put(Path("k.ini"), original);
    TIniFile ini(Path("k.ini"));
    // The unclosed header does not end the Source section, so the key after it is still found
    // there.
    EXPECT_EQ(ini.ReadString("Source", "1", ""), "/b");
    // The note and the line without a name are kept in the file but are not keys.
    EXPECT_EQ(ini.ReadSection("Config"), std::vector<std::string>{"Top"});
}

TEST_F(IniFileTest, CrLfFilesStayCrLfAndNulBytesStopWrites) {
    // Starts with a UTF-8 byte order mark, which the first write drops. The line ends are CR LF,
    // and new lines have to follow them.
    Put(Path("w.ini"), "\xEF\xBB\xBF[Config]\r\nA=1\r\n");
    TIniFile ini(Path("w.ini"));
    ini.WriteString("Config", "B", "2");
    ini.WriteString("Other", "C", "3");
    // The blank line put before a new section uses CR LF too.
    EXPECT_EQ(Get(Path("w.ini")), "[Config]\r\nA=1\r\nB=2\r\n\r\n[Other]\r\nC=3\r\n");
    EXPECT_EQ(ini.ReadString("Config", "B", ""), "2");

    // A lone CR also ends a line, for the reader as for the writer.
    Put(Path("mac.ini"), "=junk\r[Config]\rA=1");
    TIniFile mac(Path("mac.ini"));
    // The last line has no break yet, so it gets one before B is added, and a lone CR at that,
    // like the rest of the file.
    mac.WriteString("Config", "B", "2");
    // The line "=junk" stands before any header and counts as an entry of the unnamed section, so
    // Top goes behind it and not to the very start.
    mac.WriteString("", "Top", "3");
    EXPECT_EQ(Get(Path("mac.ini")), "=junk\rTop=3\r[Config]\rA=1\rB=2\r");
    EXPECT_EQ(mac.ReadString("Config", "B", ""), "2");
    EXPECT_EQ(mac.ReadString("", "Top", ""), "3");

    // The length is given because the text contains a NUL byte, at which a plain string literal
    // would be cut off: 9 + 4 bytes before it, the byte itself, and 9 + 4 after it make 27.
    const std::string binary("[Config]\nA=1\n\0[Hidden]\nB=2\n", 27);
    Put(Path("bin.ini"), binary);
    TIniFile bin(Path("bin.ini"));
    EXPECT_EQ(bin.ReadString("Config", "A", ""), "1");
    // Reading still works up to the NUL byte, but a write is refused and the file stays byte for
    // byte the same.
    EXPECT_THROW(bin.WriteString("Config", "A", "9"), EIniFileException);
    EXPECT_EQ(Get(Path("bin.ini")), binary);
}

TEST_F(IniFileTest, ReadIntegerAndReadBoolFollowTheClassicRules) {
    struct Case {
        const char* value;
        // The whole trimmed text has to be a number, so "12abc" and "1.5" give the default. "$",
        // "0x" and "X" introduce hexadecimal digits: "$1F" is 16 + 15 = 31. Hexadecimal may use
        // all 32 bits, so "$FFFFFFFF" is -1, but "$100000000" needs a 33rd and gives the default.
        // Decimal numbers must fit an int: 2147483648 is one too many.
        int asInt;
        // Follows from the integer: zero is false, any other number is true, and text that is no
        // integer gives the default. Words such as "false" therefore do not count as a value.
        bool asBool;
    };
    // def is 77 for integers and true for booleans, so a fallback is visible.
    const Case cases[] = {
        {"12", 12, true},
        {"0", 0, false},
        {"-7", -7, true},
        {"+3", 3, true},
        {"  5  ", 5, true},
        {"$1F", 31, true},
        {"0x10", 16, true},
        {"X10", 16, true},
        {"$FFFFFFFF", -1, true},
        {"2147483647", INT_MAX, true},
        {"-2147483648", INT_MIN, true},
        {"2147483648", 77, true},
        {"$100000000", 77, true},
        {"12abc", 77, true},
        {"", 77, true},
        {"true", 77, true},
        {"false", 77, true},
        {"1.5", 77, true},
        {"-", 77, true},
        {"$", 77, true},
        {"0x", 77, true},
        {"2", 2, true},
    };
    // Created before the file exists and used for every case, so each read has to see what Put
    // wrote last.
    TIniFile ini(Path("n.ini"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("value '") + c.value + "'");
        Put(Path("n.ini"), std::string("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "K", 77), c.asInt);
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.asBool);
    }
    Put(Path("n.ini"), "[S]\nK=true\n");
    EXPECT_FALSE(ini.ReadBool("S", "K", false)); // not an integer: the default, whatever the word says
}

TEST_F(IniFileTest, WritesProduceClassicTextWithoutBom) {
    Put(Path("b.ini"), "\xEF\xBB\xBF[Config]\nA=x\n");
    TIniFile ini(Path("b.ini"));
    EXPECT_EQ(ini.ReadString("Config", "A", ""), "x"); // a BOM is accepted when reading
    ini.WriteBool("Config", "Compress", true);
    ini.WriteBool("Config", "Info", false);
    ini.WriteInteger("Config", "Left", -20);
    ini.WriteString("Source", "0", "/home/u/Documents");
    const std::string text = Get(Path("b.ini"));
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test of how the text begins.
    EXPECT_EQ(text.rfind("[Config]", 0), 0u) << "no BOM and nothing before the first section: " << text;
    // The line break belongs to each pattern, so extra characters after a value would be noticed.
    for (const char* line : {"Compress=1\n", "Info=0\n", "Left=-20\n", "[Source]\n", "0=/home/u/Documents\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing in\n" << text;
    EXPECT_EQ(ini.ReadInteger("Config", "Left", 0), -20);
    // The default is the opposite of the stored value, here and in the next check, so falling back
    // to it would fail.
    EXPECT_TRUE(ini.ReadBool("Config", "Compress", false));
    EXPECT_FALSE(ini.ReadBool("Config", "Info", true));
}

TEST_F(IniFileTest, SectionsEraseAndExistenceCountKeys) {
    Put(Path("c.ini"), "[Config]\nA=1\n[Source]\n0=/a\n1=/b\n[Empty]\n[Dest]\n0=/c\n");
    TIniFile ini(Path("c.ini"));
    // The section without keys is listed here, although SectionExists denies it below.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Config", "Source", "Empty", "Dest"}));
    EXPECT_TRUE(ini.SectionExists("source"));
    EXPECT_FALSE(ini.SectionExists("Empty")); // a section without keys counts as absent
    ini.EraseSection("SOURCE");
    EXPECT_FALSE(ini.SectionExists("Source"));
    EXPECT_EQ(ini.ReadString("Source", "0", "gone"), "gone");
    // Dest uses the same key name as the erased section, so this shows that the removal stopped at
    // the next header.
    EXPECT_EQ(ini.ReadString("Dest", "0", ""), "/c");
    EXPECT_EQ(ini.ReadString("Config", "A", ""), "1");
    ini.DeleteKey("dest", "0");
    EXPECT_FALSE(ini.ValueExists("Dest", "0"));
    EXPECT_TRUE(ini.ValueExists("Config", "A"));
}

TEST_F(IniFileTest, NamesAndValuesThatWouldChangeTheFileAreRefused) {
    const std::string original = "[Config]\nA=1\n";
    Put(Path("d.ini"), original);
    TIniFile ini(Path("d.ini"));
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each entry would read back as something else: a line break starts a new line, "=" in a key
    // moves the split, a leading "[" looks like a header, ";" and "#" start a comment, and "]"
    // ends a section name early. Line breaks at the end of a name are refused too, not trimmed
    // away. In the unnamed section a key can become the first line, where a leading byte order
    // mark would be dropped on reading.
    const Case cases[] = {
        {"Config", "A", "line\nInjected=1"},
        {"Config", "A", "cr\rx"},
        {"Config", "B=C", "1"},
        {"Config", "[Evil]", "1"},
        {"Config", ";x", "1"},
        {"Config", "#x", "1"},
        {"Config", "", "1"},
        {"Con]fig", "A", "1"},
        {"Con\nfig", "A", "1"},
        {"Config", "a\nb", "1"},
        {"Config\n", "A", "1"},
        {"Config", "A\r\n", "1"},
        {"Config", "A", "1\n"},
        {"", "\xEF\xBB\xBFKey", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "|" + c.key + "|" + c.value);
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileException);
        // Checked after each refusal, so a partial write shows up at the case that caused it.
        EXPECT_EQ(Get(Path("d.ini")), original);
    }
    // Characters that are harmless inside a value are stored and read back as they are.
    ini.WriteString("Config", "Path", "C:\\dir\\%appdata%;[x]=y #z");
    // The value is split off at the first equals sign, so the later one stays part of it, and
    // nothing in it is expanded.
    EXPECT_EQ(ini.ReadString("Config", "Path", ""), "C:\\dir\\%appdata%;[x]=y #z");
}

TEST_F(IniFileTest, ReplacementKeepsPermissionsLinksAndLeavesNoTemporaryFile) {
    Put(Path("real.ini"), "[Config]\nA=1\n");
    ASSERT_EQ(::chmod(Path("real.ini").c_str(), 0640), 0);
    // The target is relative, so it is resolved from the folder that holds the link.
    ASSERT_EQ(::symlink("real.ini", Path("link.ini").c_str()), 0);
    TIniFile viaLink(Path("link.ini"));
    viaLink.WriteString("Config", "B", "2");
    struct stat lst {
    }, st{};
    // lstat looks at the link itself; stat would follow it and could not tell whether it is still
    // a link.
    ASSERT_EQ(::lstat(Path("link.ini").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(::stat(Path("real.ini").c_str(), &st), 0);
    // The mask includes the set-id and sticky bits, so an unwanted one would show as well.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(TIniFile(Path("real.ini")).ReadString("Config", "B", ""), "2");
    auto names = Listing();
    std::sort(names.begin(), names.end());
    // Exactly these two names: a temporary file left over from the write would be a third.
    EXPECT_EQ(names, (std::vector<std::string>{"link.ini", "real.ini"}));
}

// A settings file reached through a link that another user planted in a sticky, world-writable
// folder is not written: the link's target stays as it was. A set-id bit of the file is not kept.
TEST_F(IniFileTest, LinkPlantedInASharedFolderIsNotWrittenThrough) {
    Put(Path("setid.ini"), "[Config]\nA=1\n");
    // Set-user-ID plus 0640. After the write only the 0640 may be left.
    ASSERT_EQ(::chmod(Path("setid.ini").c_str(), 04640), 0);
    TIniFile(Path("setid.ini")).WriteString("Config", "B", "2");
    struct stat st {};
    ASSERT_EQ(::stat(Path("setid.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Placed after the set-id check, which needs no special rights and has already run.
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
    // Lets nobody pass through the test folder to reach the shared one.
    ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
    const std::string shared = Path("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // mkdir applies the umask and so cannot be relied on for the full mode; chmod sets it exactly.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string original = "[Config]\nA=1\n";
    Put(Path("victim.ini"), original);
    const std::string link = shared + "/quarzel.ini";
    const TNobodyRun planted = quarzel::testing::SymlinkAsNobody(Path("victim.ini"), link);
    ASSERT_TRUE(planted.Ran && planted.Result == 0) << planted;
    // Caught by hand because the code and the message are examined, not just the fact that it
    // raises.
    try {
        TIniFile(link).WriteString("Config", "A", "2");
        ADD_FAILURE() << "the write went through the planted link";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Code(), EACCES);
        // The message has to name the path the caller gave, not the target behind the link.
        EXPECT_NE(std::string(e.what()).find(link), std::string::npos) << e.what();
    }
    EXPECT_EQ(Get(Path("victim.ini")), original);
    struct stat lst {};
    ASSERT_EQ(::lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
}

TEST_F(IniFileTest, NewFileGetsUmaskModeAndMissingFoldersAreCreatedPrivate) {
    // Fixes the umask so that the mode is predictable: 0666 without 022 is 0644. It belongs to the
    // whole process and is put back before the first check that could end the test early.
    const mode_t old = ::umask(022);
    TIniFile ini(Path("sub/deeper/new.ini"));
    ini.WriteString("Config", "A", "1");
    ::umask(old);
    struct stat st {
    }, dst{};
    ASSERT_EQ(::stat(Path("sub/deeper/new.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(Path("sub").c_str(), &dst), 0);
    // Stricter than the umask asks for, which would allow 0755.
    EXPECT_EQ(dst.st_mode & 07777, 0700u);
    EXPECT_EQ(ini.ReadString("config", "a", ""), "1");
}

TEST_F(IniFileTest, WritesOverAFolderOrThroughAFileRaise) {
    const std::string original = "[Config]\nA=1\n";
    // A folder where a file is expected, and a file where a folder is expected.
    ASSERT_EQ(::mkdir(Path("isdir.ini").c_str(), 0700), 0);
    Put(Path("plain"), original);
    EXPECT_THROW(TIniFile(Path("isdir.ini")).WriteString("Config", "A", "2"), EIniFileException);
    // The parent of x.ini is a regular file, so no folder can be created there.
    EXPECT_THROW(TIniFile(Path("plain/x.ini")).WriteString("Config", "A", "2"), EIniFileException);
    EXPECT_EQ(Get(Path("plain")), original);
    // Reading does not raise for a folder; it gives the default, as for a missing file.
    EXPECT_EQ(TIniFile(Path("isdir.ini")).ReadString("Config", "A", "def"), "def");
}

// Permission failures, checked as nobody (root passes every permission check): the write
// raises with the system's code, and the file stays as it was with nothing left beside it. An
// unreadable file reads as defaults, and a write must not replace it with one holding only the
// new key.
TEST_F(IniFileTest, PermissionFailuresRaiseAndLeaveTheFileAsItWas) {
    const std::string original = "[Config]\nA=1\n";
    const struct {
        const char* what;
        // The modes are set for nobody as the owner. A read-only file in a writable folder could
        // still be replaced by a rename, which needs rights on the folder only, but EACCES is
        // expected all the same.
        mode_t file, folder;
        const char* reads; // the value of A that nobody reads
        // The system error number the exception carries, or 0 where the write has to succeed.
        int code;
    } cases[] = {
        {"writable (the control)", 0600, 0700, "1", 0},
        {"unreadable file", 0200, 0700, "def", EACCES},
        {"read-only file", 0444, 0700, "1", EACCES},
        {"read-only folder", 0600, 0500, "1", EACCES},
    };
    // Negative, so it cannot be mistaken for success or for a system error number.
    constexpr int kReadOtherValue = -2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Put(Path("s.ini"), original);
        // Ownership has to change first, so that the owner bits set below apply to nobody.
        ASSERT_TRUE(GiveToNobody(Dir)) << "nobody cannot reach " << Dir;
        ASSERT_EQ(::chmod(Path("s.ini").c_str(), c.file), 0);
        ASSERT_EQ(::chmod(Dir.c_str(), c.folder), 0);
        // The body reports through its return value alone, and the checks follow once the run is
        // over.
        const TNobodyRun run = RunAsNobody([&] {
            TIniFile ini(Path("s.ini"));
            if (ini.ReadString("Config", "A", "def") != c.reads) return kReadOtherValue;
            try {
                ini.WriteString("Config", "B", "2");
            } catch (const EIniFileException& e) {
                return e.Code();
            }
            return 0;
        });
        // Restored before anything is checked, since without root a folder of mode 0500 would also
        // block the unlink at the end.
        ASSERT_EQ(::chmod(Dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(Path("s.ini").c_str(), 0600), 0); // readable for the check without root
        EXPECT_EQ(run.Result, c.code) << run;
        EXPECT_EQ(Listing(), std::vector<std::string>{"s.ini"}) << "a temporary file was left behind";
        if (c.code == 0) {
            EXPECT_EQ(TIniFile(Path("s.ini")).ReadString("Config", "B", ""), "2");
        } else {
            EXPECT_EQ(Get(Path("s.ini")), original);
        }
        // The next case starts with a newly created file instead of one whose owner and mode were
        // changed.
        ASSERT_EQ(::unlink(Path("s.ini").c_str()), 0);
    }
}

TEST_F(IniFileTest, BareFileNameIsRelativeToTheCurrentFolder) {
    // With a null buffer getcwd allocates the string itself, so it has to be released with free.
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    ASSERT_EQ(::chdir(Dir.c_str()), 0);
    TIniFile ini("rel.ini");
    ini.WriteString("Config", "A", "1");
    // Results are only stored here. The current folder belongs to the whole process, so it is
    // restored before they are checked.
    const bool found = Exists(Path("rel.ini"));
    // Has to come before the folder is changed back, because the bare name is resolved again on
    // reading.
    const std::string value = ini.ReadString("Config", "A", "");
    ASSERT_EQ(::chdir(cwd), 0);
    std::free(cwd);
    EXPECT_TRUE(found);
    EXPECT_EQ(value, "1");
}

} // namespace
