// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs through a temporary file: nothing under a real name until the job succeeded, the old
// file intact on failure or when the process dies, and the temporary file gone afterwards.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include "filetransfer/SafeOutput.h"
#include "support/FileFixtures.h"
#include "support/FileIds.h"
#include "support/RunAsNobody.h"
#include "support/TempFileKinds.h"

using namespace quarzel;
using namespace quarzel::testing;

namespace {

class SafeOutputTest : public TTempKindTest {
  protected:
    static void Write(TSafeOutputFile& out, const std::string& text) {
        out.Stream().WriteBuffer(text.data(), text.size());
    }
};

std::vector<std::uint8_t> Text(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST_P(SafeOutputTest, NewFileAppearsOnlyWhenPublished) {
    TSafeOutputFile out;
    ASSERT_EQ(out.Create(Path("new.txt")), 0);
    EXPECT_FALSE(out.Replaces());
    Write(out, "content");
    EXPECT_FALSE(Exists(Path("new.txt")));
    ASSERT_EQ(out.SetWriteTime(FILETIME::FromValue(UnixEpochAsFileTime + 10000000ull * 1000)), 0);
    ASSERT_EQ(out.SetAttr({faArchive, 0640, true}), 0);
    ASSERT_EQ(out.FlushAndClose(), 0);
    EXPECT_FALSE(Exists(Path("new.txt")));
    ASSERT_EQ(out.Publish(), 0);
    EXPECT_EQ(ReadFile(Path("new.txt")), Text("content"));
    EXPECT_EQ(ModeOf(Path("new.txt")), mode_t{0640});
    EXPECT_EQ(MTimeOf(Path("new.txt")).first, 1000);
    // Nothing else is left in the folder.
    DirSnapshot after = DirSnapshot::Take(Dir);
    EXPECT_EQ(after.entries.size(), 1u);
}

// A file that appears under the name while the output is written is replaced as an existing
// one would be, and nothing else is left.
TEST_P(SafeOutputTest, AFileThatAppearsMeanwhileIsReplaced) {
    TSafeOutputFile out;
    ASSERT_EQ(out.Create(Path("late.txt")), 0);
    EXPECT_FALSE(out.Replaces());
    Write(out, "ours");
    WriteFile(Path("late.txt"), Text("someone else's"));
    ASSERT_EQ(out.FlushAndClose(), 0);
    EXPECT_EQ(ReadFile(Path("late.txt")), Text("someone else's")) << "not before Publish";
    ASSERT_EQ(out.Publish(), 0);
    EXPECT_EQ(ReadFile(Path("late.txt")), Text("ours"));
    EXPECT_EQ(DirSnapshot::Take(Dir).entries.size(), 1u);
}

TEST_P(SafeOutputTest, DiscardLeavesAnExistingFileExactlyAsItWas) {
    WriteFile(Path("keep.txt"), Text("old"), 0444);
    const DirSnapshot before = DirSnapshot::Take(Dir);
    {
        TSafeOutputFile out;
        ASSERT_EQ(out.Create(Path("keep.txt")), 0);
        EXPECT_TRUE(out.Replaces());
        Write(out, "new content");
        ASSERT_EQ(out.SetAttr({faArchive, 0600, true}), 0);
        out.Discard();
    }
    EXPECT_EQ(DirSnapshot::Take(Dir), before);
    {
        TSafeOutputFile out; // released without Publish, even after its file had a name
        ASSERT_EQ(out.Create(Path("keep.txt")), 0);
        Write(out, "new content");
        ASSERT_EQ(out.FlushAndClose(), 0);
    }
    EXPECT_EQ(DirSnapshot::Take(Dir), before);
    {
        TSafeOutputFile out; // a new file, ready to be put in place, released without Publish
        ASSERT_EQ(out.Create(Path("new.txt")), 0);
        Write(out, "new content");
        ASSERT_EQ(out.FlushAndClose(), 0);
    }
    EXPECT_EQ(DirSnapshot::Take(Dir), before);
}

// Under its hidden name, which a kill before the rename would leave behind, the output is
// owner-only; in place it has its final permissions.
TEST_P(SafeOutputTest, AHiddenNameIsOwnerOnlyUntilPublished) {
    if (!Unnamed())
        GTEST_SKIP() << "a file created under its hidden name gets its permissions before it is closed";
    for (const std::uint32_t perms : {0644u, 0640u, 0600u, 0444u}) {
        WriteFile(Path("doc.txt"), Text("old"), 0600);
        TSafeOutputFile out;
        ASSERT_EQ(out.Create(Path("doc.txt")), 0);
        Write(out, "new");
        ASSERT_EQ(out.SetAttr({faArchive, perms, true}), 0);
        ASSERT_EQ(out.FlushAndClose(), 0);
        ASSERT_FALSE(out.TempName().empty());
        EXPECT_EQ(ModeOf(out.TempName()) & 077, 0u) << std::oct << perms;
        ASSERT_EQ(out.Publish(), 0);
        EXPECT_EQ(ModeOf(Path("doc.txt")), mode_t{perms}) << std::oct << perms;
        EXPECT_EQ(ReadFile(Path("doc.txt")), Text("new"));
        EXPECT_EQ(DirSnapshot::Take(Dir).entries.size(), 1u);
        ::chmod(Path("doc.txt").c_str(), 0600);
    }
}

TEST_P(SafeOutputTest, PublishReplacesAReadOnlyFile) {
    WriteFile(Path("ro.txt"), Text("old"), 0444);
    TSafeOutputFile out;
    ASSERT_EQ(out.Create(Path("ro.txt")), 0);
    Write(out, "new");
    ASSERT_EQ(out.SetAttr({faArchive | faReadOnly, 0, false}), 0);
    ASSERT_EQ(out.FlushAndClose(), 0);
    ASSERT_EQ(out.Publish(), 0);
    EXPECT_EQ(ReadFile(Path("ro.txt")), Text("new"));
    EXPECT_EQ(ModeOf(Path("ro.txt")) & 0222, 0u);
    EXPECT_EQ(DirSnapshot::Take(Dir).entries.size(), 1u);
}

TEST_P(SafeOutputTest, ACreateThatCannotWorkSaysWhy) {
    TSafeOutputFile out;
    EXPECT_EQ(out.Create(Path("missing-folder/x")), ENOENT);
    ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
    EXPECT_EQ(out.Create(Path("folder")), EISDIR);
}

// As nobody, whom permissions bind even when the tests run as root: a folder without write
// permission refuses the output, and the same folder with it (the control) takes it.
TEST_P(SafeOutputTest, AFolderWithoutWritePermissionRefusesTheOutput) {
    for (const auto& [mode, err] : {std::pair{0755, 0}, std::pair{0555, EACCES}}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
        WriteFile(Path("folder/x"), Text("old"));
        ASSERT_TRUE(GiveToNobody(Dir)) << "nobody cannot reach " << Dir;
        ASSERT_EQ(::chmod(Path("folder").c_str(), static_cast<mode_t>(mode)), 0);
        const DirSnapshot before = DirSnapshot::Take(Dir);
        for (const char* name : {"folder/x", "folder/new"}) {
            const TNobodyRun run = RunAsNobody([&] {
                TSafeOutputFile out;
                return out.Create(Path(name)); // and discarded at once
            });
            EXPECT_EQ(run.Result, err) << name << ": " << run;
        }
        EXPECT_EQ(DirSnapshot::Take(Dir), before);
        ASSERT_EQ(::chmod(Path("folder").c_str(), 0755), 0);
        ASSERT_EQ(std::system(("rm -rf '" + Path("folder") + "'").c_str()), 0);
    }
}

// The programs make themselves non-dumpable, and the kernel hands the /proc entries of such a
// process to root. An unnamed output is still published through /proc/self/fd, by an unprivileged
// user too, whether it is new or replaces a file.
TEST_P(SafeOutputTest, PublishedByAnUnprivilegedUserInANonDumpableProcess) {
    enum : int { kDumpable = 1000, kNoProcFd, kNamed, kUnnamed };
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaces" : "new");
        const std::string dest = Path(replace ? "old.txt" : "new.txt");
        if (replace) WriteFile(dest, Text("old"));
        ASSERT_TRUE(GiveToNobody(Dir)) << "nobody cannot reach " << Dir;
        const TNobodyRun run = RunAsNobody([&] {
            if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
                return int{kDumpable};
            if (::access("/proc/self/fd", X_OK) != 0) return int{kNoProcFd};
            TSafeOutputFile out;
            if (const int err = out.Create(dest)) return err;
            // Unnamed where asked for: the case that goes through /proc/self/fd.
            if (out.TempName().empty() != Unnamed()) return int{Unnamed() ? kNamed : kUnnamed};
            out.Stream().WriteBuffer("published", 9);
            if (const int err = out.SetAttr({faArchive, 0640, true})) return err;
            if (const int err = out.FlushAndClose()) return err;
            return out.Publish();
        });
        EXPECT_TRUE(run.Ran && run.Result == 0) << run;
        EXPECT_EQ(ReadFile(dest), Text("published"));
        EXPECT_EQ(ModeOf(dest), mode_t{0640});
        struct stat st {};
        ASSERT_EQ(::stat(dest.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, IsRoot() ? kNobodyId : ::geteuid());
        EXPECT_EQ(DirSnapshot::Take(Dir).entries.size(), replace ? 2u : 1u) << "a temporary file is left";
    }
}

// A process killed in the middle never leaves a file under the real name, and an existing
// destination survives. Unnamed files vanish with the process; a named temporary file stays,
// hidden, under a name that says it is partial.
TEST_P(SafeOutputTest, AKilledWriterLeavesNoResult) {
    WriteFile(Path("doc.txt"), Text("precious"));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TSafeOutputFile out;
        if (out.Create(Path("doc.txt")) != 0) ::_exit(2);
        out.Stream().WriteBuffer("half", 4);
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(Path("doc.txt")), Text("precious"));
    for (const auto& [name, entry] : DirSnapshot::Take(Dir).entries) {
        if (name == "doc.txt") continue;
        EXPECT_FALSE(Unnamed()) << "left behind: " << name;
        EXPECT_EQ(name.rfind(".quarzel-partial-", 0), 0u) << name;
        EXPECT_EQ(entry.mode & 0077, 0u) << "owner-only";
    }
}

// Looked at only when the name turns out to be taken, the destination is refused for what a
// look-up first refuses: a folder, a FIFO or device (behind a link too) and the job's source
// under any of its names. Nothing is replaced and nothing is left behind.
TEST_P(SafeOutputTest, ALookUpAtPublishRefusesWhatALookUpFirstRefuses) {
    WriteFile(Path("source"), Text("source"));
    TFileStatus source; // the output asks its source for its identity alone
    source.Id = IdOf(Path("source"));
    ASSERT_EQ(::link(Path("source").c_str(), Path("second-name").c_str()), 0);
    ASSERT_EQ(::symlink(Path("source").c_str(), Path("to-source").c_str()), 0);
    ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(Path("fifo").c_str(), Path("to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", Path("to-null").c_str()), 0);
    const DirSnapshot before = DirSnapshot::Take(Dir);
    const struct {
        const char* dest;
        int err;
        bool notRegular, source;
    } cases[] = {
        {"folder", EISDIR, false, false},     {"fifo", EINVAL, true, false},
        {"to-fifo", EINVAL, true, false},     {"to-null", EINVAL, true, false},
        {"second-name", EEXIST, false, true}, {"to-source", EEXIST, false, true},
        {"source", EEXIST, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dest);
        TSafeOutputFile out;
        out.SetSource(source);
        int err = out.Create(Path(c.dest), TSafeOutputFile::TLookup::AtPublish);
        if (err == 0) {
            Write(out, "ours");
            err = out.FlushAndClose();
            if (err == 0) err = out.Publish();
        }
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(out.NotRegularTarget(), c.notRegular);
        EXPECT_EQ(out.WouldReplaceSource(), c.source);
        out.Discard();
        EXPECT_TRUE(DirSnapshot::Take(Dir) == before) << DirSnapshot::Take(Dir).Describe();
    }
    if (!IsRoot()) return; // a link of another user can only be made as root
    ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("shared").c_str(), 01777), 0);
    ASSERT_EQ(::chmod(Path("shared").c_str(), 01777), 0);
    ASSERT_EQ(SymlinkAsNobody(Path("second-name"), Path("shared/planted")).Result, 0);
    const DirSnapshot planted = DirSnapshot::Take(Dir);
    TSafeOutputFile out;
    int err = out.Create(Path("shared/planted"), TSafeOutputFile::TLookup::AtPublish);
    if (err == 0) {
        Write(out, "ours");
        err = out.FlushAndClose();
        if (err == 0) err = out.Publish();
    }
    EXPECT_EQ(err, EACCES);
    EXPECT_NE(out.RefusedLink().find("/shared/planted"), std::string::npos) << out.RefusedLink();
    out.Discard();
    EXPECT_TRUE(DirSnapshot::Take(Dir) == planted) << DirSnapshot::Take(Dir).Describe();
}

// What a look-up first replaces, a look-up at Publish replaces the same way: an existing file, the
// file behind a link (kept as a link), also on another file system, and a dangling link.
TEST_P(SafeOutputTest, ALookUpAtPublishReplacesWhatALookUpFirstReplaces) {
    char shm[] = "/dev/shm/quarzel-other-fs-XXXXXX";
    const bool haveShm = ::mkdtemp(shm) != nullptr;
    const std::string elsewhere = haveShm ? std::string(shm) : Path("elsewhere");
    if (!haveShm) {
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    }
    ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
    WriteFile(Path("old"), Text("old"));
    WriteFile(Path("sub/target"), Text("old"));
    WriteFile(elsewhere + "/target", Text("old"));
    ASSERT_EQ(::symlink(Path("sub/target").c_str(), Path("to-target").c_str()), 0);
    ASSERT_EQ(::symlink((elsewhere + "/target").c_str(), Path("to-elsewhere").c_str()), 0);
    ASSERT_EQ(::symlink(Path("nothing").c_str(), Path("dangling").c_str()), 0);
    const struct {
        const char* dest;
        std::string written; // where the output ends up
    } cases[] = {{"old", Path("old")},
                 {"to-target", Path("sub/target")},
                 {"to-elsewhere", elsewhere + "/target"},
                 {"dangling", Path("dangling")},
                 {"new", Path("new")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dest);
        TSafeOutputFile out;
        ASSERT_EQ(out.Create(Path(c.dest), TSafeOutputFile::TLookup::AtPublish), 0);
        Write(out, std::string("ours: ") + c.dest);
        ASSERT_EQ(out.SetWriteTime(FILETIME::FromValue(UnixEpochAsFileTime + 10000000ull * 1000)), 0);
        ASSERT_EQ(out.SetAttr({faArchive, 0640, true}), 0);
        ASSERT_EQ(out.FlushAndClose(), 0);
        ASSERT_EQ(out.Publish(), 0);
        EXPECT_EQ(ReadFile(c.written), Text(std::string("ours: ") + c.dest));
        EXPECT_EQ(ModeOf(c.written), mode_t{0640});
        EXPECT_EQ(MTimeOf(c.written).first, 1000);
        struct stat st {};
        ASSERT_EQ(::lstat(Path(c.dest).c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.written != Path(c.dest)) << "a link to a file stays a link";
    }
    EXPECT_EQ(DirSnapshot::Take(Dir).entries.size(), 7u) << DirSnapshot::Take(Dir).Describe();
    EXPECT_EQ(DirSnapshot::Take(elsewhere).entries.size(), 1u) << "a temporary file is left";
    ASSERT_EQ(std::system(("rm -rf '" + elsewhere + "'").c_str()), 0);
}

// A link in a folder that cannot take the output, to a file in one that can: the output goes
// where the link leads, as when the destination is looked at first. As nobody, whom permissions
// bind.
TEST_P(SafeOutputTest, ALookUpAtPublishFollowsALinkOutOfAFolderThatCannotTakeTheFile) {
    ASSERT_EQ(::mkdir(Path("closed").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("open").c_str(), 0755), 0);
    WriteFile(Path("open/target"), Text("old"));
    ASSERT_EQ(::symlink(Path("open/target").c_str(), Path("closed/link").c_str()), 0);
    ASSERT_TRUE(GiveToNobody(Dir)) << "nobody cannot reach " << Dir;
    ASSERT_EQ(::chmod(Path("closed").c_str(), 0555), 0);
    const TNobodyRun run = RunAsNobody([&] {
        TSafeOutputFile out;
        if (const int err = out.Create(Path("closed/link"), TSafeOutputFile::TLookup::AtPublish)) return err;
        out.Stream().WriteBuffer("ours", 4);
        if (const int err = out.FlushAndClose()) return err;
        return out.Publish();
    });
    EXPECT_TRUE(run.Ran && run.Result == 0) << run;
    EXPECT_EQ(ReadFile(Path("open/target")), Text("ours"));
    ASSERT_EQ(::chmod(Path("closed").c_str(), 0755), 0);
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, SafeOutputTest, kAllTempKinds, TempKindName);

TEST(SameFile, FollowsLinksAndHardLinks) {
    TTempDir tmp("quarzel-same");
    const std::string d = tmp.Str();
    WriteFile(d + "/a", {1});
    WriteFile(d + "/b", {1});
    ASSERT_EQ(::link((d + "/a").c_str(), (d + "/hard").c_str()), 0);
    ASSERT_EQ(::symlink("a", (d + "/soft").c_str()), 0);
    EXPECT_TRUE(IsSameFile(d + "/a", d + "/a"));
    EXPECT_TRUE(IsSameFile(d + "/a", d + "/hard"));
    EXPECT_TRUE(IsSameFile(d + "/soft", d + "/a"));
    EXPECT_FALSE(IsSameFile(d + "/a", d + "/b"));
    EXPECT_FALSE(IsSameFile(d + "/a", d + "/missing"));
    EXPECT_EQ(tmp.Remove(), "");
}

} // namespace
