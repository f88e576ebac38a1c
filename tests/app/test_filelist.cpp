// SPDX-License-Identifier: GPL-3.0-or-later
// Path rules as tables, and file lists built on real temporary trees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/FileList.h"
#include "platform/TextFold.h"
#include "support/RunAsNobody.h"
#include "support/TempDir.h"

using namespace quarzel;
using quarzel::testing::GiveToNobody;
using quarzel::testing::RunAsNobody;
using quarzel::testing::TNobodyRun;
using quarzel::testing::TTempDir;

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
    int error = 0;
    EXPECT_TRUE(ListDirectory(tmp / "none", &error).empty());
    EXPECT_EQ(error, ENOENT) << "the reason reaches the caller";
    tmp.Write("locked/f", "x");
    tmp.Write("open/f", "x");
    ASSERT_TRUE(GiveToNobody(tmp.Str())) << "nobody cannot reach " << tmp.Str();
    std::filesystem::permissions(tmp / "locked", std::filesystem::perms::none);
    for (const auto& [folder, entries] : {std::pair{"open", 1}, std::pair{"locked", 0}}) {
        const TNobodyRun run = RunAsNobody(
            [&, folder = folder] { return static_cast<int>(ListDirectory(tmp / folder).size()); });
        EXPECT_EQ(run.Result, entries) << folder << ": " << run;
    }
}

namespace {

// Below Dir, a chain of folders whose full path is longer than the system takes, with one file
// at the end; made through descriptors, since no path reaches it.
void MakeOverlongTree(const std::string& Dir) {
    int fd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string part(200, 'd');
    for (std::size_t len = Dir.size(); len <= PATH_MAX; len += part.size() + 1) {
        ASSERT_EQ(::mkdirat(fd, part.c_str(), 0755), 0);
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int f = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(f, 0);
    ::close(f);
    ::close(fd);
}

void RemoveTree(const std::string& Dir) {
    // rm walks by descriptors, std::filesystem by paths that would be too long here.
    ASSERT_EQ(std::system(("rm -rf '" + Dir + "'").c_str()), 0);
}

} // namespace

TEST_F(TreeFixture, ListingProblemsNameWhatWasNotFound) {
    tmp.Write("plain-file", "x");
    struct {
        const char* what;
        std::string field, source;
        TListProblem::TKind kind;
        std::string path, entry;
        int sysError;
        std::size_t found; // files listed before the problem
    } cases[] = {
        {"missing source", "*.txt", tmp / "nosuch", TListProblem::lpNoSourceFolder, tmp / "nosuch", "",
         ENOENT, 0},
        {"source is a file", "*.txt", tmp / "plain-file", TListProblem::lpNoSourceFolder, tmp / "plain-file",
         "", ENOTDIR, 0},
        {"nothing matches", "*.none", src, TListProblem::lpNoMatch, src, "*.none", 0, 0},
        {"a wildcard finding nothing beside others", "b.txt;*.none;c.doc", src, TListProblem::lpNone, "", "",
         0, 2},
        {"every wildcard finds nothing", "*.none;*.nix", src, TListProblem::lpNoMatch, src, "*.none;*.nix", 0,
         0},
        {"a name that is not there", "b.txt;nosuch.txt;c.doc", src, TListProblem::lpNoMatch, src,
         "nosuch.txt", 0, 1},
        {"a folder is no file", "x.txt", src, TListProblem::lpNoMatch, src, "x.txt", 0, 0},
        {"missing folder part", "missing/*.txt", src, TListProblem::lpNoMatch, src, "missing/*.txt", 0, 0},
        {"absolute entries need no source", tmp / "nosuch/a.txt", tmp / "nosuch", TListProblem::lpNone, "",
         "", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TListProblem p;
        p.SysError = -1; // overwritten in every case
        const auto l = BuildFileList(c.field, c.source, true, &p);
        EXPECT_EQ(p.Kind, c.kind);
        EXPECT_EQ(p.Path, c.path);
        EXPECT_EQ(p.Entry, c.entry);
        EXPECT_EQ(p.SysError, c.sysError);
        EXPECT_EQ(l.size(), c.found);
    }
}

// Whatever the recursion cannot enter or identify ends the listing with the system's reason;
// root meets a link loop and an overlong path too.
TEST_F(TreeFixture, RecursionStopsAtWhatItCannotReach) {
    std::filesystem::create_symlink("loop", src + "sub/loop");
    TListProblem p;
    BuildFileList("*.txt", src, true, &p);
    EXPECT_EQ(p.Kind, TListProblem::lpUnreadable);
    EXPECT_EQ(p.Path, src + "sub/loop");
    EXPECT_EQ(p.SysError, ELOOP);
    // Without recursion only a name the filter asks for matters.
    EXPECT_EQ(Paths(BuildFileList("*.txt", src + "sub", false, &p), src),
              (std::vector<std::string>{"sub/z.txt"}));
    EXPECT_FALSE(p);
    BuildFileList("lo*", src + "sub", false, &p);
    EXPECT_EQ(p.SysError, ELOOP);
    std::filesystem::remove(src + "sub/loop");

    MakeOverlongTree(src + "other");
    BuildFileList("*.txt", src, true, &p);
    EXPECT_EQ(p.Kind, TListProblem::lpUnreadable);
    EXPECT_EQ(p.SysError, ENAMETOOLONG);
    EXPECT_EQ(p.Path.rfind(src + "other/ddd", 0), 0u) << p.Path;
    RemoveTree(src + "other/" + std::string(200, 'd'));
}

TEST_F(TreeFixture, RecursionStopsAtAFolderItMayNotRead) {
    // The tree must be reachable for the unprivileged user, all but the one folder.
    ASSERT_TRUE(GiveToNobody(tmp.Str())) << "nobody cannot reach " << tmp.Str();
    std::filesystem::permissions(src + "sub/inner", std::filesystem::perms::none);
    const TNobodyRun run = RunAsNobody([&] {
        TListProblem p;
        const auto l = BuildFileList("*.txt", src, true, &p);
        if (p.Kind != TListProblem::lpUnreadable) return 1;
        if (p.Path != src + "sub/inner") return 2;
        return p.SysError == EACCES ? 0 : 3;
    });
    EXPECT_EQ(run.Result, 0) << "1: no problem, 2: another path, 3: another reason; " << run;
}

TEST_F(TreeFixture, OnlyRegularFilesAreListedAndNothingIsOpened) {
    ASSERT_EQ(::mkfifo((src + "pipe.txt").c_str(), 0644), 0); // opening it would block
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = src + "sock.txt";
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::filesystem::create_symlink("/dev/null", src + "device.txt");
    std::filesystem::create_symlink(src + "pipe.txt", src + "link-to-pipe.txt");
    for (const bool recurse : {false, true}) {
        TListProblem p;
        const auto l = BuildFileList("*.txt", src, recurse, &p);
        EXPECT_FALSE(p);
        for (const auto& e : l)
            EXPECT_EQ(e.Path.find("pipe"), std::string::npos) << e.Path;
        EXPECT_EQ(Paths(l, src).back(), "b.txt");
        EXPECT_EQ(l.size(), recurse ? 6u : 3u);
    }
    ::close(sock);
}

// Only a name the listing itself shows as a regular file is passed on as plain (the worker opens
// it without looking first); a link to a file, and an absolute entry, are looked at.
TEST_F(TreeFixture, OnlyARegularFileOfTheListingIsPlain) {
    std::filesystem::create_symlink(src + "b.txt", src + "link-to-b.txt");
    std::vector<std::string> seen;
    BuildFileList(src + "A.txt;b*.txt;link*.txt", src, false,
                  [&](std::string&& Path, bool Absolute, bool Plain, std::uint32_t) {
                      seen.push_back(Path.substr(src.size()) + (Absolute ? " absolute" : "") +
                                     (Plain ? " plain" : ""));
                  });
    EXPECT_EQ(seen, (std::vector<std::string>{"A.txt absolute", "b.txt plain", "link-to-b.txt"}));
}

TEST_F(TreeFixture, DestinationInsideTheTreeIsLeftOutOfTheRecursion) {
    TListProblem p;
    EXPECT_EQ(Paths(BuildFileList("*.txt", src, true, &p, src + "sub"), src),
              (std::vector<std::string>{"other/q.txt", ".hidden.txt", "A.txt", "b.txt"}));
    // Another spelling of the same folder, through a link, is the same folder.
    std::filesystem::create_directory_symlink(src + "sub", tmp / "sub-link");
    EXPECT_EQ(BuildFileList("*.txt", src, true, &p, tmp / "sub-link").size(), 4u);
    // The source folder itself as the destination leaves everything in.
    EXPECT_EQ(BuildFileList("*.txt", src, true, &p, src).size(), 6u);
    // Without recursion an explicit folder part is asked for.
    EXPECT_EQ(Paths(BuildFileList("sub/*.txt", src, false, &p, src + "sub"), src),
              (std::vector<std::string>{"sub/z.txt"}));
}

// With recursion a folder part is looked up below every folder visited, so it can name the
// destination without the user asking for it: its files stay out as those of the folder itself do.
TEST_F(TreeFixture, RecursionDoesNotListTheDestinationThroughAFolderPart) {
    TListProblem p;
    EXPECT_TRUE(BuildFileList("inner/*.txt", src, true, &p, src + "sub/inner").empty());
    EXPECT_EQ(p.Kind, TListProblem::lpNoMatch);
    // Through a link to it, too; another destination leaves the folder part's files in.
    std::filesystem::create_directory_symlink(src + "sub/inner", tmp / "inner-link");
    EXPECT_TRUE(BuildFileList("inner/*.txt", src, true, &p, tmp / "inner-link").empty());
    EXPECT_EQ(Paths(BuildFileList("inner/*.txt", src, true, &p, src + "other"), src),
              (std::vector<std::string>{"sub/inner/deep.txt"}));
    EXPECT_FALSE(p);
}
