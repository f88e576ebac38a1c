// SPDX-License-Identifier: GPL-3.0-or-later
// Compressed encryption with deflate and the coding of its output overlapped: the container is
// the one written from the whole deflate stream in one pass, byte for byte, and every failure of
// the source, the destination, the handler or a cancel gives its code with no thread left.
#include <gtest/gtest.h>

#include <cerrno>

#include "container/CipherTools.h"
#include "container/ContainerTestSeam.h"
#include "container/test_workers_support.h"
#include "ContainerTesting.h"
#include "filetransfer/ParallelDeflate.h"

using namespace quarzel;
using namespace quarzel::testing;
using namespace std::chrono_literals;
using quarzel::container_test_seam::TScopedFixedSalt;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPiece = TContainerWriter::PieceSize;
constexpr std::uint64_t kTime = 0x01DA9BBF17BA6000ull;

SecureBytes Salt() {
    SecureBytes s(16);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::uint8_t>(0xA0 + i);
    return s;
}

void Fill(TMemoryStream& m, const Bytes& data) {
    if (!data.empty()) m.WriteBuffer(data.data(), data.size());
    m.SetPosition(0);
}

Bytes Contents(TMemoryStream& m) {
    return Bytes(m.Memory(), m.Memory() + m.Size());
}

// The container of the one-pass writer over the whole deflate stream of Data, made by zlib.
Bytes OnePass(int method, const Bytes& data, const SecureBytes& salt, std::uint8_t attr, std::uint64_t time) {
    const TScopedFixedSalt fixed(salt);
    TContainerFields f;
    f.FPwd = ToSecureBytes("secret");
    f.FFileMode = static_cast<std::uint8_t>(method & 0xF0);
    f.FCompress = true;
    f.FFileInfo = (method & 0x40) != 0;
    f.FCipherClass = &CipherClassOfMethod(method);
    f.FAttr = attr;
    f.FFileTime = time;
    TMemoryStream src, dst;
    Fill(src, ZlibRawDeflate(data, Z_DEFAULT_COMPRESSION));
    WriteContainer(f, src, dst);
    return Contents(dst);
}

// The compressed writing of an encrypt worker, run on the test's thread between streams the test
// chooses.
class CompressProbe {
  public:
    explicit CompressProbe(int method, std::int32_t buf = kBuf) : FStages(buf, FRecord) {
        FFields.FPwd = ToSecureBytes("secret");
        SetMethodValue(FFields, method);
        FFields.FAttr = 0x20;
        FFields.FFileTime = kTime;
    }
    int WriteCompressedContainer(TStream& src, TStream& dst) {
        return quarzel::WriteCompressedContainer(FFields, FStages, FRecord, src, dst);
    }
    void SetOnProgress(TFileProgressEvent handler) { FStages.SetOnProgress(std::move(handler)); }
    void SetDeflateThreads(int threads) { FStages.SetDeflateThreads(threads); }
    std::int64_t Total() const { return FStages.Total(); }
    const TFileResult& Result() const { return FRecord; }

  private:
    TFileResult FRecord;
    TDeflateStages FStages;
    TContainerFields FFields;
};

Bytes Data(std::size_t size, bool compressible, std::uint32_t seed) {
    return compressible ? CompressibleData(size, seed) : RandomData(size, seed);
}

struct SizeCase {
    const char* name;
    int method;
    std::size_t size;
    bool compressible;
};

class OverlappedBytes : public WorkerTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(OverlappedBytes, AreThoseOfTheOnePassWriter) {
    const SizeCase& c = GetParam();
    const Bytes data = Data(c.size, c.compressible, static_cast<std::uint32_t>(c.size));
    CompressProbe probe(c.method);
    TMemoryStream src, dst;
    Fill(src, data);
    {
        const TScopedFixedSalt fixed(Salt());
        ASSERT_EQ(probe.WriteCompressedContainer(src, dst), 0) << probe.Result().Detail;
    }
    const Bytes expected = OnePass(c.method, data, Salt(), 0x20, kTime);
    const Bytes got = Contents(dst);
    ASSERT_EQ(got.size(), expected.size()) << c.name;
    EXPECT_TRUE(got == expected) << c.name << ": first difference at "
                                 << (std::mismatch(got.begin(), got.end(), expected.begin()).first -
                                     got.begin());
    EXPECT_EQ(probe.Total(), static_cast<std::int64_t>(c.size));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OverlappedBytes,
    ::testing::Values(SizeCase{"empty", 0x80, 0, true}, SizeCase{"one_byte", 0xC1, 1, false},
                      SizeCase{"block_less_one", 0x82, 15, false},
                      SizeCase{"buffer_less_one", 0x83, kBuf - 1, true},
                      SizeCase{"buffer", 0x80, kBuf, false}, SizeCase{"buffer_and_one", 0xC0, kBuf + 1, true},
                      // Stored blocks make the deflate stream a little longer than the data.
                      SizeCase{"piece_less_some", 0x81, kPiece - 100, false},
                      SizeCase{"piece_and_some", 0xC3, kPiece + 100, false},
                      SizeCase{"mib_incompressible", 0x80, 3 * 1048576 + 7, false},
                      SizeCase{"mib_compressible", 0xC0, 4 * 1048576 + 5, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A destination that refuses to grow beyond Limit bytes with Err.
class FailingDest : public TMemoryStream {
  public:
    // Its reads and writes are not plain copies of its storage.
    bool HasContiguousStorage() const noexcept override { return false; }
    FailingDest(std::int64_t limit, int err) : FLimit(limit), FErr(err) {}
    std::size_t Write(const void* buffer, std::size_t count) override {
        if (Position() + static_cast<std::int64_t>(count) > FLimit)
            throw EWriteError("Stream write error", FErr);
        return TMemoryStream::Write(buffer, count);
    }

  private:
    std::int64_t FLimit;
    int FErr;
};

struct FaultCase {
    const char* name;
    std::int64_t readLimit;  // < 0: no read fault
    std::int64_t writeLimit; // < 0: counted back from the whole container's size
    int err;
    int code;
    int sysError;
};

class OverlappedFaults : public WorkerTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(OverlappedFaults, GiveTheStageOrContainerCodeAndEndTheHelper) {
    const FaultCase& c = GetParam();
    // Incompressible, so that pieces go out while deflate still runs.
    const Bytes data = RandomData(2 * 1048576, 17);
    // Header and MAC are those of an empty container; the payload is zlib's.
    const auto wrapping =
        OnePass(0x80, {}, Salt(), 0x20, kTime).size() - ZlibRawDeflate({}, Z_DEFAULT_COMPRESSION).size();
    const auto whole =
        static_cast<std::int64_t>(wrapping + ZlibRawDeflate(data, Z_DEFAULT_COMPRESSION).size());
    const std::int64_t limit = c.writeLimit >= 0 ? c.writeLimit : whole + c.writeLimit;
    CompressProbe probe(0x80);
    ReadFailingSource src(data, c.readLimit < 0 ? INT64_MAX : c.readLimit);
    FailingDest dst(limit, c.err);
    EXPECT_EQ(probe.WriteCompressedContainer(src, dst), c.code) << c.name;
    EXPECT_EQ(probe.Result().SysError, c.sysError) << c.name;
    EXPECT_FALSE(probe.Result().Detail.empty()) << c.name;
    EXPECT_TRUE(NoEncodeThreadLeft()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OverlappedFaults,
    ::testing::Values(FaultCase{"read_error_half_way", 1048576, INT64_MAX, 0, fcStageRead, EIO},
                      FaultCase{"disk_full_at_the_header", -1, 0, ENOSPC, fcStageDiskFull, ENOSPC},
                      FaultCase{"disk_full_half_way", -1, 1048576, ENOSPC, fcStageDiskFull, ENOSPC},
                      FaultCase{"quota_half_way", -1, 1048576, EDQUOT, fcStageDiskFull, EDQUOT},
                      FaultCase{"io_error_half_way", -1, 1048576, EIO, fcStageWrite, EIO},
                      // The last piece goes out once deflate has ended: still the stage's write.
                      FaultCase{"disk_full_in_the_last_piece", -1, -40, ENOSPC, fcStageDiskFull, ENOSPC},
                      // The MAC is the container's own.
                      FaultCase{"disk_full_at_the_mac", -1, -1, ENOSPC, fcWriteFile, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// A progress handler that raises while pieces are in the helper's hands: the exception comes
// through, and the helper has ended.
TEST_F(WorkerTest, AHandlerThatRaisesDuringTheOverlapLeavesNoThread) {
    const Bytes data = RandomData(2 * 1048576, 18);
    CompressProbe probe(0x80);
    int calls = 0;
    probe.SetOnProgress([&](TFileAction, std::int64_t count, bool) {
        ++calls;
        if (count > static_cast<std::int64_t>(kPiece * 3)) {
            EXPECT_EQ(EncodeThreads(), 1);
            throw std::bad_alloc();
        }
    });
    TMemoryStream src, dst;
    Fill(src, data);
    EXPECT_THROW(probe.WriteCompressedContainer(src, dst), std::bad_alloc);
    EXPECT_TRUE(NoEncodeThreadLeft());
}

// The whole worker on real files: the container it publishes is the one-pass container for the
// same salt and info block.
TEST_F(WorkerTest, TheCompressedContainerOfTheWorkerIsThatOfTheOnePassWriter) {
    struct Case {
        int method;
        std::size_t size;
        bool compressible;
    };
    for (const Case& c :
         {Case{0x80, 1, true}, Case{0xC3, 1048576 + 3, false}, Case{0x81, 2 * 1048576, true}}) {
        const Bytes data = Data(c.size, c.compressible, 40);
        WriteFile(Src("f"), data);
        ASSERT_EQ(Encrypt(Src("f"), Dst("f.cry"), c.method, "secret", 1048576), 0);
        const Bytes got = ReadFile(Dst("f.cry"));
        const ContainerHeader h = ParseHeader(got);
        ASSERT_TRUE(h.valid);
        const SecureBytes salt(got.begin() + 10, got.begin() + 10 + h.saltLen);
        EXPECT_TRUE(got == OnePass(c.method, data, salt, h.attr, h.fileTime)) << "method " << c.method;
        ASSERT_EQ(Decrypt(Dst("f.cry"), Dst("f"), "secret").code, 0);
        EXPECT_TRUE(ReadFile(Dst("f")) == data);
        EXPECT_TRUE(NoEncodeThreadLeft());
    }
}

// A cancel while pieces are being coded behind deflate: the worker stops at the next buffer,
// ends with 0x80 and leaves the folder as it was, with the helper gone by the time it is Done.
TEST_F(WorkerTest, ACancelDuringTheOverlapStopsTheWorkerAndItsHelper) {
    WriteFile(Src("f"), RandomData(4 * 1048576, 19));
    WriteFile(Dst("f.cry"), {'o', 'l', 'd'});
    const DirSnapshot before = DirSnapshot::Take(Dir);
    TEncryptThread w(WorkerJob(Src("f"), Dst("f.cry"), ToSecureBytes("secret"), 0x80, kBuf));
    int calls = 0;
    int helpers = -1;
    constexpr int kCancelAt = static_cast<int>(3 * kPiece / kBuf); // three pieces out
    w.SetOnProgress([&](TFileAction, std::int64_t, bool) {
        if (++calls == kCancelAt) {
            helpers = EncodeThreads();
            w.CancelThread();
        }
    });
    w.Start();
    ASSERT_TRUE(w.WaitForDone(60s));
    EXPECT_EQ(w.Result().Code(), 0x5080);
    EXPECT_EQ(calls, kCancelAt);
    EXPECT_EQ(helpers, 1) << "the cancel did not come during the overlap";
    EXPECT_TRUE(NoEncodeThreadLeft());
    w.WaitFor();
    EXPECT_EQ(DirSnapshot::Take(Dir), before);
}

// Deflated on several threads, the container of each method reads back in OpenSSL and libgcrypt:
// the MAC is that of the whole payload, its data size is the payload's, and zlib inflates the
// payload to the source, for sizes that end inside, at and just after a deflate block.
TEST_F(WorkerTest, AContainerDeflatedOnSeveralThreadsReadsBackIndependently) {
    constexpr std::size_t kBlock = TParallelDeflate::BlockSize;
    for (std::size_t size : {3 * kBlock, 3 * kBlock + 1, 5 * kBlock - 1, 2 * kPiece + 77})
        for (const quarzel::test::OracleMethod& m : quarzel::test::OracleMethods()) {
            SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(size) + " bytes");
            const Bytes data = Data(size, true, static_cast<std::uint32_t>(size));
            CompressProbe probe(0x80 | m.method, 65536);
            probe.SetDeflateThreads(4);
            TMemoryStream src, dst;
            Fill(src, data);
            {
                const TScopedFixedSalt fixed(Salt());
                ASSERT_EQ(probe.WriteCompressedContainer(src, dst), 0) << probe.Result().Detail;
            }
            const quarzel::test::ParsedContainer p = quarzel::test::ParseContainer(Contents(dst));
            ASSERT_EQ(p.end, static_cast<std::size_t>(dst.Size()));
            const SecureBytes fixedSalt = Salt();
            const Bytes salt(fixedSalt.begin(), fixedSalt.end());
            const quarzel::test::OracleReading r = quarzel::test::OracleDecodeCbcx(
                m, quarzel::test::OracleKdfx({'s', 'e', 'c', 'r', 'e', 't'}, salt, m.keySize), p.payload);
            EXPECT_EQ(quarzel::test::Hex(p.mac), quarzel::test::Hex(r.mac));
            EXPECT_TRUE(r.plain != ZlibRawDeflate(data, Z_DEFAULT_COMPRESSION))
                << "the threads were not used";
            EXPECT_TRUE(ZlibRawInflate(r.plain, data.size()) == data);
        }
    EXPECT_TRUE(NoEncodeThreadLeft());
}

} // namespace
