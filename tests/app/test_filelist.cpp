// Path rules as tables, and file lists built on real temporary trees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/FileList.h"
#include "app/TextUtil.h"
#include "support/RunAsNobody.h"
#include "TempDir.h"

using namespace quarzel;
using quarzel::test::TTempDir;
using quarzel::testing::GiveToNobody;
using quarzel::testing::RunAsNobody;
using quarzel::testing::TNobodyRun;

TEST(PathRules, JoinAndTrailingSlash) {
    struct {
        const char *dir, *name, *joined;
    } cases[] = {{"", "a.txt", "a.txt"},
                 {"/src", "a.txt", "/src/a.txt"},
                 {"/src/", "a.txt", "/src/a.txt"},
                 {"/", "x", "/x"}};
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.dir, c.name), c.joined) << c.dir;
    EXPECT_EQ(IncludeTrailingSlash(""), "");
    EXPECT_EQ(IncludeTrailingSlash("/d"), "/d/");
    EXPECT_EQ(IncludeTrailingSlash("/d/"), "/d/");
}

TEST(PathRules, RelativePath) {
    struct {
        const char *base, *file, *rel;
    } cases[] = {
        {"/src/", "/src/a.txt", "a.txt"},
        {"/src/", "/src/sub/deep/a.txt", "sub/deep/a.txt"},
        {"/SRC/Data/", "/src/data/sub/a.txt", "sub/a.txt"}, // folders compared without case
        {"/a/b/", "/a/c/x.txt", "../c/x.txt"},
        {"/a/b/c/", "/x.txt", "../../../x.txt"},
        {"/src/", "/srcother/a.txt", "../srcother/a.txt"}, // whole components, not text prefixes
        {"", "sub/a.txt", "sub/a.txt"},
        {"", "a.txt", "a.txt"},
        {"", "/abs/a.txt", "/abs/a.txt"},
        {"./", "./sub/a", "sub/a"},
        {"/src//", "/src/a", "a"},
        {"rel/", "/abs/a", "/abs/a"}, // one absolute, one not: nothing in common
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractRelativePath(c.base, c.file), c.rel) << c.base << " | " << c.file;
}

TEST(PathRules, RemoveLastExtension) {
    struct {
        const char *in, *out;
    } cases[] = {{"a.txt.cry", "a.txt"},       {"report.pdf", "report"},
                 {"dir.x/file", "dir.x/file"}, {"noext", "noext"},
                 {"/d/.hidden", "/d/"},        {"/d/sub.d/x.tar.gz.cry", "/d/sub.d/x.tar.gz"},
                 {"trailing.", "trailing"},    {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(RemoveLastExtension(c.in), c.out) << c.in;
}

TEST(PathRules, AbsoluteEntriesSplitAndHome) {
    EXPECT_TRUE(IsAbsoluteEntry("/x"));
    EXPECT_FALSE(IsAbsoluteEntry("C:x")); // a colon means nothing here
    EXPECT_FALSE(IsAbsoluteEntry(""));
    EXPECT_EQ(SplitFileField("*.txt;;*.doc; x ;"), (std::vector<std::string>{"*.txt", "*.doc", " x "}));
    EXPECT_TRUE(SplitFileField(";;").empty());
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", "/home/tester", 1);
    EXPECT_EQ(ExpandHome("~"), "/home/tester");
    EXPECT_EQ(ExpandHome("~/docs"), "/home/tester/docs");
    EXPECT_EQ(ExpandHome("~other/x"), "~other/x");
    EXPECT_EQ(ExpandHome("/a/~"), "/a/~");
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(Wildcards, MatchTable) {
    struct {
        const char *name, *mask;
        bool match;
    } cases[] = {
        {"noext", "*.*", true},
        {"a.txt", "*.TXT", true},
        {"a.txt.bak", "*.txt", false},
        {"a.txt", "?.txt", true},
        {"ab.txt", "?.txt", false},
        {"Über.txt", "über*", true},
        {"ü.txt", "?.txt", true},
        {"abc", "a*b*c", true},
        {"abxbc", "a*bc", true},
        {"abc", "a*d", false},
        {"", "*", true},
        {".hidden", "*", true},
        {"x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

namespace {

std::vector<std::string> Paths(const std::vector<TFileEntry>& l, const std::string& strip = {}) {
    std::vector<std::string> r;
    for (const auto& e : l)
        r.push_back(strip.empty() ? e.Path : e.Path.substr(strip.size()));
    return r;
}

// src/ b.txt A.txt .hidden.txt c.doc x.txt/ (a folder) sub/{z.txt, inner/deep.txt} other/q.txt
struct TreeFixture : ::testing::Test {
    TTempDir tmp;
    std::string src = tmp.Str() + "/src/";
    void SetUp() override {
        for (const char* f : {"src/b.txt", "src/A.txt", "src/.hidden.txt", "src/c.doc", "src/sub/z.txt",
                              "src/sub/inner/deep.txt", "src/other/q.txt", "src/x.txt/in.doc"})
            tmp.Write(f, f);
    }
};

} // namespace

TEST_F(TreeFixture, FiltersInFieldOrderSortedHiddenIncludedFoldersNotFiles) {
    auto l = BuildFileList("*.txt;*.doc", src, false);
    EXPECT_EQ(Paths(l, src), (std::vector<std::string>{".hidden.txt", "A.txt", "b.txt", "c.doc"}));
    for (const auto& e : l)
        EXPECT_FALSE(e.Absolute);
}

TEST_F(TreeFixture, RecursionDepthFirstSubfoldersBeforeTheirParent) {
    auto l = BuildFileList("*.txt", src, true);
    EXPECT_EQ(Paths(l, src), (std::vector<std::string>{"other/q.txt", "sub/inner/deep.txt", "sub/z.txt",
                                                       ".hidden.txt", "A.txt", "b.txt"}));
    // The folder x.txt is entered but never listed as a file.
    EXPECT_EQ(Paths(BuildFileList("*.doc", src, true), src),
              (std::vector<std::string>{"x.txt/in.doc", "c.doc"}));
}

TEST_F(TreeFixture, FilterWithFolderPartKeepsTheFolder) {
    EXPECT_EQ(Paths(BuildFileList("sub/*.txt", src, false), src), (std::vector<std::string>{"sub/z.txt"}));
    EXPECT_EQ(Paths(BuildFileList("sub/inner/deep.txt", src, false), src),
              (std::vector<std::string>{"sub/inner/deep.txt"}));
    EXPECT_TRUE(BuildFileList("sub/", src, false).empty());
    EXPECT_TRUE(BuildFileList("missing/*.txt", src, false).empty());
}

TEST_F(TreeFixture, AbsoluteEntriesTakenAsTheyAreAndDuplicatesKept) {
    const std::string abs = tmp.Str() + "/src/sub/z.txt";
    const std::string wild = tmp.Str() + "/src/*.txt";
    auto l = BuildFileList(abs + ";" + wild + ";b.txt;B.TXT", src, false);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], (TFileEntry{abs, true}));
    EXPECT_EQ(l[1], (TFileEntry{wild, true})) << "no expansion of an absolute entry";
    EXPECT_EQ(l[2].Path, src + "b.txt");
    EXPECT_EQ(l[3].Path, src + "b.txt") << "a plain name matches without regard to case";
}

TEST_F(TreeFixture, EmptySourceDirectoryMeansCurrentFolder) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(src);
    auto l = BuildFileList("*.doc;;", "", true);
    std::filesystem::current_path(old);
    EXPECT_EQ(Paths(l), (std::vector<std::string>{"x.txt/in.doc", "c.doc"}));
}

TEST_F(TreeFixture, SymlinksFollowedLoopsEndDanglingLeftOut) {
    std::filesystem::create_directory_symlink(src, src + "sub/loop");        // back to the root
    std::filesystem::create_directory_symlink(src + "other", src + "alias"); // a second way in
    std::filesystem::create_symlink(src + "c.doc", src + "link.doc");
    std::filesystem::create_symlink(src + "gone.doc", src + "dangling.doc");
    auto l = BuildFileList("*.doc", src, true);
    EXPECT_EQ(Paths(l, src), (std::vector<std::string>{"x.txt/in.doc", "c.doc", "link.doc"}));
    auto q = BuildFileList("q.txt", src, true);
    EXPECT_EQ(Paths(q, src), (std::vector<std::string>{"alias/q.txt"})) << "the same folder is entered once";
}

// The unreadable folder is listed as nobody, whom permissions bind when the tests run as root
// too, beside a readable one that nobody lists in full.
TEST(ListDirectory, MissingOrUnreadableFolderListsNothing) {
    TTempDir tmp;
    EXPECT_TRUE(ListDirectory(tmp / "none").empty());
    tmp.Write("locked/f", "x");
    tmp.Write("open/f", "x");
    ASSERT_TRUE(GiveToNobody(tmp.Str())) << "nobody cannot reach " << tmp.Str();
    std::filesystem::permissions(tmp / "locked", std::filesystem::perms::none);
    for (const auto& [folder, entries] : {std::pair{"open", 1}, std::pair{"locked", 0}}) {
        const TNobodyRun run =
            RunAsNobody([&] { return static_cast<int>(ListDirectory(tmp / folder).size()); });
        EXPECT_EQ(run.Result, entries) << folder << ": " << run;
    }
}
