// SPDX-License-Identifier: GPL-3.0-or-later
// What a path names, and the removal of an empty folder by handle: a final link is followed for
// the status and never for the removal, and a folder that is not empty stays.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileStatus.h"
#include "platform/FolderHandle.h"
#include "support/FileFixtures.h"
#include "support/FileIds.h"

namespace quarzel::testing {
namespace {

bool Exists(const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0;
}

class FileStatusTest : public TempDirTest {};

TEST_F(FileStatusTest, KindSizeAndIdentityOfWhatAPathNames) {
    WriteFile(Path("file"), std::vector<std::uint8_t>(1234, 7));
    ASSERT_EQ(::mkdir(Path("dir").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("file", Path("tofile").c_str()), 0);
    ASSERT_EQ(::symlink("dir", Path("todir").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
    const struct {
        std::string path;
        int err;
        TFileKind kind;
        std::int64_t size;
        std::string same; // the file whose identity it has
    } cases[] = {
        {Path("file"), 0, TFileKind::Regular, 1234, Path("file")},
        {Path("dir"), 0, TFileKind::Folder, -1, Path("dir")},
        {Path("fifo"), 0, TFileKind::Other, 0, Path("fifo")},
        {Path("tofile"), 0, TFileKind::Regular, 1234, Path("file")}, // a final link is followed
        {Path("todir"), 0, TFileKind::Folder, -1, Path("dir")},
        {Path("dangling"), ENOENT, {}, 0, ""},
        {Path("missing"), ENOENT, {}, 0, ""},
        {Path("file/below"), ENOTDIR, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TFileStatus st;
        ASSERT_EQ(PathStatus(c.path, st), c.err);
        if (c.err != 0) continue;
        EXPECT_EQ(st.Kind, c.kind);
        if (c.size >= 0) EXPECT_EQ(st.Size, c.size);
        EXPECT_TRUE(st.Id == IdOf(c.same));
    }
}

TEST_F(FileStatusTest, OnlyAnEmptyFolderIsRemovedAndALinkNeverLeadsToOne) {
    ASSERT_EQ(::mkdir(Path("empty").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("full").c_str(), 0755), 0);
    WriteFile(Path("full/kept"), {1});
    ASSERT_EQ(::mkdir(Path("target").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("target", Path("link").c_str()), 0);
    WriteFile(Path("file"), {1});
    TFolderHandle dir;
    ASSERT_EQ(TFolderHandle::Open(Dir, dir), 0);
    const struct {
        std::string name;
        int err;
        std::string stays; // what must still be there afterwards
    } cases[] = {
        {"empty", 0, ""},          {"full", ENOTEMPTY, "full/kept"}, {"link", ENOTDIR, "target"},
        {"file", ENOTDIR, "file"}, {"missing", ENOENT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dir.RemoveEmptyFolder(c.name), c.err);
        if (c.err == 0) EXPECT_FALSE(Exists(Path(c.name)));
        if (!c.stays.empty()) EXPECT_TRUE(Exists(Path(c.stays)));
    }
    EXPECT_TRUE(Exists(Path("link"))); // the link itself is not taken either
}

} // namespace
} // namespace quarzel::testing
