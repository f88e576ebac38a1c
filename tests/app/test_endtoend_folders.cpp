// SPDX-License-Identifier: GPL-3.0-or-later
// The real quarzel-cli on the way through folders: links another user planted in the -output
// or -source path or in a folder below, a destination folder that cannot be made, the folders a
// failed run made, and two sources whose outputs meet under one name. Each case asserts the exit
// status, the message and detail lines, and that every folder is as before but for the outputs
// the case intends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "Process.h"
#include "support/FileFixtures.h"
#include "support/RunAsNobody.h"
#include "support/TempDir.h"

using namespace quarzel::test;
using quarzel::testing::DirSnapshot;
using quarzel::testing::TTempDir;

namespace {

const std::string kPassword = "-p:folder handles";

struct FoldersFixture : ::testing::Test {
    TTempDir tmp;
    std::vector<std::string> env;

    void SetUp() override {
        env = {"XDG_CONFIG_HOME=" + tmp.Str() + "/config", "HOME=" + tmp.Str(), "QUARZEL_PASSWORD",
               "LANGUAGE=en", "LC_ALL=C.UTF-8"};
        ASSERT_EQ(::chmod(tmp.Str().c_str(), 0755), 0); // the other user reaches the shared folders
        tmp.Write("src/a.txt", "first source");
        tmp.Write("src/sub/b.txt", "second source");
        tmp.Write("other/a.txt", "another file of the same name");
        tmp.Write("targets/victim.txt", "belongs to the running user");
        tmp.Write("bad/deep/er/x.cry", "not a container");
        ASSERT_EQ(::mkdir((tmp / "own-target").c_str(), 0755), 0);
        for (const char* shared : {"shared", "shared-src"}) {
            ASSERT_EQ(::mkdir((tmp / shared).c_str(), 0700), 0);
            ASSERT_EQ(::chmod((tmp / shared).c_str(), 01777), 0);
        }
        tmp.Write("shared-src/real.txt", "in a shared source");
        ASSERT_EQ(::symlink((tmp / "own-target").c_str(), (tmp / "shared/mine").c_str()), 0);
    }

    // Everything but the settings and the folders' own times (a folder made and removed again
    // changes its parent's), with the intended outputs left out.
    DirSnapshot Snapshot(const std::vector<std::string>& Outputs) const {
        DirSnapshot s = DirSnapshot::Take(tmp.Str());
        std::erase_if(s.entries, [&](const auto& e) {
            return e.first.rfind("config", 0) == 0 ||
                   std::find(Outputs.begin(), Outputs.end(), e.first) != Outputs.end();
        });
        for (auto& [name, e] : s.entries)
            if (S_ISDIR(e.mode)) e.mtimeSec = e.mtimeNsec = 0;
        return s;
    }
};

TEST_F(FoldersFixture, LinksFoldersAndNamesFailWithTheirReasonAndChangeNothing) {
    const bool root = ::geteuid() == 0;
    if (root) {
        using quarzel::testing::SymlinkAsNobody;
        // Links planted by another user in the shared folders, to folders of the running user.
        ASSERT_EQ(SymlinkAsNobody(tmp / "targets", tmp / "shared/planted").Result, 0);
        ASSERT_EQ(SymlinkAsNobody(tmp / "targets", tmp / "shared/sub").Result, 0);
        ASSERT_EQ(SymlinkAsNobody(tmp / "targets", tmp / "shared-src/sub").Result, 0);
        ASSERT_EQ(SymlinkAsNobody(tmp / "targets/victim.txt", tmp / "shared-src/planted.txt").Result, 0);
    }
    const std::string src = "-s:" + (tmp / "src");
    const std::string linkLine = "\" is in a folder that others may write to and belongs to someone else";
    struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message, detail;
        std::vector<std::string> outputs; // below the temporary folder
        bool needsRoot = false;
    } cases[] = {
        {"the -output folder is a planted link",
         {"-e", "-r", kPassword, src, "-o:" + (tmp / "shared/planted"), "*.txt"},
         1,
         "Could not create file (-> Encrypt): sub/b.txt",
         "The link \"" + (tmp / "shared/planted") + linkLine,
         {},
         true},
        {"a folder above the -output folder is a planted link",
         {"-e", kPassword, src, "-o:" + (tmp / "shared/planted/deeper"), "a.txt"},
         1,
         "Could not create file (-> Encrypt): a.txt",
         "The link \"" + (tmp / "shared/planted") + linkLine,
         {},
         true},
        {"a subfolder the run enters below the -output folder is a planted link",
         {"-e", "-r", kPassword, src, "-o:" + (tmp / "shared"), "*.txt"},
         1,
         "Could not create file (-> Encrypt): sub/b.txt",
         "The link \"" + (tmp / "shared/sub") + linkLine,
         {},
         true},
        {"the -source folder is a planted link",
         {"-e", kPassword, "-s:" + (tmp / "shared/planted"), "-o:" + (tmp / "out"), "*.txt"},
         2,
         "Source folder not found: " + (tmp / "shared/planted"),
         "The link \"" + (tmp / "shared/planted") + linkLine,
         {},
         true},
        {"a source subfolder is a planted link",
         {"-e", "-r", kPassword, "-s:" + (tmp / "shared-src"), "-o:" + (tmp / "out"), "*.txt"},
         1,
         "Could not list all files: " + (tmp / "shared-src"),
         linkLine,
         {},
         true},
        {"a source file is a planted link",
         {"-e", kPassword, "-s:" + (tmp / "shared-src"), "-o:" + (tmp / "out"), "p*.txt"},
         1,
         "Could not list all files: " + (tmp / "shared-src/planted.txt"),
         "The link \"" + (tmp / "shared-src/planted.txt") + linkLine,
         {},
         true},
        {"an absolute entry through a planted link",
         {"-e", kPassword, src, "-o:" + (tmp / "out"), tmp / "shared/planted/victim.txt"},
         1,
         "Could not open file (-> Encrypt): ../shared/planted/victim.txt", // named from the source folder
         "The link \"" + (tmp / "shared/planted") + linkLine,
         {},
         true},
        {"the user's own link in a shared folder is followed",
         {"-e", kPassword, src, "-o:" + (tmp / "shared/mine"), "a.txt"},
         0,
         " 1 file(s) encrypted",
         "",
         {"own-target/a.txt.cry"}},
        {"a destination folder that cannot be made",
         {"-e", "-r", kPassword, src, "-o:" + (tmp / "src/a.txt/x"), "*.txt"},
         1,
         "Could not create file (-> Encrypt): sub/b.txt",
         "The folder \"" + (tmp / "src/a.txt") + "\" cannot be created: Not a directory",
         {}},
        {"a destination folder whose name the file system refuses",
         {"-e", kPassword, src, "-o:" + (tmp / ("made/" + std::string(300, 'n'))), "a.txt"},
         1,
         "Could not create file (-> Encrypt): a.txt",
         "The folder \"" + (tmp / ("made/" + std::string(300, 'n'))) +
             "\" cannot be created: File name too long",
         {}},
        {"a failed run takes back the folders it made",
         {"-d", "-r", kPassword, "-s:" + (tmp / "bad"), "-o:" + (tmp / "made/for/nothing"), "*.cry"},
         5,
         "Could not write to file (-> Decrypt): deep/er/x.cry",
         "not an encrypted container",
         {}},
        {"two sources give one output name",
         {"-e", kPassword, src, "-o:" + (tmp / "other"), "a.txt;" + (tmp / "other/a.txt")},
         1,
         "Could not create file (-> Encrypt): ../other/a.txt",
         "\"" + (tmp / "src/a.txt") + "\" and \"" + (tmp / "other/a.txt") + "\" give the same output \"" +
             (tmp / "other/a.txt.cry") + "\" in this run",
         {"other/a.txt.cry"}},
        {"the same source listed twice",
         {"-e", kPassword, src, "-o:" + (tmp / "out"), "a.txt;A.TXT;" + (tmp / "src/a.txt")},
         0,
         " 3 file(s) encrypted",
         "",
         {"out/a.txt.cry", "out", "src/a.txt.cry"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue; // a link of another user can only be made as root
        const DirSnapshot before = Snapshot(c.outputs);
        const TProcessResult r = RunProcess(c.args, env);
        EXPECT_EQ(r.ExitCode, c.exitCode) << r.Out << r.Err;
        EXPECT_NE((r.Out + r.Err).find(c.message), std::string::npos) << r.Out << r.Err;
        if (!c.detail.empty()) {
            EXPECT_NE(r.Err.find("\n  "), std::string::npos) << "no detail line:\n" << r.Err;
            EXPECT_NE(r.Err.find(c.detail), std::string::npos) << r.Err;
        }
        const DirSnapshot after = Snapshot(c.outputs);
        EXPECT_TRUE(after == before) << after.Describe();
        for (const std::string& o : c.outputs) {
            EXPECT_TRUE(quarzel::testing::Exists(tmp / o)) << o;
            std::error_code ec;
            std::filesystem::remove_all(tmp / o, ec);
        }
    }
}

} // namespace

namespace {

// -list tells which file a run would refuse for its output name; the same source listed twice
// is no pair.
TEST_F(FoldersFixture, ListMarksTheLaterOfTwoSourcesWithOneOutput) {
    const std::string other = tmp / "other";
    const TProcessResult r = RunProcess(
        {"-list", "-s:" + (tmp / "src"), "-o:" + other, "a.txt;A.TXT;" + (tmp / "other/a.txt")}, env);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const std::string a = tmp / "src/a.txt";
    EXPECT_EQ(r.Out, a + " -> " + other + "/a.txt.cry\n" + a + " -> " + other + "/a.txt.cry\n" + other +
                         "/a.txt -> " + other + "/a.txt.cry  (refused: \"" + a +
                         "\" gives the same output)\n");
}

} // namespace

namespace {

// A folder where A.txt.cry and a.txt.cry are one name: tmpfs or ext4 with case folding, on a
// folder marked +F. Empty, with the reason in Why, where the machine cannot make one.
struct TCaseFoldingFolder {
    std::string Mount, Folder, Why;
    std::string Image, Loop;
    bool Marked = true; // the folder itself carries the case-folding flag (not a FAT-like one)
    ~TCaseFoldingFolder() {
        if (!Mount.empty()) ::umount2(Mount.c_str(), MNT_DETACH);
        if (!Loop.empty()) std::system(("losetup -d '" + Loop + "' > /dev/null 2>&1").c_str());
        if (!Image.empty()) ::unlink(Image.c_str());
    }
    // An exFAT image through FUSE, as a USB stick is often reached: such a file system numbers a
    // file anew for each name it is asked by, so two names of one file show two inodes.
    bool MountExfatThroughFuse() {
        const std::string image = Mount + ".exfat";
        const std::string loopName = Mount + ".loop";
        const std::string make = "truncate -s 16M '" + image + "' && mkfs.exfat '" + image +
                                 "' > /dev/null 2>&1 && losetup -f --show '" + image + "' > '" + loopName +
                                 "' 2> /dev/null";
        const bool made = std::system(make.c_str()) == 0;
        const std::string loop = quarzel::testing::ReadAll(loopName);
        ::unlink(loopName.c_str());
        if (!made || loop.size() < 2) {
            ::unlink(image.c_str());
            return false;
        }
        Image = image;
        Loop = loop.substr(0, loop.size() - 1);
        const std::string mount = "mount.exfat-fuse '" + Loop + "' '" + Mount + "' > /dev/null 2>&1";
        Marked = false;
        return std::system(mount.c_str()) == 0;
    }
    bool MakeBelow(const std::string& Dir) {
        if (::geteuid() != 0) {
            Why = "mounting a file system needs root";
            return false;
        }
        Mount = Dir + "/casefold";
        if (::mkdir(Mount.c_str(), 0755) != 0) return Fail("mkdir");
        if (::mount("tmpfs", Mount.c_str(), "tmpfs", 0, "casefold") != 0) {
            const std::string tmpfs = std::strerror(errno);
            Image = Dir + "/casefold.img";
            const std::string make = "truncate -s 16M '" + Image + "' && mkfs.ext4 -q -O casefold '" + Image +
                                     "' > /dev/null 2>&1 && mount -o loop '" + Image + "' '" + Mount +
                                     "' > /dev/null 2>&1";
            if (std::system(make.c_str()) != 0) {
                ::unlink(Image.c_str());
                Image.clear();
                if (!MountExfatThroughFuse()) {
                    const std::string mountPoint = Mount;
                    Mount.clear();
                    Why = "neither tmpfs (" + tmpfs +
                          ") nor an ext4 image on a loop device mounts with case folding at " + mountPoint +
                          ", nor an exFAT image through FUSE (mkfs.exfat, mount.exfat-fuse)";
                    return false;
                }
            }
        }
        Folder = Mount + "/out";
        if (::mkdir(Folder.c_str(), 0755) != 0) return Fail("mkdir");
        if (!Marked) return true;
        const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        const bool marked = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                            ::ioctl(fd, FS_IOC_SETFLAGS, &(flags |= FS_CASEFOLD_FL)) == 0;
        if (fd >= 0) ::close(fd);
        if (!marked) return Fail("marking the folder +F");
        return true;
    }
    bool Fail(const char* What) {
        Why = std::string(What) + ": " + std::strerror(errno);
        return false;
    }
};

// On a real folder that ignores case, A.txt and a.txt of one run give one container: the later
// one fails naming both, the earlier one stays, and -list foresaw the pair where it can.
TEST_F(FoldersFixture, AFolderThatIgnoresCaseTakesOneOutputOfTwoNames) {
    TCaseFoldingFolder cf;
    if (!cf.MakeBelow(tmp.Str())) GTEST_SKIP() << "no case-folding folder: " << cf.Why;
    tmp.Write("cases/A.txt", "upper");
    tmp.Write("cases/a.txt", "lower");
    const std::vector<std::string> args = {"-s:" + (tmp / "cases"), "-o:" + cf.Folder, "*.txt"};
    std::vector<std::string> list = args;
    list.insert(list.begin(), "-list");
    const TProcessResult planned = RunProcess(list, env);
    EXPECT_EQ(planned.ExitCode, 0) << planned.Err;
    // Whether a FUSE file system ignores case cannot be told without writing: there only the run
    // finds the pair.
    if (cf.Marked) {
        EXPECT_NE(
            planned.Out.find("a.txt.cry  (refused: \"" + (tmp / "cases/A.txt") + "\" gives the same output)"),
            std::string::npos)
            << planned.Out;
    }
    std::vector<std::string> run = args;
    run.insert(run.begin(), {"-e", kPassword});
    const TProcessResult r = RunProcess(run, env);
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("Could not create file (-> Encrypt): a.txt"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("\"" + (tmp / "cases/A.txt") + "\" and \"" + (tmp / "cases/a.txt") + "\""),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(quarzel::testing::ListNames(cf.Folder), (std::vector<std::string>{"A.txt.cry"}));
}

// A container on such a folder gets its source's date, as on any other: a FUSE file system
// (exFAT's) ignored a date set without the access time, and the run said the date was out of
// range and left the time of writing.
TEST_F(FoldersFixture, AFolderThatIgnoresCaseKeepsTheSourcesDate) {
    TCaseFoldingFolder cf;
    if (!cf.MakeBelow(tmp.Str())) GTEST_SKIP() << "no case-folding folder: " << cf.Why;
    const std::string source = tmp.Write("dated/old.txt", "written a day ago");
    const std::time_t dayAgo = std::time(nullptr) - 86400;
    const struct timespec times[2] = {{dayAgo, 0}, {dayAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    const TProcessResult r =
        RunProcess({"-e", kPassword, "-s:" + (tmp / "dated"), "-o:" + cf.Folder, "old.txt"}, env);
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    EXPECT_EQ(r.Out.find("stored date"), std::string::npos) << r.Out;
    struct stat st {};
    ASSERT_EQ(::stat((cf.Folder + "/old.txt.cry").c_str(), &st), 0);
    EXPECT_LE(std::llabs(static_cast<long long>(st.st_mtime) - dayAgo), 2)
        << "the container keeps the time of writing";
}

} // namespace
