// SPDX-License-Identifier: GPL-3.0-or-later
// Path pieces at their edges (root, trailing "/", empty, bare names), real paths through links,
// the folder check, and hex text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/HexText.h"
#include "platform/PathUtil.h"
#include "support/FileFixtures.h"

namespace quarzel::testing {
namespace {

// Runs the path helpers and the hex formatter over tables of literal inputs and compares each
// result with an exact string. The piece and key tests are pure text work: the names in their rows
// are never created, and the current folder is handed in as an argument. Resolving links needs a
// real tree, so those tests share a fixture that builds one folder, one file and four links in a
// temporary folder. SCOPED_TRACE names the row in a failure message, since the rows of a table
// share the same check lines.
TEST(PathPieces, FolderAndBaseName) {
    // The two halves treat a trailing slash differently: the folder is cut at the last slash,
    // while the base name skips trailing slashes first. So "a/b/" gives "a/b" and "b", and joining
    // the halves again would not give back the input.
    const struct {
        const char* Path;
        const char* Folder;
        const char* Base;
    } cases[] = {
        {"", ".", ""},
        {"name", ".", "name"},
        {"/", "/", ""},
        {"//", "/", ""},
        {"/x", "/", "x"},
        {"/a/b", "/a", "b"},
        {"a/b", "a", "b"},
        {"a/b/", "a/b", "b"},
        {"a/b//", "a/b/", "b"},
        {"/a/", "/a", "a"},
        {"./.hidden", ".", ".hidden"},
        {"a/..", "a", ".."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(FolderOf(c.Path), c.Folder);
        EXPECT_EQ(BaseName(c.Path), c.Base);
    }
}

TEST(PathPieces, JoinPathPutsExactlyOneSlash) {
    // An empty folder adds no slash, or the relative name "n" would turn into "/n". An empty name
    // still gets one, so "d" becomes "d/".
    const struct {
        const char* Dir;
        const char* Name;
        const char* Joined;
    } cases[] = {
        {"", "n", "n"},  {"/", "n", "/n"}, {"d", "n", "d/n"},    {"d/", "n", "d/n"}, {"/a/b", "c", "/a/b/c"},
        {"d", "", "d/"}, {"", "", ""},     {"d//", "n", "d//n"}, // only the last character is looked at
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Dir) + " + " + c.Name);
        EXPECT_EQ(JoinPath(c.Dir, c.Name), c.Joined);
    }
}

TEST(PathPieces, TrailingSlashAddedOrRemoved) {
    // Adding leaves "" alone, as a slash would make it the root. Removing strips every trailing
    // slash but keeps one for the root, so "d//" gives "d" and "//" gives "/".
    const struct {
        const char* Path;
        const char* Included;
        const char* Excluded;
    } cases[] = {
        {"", "", ""},      {"/", "/", "/"},     {"//", "//", "/"},         {"d", "d/", "d"},
        {"d/", "d/", "d"}, {"d//", "d//", "d"}, {"/a/b", "/a/b/", "/a/b"}, {"/a/b/", "/a/b/", "/a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(IncludeTrailingSlash(c.Path), c.Included);
        EXPECT_EQ(ExcludeTrailingSlash(c.Path), c.Excluded);
    }
}

// Every spelling of a name gives one key and one hash, whether the hash takes its short way
// (tidy names) or builds the key; other names differ. Case counts: names are bytes here.
TEST(PathKeys, SpellingsOfOneNameMeetAndOtherNamesDoNot) {
    // The folder counts only for relative paths, and may itself be untidy. "../u/a/b" in "/home/u"
    // drops "u", then adds "u/a/b", giving "/home/u/a/b".
    const struct {
        const char* Path;
        const char* Cwd;
        const char* Key;
    } cases[] = {
        {"a/b", "/home/u", "/home/u/a/b"},
        {"./a/b", "/home/u", "/home/u/a/b"},
        {"a//b", "/home/u", "/home/u/a/b"},
        {"a/./b", "/home/u", "/home/u/a/b"},
        {"x/../a/b", "/home/u", "/home/u/a/b"},
        {"/home/u/a/b", "/elsewhere", "/home/u/a/b"},
        {"/home//u/a/b", "/", "/home/u/a/b"},
        {"../u/a/b", "/home/u", "/home/u/a/b"},
        {"u/a/b", "/home/", "/home/u/a/b"},
        {"u/a/b", "/home/./", "/home/u/a/b"},
        {"home/u/a/b", "/", "/home/u/a/b"},
        {"a", "/", "/a"},
        {"/a", "/x/", "/a"},
        {"A/b", "/home/u", "/home/u/A/b"},
        {"a/b/c", "/home/u", "/home/u/a/b/c"},
        {"a/b.cry", "/home/u", "/home/u/a/b.cry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Path) + " in " + c.Cwd);
        EXPECT_EQ(PathKey(c.Path, c.Cwd), c.Key);
        // Every row meets every row, so hashes must be equal exactly when keys are. A chance
        // collision between two different keys would fail here too.
        for (const auto& other : cases) {
            // The string_view makes this compare characters; two plain const char pointers would
            // compare addresses.
            const bool same = std::string_view(c.Key) == other.Key;
            EXPECT_EQ(PathKeyHash(c.Path, c.Cwd) == PathKeyHash(other.Path, other.Cwd), same)
                << other.Path << " in " << other.Cwd;
        }
    }
}

class RealPathTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // TMPDIR may itself be reached through a link.
        Real = std::filesystem::canonical(Dir).string();
        ASSERT_EQ(::mkdir(Path("d").c_str(), 0755), 0);
        WriteFile(Path("d/f"), {1});
        // Relative targets are resolved from the folder that holds the link, so these work
        // wherever the temporary folder lies.
        ASSERT_EQ(::symlink("d", Path("dirlink").c_str()), 0);
        ASSERT_EQ(::symlink("d/f", Path("filelink").c_str()), 0);
        ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
        // A link to itself, so following it never reaches a file.
        ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
    }
    // Canonical form of the temporary folder, the prefix of each expected result.
    std::string Real;
};

TEST_F(RealPathTest, ResolvesLinksAndDots) {
    const struct {
        const char* Name;
        const char* Expected;
    } cases[] = {
        {"d/f", "/d/f"},   {"filelink", "/d/f"},   {"dirlink/f", "/d/f"},
        {"dirlink", "/d"}, {"d/../d/./f", "/d/f"}, {"d/", "/d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto real = RealPath(Path(c.Name));
        // Must stop the test here, because dereferencing an empty optional below is undefined.
        ASSERT_TRUE(real.has_value());
        EXPECT_EQ(*real, Real + c.Expected);
    }
}

TEST_F(RealPathTest, NothingForWhatCannotBeResolved) {
    // "d/f/x" passes through a regular file, and the slash in "filelink/" asks for a folder where
    // the link leads to a file.
    for (const char* name : {"missing", "d/missing", "dangling", "loop", "d/f/x", "filelink/"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(RealPath(Path(name)).has_value());
    }
    EXPECT_FALSE(RealPath("").has_value());
}

TEST_F(RealPathTest, IsFolderFollowsLinks) {
    EXPECT_TRUE(IsFolder(Path("d")));
    EXPECT_TRUE(IsFolder(Path("dirlink")));
    EXPECT_TRUE(IsFolder("/"));
    // Links that lead nowhere or in a circle count as "not a folder", just like a missing name.
    for (const char* name : {"d/f", "filelink", "dangling", "loop", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsFolder(Path(name)));
    }
    EXPECT_FALSE(IsFolder(""));
}

TEST(HexTextTest, TwoLowerCaseDigitsPerByteHighNibbleFirst) {
    // 0x0f and 0xf0 would swap if the nibble order were reversed, and 0x00 and 0x0f show that
    // leading zeros are kept.
    const unsigned char bytes[] = {0x00, 0x0f, 0xf0, 0xa5, 0x5a, 0xff, 0x10};
    EXPECT_EQ(HexText(bytes, sizeof bytes), "000ff0a55aff10");
    EXPECT_EQ(HexText(bytes, 0), "");
}

} // namespace
} // namespace quarzel::testing
