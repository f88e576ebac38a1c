// SPDX-License-Identifier: GPL-3.0-or-later
// Encrypt and decrypt workers on real files: round trips for every method and flag, the time
// and attributes they carry, and the container header they produce.
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>

#include "container/CipherTools.h"
#include "container/Registration.h"
#include "container/test_workers_support.h"

using namespace quarzel;
using namespace quarzel::testing;
using namespace std::chrono_literals;

namespace {

// Runs the encrypt and decrypt workers on files in the fixture's src and dst folders and checks
// what reaches the disk. One method byte drives the tests: its low four bits select the cipher,
// 0x40 adds the info block and 0x80 compresses. The usual path is to write a source, encrypt it,
// parse the header of the container read back, then decrypt it, where no method is passed because
// the container itself tells it. Other tests count system calls around a run, or compare folder
// snapshots for jobs that have nothing to do. Counts and snapshots must be taken after the test
// has prepared its own files.
struct RoundTripCase {
    int method;
    std::size_t size;
};

// GoogleTest needs a unique name of letters, digits and underscores for each case. The method is
// printed in decimal, so method 0x80 with 200000 bytes becomes m128_s200000, and two cases with
// the same method and size would clash.
std::string CaseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
    return "m" + std::to_string(info.param.method) + "_s" + std::to_string(info.param.size);
}

class WorkerRoundTrip : public WorkerTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(WorkerRoundTrip, RestoresTheBytes) {
    const auto [method, size] = GetParam();
    // Compressed cases get data that deflate can shrink, so that the payload length differs
    // clearly from the source length.
    const auto data = (method & 0x80) ? CompressibleData(size, 21) : RandomData(size, 21);
    WriteFile(Src("in.bin"), data, 0640);

    ASSERT_EQ(Encrypt(Src("in.bin"), Dst("in.bin.cry"), method), 0);
    const auto container = ReadFile(Dst("in.bin.cry"));
    const ContainerHeader h = ParseHeader(container);
    // The checks below index into the container with offsets taken from the header, so an
    // unreadable header has to end the test here.
    ASSERT_TRUE(h.valid);
    EXPECT_EQ(h.cipherId, kCipherIds[(method & 0x0F) < 4 ? method & 0x0F : 0]);
    // The upper four bits of the method go into the mode byte unchanged and the low four are
    // replaced by 1: method 0xC3 gives 0xC1, and the cipher shows only in the cipher identity.
    EXPECT_EQ(h.mode, 0x01 | (method & 0xF0));
    EXPECT_EQ(h.hashId, 0x4B7A306Cu);
    EXPECT_EQ(h.saltLen, 16);
    // The MAC is one cipher block long: 8 bytes for Blowfish (1) and Triple-DES (2), 16 for the
    // others. The whole low nibble is compared, so 0x0F, which falls back to cipher 0, expects 16.
    const std::size_t mac = (method & 0x0F) == 1 || (method & 0x0F) == 2 ? 8 : 16;
    if (method & 0x80) {
        // The same payload length as compressing the whole file in memory gives.
        EXPECT_EQ(h.dataSize, static_cast<std::int64_t>(ZlibRawDeflate(data, Z_DEFAULT_COMPRESSION).size()));
    } else {
        EXPECT_EQ(h.dataSize, static_cast<std::int64_t>(size));
    }
    // After the payload come one byte with the MAC's length and then the MAC, with nothing behind
    // it. A trailing byte or a wrong data size breaks this sum.
    EXPECT_EQ(container.size(), h.payloadOffset + static_cast<std::size_t>(h.dataSize) + 1 + mac);
    EXPECT_EQ(container[h.payloadOffset + static_cast<std::size_t>(h.dataSize)], mac);

    const DecryptOutcome d = Decrypt(Dst("in.bin.cry"), Dst("out.bin"));
    ASSERT_EQ(d.code, 0);
    // Decrypt is given no method, so this value can only come from the container. A container made
    // with 0x0F reports 0, the cipher that was really used.
    EXPECT_EQ(d.cipherAlgo, (method & 0x0F) < 4 ? method & 0x0F : 0);
    EXPECT_EQ(ReadFile(Dst("out.bin")), data);
    // The exact listing also catches a temporary file left beside the two results.
    EXPECT_EQ(ListNames(Dir + "/dst"), (std::vector<std::string>{"in.bin.cry", "out.bin"}));
}

// Four ciphers, four flag combinations and three sizes give 48 cases, and the three below make 51.
// The sizes cover no data at all, an exact number of buffers, and a last buffer that is only
// partly filled.
std::vector<RoundTripCase> RoundTripCases() {
    std::vector<RoundTripCase> cases;
    for (int cipher : {0, 1, 2, 3})
        for (int flags : {0x00, 0x40, 0x80, 0xC0})
            for (std::size_t size : {std::size_t{0}, std::size_t{3 * kBuf}, std::size_t{3 * kBuf + 1000}})
                cases.push_back({cipher | flags, size});
    cases.push_back({0x0F, 100});          // other cipher values select AES
    cases.push_back({0x31, 2 * kBuf + 1}); // bits 4-5 carried into the mode byte
    cases.push_back({0x80, 200000});       // compressed, many buffers
    return cases;
}

INSTANTIATE_TEST_SUITE_P(MethodsFlagsSizes, WorkerRoundTrip, ::testing::ValuesIn(RoundTripCases()), CaseName);

TEST_F(WorkerTest, EmptySourceWithoutCompressionIsA51ByteContainer) {
    WriteFile(Src("e"), {});
    ASSERT_EQ(Encrypt(Src("e"), Dst("e.cry"), 0), 0);
    // 34 bytes of header with its 16-byte salt, no payload, 1 byte for the MAC length and 16 for
    // the MAC: 34 + 0 + 1 + 16 = 51.
    EXPECT_EQ(ReadFile(Dst("e.cry")).size(), 51u);
    ASSERT_EQ(Encrypt(Src("e"), Dst("ez.cry"), 0x80), 0);
    // Deflate has to write an end block even for no input, so an empty source still has a payload
    // here.
    EXPECT_EQ(ParseHeader(ReadFile(Dst("ez.cry"))).dataSize, 2); // 03 00
}

TEST_F(WorkerTest, TheProductionBufferSizeWorksToo) {
    // With a 1 MiB buffer this is three full buffers and a rest of 5 bytes.
    const auto data = CompressibleData(3 * 1048576 + 5, 3);
    WriteFile(Src("big"), data);
    ASSERT_EQ(Encrypt(Src("big"), Dst("big.cry"), 0x80, "pw", 1048576), 0);
    ASSERT_EQ(Decrypt(Dst("big.cry"), Dst("big"), "pw", 1048576).code, 0);
    EXPECT_EQ(ReadFile(Dst("big")), data);
}

// ---- system calls per large file ----

// The read and write system calls of the whole process so far (every thread's, the ended ones'
// too), or -1 where the kernel keeps no such count.
struct SysCallCount {
    // The -1 stays when the file cannot be opened or lacks the line, which the test below tells
    // apart from a true count of 0.
    std::int64_t reads = -1, writes = -1;
};
SysCallCount SysCallsSoFar() {
    std::ifstream io("/proc/self/io");
    SysCallCount c;
    std::string key;
    std::int64_t value = 0;
    // Each line is a name, a colon and a number. Extraction stops at white space, so the colon
    // stays in the key and has to be part of the comparison.
    while (io >> key >> value) {
        if (key == "syscr:") c.reads = value;
        if (key == "syscw:") c.writes = value;
    }
    return c;
}

struct PieceCase {
    const char* name;
    // The method to encrypt with; in the decrypt cases it only determines the container that is
    // then read.
    int method;
    bool decrypt;
};

class LargeFilePieces : public WorkerTest, public ::testing::WithParamInterface<PieceCase> {};

// A large file is read and written in large pieces, both ways. A stream wrapper that hides what
// the file can do sends it through the serial loop's 8 KiB pieces instead, a thousand calls for
// 8 MiB, which is three times as slow and nothing else shows.
TEST_P(LargeFilePieces, GoThroughTheFileInLargePieces) {
    const PieceCase& c = GetParam();
    constexpr std::size_t kSize = 8 * 1048576;
    constexpr std::int32_t kProductionBuf = 1048576;
    const auto data = (c.method & 0x80) ? CompressibleData(kSize, 5) : RandomData(kSize, 5);
    WriteFile(Src("big"), data);
    // Taken after the source is written, so that preparing it does not count.
    SysCallCount from = SysCallsSoFar();
    ASSERT_GE(from.writes, 0) << "no /proc/self/io";
    ASSERT_EQ(Encrypt(Src("big"), Dst("big.cry"), c.method, "pw", kProductionBuf), 0);
    SysCallCount to = SysCallsSoFar();
    if (c.decrypt) {
        // Moving the start forward drops the calls of the encryption, which leaves those of the
        // decryption alone.
        from = to;
        ASSERT_EQ(Decrypt(Dst("big.cry"), Dst("big"), "pw", kProductionBuf).code, 0);
        to = SysCallsSoFar();
        // Reads the output only after the final count, since its own reads would otherwise be
        // added.
        EXPECT_EQ(ReadFile(Dst("big")), data);
    }
    // 64 KiB pieces at the least, and a few calls for the header, the MAC and the counting.
    const std::int64_t bound = static_cast<std::int64_t>(kSize / 65536) + 16;
    // 8 MiB in 64 KiB pieces is 128 calls, and with the 16 extra the bound is 144. Pieces of 8 KiB
    // would take 1024 and fail clearly.
    EXPECT_LE(to.writes - from.writes, bound) << "writes";
    EXPECT_LE(to.reads - from.reads, bound) << "reads";
}

INSTANTIATE_TEST_SUITE_P(
    Directions, LargeFilePieces,
    ::testing::Values(PieceCase{"EncryptAes", 0x00, false}, PieceCase{"DecryptAes", 0x00, true},
                      PieceCase{"DecryptTwofish", 0x03, true}, PieceCase{"DecryptCompressed", 0x80, true}),
    [](const ::testing::TestParamInfo<PieceCase>& p) { return std::string(p.param.name); });

// ---- time and attributes ----

TEST_F(WorkerTest, WithoutInfoBlockTheContainerCarriesTheSourcesTimeAndPermissions) {
    for (mode_t mode : {mode_t{0640}, mode_t{0444}, mode_t{0755}}) {
        ::unlink(Src("t").c_str());
        WriteFile(Src("t"), RandomData(1000, 1), mode);
        SetMTime(Src("t"), kSomeTime, 123456700);
        ASSERT_EQ(Encrypt(Src("t"), Dst("t.cry"), 0x00), 0);
        EXPECT_EQ(ModeOf(Dst("t.cry")), mode);
        EXPECT_EQ(MTimeOf(Dst("t.cry")), (std::pair<std::int64_t, long>{kSomeTime, 123456700}));

        // Decrypting gives the output the container's own values.
        ::chmod(Dst("t.cry").c_str(), 0604);
        // The container now differs from the source in both mode and time, so an output that took
        // its values from anywhere else would fail the checks below.
        SetMTime(Dst("t.cry"), kSomeTime + 50, 0);
        ASSERT_EQ(Decrypt(Dst("t.cry"), Dst("t")).code, 0);
        EXPECT_EQ(ModeOf(Dst("t")), mode_t{0604});
        EXPECT_EQ(MTimeOf(Dst("t")), (std::pair<std::int64_t, long>{kSomeTime + 50, 0}));
        ::unlink(Dst("t").c_str());
        ::unlink(Dst("t.cry").c_str());
    }
}

TEST_F(WorkerTest, WithInfoBlockTheValuesTravelInsideTheContainer) {
    struct Case {
        mode_t sourceMode;
        std::uint8_t attr;
        mode_t outputMode;
    };
    const mode_t fresh = NewFilePerms();
    // Of the source's permissions only read-only travels, as bit 0 of the attributes: 0640 comes
    // back as a new file's mode, not as 0640, while 0444 gives 0x21 and a new file's mode without
    // its write bits, for example 0644 becoming 0444.
    for (const Case& c : {Case{0640, 0x20, fresh}, Case{0444, 0x21, fresh & ~mode_t{0222}}}) {
        WriteFile(Src("i"), RandomData(500, 2), c.sourceMode);
        // The nanoseconds are a whole number of 100 ns steps, the unit of a Windows file time, so
        // the exact value can come back after decryption.
        SetMTime(Src("i"), kSomeTime, 987654300);
        const std::int64_t before = std::time(nullptr);
        ASSERT_EQ(Encrypt(Src("i"), Dst("i.cry"), 0x40), 0);
        const ContainerHeader h = ParseHeader(ReadFile(Dst("i.cry")));
        EXPECT_EQ(h.attr, c.attr);
        EXPECT_EQ(h.fileTime, FileTimeOf(kSomeTime, 987654300));
        // The container itself is a new file: its own time, a new file's permissions.
        EXPECT_EQ(ModeOf(Dst("i.cry")), fresh);
        EXPECT_GE(MTimeOf(Dst("i.cry")).first, before);

        ASSERT_EQ(Decrypt(Dst("i.cry"), Dst("i")).code, 0);
        EXPECT_EQ(ModeOf(Dst("i")), c.outputMode);
        EXPECT_EQ(MTimeOf(Dst("i")), (std::pair<std::int64_t, long>{kSomeTime, 987654300}));
        ::chmod(Dst("i").c_str(), 0600);
        ::unlink(Dst("i").c_str());
        ::unlink(Dst("i.cry").c_str());
    }
}

TEST_F(WorkerTest, ASymlinkedSourceIsTheFileItPointsTo) {
    const auto data = RandomData(777, 4);
    WriteFile(Src("target"), data, 0600);
    SetMTime(Src("target"), kSomeTime, 0);
    ASSERT_EQ(::symlink("target", Src("link").c_str()), 0);
    // Gives the link itself, not its target, a time 999 seconds later, so that a worker reading
    // the link's own time would be caught. UTIME_OMIT leaves the access time alone.
    const struct timespec linkTime[2] = {{0, UTIME_OMIT}, {kSomeTime + 999, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Src("link").c_str(), linkTime, AT_SYMLINK_NOFOLLOW), 0);

    ASSERT_EQ(Encrypt(Src("link"), Dst("link.cry"), 0x40), 0);
    EXPECT_EQ(ParseHeader(ReadFile(Dst("link.cry"))).fileTime, FileTimeOf(kSomeTime, 0));
    ASSERT_EQ(Encrypt(Src("link"), Dst("plain.cry"), 0x00), 0);
    EXPECT_EQ(MTimeOf(Dst("plain.cry")).first, kSomeTime);
    EXPECT_EQ(ModeOf(Dst("plain.cry")), mode_t{0600});
    ASSERT_EQ(Decrypt(Dst("link.cry"), Dst("restored")).code, 0);
    EXPECT_EQ(ReadFile(Dst("restored")), data);
    EXPECT_EQ(ReadFile(Src("target")), data); // the source is never touched
}

TEST_F(WorkerTest, AnExistingReadOnlyDestinationIsReplaced) {
    WriteFile(Src("r"), RandomData(100, 5));
    WriteFile(Dst("r.cry"), {1, 2, 3}, 0444);
    ASSERT_EQ(Encrypt(Src("r"), Dst("r.cry"), 0x00), 0);
    EXPECT_EQ(ParseHeader(ReadFile(Dst("r.cry"))).dataSize, 100);
    // The mode is the new output's, not the 0444 of the file it replaced.
    EXPECT_EQ(ModeOf(Dst("r.cry")), mode_t{0644});
}

TEST_F(WorkerTest, ALinkAsDestinationReplacesTheFileItPointsTo) {
    const auto data = RandomData(300, 6);
    WriteFile(Src("s"), data);
    ASSERT_EQ(Encrypt(Src("s"), Dst("s.cry"), 0x00), 0);
    WriteFile(Dst("old"), {9, 9});
    ASSERT_EQ(::symlink("old", Dst("alias").c_str()), 0);
    ASSERT_EQ(Decrypt(Dst("s.cry"), Dst("alias")).code, 0);
    EXPECT_EQ(ReadFile(Dst("old")), data);
    char buf[16] = {};
    // readlink returns the length of the link's text, 3 for "old". Had the link itself been
    // replaced by a regular file, the call would return -1.
    EXPECT_EQ(::readlink(Dst("alias").c_str(), buf, sizeof buf), 3);
}

// ---- what needs no work ----

TEST_F(WorkerTest, MissingSourceOrEmptyDestinationDoNothing) {
    const DirSnapshot before = DirSnapshot::Take(Dir);
    EXPECT_EQ(Encrypt(Src("missing"), Dst("missing.cry"), 0), 0);
    EXPECT_EQ(Decrypt(Src("missing.cry"), Dst("missing")).code, 0);
    WriteFile(Src("x"), {1});
    const DirSnapshot withX = DirSnapshot::Take(Dir);
    EXPECT_EQ(Encrypt(Src("x"), "", 0), 0);
    // The source is a single byte and no container, yet the code is 0: the empty destination ends
    // the job before the content matters. The cipher is still announced, with -1 for none, so
    // whoever waits for the announcement is released.
    const DecryptOutcome d = Decrypt(Src("x"), "");
    EXPECT_EQ(d.code, 0);
    EXPECT_TRUE(d.announced);
    EXPECT_EQ(d.cipherAlgo, -1);
    EXPECT_EQ(DirSnapshot::Take(Dir), withX);
    (void)before;
}

TEST_F(WorkerTest, WorkersReportTheirActionAndFreshState) {
    // Neither worker is started here. A fresh result already counts as Ok, so Ok alone does not
    // show that a worker has run; Done does.
    TEncryptThread e(WorkerJob("a", "b", "pw", 0, 64));
    EXPECT_EQ(e.Result().Job, TFileJob::Encrypt);
    EXPECT_TRUE(e.Result().Ok());
    TDecryptThread d(WorkerJob("a", "b", "pw", 0, 64));
    EXPECT_EQ(d.Result().Job, TFileJob::Decrypt);
    EXPECT_FALSE(d.CipherAnnounced());
    EXPECT_EQ(d.CipherAlgo(), -1);
    EXPECT_FALSE(d.Done());
}

} // namespace
