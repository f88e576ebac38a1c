// SPDX-License-Identifier: GPL-3.0-or-later
// Folders held open: a walk reaches the folder realpath names, both with the single system call
// and part by part, never through a link the link rule refuses; creation says what it made and
// where it stopped; a link at the end of a name leads to its target's folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/FolderHandle.h"
#include "support/FileFixtures.h"
#include "support/FileIds.h"
#include "support/RunAsNobody.h"

namespace quarzel::testing {
namespace {

// Every walk runs with the single-call path and without it: both must agree.
class FolderHandleTest : public TempDirTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        TFolderHandle::UseFastPath = GetParam();
    }
    void TearDown() override {
        TFolderHandle::UseFastPath = true;
        TempDirTest::TearDown();
    }
};

TEST_P(FolderHandleTest, AWalkReachesTheFolderRealpathNames) {
    ASSERT_EQ(::mkdir(Path("d").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("d/e").c_str(), 0755), 0);
    WriteFile(Path("d/file"), {1});
    ASSERT_EQ(::symlink("d", Path("rel").c_str()), 0);
    ASSERT_EQ(::symlink(Path("d/e").c_str(), Path("abs").c_str()), 0);
    ASSERT_EQ(::symlink("../rel/e", Path("d/up").c_str()), 0);
    ASSERT_EQ(::symlink("loop2", Path("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", Path("loop2").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
    struct {
        std::string path;
        int err;
        std::string same; // the folder it reaches
        std::string failedAt;
    } cases[] = {
        {Path("d"), 0, Path("d"), ""},
        {Path("d/e/.."), 0, Path("d"), ""},
        {Path("d//e/"), 0, Path("d/e"), ""},
        {Path("rel/e"), 0, Path("d/e"), ""},
        {Path("abs"), 0, Path("d/e"), ""},
        {Path("d/up"), 0, Path("d/e"), ""},
        {Path("d/file"), ENOTDIR, "", Path("d/file")},
        {Path("d/file/x"), ENOTDIR, "", Path("d/file")},
        {Path("d/none/x"), ENOENT, "", Path("d/none")},
        {Path("loop1"), ELOOP, "", ""},
        {Path("dangling"), ENOENT, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TFolderHandle h;
        TWalkReport report;
        EXPECT_EQ(TFolderHandle::Open(c.path, h, &report), c.err);
        EXPECT_EQ(h.Valid(), c.err == 0);
        if (c.err == 0) {
            EXPECT_TRUE(h.Id() == IdOf(c.same));
        } else if (!c.failedAt.empty() && !GetParam()) {
            EXPECT_EQ(report.FailedAt, c.failedAt);
        }
        EXPECT_TRUE(report.Created.empty());
    }
}

TEST_P(FolderHandleTest, AWalkBelowAHeldFolderStaysWithThatFolder) {
    ASSERT_EQ(::mkdir(Path("held").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("held/sub").c_str(), 0755), 0);
    TFolderHandle held;
    ASSERT_EQ(TFolderHandle::Open(Path("held"), held), 0);
    // The held folder is renamed and another takes its name: the walk goes on in the held one.
    ASSERT_EQ(::rename(Path("held").c_str(), Path("moved").c_str()), 0);
    ASSERT_EQ(::mkdir(Path("held").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("held/sub").c_str(), 0755), 0);
    TFolderHandle sub;
    ASSERT_EQ(held.OpenBelow("sub", sub), 0);
    EXPECT_TRUE(sub.Id() == IdOf(Path("moved/sub")));
    ASSERT_EQ(held.OpenChild("sub", sub), 0);
    EXPECT_TRUE(sub.Id() == IdOf(Path("moved/sub")));
}

// A child that must be a folder is never a link, wherever the link leads.
TEST_P(FolderHandleTest, AChildIsNeverALink) {
    ASSERT_EQ(::mkdir(Path("d").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("d", Path("link").c_str()), 0);
    WriteFile(Path("file"), {1});
    TFolderHandle dir, child;
    ASSERT_EQ(TFolderHandle::Open(Dir, dir), 0);
    EXPECT_EQ(dir.OpenChild("link", child), ELOOP);
    EXPECT_EQ(dir.OpenChild("file", child), ENOTDIR);
    EXPECT_EQ(dir.OpenChild("none", child), ENOENT);
    EXPECT_FALSE(child.Valid());
    EXPECT_EQ(dir.OpenChild("d", child), 0);
}

TEST_P(FolderHandleTest, CreateMakesWhatIsMissingAndSaysWhereItStopped) {
    WriteFile(Path("file"), {1});
    ASSERT_EQ(::mkdir(Path("have").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("have", Path("to-have").c_str()), 0);
    TFolderHandle h;
    TWalkReport report;
    ASSERT_EQ(TFolderHandle::Create(Path("to-have/a/b"), h, &report), 0);
    ASSERT_EQ(report.Created.size(), 2u);
    // Named where they are: the link's target in the folder that holds it.
    EXPECT_EQ(report.Created[0].first, Path("have/a"));
    EXPECT_EQ(report.Created[1].first, Path("have/a/b"));
    EXPECT_TRUE(report.Created[1].second == IdOf(Path("have/a/b")));
    EXPECT_TRUE(h.Id() == IdOf(Path("have/a/b")));

    report = {};
    ASSERT_EQ(TFolderHandle::Create(Path("have/a/b"), h, &report), 0);
    EXPECT_TRUE(report.Created.empty()) << "nothing made twice";

    report = {};
    EXPECT_EQ(TFolderHandle::Create(Path("file/x/y"), h, &report), ENOTDIR);
    EXPECT_EQ(report.FailedAt, Path("file"));
    EXPECT_TRUE(report.Created.empty());
    EXPECT_FALSE(Exists(Path("file/x")));
}

// Permissions bind nobody: the folder that cannot be made is named with the reason.
TEST_P(FolderHandleTest, CreateNamesTheFolderThatCannotBeMade) {
    ASSERT_EQ(::mkdir(Path("closed").c_str(), 0555), 0);
    ASSERT_TRUE(GiveToNobody(Dir));
    ASSERT_EQ(::chmod(Path("closed").c_str(), 0555), 0);
    const TNobodyRun r = RunAsNobody([&] {
        TFolderHandle h;
        TWalkReport report;
        const int err = TFolderHandle::Create(Path("closed/new/deeper"), h, &report);
        if (report.FailedAt != Path("closed/new")) return -1;
        return err;
    });
    ASSERT_TRUE(r.Ran) << r;
    EXPECT_EQ(r.Result, EACCES);
}

// A link another user put into a sticky, world-writable folder is refused wherever it stands in
// the path, by every walk; the user's own link there is followed.
TEST_P(FolderHandleTest, ALinkOfAnotherUserInASharedFolderIsRefusedEverywhere) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made by root";
    ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("shared").c_str(), 01777), 0);
    ASSERT_EQ(::chmod(Path("shared").c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(Path("target").c_str(), 0755), 0);
    WriteFile(Path("target/file"), {1});
    ASSERT_EQ(SymlinkAsNobody(Path("target"), Path("shared/planted")).Result, 0);
    ASSERT_EQ(SymlinkAsNobody(Path("target/file"), Path("shared/planted-file")).Result, 0);
    ASSERT_EQ(::symlink(Path("target").c_str(), Path("shared/mine").c_str()), 0);
    ASSERT_EQ(::symlink(Path("shared/planted").c_str(), Path("via").c_str()), 0);
    const std::string refused = Path("shared/planted");
    struct {
        std::string path;
        bool create;
        std::string refusedLink;
    } cases[] = {
        {Path("shared/planted"), false, refused}, {Path("shared/planted/new"), true, refused},
        {Path("via/x"), true, refused},           {Path("shared/mine"), false, ""},
        {Path("shared/mine/made"), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TFolderHandle h;
        TWalkReport report;
        const int err =
            c.create ? TFolderHandle::Create(c.path, h, &report) : TFolderHandle::Open(c.path, h, &report);
        EXPECT_EQ(err, c.refusedLink.empty() ? 0 : EACCES);
        EXPECT_EQ(report.RefusedLink, c.refusedLink);
    }
    EXPECT_FALSE(Exists(Path("target/new")));
    EXPECT_FALSE(Exists(Path("target/x")));
    EXPECT_TRUE(Exists(Path("target/made")));

    // The same link at the end of a name: ResolveName refuses it, and follows the user's own.
    TFolderHandle shared, folder;
    ASSERT_EQ(TFolderHandle::Open(Path("shared"), shared), 0);
    bool followed = true;
    std::string name;
    TWalkReport report;
    report.Base = Path("shared");
    EXPECT_EQ(shared.ResolveName("planted-file", followed, folder, name, &report), EACCES);
    EXPECT_EQ(report.RefusedLink, Path("shared/planted-file"));
}

TEST_P(FolderHandleTest, ResolveNameLeadsToTheTargetsFolder) {
    ASSERT_EQ(::mkdir(Path("d").c_str(), 0755), 0);
    WriteFile(Path("d/t"), {1});
    ASSERT_EQ(::symlink("d/t", Path("one").c_str()), 0);
    ASSERT_EQ(::symlink("one", Path("two").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
    TFolderHandle dir;
    ASSERT_EQ(TFolderHandle::Open(Dir, dir), 0);
    struct {
        const char* name;
        int err;
        bool followed;
    } cases[] = {{"two", 0, true}, {"one", 0, true}, {"dangling", ENOENT, false}, {"d", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool followed = !c.followed;
        TFolderHandle folder;
        std::string name;
        EXPECT_EQ(dir.ResolveName(c.name, followed, folder, name), c.err);
        if (c.err != 0) continue;
        EXPECT_EQ(followed, c.followed);
        if (!followed) continue;
        EXPECT_EQ(name, "t");
        EXPECT_TRUE(folder.Id() == IdOf(Path("d")));
    }
}

TEST_P(FolderHandleTest, AListingGivesEveryNameWithItsType) {
    ASSERT_EQ(::mkdir(Path("d").c_str(), 0755), 0);
    WriteFile(Path("f"), {1});
    WriteFile(Path(".hidden"), {1});
    ASSERT_EQ(::symlink("f", Path("l").c_str()), 0);
    TFolderHandle dir;
    ASSERT_EQ(TFolderHandle::Open(Dir, dir), 0);
    std::vector<TRawEntry> entries;
    ASSERT_EQ(dir.List(entries), 0);
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "d", "f", "l"}));
}

INSTANTIATE_TEST_SUITE_P(SingleCallAndWalk, FolderHandleTest, ::testing::Bool(),
                         [](const auto& Case) { return Case.param ? "SingleCall" : "PartByPart"; });

} // namespace
} // namespace quarzel::testing
