// SPDX-License-Identifier: GPL-3.0-or-later
// The container writer that codes a payload while it is still being produced: the bytes of the
// one-pass writer for every size and split, an independent reading across piece boundaries, and
// its failures, after which nothing more is written and no thread is left.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

#include "container/test_workers_support.h"
#include "ContainerTesting.h"
#include "support/TempDir.h"

namespace quarzel::test {
namespace {

using container_test_seam::TScopedFixedSalt;
using quarzel::testing::EncodeThreads;
using quarzel::testing::NoEncodeThreadLeft;

class ContainerWriter : public RegisteredEngine {};

constexpr std::size_t kPiece = TContainerWriter::PieceSize;
const Bytes kSalt = Unhex("F0E1D2C3B4A5968778695A4B3C2D1E0F");

TContainerFields FieldsOf(int method) {
    TContainerFields f;
    f.FPwd = ToSecureBytes("secret");
    f.FFileMode = static_cast<std::uint8_t>(method & 0xF0);
    f.FCompress = (method & 0x80) != 0;
    f.FFileInfo = (method & 0x40) != 0;
    f.FCipherClass = &CipherClassOfMethod(method);
    f.FAttr = 0x21;
    f.FFileTime = 0x01DA9BBF17BA6000ull;
    return f;
}

// The one-pass writer over the whole payload.
Bytes OnePass(int method, const Bytes& payload) {
    const TScopedFixedSalt salt(ToSecure(kSalt));
    TContainerFields f = FieldsOf(method);
    TMemoryStream src, dst;
    Fill(src, payload);
    WriteContainer(f, src, dst);
    return Contents(dst);
}

// The payload handed to the writer in writes of Split bytes (0: one write).
Bytes Overlapped(int method, const Bytes& payload, std::size_t split) {
    const TScopedFixedSalt salt(ToSecure(kSalt));
    TContainerFields f = FieldsOf(method);
    TMemoryStream dst;
    TContainerWriter w(f, dst);
    const std::size_t step = split == 0 ? std::max<std::size_t>(payload.size(), 1) : split;
    for (std::size_t at = 0; at < payload.size(); at += step)
        w.WriteBuffer(payload.data() + at, std::min(step, payload.size() - at));
    EXPECT_EQ(w.Size(), static_cast<std::int64_t>(payload.size()));
    w.EndPayload();
    w.Finish();
    return Contents(dst);
}

struct SplitCase {
    int method;
    std::size_t size;
    std::size_t split;
};

std::string SplitName(const ::testing::TestParamInfo<SplitCase>& p) {
    return "m" + std::to_string(p.param.method) + "_s" + std::to_string(p.param.size) + "_w" +
           std::to_string(p.param.split);
}

class WriterSplits : public RegisteredEngine, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(WriterSplits, GiveTheBytesOfTheOnePassWriter) {
    const SplitCase& c = GetParam();
    std::mt19937 gen(static_cast<std::uint32_t>(c.size + c.split));
    const Bytes payload = Random(gen, c.size);
    const Bytes expected = OnePass(c.method, payload);
    const Bytes got = Overlapped(c.method, payload, c.split);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "first difference at "
                                 << (std::mismatch(got.begin(), got.end(), expected.begin()).first -
                                     got.begin());
}

std::vector<SplitCase> SplitCases() {
    std::vector<SplitCase> cases;
    // Around a block for each cipher, with and without the info block, in one write and in
    // single bytes, and a piece boundary for each.
    for (int cipher : {0, 1, 2, 3}) {
        for (std::size_t size : {0, 1, 7, 15, 17}) {
            const int method = 0x80 | cipher | (size % 2 ? 0x40 : 0);
            cases.push_back({method, size, 0});
            cases.push_back({method, size, 1});
        }
        if (cipher >= 2) cases.push_back({0xC0 | cipher, kPiece + 1, 4099}); // 0, 1: below
    }
    // Around a piece and over several, for a 16- and an 8-byte block; in single bytes, odd
    // writes and whole pieces.
    for (int cipher : {0, 1})
        for (std::size_t size : {kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 5}) {
            const int method = 0x80 | cipher | (size % 2 ? 0x40 : 0);
            cases.push_back({method, size, 0});
            cases.push_back({method, size, 4099});
            if (size <= kPiece + 1) cases.push_back({method, size, 1});
            if (size > kPiece) cases.push_back({method, size, kPiece});
        }
    cases.push_back({0x80, 3 * 1048576 + 3, 65536}); // several MiB, more pieces than the ring holds
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SizesAndSplits, WriterSplits, ::testing::ValuesIn(SplitCases()), SplitName);

// From a file into a file (reads and writes that are system calls; a small payload goes out in
// one write with its header and MAC) the one-pass writer gives the bytes it gives in memory, on
// both sides of the size up to which it gathers the container.
TEST_F(ContainerWriter, OnePassFromFileIntoFileGivesTheBytesOfMemory) {
    const std::string base = quarzel::testing::TempBase() + "/quarzel-onepass-" + std::to_string(::getpid());
    for (int cipher : {0, 1})
        for (std::size_t size : {0, 1, 15, 1024, 65535, 65536, 65537, 200001}) {
            SCOPED_TRACE("cipher " + std::to_string(cipher) + ", " + std::to_string(size) + " bytes");
            const int method = cipher | (size % 2 ? 0x40 : 0);
            std::mt19937 gen(static_cast<std::uint32_t>(size));
            const Bytes payload = Random(gen, size);
            {
                TFileStream w(base + ".src", FileMode::Create);
                if (size > 0) w.WriteBuffer(payload.data(), size);
            }
            {
                const TScopedFixedSalt salt(ToSecure(kSalt));
                TContainerFields f = FieldsOf(method);
                const int fd = ::open((base + ".src").c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                TFileStream src(fd, base + ".src", static_cast<std::int64_t>(size));
                TFileStream dst(base + ".dst", FileMode::Create);
                WriteContainer(f, src, dst);
                EXPECT_EQ(src.Position(), static_cast<std::int64_t>(size));
            }
            TFileStream r(base + ".dst", FileMode::OpenRead);
            Bytes got(static_cast<std::size_t>(r.Size()));
            r.ReadBuffer(got.data(), got.size());
            EXPECT_TRUE(got == OnePass(method, payload));
        }
    ::unlink((base + ".src").c_str());
    ::unlink((base + ".dst").c_str());
}

// Read by OpenSSL and libgcrypt: the chaining runs on over piece boundaries and the MAC is that
// of the whole payload.
TEST_F(ContainerWriter, APayloadOfSeveralPiecesReadsBackIndependently) {
    std::mt19937 gen(3);
    const Bytes payload = Random(gen, kPiece + 7);
    for (const OracleMethod& m : OracleMethods()) {
        const ParsedContainer p = ParseContainer(Overlapped(0x80 | m.method, payload, 10000));
        ASSERT_EQ(p.dataSize, static_cast<std::int64_t>(payload.size())) << m.name;
        const OracleReading r =
            OracleDecodeCbcx(m, OracleKdfx({'s', 'e', 'c', 'r', 'e', 't'}, kSalt, m.keySize), p.payload);
        EXPECT_TRUE(r.plain == payload) << m.name;
        EXPECT_EQ(Hex(p.mac), Hex(r.mac)) << m.name;
    }
}

// A destination that refuses to grow beyond Limit bytes, as a full disk does, and counts what
// it is asked to write after its first refusal.
class FullStream : public TMemoryStream {
  public:
    // Its reads and writes are not plain copies of its storage.
    bool HasContiguousStorage() const noexcept override { return false; }
    explicit FullStream(std::int64_t limit, int err = ENOSPC) : FLimit(limit), FErr(err) {}
    std::size_t Write(const void* buffer, std::size_t count) override {
        if (FRefused) ++FWritesAfterRefusal;
        if (Position() + static_cast<std::int64_t>(count) > FLimit) {
            FRefused = true;
            throw EWriteError("Stream write error", FErr);
        }
        return TMemoryStream::Write(buffer, count);
    }
    bool Refused() const { return FRefused; }
    int WritesAfterRefusal() const { return FWritesAfterRefusal; }

  private:
    std::int64_t FLimit;
    int FErr;
    bool FRefused = false;
    int FWritesAfterRefusal = 0;
};

struct RefusalCase {
    const char* name;
    std::int64_t limit; // < 0: counted back from the whole container's size
    const char* raisedBy;
};

class WriterRefusals : public RegisteredEngine, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WriterRefusals, RaiseTheDestinationsErrorOnceAndStopWriting) {
    const RefusalCase& c = GetParam();
    std::mt19937 gen(9);
    const Bytes payload = Random(gen, 6 * kPiece + 100);
    const auto whole = static_cast<std::int64_t>(OnePass(0x80, payload).size());
    FullStream dst(c.limit < 0 ? whole + c.limit : c.limit);
    {
        const TScopedFixedSalt salt(ToSecure(kSalt));
        TContainerFields f = FieldsOf(0x80);
        TContainerWriter w(f, dst);
        std::string raisedBy;
        std::optional<int> code;
        auto step = [&](const char* name, auto&& call) {
            try {
                call();
            } catch (const EWriteError& e) {
                if (!code) {
                    code = e.Code();
                    raisedBy = name;
                }
                return false;
            }
            return true;
        };
        bool failed = false;
        for (std::size_t at = 0; at < payload.size() && !failed; at += 65536)
            failed = !step("Write", [&] {
                w.WriteBuffer(payload.data() + at, std::min<std::size_t>(65536, payload.size() - at));
            });
        if (!failed) failed = !step("EndPayload", [&] { w.EndPayload(); });
        if (!failed) failed = !step("Finish", [&] { w.Finish(); });
        ASSERT_TRUE(failed) << c.name;
        EXPECT_EQ(*code, ENOSPC) << c.name;
        EXPECT_EQ(raisedBy, c.raisedBy) << c.name;
        // Once raised, it stays raised.
        EXPECT_THROW(w.WriteBuffer(payload.data(), 10), EWriteError) << c.name;
    }
    EXPECT_TRUE(NoEncodeThreadLeft()) << c.name;
    EXPECT_TRUE(dst.Refused()) << c.name;
    EXPECT_EQ(dst.WritesAfterRefusal(), 0) << c.name << ": written into after the refusal";
}

INSTANTIATE_TEST_SUITE_P(
    Where, WriterRefusals,
    ::testing::Values(RefusalCase{"the header", 0, "Write"}, RefusalCase{"the first piece", 1000, "Write"},
                      RefusalCase{"in the middle", static_cast<std::int64_t>(3 * kPiece), "Write"},
                      // The last partial piece goes out when the payload ends.
                      RefusalCase{"the last piece", -60, "EndPayload"}, RefusalCase{"the MAC", -1, "Finish"}),
    [](const auto& p) {
        std::string n = p.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

// The helper runs only while pieces are being coded behind the producer, not for a payload of
// one piece, and is gone when the payload ends or the writer is dropped half-way.
TEST_F(ContainerWriter, TheHelperThreadLivesOnlyWhilePiecesAreCoded) {
    std::mt19937 gen(4);
    const Bytes payload = Random(gen, 3 * kPiece);
    const TScopedFixedSalt salt(ToSecure(kSalt));
    {
        TContainerFields f = FieldsOf(0x80);
        TMemoryStream dst;
        TContainerWriter w(f, dst);
        w.WriteBuffer(payload.data(), kPiece - 1);
        w.EndPayload();
        w.Finish();
        EXPECT_EQ(EncodeThreads(), 0);
    }
    {
        TContainerFields f = FieldsOf(0x80);
        TMemoryStream dst;
        TContainerWriter w(f, dst);
        w.WriteBuffer(payload.data(), payload.size());
        EXPECT_EQ(EncodeThreads(), 1);
        w.EndPayload();
        EXPECT_TRUE(NoEncodeThreadLeft());
    }
    {
        TContainerFields f = FieldsOf(0x80);
        TMemoryStream dst;
        TContainerWriter w(f, dst);
        w.WriteBuffer(payload.data(), payload.size());
        EXPECT_EQ(EncodeThreads(), 1);
    }
    EXPECT_TRUE(NoEncodeThreadLeft());
}

TEST_F(ContainerWriter, APasswordLongerThanTheKeyIsRefusedBeforeAnythingIsWritten) {
    TContainerFields f = FieldsOf(0x82); // Triple-DES: 24 bytes
    f.FPwd = ToSecureBytes(std::string(25, 'x'));
    TMemoryStream dst;
    EXPECT_THROW(TContainerWriter(f, dst), ECryptoException);
    EXPECT_EQ(dst.Size(), 0);
}

} // namespace
} // namespace quarzel::test
