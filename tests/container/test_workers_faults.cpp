// SPDX-License-Identifier: GPL-3.0-or-later
// Every failure of the workers gives its code and leaves the destination folder exactly as it
// was: no partial output, no temporary file, an existing destination untouched.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

#include "container/CipherTools.h"
#include "container/test_workers_support.h"
#include "support/RunAsNobody.h"

using namespace quarzel;
using namespace quarzel::testing;
using namespace std::chrono_literals;

namespace {

enum class Damage {
    None,
    WrongPassword,
    NotAContainer,
    CutInPayload,
    CutInHeader,
    CutInMac,
    FlipMac,
    FlipCompressBit,
    UnknownCipher
};

struct DecryptFault {
    const char* name;
    int method;
    Damage damage;
    int code;
};

std::string FaultName(const ::testing::TestParamInfo<DecryptFault>& p) {
    std::string n = p.param.name;
    for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return n;
}

class DecryptFaults : public WorkerTest, public ::testing::WithParamInterface<DecryptFault> {};

TEST_P(DecryptFaults, GiveTheirCodeAndLeaveNothing) {
    const DecryptFault& f = GetParam();
    const auto data = (f.method & 0x80) ? CompressibleData(5 * kBuf + 3, 31) : RandomData(5 * kBuf + 3, 31);
    WriteFile(Src("plain"), data);
    ASSERT_EQ(Encrypt(Src("plain"), Src("c.cry"), f.method), 0);
    auto c = ReadFile(Src("c.cry"));
    const ContainerHeader h = ParseHeader(c);
    switch (f.damage) {
    case Damage::None:
    case Damage::WrongPassword:
        break;
    case Damage::NotAContainer:
        c = RandomData(2000, 5);
        break;
    case Damage::CutInPayload:
        c.resize(h.payloadOffset + 100);
        break;
    case Damage::CutInHeader:
        c.resize(h.dataSizeOffset + 3);
        break;
    case Damage::CutInMac:
        c.resize(c.size() - 2);
        break;
    case Damage::FlipMac:
        c.back() ^= 1;
        break;
    case Damage::FlipCompressBit:
        c[4] ^= 0x80;
        break;
    case Damage::UnknownCipher:
        c[0] ^= 1;
        break;
    }
    WriteFile(Src("c.cry"), c);

    // Once into an empty folder, once over an existing, read-only file of the output's name.
    for (bool existing : {false, true}) {
        if (existing) WriteFile(Dst("out"), {'o', 'l', 'd'}, 0444);
        const DirSnapshot before = DirSnapshot::Take(Dir);
        const DecryptOutcome d =
            Decrypt(Src("c.cry"), Dst("out"), f.damage == Damage::WrongPassword ? "wrong" : "secret");
        EXPECT_EQ(d.code, f.code) << f.name << std::hex << " got 0x" << d.code;
        EXPECT_TRUE(d.announced);
        // A rejected payload is never inflated to the end, so no inflate message explains it.
        if (d.code == 0x600B) {
            EXPECT_EQ(d.detail, "") << f.name;
        }
        if (f.damage == Damage::NotAContainer || f.damage == Damage::UnknownCipher) {
            EXPECT_EQ(d.cipherAlgo, -1);
        }
        const DirSnapshot after = DirSnapshot::Take(Dir);
        EXPECT_EQ(after, before) << f.name << "\nbefore:\n"
                                 << before.Describe() << "after:\n"
                                 << after.Describe();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, DecryptFaults,
    ::testing::Values(DecryptFault{"wrong password", 0x00, Damage::WrongPassword, 0x600B},
                      DecryptFault{"wrong password, compressed", 0x80, Damage::WrongPassword, 0x600B},
                      DecryptFault{"wrong password, Blowfish with info", 0x41, Damage::WrongPassword, 0x600B},
                      DecryptFault{"not a container", 0x00, Damage::NotAContainer, 0x6005},
                      DecryptFault{"unknown cipher identity", 0x00, Damage::UnknownCipher, 0x6005},
                      DecryptFault{"truncated payload", 0x00, Damage::CutInPayload, 0x6005},
                      DecryptFault{"truncated payload, compressed", 0x80, Damage::CutInPayload, 0x6005},
                      DecryptFault{"truncated header", 0x40, Damage::CutInHeader, 0x6005},
                      DecryptFault{"truncated MAC", 0x03, Damage::CutInMac, 0x6005},
                      DecryptFault{"altered MAC", 0x00, Damage::FlipMac, 0x600B},
                      DecryptFault{"altered MAC, compressed", 0x80, Damage::FlipMac, 0x600B},
                      // The MAC matches, but the payload is no deflate stream.
                      DecryptFault{"compress flag on plain data", 0x00, Damage::FlipCompressBit, 0x6104}),
    FaultName);

TEST_F(WorkerTest, PasswordLongerThanTheKeyFailsBeforeAnythingIsWritten) {
    WriteFile(Src("p"), RandomData(100, 1));
    for (bool existing : {false, true}) {
        if (existing) WriteFile(Dst("p.cry"), {'o', 'l', 'd'});
        const DirSnapshot before = DirSnapshot::Take(Dir);
        EXPECT_EQ(Encrypt(Src("p"), Dst("p.cry"), 0x00, std::string(33, 'x')), 0x5005);
        EXPECT_EQ(Encrypt(Src("p"), Dst("p.cry"), 0x82, std::string(25, 'x')), 0x5005); // Triple-DES: 24
        EXPECT_EQ(DirSnapshot::Take(Dir), before);
    }
    EXPECT_EQ(Encrypt(Src("p"), Dst("ok.cry"), 0x00, std::string(32, 'x')), 0);
}

TEST_F(WorkerTest, DestinationThatCannotBeCreated) {
    WriteFile(Src("s"), RandomData(100, 2));
    const DirSnapshot before = DirSnapshot::Take(Dir);
    EXPECT_EQ(Encrypt(Src("s"), Dir + "/no-such-folder/s.cry", 0), 0x5001);
    ASSERT_EQ(::mkdir(Dst("folder.cry").c_str(), 0755), 0);
    const DirSnapshot withFolder = DirSnapshot::Take(Dir);
    EXPECT_EQ(Encrypt(Src("s"), Dst("folder.cry"), 0), 0x5001);
    EXPECT_EQ(DirSnapshot::Take(Dir), withFolder);
    (void)before;
}

// Permission failures are checked as nobody, since root passes every permission check. Each
// test first shows that nobody reaches the folders and can code a file there, so that a failure
// for another reason cannot pass.
struct PermissionCase {
    const char* name;
    bool decrypt;
    int method;
    int code;
};
void PrintTo(const PermissionCase& c, std::ostream* os) {
    *os << c.name;
}

class PermissionFailure : public WorkerTest, public ::testing::WithParamInterface<PermissionCase> {
  protected:
    int Run(const std::string& src, const std::string& dst) const {
        const PermissionCase& c = GetParam();
        const TNobodyRun run =
            RunAsNobody([&] { return c.decrypt ? Decrypt(src, dst).code : Encrypt(src, dst, c.method); });
        EXPECT_TRUE(run.Ran) << run;
        return run.Result;
    }
    // A container of data in src/, made by nobody (the control).
    void ExpectNobodyCanCode() {
        WriteFile(Src("plain"), RandomData(100, 5));
        ASSERT_TRUE(GiveToNobody(Dir)) << "nobody cannot reach " << Dir;
        const TNobodyRun run =
            RunAsNobody([&] { return Encrypt(Src("plain"), Src("plain.cry"), GetParam().method); });
        ASSERT_TRUE(run.Ran && run.Result == 0) << run;
        if (GetParam().decrypt) {
            ASSERT_EQ(Run(Src("plain.cry"), Src("plain.out")), 0);
        }
    }
};

TEST_P(PermissionFailure, ReadOnlyDestinationFolder) {
    ASSERT_NO_FATAL_FAILURE(ExpectNobodyCanCode());
    WriteFile(Dst("s"), {'o', 'l', 'd'});
    WriteFile(Dst("s.cry"), {'o', 'l', 'd'});
    ASSERT_TRUE(GiveToNobody(Dir + "/dst")) << "nobody cannot reach " << Dir + "/dst";
    ASSERT_EQ(::chmod((Dir + "/dst").c_str(), 0555), 0);
    const DirSnapshot before = DirSnapshot::Take(Dir);
    EXPECT_EQ(Run(Src("plain.cry"), GetParam().decrypt ? Dst("s") : Dst("s.cry")), GetParam().code | 0x001);
    EXPECT_EQ(Run(Src("plain.cry"), GetParam().decrypt ? Dst("new") : Dst("new.cry")),
              GetParam().code | 0x001);
    EXPECT_EQ(DirSnapshot::Take(Dir), before);
}

TEST_P(PermissionFailure, UnreadableSource) {
    ASSERT_NO_FATAL_FAILURE(ExpectNobodyCanCode());
    ASSERT_EQ(::rename(Src("plain.cry").c_str(), Src("s").c_str()), 0);
    ASSERT_EQ(::chmod(Src("s").c_str(), 0000), 0);
    WriteFile(Dst("s.cry"), {'o', 'l', 'd'});
    ASSERT_TRUE(GiveToNobody(Dir + "/dst")) << "nobody cannot reach " << Dir + "/dst";
    const DirSnapshot before = DirSnapshot::Take(Dir);
    EXPECT_EQ(Run(Src("s"), GetParam().decrypt ? Dst("s") : Dst("s.cry")), GetParam().code | 0x002);
    EXPECT_EQ(DirSnapshot::Take(Dir), before);
}

INSTANTIATE_TEST_SUITE_P(AsNobody, PermissionFailure,
                         ::testing::Values(PermissionCase{"Encrypt", false, 0x00, 0x5000},
                                           PermissionCase{"EncryptCompressed", false, 0x80, 0x5000},
                                           PermissionCase{"Decrypt", true, 0x00, 0x6000},
                                           PermissionCase{"DecryptCompressed", true, 0x80, 0x6000}),
                         [](const ::testing::TestParamInfo<PermissionCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(WorkerTest, SourceThatIsItsOwnDestinationIsRefused) {
    WriteFile(Src("data"), RandomData(100, 4));
    ASSERT_EQ(Encrypt(Src("data"), Src("noext"), 0), 0);
    ASSERT_EQ(::link(Src("data").c_str(), Src("second-name").c_str()), 0);
    ASSERT_EQ(::symlink("data", Src("alias").c_str()), 0);
    const DirSnapshot before = DirSnapshot::Take(Dir);
    EXPECT_EQ(Encrypt(Src("data"), Src("data"), 0), 0x5001);
    EXPECT_EQ(Encrypt(Src("data"), Src("second-name"), 0x80), 0x5001);
    EXPECT_EQ(Encrypt(Src("alias"), Src("data"), 0), 0x5001);
    // Decrypting a container without extension names itself as the output.
    EXPECT_EQ(Decrypt(Src("noext"), Src("noext")).code, 0x6001);
    EXPECT_EQ(DirSnapshot::Take(Dir), before);
}

struct CancelCase {
    const char* name;
    bool decrypt;
    int method;
    int code;
};

std::string CancelName(const ::testing::TestParamInfo<CancelCase>& p) {
    return p.param.name;
}

class CancelDuringStage : public WorkerTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelDuringStage, EndsWithUserBreakAndReleasesNothing) {
    const CancelCase& c = GetParam();
    const auto data = CompressibleData(20 * kBuf, 8);
    WriteFile(Src("f"), data);
    ASSERT_EQ(Encrypt(Src("f"), Src("f.cry"), 0x80), 0);
    WriteFile(Dst("f"), {'o', 'l', 'd'});
    WriteFile(Dst("f.cry"), {'o', 'l', 'd'});
    const DirSnapshot before = DirSnapshot::Take(Dir);

    std::unique_ptr<TFileWorker> w;
    SecureBytes pwd = ToSecureBytes("secret");
    if (c.decrypt)
        w = std::make_unique<TDecryptThread>(WorkerJob(Src("f.cry"), Dst("f"), pwd, 0, kBuf));
    else
        w = std::make_unique<TEncryptThread>(WorkerJob(Src("f"), Dst("f.cry"), pwd, c.method, kBuf));
    int calls = 0;
    TFileWorker* raw = w.get();
    w->SetOnProgress([&](TFileAction, std::int64_t, bool) {
        if (++calls == 2) raw->CancelThread();
    });
    w->Start();
    ASSERT_TRUE(w->WaitForDone(60s));
    EXPECT_EQ(w->Result().Code(), c.code);
    EXPECT_EQ(calls, 2); // the stage stopped after the buffer in hand
    w.reset();
    EXPECT_EQ(DirSnapshot::Take(Dir), before);
}

INSTANTIATE_TEST_SUITE_P(Stages, CancelDuringStage,
                         ::testing::Values(CancelCase{"compress", false, 0x80, 0x5080},
                                           CancelCase{"inflate", true, 0, 0x6080}),
                         CancelName);

// Out of memory (or anything else no step expects) in the middle of a stage still ends the
// worker with a failure code, and its output goes.
TEST_F(WorkerTest, AnUnexpectedExceptionEndsThroughTheCommonExit) {
    WriteFile(Src("f"), CompressibleData(10 * kBuf, 13));
    ASSERT_EQ(Encrypt(Src("f"), Src("f.cry"), 0x80), 0);
    WriteFile(Dst("f.cry"), {'o', 'l', 'd'});
    const DirSnapshot before = DirSnapshot::Take(Dir);
    SecureBytes pwd = ToSecureBytes("secret");
    for (bool decrypt : {false, true}) {
        std::unique_ptr<TFileWorker> w;
        if (decrypt)
            w = std::make_unique<TDecryptThread>(WorkerJob(Src("f.cry"), Dst("f"), pwd, 0, kBuf));
        else
            w = std::make_unique<TEncryptThread>(WorkerJob(Src("f"), Dst("f.cry"), pwd, 0x80, kBuf));
        w->SetOnProgress([](TFileAction, std::int64_t count, bool) {
            if (count > kBuf) throw std::bad_alloc();
        });
        w->Start();
        ASSERT_TRUE(w->WaitForDone(60s));
        EXPECT_EQ(w->Result().Code(), decrypt ? 0x6005 : 0x5005);
        if (decrypt) {
            EXPECT_TRUE(static_cast<TDecryptThread*>(w.get())->CipherAnnounced());
        }
    }
    EXPECT_EQ(DirSnapshot::Take(Dir), before);
}

// Where the file system has no unnamed files, the named temporary file goes as well.
TEST_F(WorkerTest, NamedTemporaryFilesAreRemovedOnFailureAndRenamedOnSuccess) {
    UseUnnamedTempFiles = false;
    const auto data = CompressibleData(10 * kBuf, 12);
    WriteFile(Src("f"), data);
    ASSERT_EQ(Encrypt(Src("f"), Src("f.cry"), 0x80), 0);
    ASSERT_EQ(Encrypt(Src("f"), Src("p.cry"), 0x00), 0);
    WriteFile(Dst("f"), {'o', 'l', 'd'});
    const DirSnapshot before = DirSnapshot::Take(Dir);
    EXPECT_EQ(Decrypt(Src("f.cry"), Dst("f"), "wrong").code, 0x600B);
    EXPECT_EQ(Decrypt(Src("p.cry"), Dst("f"), "wrong").code, 0x600B);
    EXPECT_EQ(Encrypt(Src("f"), Dst("f.cry"), 0x00, std::string(40, 'x')), 0x5005);
    EXPECT_EQ(DirSnapshot::Take(Dir), before);
    EXPECT_EQ(Decrypt(Src("f.cry"), Dst("f")).code, 0);
    EXPECT_EQ(ReadFile(Dst("f")), data);
    EXPECT_EQ(ListNames(Dir + "/dst"), std::vector<std::string>{"f"});
    UseUnnamedTempFiles = true;
}

// ---- a full disk ----

// A small file system of its own: a tmpfs when the tests run as root. Without root, a file-size
// limit makes every write beyond it fail (with EFBIG instead of ENOSPC).
class FullDiskTest : public WorkerTest {
  protected:
    void SetUp() override {
        WorkerTest::SetUp();
        Full = Dir + "/small";
        ASSERT_EQ(::mkdir(Full.c_str(), 0755), 0);
        if (IsRoot() && ::mount("tmpfs", Full.c_str(), "tmpfs", 0, "size=128k") == 0) Mounted = true;
    }
    void TearDown() override {
        if (Mounted) ::umount2(Full.c_str(), MNT_DETACH);
        WorkerTest::TearDown();
    }
    // Runs f with a file-size limit when no small file system could be mounted.
    template <class F> void Limited(F f) {
        if (Mounted) {
            f();
            return;
        }
        struct rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old;
        lim.rlim_cur = 128 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &lim);
        f();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    std::string Full;
    bool Mounted = false;
};

TEST_F(FullDiskTest, NothingIsLeftAndTheCodeSaysWhy) {
    const auto data = RandomData(400 * 1024, 9); // does not shrink when compressed
    WriteFile(Src("big"), data);
    ASSERT_EQ(Encrypt(Src("big"), Src("big.cry"), 0x00), 0);
    ASSERT_EQ(Encrypt(Src("big"), Src("bigz.cry"), 0x80), 0);
    WriteFile(Full + "/big.cry", {'o', 'l', 'd'});
    WriteFile(Full + "/big", {'o', 'l', 'd'});
    const DirSnapshot before = DirSnapshot::Take(Full);

    const int diskFullStage = Mounted ? 0x107 : 0x105; // ENOSPC, or EFBIG under the size limit
    int encPlain = 0, encPacked = 0, decPlain = 0, decPacked = 0;
    Limited([&] {
        encPlain = Encrypt(Src("big"), Full + "/big.cry", 0x00);
        encPacked = Encrypt(Src("big"), Full + "/big.cry", 0x80);
        decPlain = Decrypt(Src("big.cry"), Full + "/big").code;
        decPacked = Decrypt(Src("bigz.cry"), Full + "/big").code;
    });
    EXPECT_EQ(encPlain, 0x5005);
    EXPECT_EQ(encPacked, 0x5000 | diskFullStage);
    EXPECT_EQ(decPlain, 0x6000 | diskFullStage); // the output's failure, as in the decompression stage
    EXPECT_EQ(decPacked, 0x6000 | diskFullStage);
    EXPECT_EQ(DirSnapshot::Take(Full), before);
}

// The destination fills up while deflate still has most of the source ahead, with pieces being
// written behind it: the stage's code, nothing left, and the writing thread gone once Done.
TEST_F(FullDiskTest, FillingUpWhileDeflateRunsEndsTheStageAndItsHelper) {
    WriteFile(Src("big"), RandomData(3 << 20, 10));
    WriteFile(Full + "/big.cry", {'o', 'l', 'd'});
    const DirSnapshot before = DirSnapshot::Take(Full);
    int code = 0;
    Limited([&] { code = Encrypt(Src("big"), Full + "/big.cry", 0x80); });
    EXPECT_EQ(code, 0x5000 | (Mounted ? 0x107 : 0x105));
    EXPECT_TRUE(NoEncodeThreadLeft());
    EXPECT_EQ(DirSnapshot::Take(Full), before);
}

} // namespace

// A container cut by someone else while it is being decoded: whatever part of the payload the
// reading has reached, the worker ends with the read error of a source that changed while it was
// read (not the code of a damaged container) and leaves the destination folder as it was (no
// crash, no partial output).
TEST_F(WorkerTest, ASourceCutWhileItIsReadGivesTheReadErrorAndLeavesNothing) {
    constexpr std::int64_t kMiB = 1048576;
    const auto data = RandomData(static_cast<std::size_t>(16 * kMiB), 77);
    WriteFile(Src("plain"), data);
    struct Cut {
        int method;
        std::int64_t at; // the source's new length
    };
    // Beyond where reading can be when the cut comes (1 MiB coded, reads at most 1 MiB ahead), at
    // a page boundary and inside a page; and down to nothing.
    for (const Cut& c :
         {Cut{0x00, 6 * kMiB}, Cut{0x00, 6 * kMiB + 1234}, Cut{0x80, 6 * kMiB + 77}, Cut{0x41, 0}}) {
        SCOPED_TRACE("method " + std::to_string(c.method) + ", cut to " + std::to_string(c.at));
        ASSERT_EQ(Encrypt(Src("plain"), Src("c.cry"), c.method, "secret", 1048576), 0);
        const DirSnapshot before = DirSnapshot::Take(Dir + "/dst");
        TDecryptThread w(WorkerJob(Src("c.cry"), Dst("out"), ToSecureBytes("secret"), 0, 1048576));
        const std::string source = Src("c.cry");
        bool cut = false;
        w.SetOnProgress([&](TFileAction, std::int64_t count, bool) {
            if (!cut && count >= kMiB) {
                cut = true;
                EXPECT_EQ(::truncate(source.c_str(), c.at), 0);
            }
        });
        w.Start();
        ASSERT_TRUE(w.WaitForDone(std::chrono::seconds(120)));
        EXPECT_TRUE(cut);
        EXPECT_EQ(w.Result().Code(), 0x6104) << std::hex << "got 0x" << w.Result().Code();
        const DirSnapshot after = DirSnapshot::Take(Dir + "/dst");
        EXPECT_EQ(after, before) << "after:\n" << after.Describe();
    }
}
