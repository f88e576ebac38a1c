// SPDX-License-Identifier: GPL-3.0-or-later
// The real quarzel-cli where the system lets the output down in ways no limit produces: a file
// system without unnamed files, a close that fails after the output got its name, a copy into
// another file system that fails half-way; and the sync that must come before an output takes
// an existing file's place. The tracer makes the calls fail (or watches their order); the
// user sees a run that fails with its reason and leaves no output, or one that succeeds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reliability/Reliability.h"
#include "reliability/TracedRun.h"
#include "support/FileFixtures.h"

namespace quarzel::testing {
namespace {

const std::string kPassword = "output-faults-password";

bool IsUnnamedOpen(const TSyscall& C) {
    return C.Nr == SYS_openat && (C.Args[2] & O_TMPFILE) == O_TMPFILE;
}
bool IsHiddenOpen(const TSyscall& C) {
    return C.Nr == SYS_openat && (C.Args[2] & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
}
bool IsRename(const TSyscall& C) {
#ifdef SYS_rename
    if (C.Nr == SYS_rename) return true;
#endif
    return C.Nr == SYS_renameat || C.Nr == SYS_renameat2;
}
bool IsSync(const TSyscall& C) {
    return C.Nr == SYS_fsync || C.Nr == SYS_fdatasync;
}
// A link of a descriptor under a name (linkat with AT_EMPTY_PATH).
bool IsDescriptorLink(const TSyscall& C) {
    return C.Nr == SYS_linkat && (C.Args[4] & AT_EMPTY_PATH) != 0;
}

// The descriptor the last unnamed output got, or -1.
long LastUnnamed(const std::vector<TSyscall>& Done) {
    for (auto it = Done.rbegin(); it != Done.rend(); ++it)
        if (IsUnnamedOpen(*it) && !it->Failed()) return it->Result;
    return -1;
}

class OutputFaults : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        QUARZEL_REQUIRE_WORKERS();
        QUARZEL_REQUIRE_TRACING();
        if (!InjectionSupported())
            GTEST_SKIP() << "the tracer changes results of system calls on x86-64 only";
        for (const char* d : {"src", "out", "config"})
            ASSERT_EQ(::mkdir(Path(d).c_str(), 0755), 0);
        Source = RandomData(200 * 1024, 7);
        WriteFile(Path("src/a.bin"), Source);
    }

    TTracedRun Encrypt(const TInjector& Inject = {}, const std::vector<std::string>& Args = {"a.bin"},
                       const std::string& ErrorFile = {}) {
        std::vector<std::string> argv = {std::string(QUARZEL_BINARY_DIR) + "/quarzel-cli", "-encrypt",
                                         "-password:" + kPassword, "-source:" + Path("src"),
                                         "-output:" + Path("out")};
        argv.insert(argv.end(), Args.begin(), Args.end());
        return RunTraced(argv, 0, {"XDG_CONFIG_HOME=" + Path("config"), "LANGUAGE=en", "LC_ALL=C.UTF-8"},
                         Inject, ErrorFile);
    }

    // The output decrypts to the source.
    void ExpectResult() {
        ASSERT_EQ(DecryptFile(Result(), Path("check.bin"), kPassword), 0) << "no complete container";
        EXPECT_EQ(ReadFile(Path("check.bin")), Source);
    }
    std::string Result() const { return Path("out/a.bin.cry"); }
    // What the output folder holds, by name.
    std::vector<std::string> OutNames() const {
        std::vector<std::string> names;
        for (const auto& [name, entry] : DirSnapshot::Take(Path("out")).entries)
            names.push_back(name);
        return names;
    }

    std::vector<std::uint8_t> Source;
};

} // namespace

// An output that replaces a file is on disk before it takes the file's place: a crash right
// after the rename must find the new content under the name, not an empty file.
TEST_F(OutputFaults, AnOutputIsSyncedBeforeItReplacesAFile) {
    WriteFile(Result(), RandomData(300, 1));
    const TTracedRun r = Encrypt();
    ASSERT_TRUE(r.Started) << r.Error;
    ASSERT_EQ(r.ExitStatus, 0);
    ExpectResult();
    long fd = -1;
    bool synced = false, renamed = false;
    for (const TSyscall& c : r.Calls) {
        if (IsUnnamedOpen(c) && !c.Failed()) fd = c.Result;
        if (IsSync(c) && static_cast<long>(c.Args[0]) == fd && !c.Failed()) synced = true;
        if (IsRename(c) && !c.Failed()) {
            renamed = true;
            EXPECT_TRUE(synced) << "the output took the file's place before it was synced";
        }
    }
    EXPECT_TRUE(renamed) << "the replacement went another way: the test no longer shows the order";
}

// The output got its name, then closing it failed (as on a network file system that reports a
// lost write at close): the run fails and the name is gone again, not left with a doubtful file.
TEST_F(OutputFaults, APublishedNameGoesAgainWhenTheCloseFails) {
    const TTracedRun r = Encrypt([](const TSyscall& c, const std::vector<TSyscall>& done) {
        // The first close of the output after its link (the number may be reused later).
        const long fd = LastUnnamed(done);
        if (c.Nr != SYS_close || static_cast<long>(c.Args[0]) != fd) return TInjection{};
        bool linked = false;
        for (const TSyscall& d : done) {
            if (IsDescriptorLink(d) && static_cast<long>(d.Args[0]) == fd && !d.Failed()) linked = true;
            if (linked && d.Nr == SYS_close && static_cast<long>(d.Args[0]) == fd) return TInjection{};
        }
        return linked ? TInjection{TInjection::After, EIO} : TInjection{};
    });
    ASSERT_TRUE(r.Started) << r.Error;
    ASSERT_EQ(r.Injected, 1) << "the output was not linked and closed as the test expects";
    EXPECT_NE(r.ExitStatus, 0);
    EXPECT_EQ(OutNames(), std::vector<std::string>{}) << "the published name stayed";
}

// Without unnamed files (EOPNOTSUPP; EISDIR and EINVAL from older kernels and some file systems)
// the output goes through a hidden name and the run succeeds all the same.
TEST_F(OutputFaults, WithoutUnnamedFilesTheOutputTakesAHiddenName) {
    for (const int err : {EOPNOTSUPP, EISDIR, EINVAL}) {
        SCOPED_TRACE(err);
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(replacing);
            ::unlink(Result().c_str());
            if (replacing) WriteFile(Result(), RandomData(300, 1));
            const TTracedRun r = Encrypt([err](const TSyscall& c, const std::vector<TSyscall>&) {
                return IsUnnamedOpen(c) ? TInjection{TInjection::Skip, err} : TInjection{};
            });
            ASSERT_TRUE(r.Started) << r.Error;
            EXPECT_GE(r.Injected, 1);
            EXPECT_EQ(r.ExitStatus, 0);
            ExpectResult();
            EXPECT_EQ(OutNames(), std::vector<std::string>{"a.bin.cry"});
        }
    }
}

// The output could not be linked beside the file it replaces (EXDEV: the name leads to another
// file system), so it is copied there, under a hidden name; the copy fails half-way (the disk
// is full): the run fails, the hidden copy is removed and the earlier file stays as it was.
TEST_F(OutputFaults, AFailedCopyIntoAnotherFileSystemLeavesNothing) {
    const std::vector<std::uint8_t> earlier = RandomData(300, 1);
    WriteFile(Result(), earlier);
    const TTracedRun r = Encrypt([](const TSyscall& c, const std::vector<TSyscall>& done) {
        // After the first refused link: the copy's file (unnamed files refused, so it takes a
        // hidden name) and its first write.
        bool crossed = false;
        long copy = -1;
        for (const TSyscall& d : done) {
            if (IsDescriptorLink(d) && d.Result == -EXDEV) crossed = true;
            if (crossed && IsHiddenOpen(d) && !d.Failed()) copy = d.Result;
        }
        if (!crossed) {
            // The output's own links: the first meets the existing file (EEXIST), the second
            // would give it its hidden name beside it.
            int links = 0;
            for (const TSyscall& d : done)
                links += IsDescriptorLink(d) ? 1 : 0;
            return IsDescriptorLink(c) && links == 1 ? TInjection{TInjection::Skip, EXDEV} : TInjection{};
        }
        if (IsUnnamedOpen(c)) return TInjection{TInjection::Skip, EOPNOTSUPP};
        if (copy >= 0 && c.Nr == SYS_write && static_cast<long>(c.Args[0]) == copy)
            return TInjection{TInjection::Skip, ENOSPC};
        return TInjection{};
    });
    ASSERT_TRUE(r.Started) << r.Error;
    ASSERT_EQ(r.Injected, 3) << "the output did not take the way of a copy as the test expects";
    EXPECT_NE(r.ExitStatus, 0);
    EXPECT_EQ(OutNames(), std::vector<std::string>{"a.bin.cry"}) << "a partial copy was left";
    EXPECT_EQ(ReadFile(Result()), earlier);
}

// A name the destination's file system refuses (a ":" on exFAT: the kernel's driver says EINVAL,
// the FUSE one ENOENT although the folder and the file to rename are there): the file fails
// with those words and the name, for the output's own name, whichever way the output takes it,
// and for a subfolder the run must make; nothing is left behind, no hidden file and no folder
// made for it.
TEST_F(OutputFaults, ANameTheDestinationRefusesIsSaidSo) {
    ASSERT_EQ(::mkdir(Path("src/sub").c_str(), 0755), 0);
    WriteFile(Path("src/sub/b.bin"), Source);
    // The refusal of the output's link, of its rename from a hidden name (FAT and exFAT have no
    // unnamed files) and of the subfolder's creation, each with the error given.
    const auto linked = [](int Err) -> TInjector {
        return [Err](const TSyscall& c, const std::vector<TSyscall>&) {
            return c.Nr == SYS_linkat ? TInjection{TInjection::Skip, Err} : TInjection{};
        };
    };
    const auto renamed = [](int Err) -> TInjector {
        return [Err](const TSyscall& c, const std::vector<TSyscall>&) {
            if (IsUnnamedOpen(c)) return TInjection{TInjection::Skip, EOPNOTSUPP};
            return IsRename(c) ? TInjection{TInjection::Skip, Err} : TInjection{};
        };
    };
    const auto made = [](int Err) -> TInjector {
        return [Err](const TSyscall& c, const std::vector<TSyscall>&) {
            return c.Nr == SYS_mkdirat ? TInjection{TInjection::Skip, Err} : TInjection{};
        };
    };
    const std::string output = "a.bin.cry\": the destination's file system does not accept this name.";
    const std::string folder = "cannot be created: the destination's file system does not accept this name.";
    struct TCase {
        const char* Name;
        std::vector<std::string> Args; // after the folders
        TInjector Inject;
        std::string Words; // in the detail line
    } cases[] = {
        {"the output's name, linked from an unnamed file", {"a.bin"}, linked(EINVAL), output},
        {"the output's name, renamed from a hidden file", {"a.bin"}, renamed(EINVAL), output},
        {"a subfolder", {"-recurse", "b.bin"}, made(EINVAL), folder},
        {"the output's name, linked, as FUSE refuses it", {"a.bin"}, linked(ENOENT), output},
        {"the output's name, renamed, as FUSE refuses it", {"a.bin"}, renamed(ENOENT), output},
        {"a subfolder, as FUSE refuses it", {"-recurse", "b.bin"}, made(ENOENT), folder},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string err = Path("err.txt");
        const TTracedRun r = Encrypt(c.Inject, c.Args, err);
        ASSERT_TRUE(r.Started) << r.Error;
        ASSERT_GE(r.Injected, 1) << "the output did not take the way the case expects";
        EXPECT_EQ(r.ExitStatus, 1) << "the output cannot be created";
        std::ifstream f(err);
        const std::string text((std::istreambuf_iterator<char>(f)), {});
        EXPECT_NE(text.find(c.Words), std::string::npos) << text;
        EXPECT_EQ(text.find("No such file"), std::string::npos) << text;
        EXPECT_EQ(OutNames(), std::vector<std::string>{});
    }
}

} // namespace quarzel::testing
