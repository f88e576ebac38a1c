// SPDX-License-Identifier: GPL-3.0-or-later
// What a path names, and the removal of an empty folder by handle: a final link is followed for
// the status and never for the removal, and a folder that is not empty stays. Every way of
// reading a status gives the same fields as the system's own record.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <functional>

#include "platform/FileStatus.h"
#include "platform/FolderHandle.h"
#include "platform/RegularFile.h"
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

TEST_F(FileStatusTest, EveryWayOfReadingAStatusGivesWhatTheSystemRecords) {
    WriteFile(Path("file"), std::vector<std::uint8_t>(77, 1));
    ASSERT_EQ(::chmod(Path("file").c_str(), 04640), 0); // a set-id bit is part of the mode
    ASSERT_EQ(::link(Path("file").c_str(), Path("second").c_str()), 0);
    const struct timespec times[2] = {{1000, 5}, {1234567890, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("file").c_str(), times, 0), 0);
    ASSERT_EQ(::mkdir(Path("shared").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(Path("shared").c_str(), 01777), 0);
    ASSERT_EQ(::symlink("file", Path("link").c_str()), 0);
    TFolderHandle dir, shared;
    ASSERT_EQ(TFolderHandle::Open(Dir, dir), 0);
    ASSERT_EQ(TFolderHandle::Open(Path("shared"), shared), 0);
    const int fd = ::open(Path("file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    const struct {
        const char* how;
        std::string path; // what the system's record is read of, links not followed
        TFileKind kind;
        std::function<int(TFileStatus&)> read;
    } cases[] = {
        {"PathStatus", Path("file"), TFileKind::Regular,
         [&](TFileStatus& s) { return PathStatus(Path("link"), s); }},
        {"StatAt", Path("link"), TFileKind::Link, [&](TFileStatus& s) { return dir.StatAt("link", s); }},
        {"StatAt followed", Path("file"), TFileKind::Regular,
         [&](TFileStatus& s) { return dir.StatAt("link", s, true); }},
        {"Stat", Path("shared"), TFileKind::Folder, [&](TFileStatus& s) { return shared.Stat(s); }},
        {"DescriptorStatus", Path("file"), TFileKind::Regular,
         [&](TFileStatus& s) { return DescriptorStatus(fd, s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        struct stat want {};
        ASSERT_EQ(::lstat(c.path.c_str(), &want), 0);
        TFileStatus st;
        ASSERT_EQ(c.read(st), 0);
        EXPECT_EQ(st.Kind, c.kind);
        EXPECT_EQ(st.Size, want.st_size);
        EXPECT_TRUE(st.Id == (TFolderId{want.st_dev, want.st_ino}));
        EXPECT_EQ(st.Mode, want.st_mode & 07777);
        EXPECT_EQ(st.Owner, ::geteuid());
        EXPECT_EQ(st.Group, want.st_gid);
        EXPECT_EQ(st.Links, want.st_nlink);
        EXPECT_TRUE(st.Modified == (TStatusTime{want.st_mtim.tv_sec, want.st_mtim.tv_nsec}));
        EXPECT_TRUE(st.Changed == (TStatusTime{want.st_ctim.tv_sec, want.st_ctim.tv_nsec}));
    }
    ::close(fd);
    // What the cases compare against is what was set, not a field left at zero on both sides.
    TFileStatus file;
    ASSERT_EQ(PathStatus(Path("file"), file), 0);
    EXPECT_EQ(file.Mode, 04640u);
    EXPECT_EQ(file.Links, 2u);
    EXPECT_TRUE(file.Modified == (TStatusTime{1234567890, 123456789}));
    TFileStatus folder;
    ASSERT_EQ(shared.Stat(folder), 0);
    EXPECT_EQ(folder.Mode, 01777u);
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
