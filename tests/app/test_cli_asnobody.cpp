// SPDX-License-Identifier: GPL-3.0-or-later
// The real quarzel-cli run as an unprivileged user: its outputs are published (new and replacing),
// and permission failures give their code, message and detail line and change nothing. Run as
// nobody, so that the checks bind when the tests run as root too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "Process.h"
#include "support/FileFixtures.h"
#include "support/RunAsNobody.h"
#include "support/TempDir.h"

using namespace quarzel::test;
using quarzel::testing::DirSnapshot;
using quarzel::testing::GiveToNobody;
using quarzel::testing::kNobodyId;
using quarzel::testing::ReadAll;
using quarzel::testing::TTempDir;

namespace {

struct CliAsNobody : ::testing::Test {
    TTempDir tmp;
    std::vector<std::string> env;

    void SetUp() override {
        env = {"XDG_CONFIG_HOME=" + tmp.Str() + "/config", "HOME=" + tmp.Str(), "QUARZEL_PASSWORD",
               "LANGUAGE=en", "LC_ALL=C.UTF-8"};
        tmp.Write("src/a.txt", "the plain text\n");
        std::filesystem::create_directories(tmp / "enc");
        std::filesystem::create_directories(tmp / "dec");
        ASSERT_TRUE(GiveToNobody(tmp.Str())) << "nobody cannot reach " << tmp.Str();
    }
    TProcessResult Cli(const std::string& mode, const std::string& from, const std::string& to,
                       const std::string& name) {
        return RunProcess({mode, "-p:correct horse", "-s:" + (tmp / from), "-o:" + (tmp / to), name}, env, {},
                          {}, true);
    }
    static uid_t OwnerOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
    }
};

// The programs are non-dumpable from the start, which hands their /proc entries to root; the
// unnamed outputs are put in place through /proc/self/fd all the same.
TEST_F(CliAsNobody, PublishesNewAndReplacingOutputs) {
    const uid_t expectedOwner = ::geteuid() == 0 ? kNobodyId : ::geteuid();
    for (int round = 0; round < 2; ++round) { // the second round replaces both outputs
        SCOPED_TRACE(round == 0 ? "new" : "replacing");
        const TProcessResult enc = Cli("-e", "src", "enc", "a.txt");
        ASSERT_EQ(enc.ExitCode, 0) << enc.Err;
        const TProcessResult dec = Cli("-d", "enc", "dec", "a.txt.cry");
        ASSERT_EQ(dec.ExitCode, 0) << dec.Err;
        EXPECT_EQ(ReadAll(tmp / "dec/a.txt"), "the plain text\n");
        EXPECT_EQ(OwnerOf(tmp / "enc/a.txt.cry"), expectedOwner);
        EXPECT_EQ(OwnerOf(tmp / "dec/a.txt"), expectedOwner);
    }
    for (const char* folder : {"enc", "dec"})
        EXPECT_EQ(DirSnapshot::Take(tmp / folder).entries.size(), 1u)
            << folder << ": a temporary file is left";
}

struct PermissionCase {
    const char* name;
    bool decrypt;
    bool unreadableSource; // else the destination folder is read-only
    const char* message;
};

void PrintTo(const PermissionCase& c, std::ostream* os) {
    *os << c.name;
}

class CliPermissionFailure : public CliAsNobody, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(CliPermissionFailure, GivesTheCodeAndTheSystemsReasonAndChangesNothing) {
    const PermissionCase& c = GetParam();
    // The control: nobody encrypts here, and has a container to decrypt. The encrypt cases meet
    // that container as an existing target, the decrypt cases a new one.
    ASSERT_EQ(Cli("-e", "src", "enc", "a.txt").ExitCode, 0);
    const std::string from = c.decrypt ? "enc" : "src", to = c.decrypt ? "dec" : "enc";
    const std::string name = c.decrypt ? "a.txt.cry" : "a.txt";
    tmp.Write(to + "/other", "stays");
    ASSERT_TRUE(GiveToNobody(tmp / to)) << "nobody cannot reach " << tmp / to;
    if (c.unreadableSource)
        ASSERT_EQ(::chmod((tmp / (from + "/" + name)).c_str(), 0000), 0);
    else
        ASSERT_EQ(::chmod((tmp / to).c_str(), 0555), 0);
    const DirSnapshot before = DirSnapshot::Take(tmp.Str());

    const TProcessResult r = Cli(c.decrypt ? "-d" : "-e", from, to, name);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find(std::string(c.message) + ": " + name + "\n"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(std::strerror(EACCES)), std::string::npos) << "no detail line:\n" << r.Err;
    EXPECT_TRUE(DirSnapshot::Take(tmp.Str()) == before) << DirSnapshot::Take(tmp.Str()).Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliPermissionFailure,
    ::testing::Values(
        PermissionCase{"EncryptUnreadableSource", false, true, "Could not open file (-> Encrypt)"},
        PermissionCase{"DecryptUnreadableSource", true, true, "Could not open file (-> Decrypt)"},
        PermissionCase{"EncryptIntoReadOnlyFolder", false, false, "Could not create file (-> Encrypt)"},
        PermissionCase{"DecryptIntoReadOnlyFolder", true, false, "Could not create file (-> Decrypt)"}),
    [](const ::testing::TestParamInfo<PermissionCase>& p) { return std::string(p.param.name); });

} // namespace
