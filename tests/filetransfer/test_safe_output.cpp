// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs through a temporary file: nothing under a real name until the job succeeded, the old
// file intact on failure or when the process dies, and the temporary file gone afterwards.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include "filetransfer/SafeOutput.h"
#include "support/FileFixtures.h"
#include "support/RunAsNobody.h"

using namespace quarzel;
using namespace quarzel::testing;

namespace {

class SafeOutputTest : public TempDirTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        UseUnnamedTempFiles = GetParam();
    }
    void TearDown() override {
        UseUnnamedTempFiles = true;
        TempDirTest::TearDown();
    }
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
    if (!GetParam())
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
            if (out.TempName().empty() != GetParam()) return int{GetParam() ? kNamed : kUnnamed};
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
        EXPECT_FALSE(GetParam()) << "left behind: " << name;
        EXPECT_EQ(name.rfind(".quarzel-partial-", 0), 0u) << name;
        EXPECT_EQ(entry.mode & 0077, 0u) << "owner-only";
    }
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, SafeOutputTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Unnamed" : "NamedHidden";
                         });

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
