// SPDX-License-Identifier: GPL-3.0-or-later
// Resolving a destination's links: the same path as realpath, and a link in a sticky,
// world-writable folder followed only as the kernel's protected_symlinks rule would.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/LinkRule.h"
#include "support/FileFixtures.h"
#include "support/RunAsNobody.h"

namespace quarzel::testing {
namespace {

class LinkRuleTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The folder's real name: TMPDIR may itself be reached through a link.
        char* real = ::realpath(Dir.c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        Real = real;
        std::free(real);
    }
    std::string Real;
};

TEST_F(LinkRuleTest, ResolvesAsRealpathDoes) {
    ASSERT_EQ(::mkdir(Path("d").c_str(), 0755), 0);
    WriteFile(Path("d/t.txt"), {1});
    ASSERT_EQ(::symlink("d/t.txt", Path("rel").c_str()), 0);
    ASSERT_EQ(::symlink(Path("rel").c_str(), Path("chain").c_str()), 0);
    ASSERT_EQ(::symlink("d", Path("dirlink").c_str()), 0);
    ASSERT_EQ(::symlink("../d/./t.txt", Path("d/up").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop2", Path("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", Path("loop2").c_str()), 0);
    struct {
        std::string path;
        int err;
        std::string target;
    } cases[] = {
        {Path("rel"), 0, Real + "/d/t.txt"},
        {Path("chain"), 0, Real + "/d/t.txt"},
        {Path("dirlink/t.txt"), 0, Real + "/d/t.txt"},
        {Path("dirlink/../d/up"), 0, Real + "/d/t.txt"},
        {Path("d/up"), 0, Real + "/d/t.txt"},
        {Path("dangling"), ENOENT, ""},
        {Path("loop1"), ELOOP, ""},
        {Path("d/t.txt/x"), ENOTDIR, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string target, refused;
        EXPECT_EQ(ResolveLinks(c.path, target, refused), c.err);
        if (c.err == 0) {
            EXPECT_EQ(target, c.target);
        }
        EXPECT_TRUE(refused.empty());
    }
    // A relative name is taken from the current folder.
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(Dir.c_str()), 0);
    std::string target, refused;
    EXPECT_EQ(ResolveLinks("chain", target, refused), 0);
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(target, Real + "/d/t.txt");
}

// Each row: the shared folder's mode and owner, the link's owner; whether the link is followed.
TEST_F(LinkRuleTest, LinkInAStickyWorldWritableFolderIsFollowedOnlyForItsOwners) {
    if (!IsRoot()) GTEST_SKIP() << "links of another user can only be made as root";
    ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0); // the other user must reach the shared folders
    WriteFile(Path("victim"), {'v'}, 0644);
    const uid_t me = ::geteuid();
    struct {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"sticky-shared-other", 01777, me, kNobodyId, false},
        {"sticky-shared-own-link", 01777, me, me, true},
        {"sticky-shared-folder-owner", 01777, kNobodyId, kNobodyId, true},
        {"shared-not-sticky", 0777, me, kNobodyId, true},
        {"sticky-not-world-writable", 01775, me, kNobodyId, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Path(c.name);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        const std::string link = folder + "/link";
        if (c.linkOwner == me)
            ASSERT_EQ(::symlink(Path("victim").c_str(), link.c_str()), 0);
        else
            ASSERT_EQ(SymlinkAsNobody(Path("victim"), link).Result, 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

        std::string target, refused;
        const int err = ResolveLinks(link, target, refused);
        if (c.followed) {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(target, Real + "/victim");
            EXPECT_TRUE(refused.empty());
        } else {
            EXPECT_EQ(err, EACCES);
            EXPECT_EQ(refused, Real + "/" + c.name + "/link");
        }
    }
    // Such a link is refused also further along a chain and as a folder on the way.
    ASSERT_EQ(::symlink((Path("sticky-shared-other") + "/link").c_str(), Path("chain").c_str()), 0);
    ASSERT_EQ(::mkdir(Path("victimdir").c_str(), 0755), 0);
    const std::string dirLink = Path("sticky-shared-other") + "/dirlink";
    ASSERT_EQ(SymlinkAsNobody(Path("victimdir"), dirLink).Result, 0);
    for (const auto& [path, link] : {std::pair{Path("chain"), std::string("/link")},
                                     std::pair{dirLink + "/file", std::string("/dirlink")}}) {
        SCOPED_TRACE(path);
        std::string target, refused;
        EXPECT_EQ(ResolveLinks(path, target, refused), EACCES);
        EXPECT_EQ(refused, Real + "/sticky-shared-other" + link);
    }
}

} // namespace
} // namespace quarzel::testing
