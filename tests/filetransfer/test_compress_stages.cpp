// SPDX-License-Identifier: GPL-3.0-or-later
// The raw-deflate stages of the worker base: zlib's exact bytes, the running CRC and count,
// progress calls, cancel and every stage error code.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <zlib.h>

#include "filetransfer/DeflateStages.h"
#include "support/FileFixtures.h"
#include "support/ZlibOracle.h"

using namespace quarzel;
using namespace quarzel::testing;

namespace {

// Default buffer size of the probes. The expected progress counts and cancel points below are
// multiples of it, and the input sizes are chosen around those multiples.
constexpr std::int32_t kBuf = 4096;

// The stages on their own, run on the test's thread.
class StageProbe : public TDeflateStages {
  public:
    explicit StageProbe(std::int32_t bufSize = kBuf) : TDeflateStages(bufSize) {}
};

// Copies the whole storage from its first byte, whatever the stream's position, so a stream that
// was just written needs no rewind before it is compared.
std::vector<std::uint8_t> Bytes(TMemoryStream& m) {
    return std::vector<std::uint8_t>(m.Memory(), m.Memory() + m.Size());
}

// A memory stream holding v, positioned at 0.
class DataStream : public TMemoryStream {
  public:
    explicit DataStream(const std::vector<std::uint8_t>& v) {
        // An empty vector may return a null data pointer, so nothing is written for it and the
        // stream simply stays empty.
        if (!v.empty()) WriteBuffer(v.data(), v.size());
        // Writing leaves the position behind the last byte; without the rewind a stage would read
        // nothing and report an empty input.
        SetPosition(0);
    }
};

std::uint32_t Crc(const std::vector<std::uint8_t>& v) {
    // The inner call yields zlib's starting value, which the outer one continues over v. For an
    // empty vector the result is 0.
    return static_cast<std::uint32_t>(crc32(crc32(0, Z_NULL, 0), v.data(), static_cast<uInt>(v.size())));
}

// A destination that fails its writes the way a file system would.
class FailingStream : public TMemoryStream {
  public:
    // Its reads and writes are not plain copies of its storage.
    bool HasContiguousStorage() const noexcept override { return false; }
    // Writes are stored whole as long as their total stays within acceptBytes. The first one to
    // cross it either throws with err or, with shortWrite, stores what still fits and returns that
    // smaller count. With a limit of 1000, a first write of 4096 bytes stores nothing in throwing
    // mode and 1000 bytes in short mode, where err is not used.
    FailingStream(std::size_t acceptBytes, int err, bool shortWrite = false)
        : FAccept(acceptBytes), FErr(err), FShort(shortWrite) {}
    std::size_t Write(const void* buffer, std::size_t count) override {
        // A write that ends exactly on the limit still succeeds; only a byte beyond it counts as
        // the fault.
        if (FWritten + count <= FAccept) {
            FWritten += count;
            return TMemoryStream::Write(buffer, count);
        }
        // FWritten never passes FAccept, so this cannot wrap around. A throwing write leaves
        // FWritten as it was, while a short one brings it up to FAccept, after which further
        // non-empty writes return 0.
        const std::size_t part = FAccept - FWritten;
        if (FShort) {
            FWritten += part;
            return TMemoryStream::Write(buffer, part);
        }
        throw EWriteError("Stream write error", FErr);
    }

  private:
    std::size_t FAccept;
    std::size_t FWritten = 0;
    int FErr;
    bool FShort;
};

// Holds no bytes and throws on every read, so a stage reaches the error only if it really reads
// rather than trusting the empty size.
class FailingSource : public TMemoryStream {
  public:
    // Its reads and writes are not plain copies of its storage.
    bool HasContiguousStorage() const noexcept override { return false; }
    std::size_t Read(void*, std::size_t) override { throw EReadError("Stream read error: I/O error", EIO); }
};

// One input shape: its length, and whether it comes from CompressibleData or from RandomData.
struct Sizes {
    std::size_t size;
    bool compressible;
};

class CompressMatchesZlib : public ::testing::TestWithParam<std::tuple<TZCompressionLevel, Sizes>> {};

TEST_P(CompressMatchesZlib, BytesCrcAndTotal) {
    const auto [level, sz] = GetParam();
    const auto data = sz.compressible ? CompressibleData(sz.size, 7) : RandomData(sz.size, 7);
    StageProbe probe;
    probe.SetCompressionLevel(level);
    DataStream src(data);
    TMemoryStream dst;
    ASSERT_EQ(probe.CompressStream(src, dst, false), 0);
    // An exact comparison holds for the compressing levels and for stored input that fits one
    // buffer. With zcNone the sizes 0 and 1 come through here, while 12288, 12305, 200000 and
    // 300000 go to the looser check.
    if (level != zcNone || data.size() <= kBuf) {
        EXPECT_EQ(Bytes(dst), ZlibRawDeflate(data, ZlibLevel(level)));
    } else {
        // Stored blocks: zlib cuts them by how the input arrives (here at least 32 KiB each,
        // 5 bytes of block header apiece), so only their overhead is fixed.
        EXPECT_EQ(ZlibRawInflate(Bytes(dst), data.size()), data);
        // The division counts full 32 KiB blocks and the 2 leaves room for a partial and a closing
        // one. For 300000 bytes that is 9 + 2 = 11 headers, so at most 300055 bytes; for 12288 it
        // is 12298.
        EXPECT_LE(dst.Size(), static_cast<std::int64_t>(data.size() + 5 * (data.size() / 32768 + 2)));
    }
    EXPECT_EQ(probe.Crc(), Crc(data));
    EXPECT_EQ(probe.Total(), static_cast<std::int64_t>(data.size()));

    // And back through the pull stage.
    StageProbe back;
    // Compressing left the position at the end of the output, and the pull stage reads from the
    // current position.
    dst.SetPosition(0);
    TMemoryStream out;
    ASSERT_EQ(back.DecompressStream(dst, out, false, dst.Size()), 0);
    EXPECT_EQ(Bytes(out), data);
    EXPECT_EQ(back.Crc(), Crc(data));
    EXPECT_EQ(back.Total(), static_cast<std::int64_t>(data.size()));
}

// Four levels times six shapes give 24 cases: empty, a single byte, an exact multiple of the
// buffer, a multiple with a 17-byte tail, and two inputs of many buffers.
INSTANTIATE_TEST_SUITE_P(LevelsAndSizes, CompressMatchesZlib,
                         ::testing::Combine(::testing::Values(zcNone, zcFastest, zcDefault, zcMax),
                                            ::testing::Values(Sizes{0, false}, Sizes{1, false},
                                                              Sizes{3 * kBuf, true},
                                                              Sizes{3 * kBuf + 17, false},
                                                              Sizes{300000, true}, Sizes{200000, false})));

// A source that grows while it is read (its size said little at the start) still gives zlib's
// bytes for all of it, also when they far outgrow the output chunk its size called for.
TEST(CompressStage, ASourceLongerThanItsSizeSaidGivesZlibsBytesForAllOfIt) {
    class GrowingSource : public DataStream {
      public:
        using DataStream::DataStream;
        // The first query answers 10 and later ones the true size, so a stage that sizes its
        // output from one early query plans for far too little. Virtual calls made while the base
        // constructor fills the stream do not reach this override, so they cannot use up the first
        // answer.
        std::int64_t Size() override { return FReads++ == 0 ? 10 : DataStream::Size(); }

      private:
        int FReads = 0;
    };
    // Random data hardly shrinks, so its output runs to about 200000 bytes against the 10
    // announced; the compressible run covers the same path with smaller output.
    for (bool compressible : {false, true}) {
        const auto data = compressible ? CompressibleData(200000, 4) : RandomData(200000, 4);
        StageProbe probe;
        GrowingSource src(data);
        TMemoryStream dst;
        ASSERT_EQ(probe.CompressStream(src, dst, false), 0);
        // No level was set on the probe, so this also pins the stage's default to zlib's default
        // level.
        EXPECT_EQ(Bytes(dst), ZlibRawDeflate(data, Z_DEFAULT_COMPRESSION)) << compressible;
    }
}

TEST(CompressStage, LevelsMapToZlib) {
    EXPECT_EQ(ZlibLevel(zcNone), 0);
    EXPECT_EQ(ZlibLevel(zcFastest), 1);
    // This is Z_DEFAULT_COMPRESSION, which leaves the choice of level to zlib.
    EXPECT_EQ(ZlibLevel(zcDefault), -1);
    EXPECT_EQ(ZlibLevel(zcMax), 9);
}

TEST(CompressStage, EmptySourceGivesTheEmptyDeflateStream) {
    StageProbe probe;
    std::vector<std::int64_t> counts;
    probe.SetOnProgress([&](TFileAction a, std::int64_t c, bool) {
        EXPECT_EQ(a, acCompress);
        counts.push_back(c);
    });
    TMemoryStream src, dst;
    ASSERT_EQ(probe.CompressStream(src, dst, false), 0);
    // One final block with nothing but its end marker: 3 header bits and 7 zero bits, padded to
    // two bytes.
    EXPECT_EQ(Bytes(dst), (std::vector<std::uint8_t>{0x03, 0x00}));
    // Even without input the handler is called once, with a count of 0.
    EXPECT_EQ(counts, std::vector<std::int64_t>{0});
}

TEST(CompressStage, CrcIsZlibsCrc32) {
    const std::string check = "123456789"; // the CRC-32 check value of ISO 3309 / ITU-T V.42
    StageProbe probe;
    DataStream src(std::vector<std::uint8_t>(check.begin(), check.end()));
    TMemoryStream dst;
    ASSERT_EQ(probe.CompressStream(src, dst, false), 0);
    // The expected value is a literal and not the result of Crc(), so it checks the polynomial and
    // the bit order independently of the helper.
    EXPECT_EQ(probe.Crc(), 0xCBF43926u);
}

TEST(CompressStage, ExactMultipleOfTheBufferEndsAfterAnEmptyRead) {
    const auto data = RandomData(3 * kBuf, 1);
    StageProbe probe;
    std::vector<std::int64_t> counts;
    probe.SetOnProgress([&](TFileAction, std::int64_t c, bool limit) {
        counts.push_back(c);
        EXPECT_TRUE(limit);
    });
    DataStream src(data);
    TMemoryStream dst;
    // The last argument is handed through to the handler as its bool, which the handler checks on
    // each call.
    ASSERT_EQ(probe.CompressStream(src, dst, true), 0);
    // A full buffer does not tell the stage that the source has ended, so a fourth read follows,
    // returns nothing and reports the unchanged total: 4096, 8192, 12288, 12288.
    EXPECT_EQ(counts, (std::vector<std::int64_t>{kBuf, 2 * kBuf, 3 * kBuf, 3 * kBuf}));
}

TEST(CompressStage, ProgressGoesThroughTheHostHookOnlyWithAHandler) {
    const auto data = RandomData(2 * kBuf + 5, 2);
    int hookCalls = 0, handlerCalls = 0;
    // The hook receives the progress call as a function and must run it itself; a hook that only
    // counted would keep the handler from being reached.
    auto hook = [&](const std::function<void()>& call) {
        ++hookCalls;
        call();
    };
    {
        StageProbe probe;
        probe.SetSynchronize(hook);
        DataStream src(data);
        TMemoryStream dst;
        ASSERT_EQ(probe.CompressStream(src, dst, false), 0);
        EXPECT_EQ(hookCalls, 0); // no handler, no call
    }
    StageProbe probe;
    probe.SetSynchronize(hook);
    probe.SetOnProgress([&](TFileAction, std::int64_t, bool) { ++handlerCalls; });
    DataStream src(data);
    TMemoryStream dst;
    ASSERT_EQ(probe.CompressStream(src, dst, false), 0);
    // The 8197 bytes arrive as 4096, 4096 and 5. The short last read ends the input, so no empty
    // read adds a fourth call.
    EXPECT_EQ(hookCalls, 3);
    EXPECT_EQ(handlerCalls, 3);
}

// Count and CRC belong to the probe and are not reset between streams, so several inputs run
// through one object are summed up as if they were joined.
TEST(CompressStage, TwoStagesContinueCountAndCrc) {
    const auto a = CompressibleData(10000, 3), b = RandomData(5000, 4);
    StageProbe probe;
    DataStream sa(a), sb(b);
    TMemoryStream da, db;
    ASSERT_EQ(probe.CompressStream(sa, da, false), 0);
    ASSERT_EQ(probe.CompressStream(sb, db, false), 0);
    std::vector<std::uint8_t> ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    EXPECT_EQ(probe.Crc(), Crc(ab));
    EXPECT_EQ(probe.Total(), static_cast<std::int64_t>(ab.size()));

    da.SetPosition(0);
    db.SetPosition(0);
    TMemoryStream out;
    // A length of 0 sets no limit: the stage reads until the deflate stream ends.
    ASSERT_EQ(probe.DecompressStream(da, out, false, 0), 0);
    ASSERT_EQ(probe.DecompressStream(db, out, false, 0), 0);
    // Inflating adds to the same count as compressing: 15000 bytes went in and 15000 came back,
    // which makes 30000.
    EXPECT_EQ(probe.Total(), static_cast<std::int64_t>(2 * ab.size()));
    ab.insert(ab.end(), ab.begin(), ab.end());
    EXPECT_EQ(probe.Crc(), Crc(ab));
}

TEST(CompressStage, CancelEndsAfterTheBufferInHand) {
    const auto data = CompressibleData(10 * kBuf, 5);
    StageProbe probe;
    // The cancel comes from inside the first progress call, on the stage's own thread, so the
    // point where the stage stops is the same in each run.
    probe.SetOnProgress([&](TFileAction, std::int64_t, bool) { probe.Cancel(); });
    DataStream src(data);
    TMemoryStream dst;
    EXPECT_EQ(probe.CompressStream(src, dst, false), fcUserBreak);
    // Only 4096 of the 40960 bytes are counted: the buffer being reported is still compressed, and
    // no further one is.
    EXPECT_EQ(probe.Total(), kBuf);
    // What was compressed so far is a complete stream of the first buffer.
    EXPECT_EQ(ZlibRawInflate(Bytes(dst), data.size()),
              std::vector<std::uint8_t>(data.begin(), data.begin() + kBuf));
}

// One way for a destination to fail, with the code expected from each direction. The two codes are
// separate because a short write is classed differently by the compressing and the inflating side.
struct WriteFault {
    const char* what;
    std::size_t accept;
    int err;
    bool shortWrite;
    int compressCode;
    int decompressCode;
};

class StageWriteFaults : public ::testing::TestWithParam<WriteFault> {};

// Runs the same fault through compression, pull inflation and push inflation. Each pass has its
// own probe and destination, since both carry state over from earlier writes.
TEST_P(StageWriteFaults, GiveTheirCodes) {
    const WriteFault& f = GetParam();
    // Random data keeps the deflated output near 20480 bytes, well over the 1000 the destination
    // accepts. Compressible input might fit and never reach the fault.
    const auto data = RandomData(5 * kBuf, 6);
    {
        StageProbe probe;
        DataStream src(data);
        FailingStream dst(f.accept, f.err, f.shortWrite);
        EXPECT_EQ(probe.CompressStream(src, dst, false), f.compressCode) << f.what;
        // The detail text must be filled in even for the short write, which has no system error
        // number to derive it from.
        EXPECT_FALSE(probe.Record().Detail.empty());
    }
    const auto deflated = ZlibRawDeflate(data, 6);
    {
        StageProbe probe;
        DataStream packed(deflated);
        FailingStream dst(f.accept, f.err, f.shortWrite);
        EXPECT_EQ(probe.DecompressStream(packed, dst, false, packed.Size()), f.decompressCode) << f.what;
    }
    // The push form of the inflating stage, as decryption feeds it, maps the same way.
    StageProbe probe;
    FailingStream dst(f.accept, f.err, f.shortWrite);
    auto w = probe.BeginDecompress(dst, false);
    // The fault does not leave this call as an exception; the writer keeps it and hands it over as
    // a code in Finish.
    w->WriteBuffer(deflated.data(), deflated.size());
    EXPECT_EQ(w->Finish(), f.decompressCode) << f.what;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StageWriteFaults,
    ::testing::Values(WriteFault{"disk full", 1000, ENOSPC, false, fcStageDiskFull, fcStageDiskFull},
                      WriteFault{"disk full at once", 0, ENOSPC, false, fcStageDiskFull, fcStageDiskFull},
                      WriteFault{"I/O error", 1000, EIO, false, fcStageWrite, fcStageWrite},
                      // An exhausted quota is no room for the output, as a full disk is.
                      WriteFault{"quota", 0, EDQUOT, false, fcStageDiskFull, fcStageDiskFull},
                      WriteFault{"quota later", 1000, EDQUOT, false, fcStageDiskFull, fcStageDiskFull},
                      WriteFault{"file too large", 1000, EFBIG, false, fcStageWrite, fcStageWrite},
                      // A short write is a write error to the exact writer of the compressed side
                      // and a full destination to the inflating side.
                      WriteFault{"short write", 1000, 0, true, fcStageWrite, fcStageDiskFull}));

TEST(CompressStage, DevFullIsLowDiskSpace) {
    const auto data = RandomData(3 * kBuf, 8);
    StageProbe probe;
    DataStream src(data);
    // The Linux device that fails writes with ENOSPC, so a real file stream meets the error here
    // instead of a test double.
    TFileStream full("/dev/full", FileMode::OpenReadWrite);
    EXPECT_EQ(probe.CompressStream(src, full, false), fcStageDiskFull);
    EXPECT_EQ(probe.Record().SysError, static_cast<std::uint32_t>(ENOSPC));

    StageProbe back;
    DataStream packed(ZlibRawDeflate(data, 6));
    EXPECT_EQ(back.DecompressStream(packed, full, false, 0), fcStageDiskFull);
}

TEST(CompressStage, ReadFailuresAreReadErrors) {
    StageProbe probe;
    FailingSource src;
    TMemoryStream dst;
    EXPECT_EQ(probe.CompressStream(src, dst, false), fcStageRead);
    EXPECT_EQ(probe.Record().Detail, "Stream read error: I/O error");
    EXPECT_EQ(probe.Record().SysError, static_cast<std::uint32_t>(EIO));

    // A folder opened as a file cannot be read.
    TFileStream dir("/", FileMode::OpenRead);
    // A fresh probe, so that the record checked below can only come from this run.
    StageProbe probe2;
    // Linux lets a directory be opened read-only and refuses only the read, with EISDIR, so the
    // error arises inside the stage and not in the constructor.
    EXPECT_EQ(probe2.CompressStream(dir, dst, false), fcStageRead);
    EXPECT_EQ(probe2.Record().SysError, static_cast<std::uint32_t>(EISDIR));
}

TEST(DecompressStage, InvalidDataIsAReadErrorWithZlibsMessage) {
    StageProbe probe;
    // The low three bits of the first byte announce a final block of the reserved type 3, so zlib
    // rejects the data before producing output.
    DataStream src({0xFF, 0xFF, 0xFF, 0xFF});
    TMemoryStream dst;
    EXPECT_EQ(probe.DecompressStream(src, dst, false, 4), fcStageRead);
    EXPECT_EQ(probe.Record().Detail, "invalid block type");
}

TEST(DecompressStage, ConsumesAtMostTheLengthAndStopsAtTheStreamEnd) {
    const auto data = CompressibleData(50000, 9);
    auto packed = ZlibRawDeflate(data, 9);
    const std::size_t packedSize = packed.size();
    packed.insert(packed.end(), {'t', 'a', 'i', 'l'});
    {
        StageProbe probe;
        DataStream src(packed);
        TMemoryStream dst;
        // The limit includes the four tail bytes, so it is the end of the deflate stream that
        // stops the stage here, not the length.
        ASSERT_EQ(probe.DecompressStream(src, dst, false, static_cast<std::int64_t>(packed.size())), 0);
        EXPECT_EQ(Bytes(dst), data);
        // Input is read in buffers and may be fetched past the stream end, yet the position must
        // finish right behind the last deflate byte, so that a caller can go on reading what
        // follows.
        EXPECT_EQ(src.Position(), static_cast<std::int64_t>(packedSize)); // the tail is left
    }
    {
        // Input that ends early simply ends the output.
        StageProbe probe;
        DataStream src(packed);
        TMemoryStream dst;
        // Cutting the input in half still returns 0. The code alone does not tell a cut stream
        // from a complete one; the size of the output does.
        ASSERT_EQ(probe.DecompressStream(src, dst, false, static_cast<std::int64_t>(packedSize / 2)), 0);
        EXPECT_GT(dst.Size(), 0);
        EXPECT_LT(dst.Size(), static_cast<std::int64_t>(data.size()));
        const auto got = Bytes(dst);
        // The output is a true prefix of the data. The comparison runs over the length of got,
        // which is the shorter of the two.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    }
}

TEST(DecompressStage, CancelEndsAfterTheBufferInHand) {
    const auto data = CompressibleData(10 * kBuf, 10);
    StageProbe probe;
    probe.SetOnProgress([&](TFileAction a, std::int64_t, bool) {
        EXPECT_EQ(a, acUnCompress);
        probe.Cancel();
    });
    DataStream src(ZlibRawDeflate(data, 6));
    TMemoryStream dst;
    EXPECT_EQ(probe.DecompressStream(src, dst, false, 0), fcUserBreak);
    // When inflating, progress and cancel go by output buffers: the first 4096 inflated bytes are
    // written, and the rest of the 40960 are not.
    EXPECT_EQ(dst.Size(), kBuf);
}

// The push form fed in random pieces behaves exactly as the pull form.
TEST(DecompressWriter, RandomSplitsMatchThePullStage) {
    // The fixed seed makes the splits the same in each run, so a failure can be reproduced.
    std::mt19937 rng(11);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3 * kBuf}, std::size_t{100000}}) {
        const auto data = CompressibleData(size, static_cast<std::uint32_t>(size));
        const auto packed = ZlibRawDeflate(data, 6);

        StageProbe pull;
        std::vector<std::int64_t> pullCounts;
        pull.SetOnProgress([&](TFileAction, std::int64_t c, bool) { pullCounts.push_back(c); });
        DataStream src(packed);
        TMemoryStream pullOut;
        ASSERT_EQ(pull.DecompressStream(src, pullOut, false, 0), 0);

        StageProbe push;
        std::vector<std::int64_t> pushCounts;
        push.SetOnProgress([&](TFileAction, std::int64_t c, bool) { pushCounts.push_back(c); });
        TMemoryStream pushOut;
        auto writer = push.BeginDecompress(pushOut, false);
        std::size_t pos = 0;
        while (pos < packed.size()) {
            // Pieces run from 1 to 9000 bytes, from far below one buffer to more than two, and are
            // cut to what is left at the end.
            const std::size_t n = std::min<std::size_t>(packed.size() - pos, 1 + rng() % 9000);
            writer->WriteBuffer(packed.data() + pos, n);
            pos += n;
        }
        // The length of 18 covers the text without its terminating zero.
        writer->WriteBuffer("junk after the end", 18); // ignored
        ASSERT_EQ(writer->Finish(), 0);
        // A second Finish repeats the result and has no further effect: the counts compared below
        // were collected over both calls.
        EXPECT_EQ(writer->Finish(), 0);
        EXPECT_EQ(Bytes(pushOut), data) << size;
        // Equal counts show that progress follows the inflated output and not the sizes in which
        // the packed bytes were handed in.
        EXPECT_EQ(pushCounts, pullCounts) << size;
        EXPECT_EQ(push.Crc(), Crc(data));
        EXPECT_EQ(push.Total(), static_cast<std::int64_t>(data.size()));
    }
}

TEST(DecompressWriter, FailuresAreRecordedAndLaterBytesDropped) {
    const auto data = CompressibleData(10 * kBuf, 12);
    const auto packed = ZlibRawDeflate(data, 6);
    {
        StageProbe probe;
        TMemoryStream out;
        auto w = probe.BeginDecompress(out, false);
        w->WriteBuffer("\xFF\xFF\xFF\xFF", 4);
        // The failure can be read as soon as the write returns, without waiting for Finish.
        EXPECT_EQ(w->Result(), fcStageRead);
        w->WriteBuffer(packed.data(), packed.size()); // accepted, not inflated
        EXPECT_EQ(w->Finish(), fcStageRead);
        EXPECT_EQ(probe.Record().Detail, "invalid block type");
        EXPECT_EQ(out.Size(), 0);
    }
    {
        StageProbe probe;
        probe.SetOnProgress([&](TFileAction, std::int64_t, bool) { probe.Cancel(); });
        TMemoryStream out;
        auto w = probe.BeginDecompress(out, false);
        w->WriteBuffer(packed.data(), packed.size());
        EXPECT_EQ(w->Finish(), fcUserBreak);
        // All packed bytes came in one call, so the cancel takes effect within it: one buffer is
        // written and the rest of that same piece is dropped.
        EXPECT_EQ(out.Size(), kBuf);
    }
    {
        StageProbe probe;
        TFileStream full("/dev/full", FileMode::OpenReadWrite);
        auto w = probe.BeginDecompress(full, false);
        w->WriteBuffer(packed.data(), packed.size());
        // A real device error takes the same route as bad data: WriteBuffer returns normally and
        // Finish gives the code.
        EXPECT_EQ(w->Finish(), fcStageDiskFull);
    }
}

} // namespace
