// SPDX-License-Identifier: GPL-3.0-or-later
// Deflate on several threads: the pieces join into one raw-deflate stream that zlib inflates to
// the input for every size around the block and dictionary edges, whatever the thread count or
// the way the input arrives; the size stays near one zlib call's; a failing destination stops
// it with its error; the deflate stage uses it only with threads to spare.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <zlib.h>

#include "filetransfer/DeflateStages.h"
#include "filetransfer/FileErrors.h"
#include "filetransfer/ParallelDeflate.h"
#include "support/FileFixtures.h"
#include "support/ZlibOracle.h"

using namespace quarzel;
using namespace quarzel::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kBlock = TParallelDeflate::BlockSize;
constexpr std::size_t kDict = TParallelDeflate::DictionarySize;

// Text with phrases that recur at distances up to a few KiB, so that matches cross every block
// edge and only a dictionary keeps them.
Bytes Text(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 400; ++i) {
        std::string w;
        const int len = 2 + static_cast<int>(rng() % 9);
        for (int k = 0; k < len; ++k)
            w += static_cast<char>('a' + rng() % 26);
        words.push_back(w);
    }
    Bytes v;
    v.reserve(n + 64);
    while (v.size() < n) {
        if (v.size() > 4096 && rng() % 4 == 0) {
            // Repeat an earlier stretch.
            const std::size_t from = v.size() - 64 - rng() % 4000, len = 20 + rng() % 40;
            for (std::size_t k = 0; k < len; ++k)
                v.push_back(v[from + k]);
        } else {
            const std::string& w = words[rng() % words.size()];
            v.insert(v.end(), w.begin(), w.end());
            v.push_back(rng() % 12 == 0 ? '\n' : ' ');
        }
    }
    v.resize(n);
    return v;
}

Bytes Contents(TMemoryStream& m) {
    return Bytes(m.Memory(), m.Memory() + m.Size());
}

// Deflates data on Threads threads, handing it over in pieces of Split bytes (0: one call).
Bytes ParallelDeflate(const Bytes& data, int level, int threads, std::size_t split) {
    TMemoryStream out;
    TParallelDeflate d(level, threads, out);
    if (split == 0) split = data.size();
    for (std::size_t at = 0; at < data.size(); at += split)
        d.Write(data.data() + at, std::min(split, data.size() - at));
    d.Finish();
    return Contents(out);
}

struct EdgeCase {
    std::size_t size;
    int threads;
    std::size_t split;
};

std::vector<EdgeCase> EdgeCases() {
    std::vector<EdgeCase> cases;
    const std::size_t sizes[] = {0,
                                 1,
                                 kDict - 1,
                                 kDict,
                                 kDict + 1,
                                 kBlock - 1,
                                 kBlock,
                                 kBlock + 1,
                                 kBlock + kDict,
                                 2 * kBlock - 1,
                                 2 * kBlock,
                                 2 * kBlock + 1,
                                 2 * kBlock + kDict + 3,
                                 9 * kBlock + 7};
    int t = 0;
    for (std::size_t size : sizes) {
        // One call, odd pieces, and pieces that straddle a dictionary's length.
        cases.push_back({size, 2 + t++ % 3, 0});
        cases.push_back({size, 3, 4099});
        cases.push_back({size, 8, kDict + 5});
    }
    return cases;
}

class ParallelDeflateEdges : public ::testing::TestWithParam<EdgeCase> {};

// Every stream inflates to its input in zlib, with nothing after its end, for text and for
// incompressible data (stored blocks) alike.
TEST_P(ParallelDeflateEdges, InflatesToTheInput) {
    const EdgeCase& c = GetParam();
    for (bool text : {true, false}) {
        const Bytes data = text ? Text(c.size, 5) : RandomData(c.size, 6);
        const Bytes z = ParallelDeflate(data, Z_DEFAULT_COMPRESSION, c.threads, c.split);
        EXPECT_TRUE(ZlibRawInflate(z, data.size()) == data) << (text ? "text" : "random");
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ParallelDeflateEdges, ::testing::ValuesIn(EdgeCases()),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) {
                             return "size" + std::to_string(i.param.size) + "_threads" +
                                    std::to_string(i.param.threads) + "_split" +
                                    std::to_string(i.param.split);
                         });

// The stream depends on the input and the level only: not on the thread count, nor on how the
// input was handed over, nor on which thread finished first.
TEST(ParallelDeflate, BytesDoNotDependOnThreadsOrSplits) {
    const Bytes data = Text(13 * kBlock + 777, 9);
    const Bytes reference = ParallelDeflate(data, 6, 2, 0);
    for (int threads : {3, 5, 16})
        for (std::size_t split : {std::size_t{1000}, kBlock, kBlock + 1})
            EXPECT_TRUE(ParallelDeflate(data, 6, threads, split) == reference)
                << threads << " threads, pieces of " << split;
}

// The dictionary carries the matches over the block edges: at each level the stream stays
// within 0.5 % of one zlib call's, where blocks deflated without one would lose several percent.
TEST(ParallelDeflate, SizeStaysWithinHalfAPercentOfOneZlibCall) {
    const Bytes data = Text(4 * 1048576 + 3, 11);
    for (int level : {1, Z_DEFAULT_COMPRESSION, 9}) {
        const double serial = static_cast<double>(ZlibRawDeflate(data, level).size());
        const Bytes parallel = ParallelDeflate(data, level, 4, 65536);
        EXPECT_LE(static_cast<double>(parallel.size()), serial * 1.005) << "level " << level;
        EXPECT_TRUE(ZlibRawInflate(parallel, data.size()) == data) << "level " << level;
    }
}

// A destination that refuses to grow beyond Limit bytes, and counts what it is asked after.
class FullStream : public TMemoryStream {
  public:
    explicit FullStream(std::int64_t limit) : FLimit(limit) {}
    // Its reads and writes are not plain copies of its storage.
    bool HasContiguousStorage() const noexcept override { return false; }
    std::size_t Write(const void* buffer, std::size_t count) override {
        if (FRefused) ++FWritesAfterRefusal;
        if (Position() + static_cast<std::int64_t>(count) > FLimit) {
            FRefused = true;
            throw EWriteError("Stream write error", ENOSPC);
        }
        return TMemoryStream::Write(buffer, count);
    }
    int FWritesAfterRefusal = 0;
    bool FRefused = false;

  private:
    std::int64_t FLimit;
};

// A refused write is raised (by Write or at the latest by Finish), again by every later call,
// and nothing more is written after it; the threads end (the destructor returns).
TEST(ParallelDeflate, AFailedWriteIsRaisedAndEndsTheWriting) {
    const Bytes data = RandomData(12 * kBlock, 3);
    for (std::int64_t limit : {std::int64_t{0}, std::int64_t{1000}, static_cast<std::int64_t>(5 * kBlock)}) {
        FullStream out(limit);
        bool raised = false;
        {
            TParallelDeflate d(6, 4, out);
            try {
                for (std::size_t at = 0; at < data.size(); at += 50000)
                    d.Write(data.data() + at, std::min<std::size_t>(50000, data.size() - at));
                d.Finish();
            } catch (const EWriteError& e) {
                raised = true;
                EXPECT_EQ(e.Code(), ENOSPC);
            }
            EXPECT_THROW(d.Finish(), EWriteError) << "limit " << limit;
            EXPECT_THROW(d.Write(data.data(), 1), EWriteError) << "limit " << limit;
        }
        EXPECT_TRUE(raised) << "limit " << limit;
        EXPECT_EQ(out.FWritesAfterRefusal, 0) << "limit " << limit;
        EXPECT_LE(out.Size(), limit);
    }
}

// One thread gives zlib's own bytes; several give a stream that inflates to the source, with the
// same CRC and count; at the stored level and for a source within one block the threads are
// not used and the bytes stay zlib's.
TEST(ParallelDeflate, TheStageUsesThreadsOnlyWhereTheyPay) {
    struct Case {
        std::size_t size;
        TZCompressionLevel level;
        int threads;
        bool zlibBytes;
    };
    const Case cases[] = {
        {3 * kBlock + 5, zcDefault, 1, true}, {3 * kBlock + 5, zcDefault, 4, false},
        {3 * kBlock + 5, zcMax, 4, false},    {3 * kBlock + 5, zcNone, 4, true},
        {kBlock, zcDefault, 4, true},         {3 * kBlock + 5, zcFastest, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " threads " + std::to_string(c.threads) + " level " +
                     std::to_string(c.level));
        const Bytes data = Text(c.size, 4);
        TDeflateStages probe(65536);
        probe.SetCompressionLevel(c.level);
        probe.SetDeflateThreads(c.threads);
        TMemoryStream src, dst;
        src.WriteBuffer(data.data(), data.size());
        src.SetPosition(0);
        ASSERT_EQ(probe.CompressStream(src, dst, false), 0) << probe.Record().Detail;
        const Bytes got = Contents(dst);
        if (c.zlibBytes)
            EXPECT_TRUE(got == ZlibRawDeflate(data, ZlibLevel(c.level)));
        else
            EXPECT_FALSE(got == ZlibRawDeflate(data, ZlibLevel(c.level))) << "the threads were not used";
        EXPECT_TRUE(ZlibRawInflate(got, data.size()) == data);
        EXPECT_EQ(probe.Crc(),
                  static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
        EXPECT_EQ(probe.Total(), static_cast<std::int64_t>(data.size()));
    }
}

// With threads the stage's failures keep their codes: a full destination is 0x107, another write
// error 0x105, a failed read 0x104, with the system's error number; the threads end in each case.
TEST(ParallelDeflate, TheStageKeepsItsErrorCodesWithThreads) {
    const Bytes data = RandomData(20 * kBlock, 8);
    struct Case {
        const char* name;
        std::int64_t readLimit, writeLimit;
        int err;
        std::int32_t code;
    };
    const Case cases[] = {
        {"disk full at once", -1, 0, ENOSPC, fcStageDiskFull},
        {"quota in the middle", -1, static_cast<std::int64_t>(7 * kBlock), EDQUOT, fcStageDiskFull},
        {"write error", -1, static_cast<std::int64_t>(3 * kBlock), EIO, fcStageWrite},
        {"read error in the middle", static_cast<std::int64_t>(9 * kBlock), -1, EIO, fcStageRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDeflateStages probe(65536);
        probe.SetDeflateThreads(4);
        ReadFailingSource src(data, c.readLimit < 0 ? INT64_MAX : c.readLimit);
        class Dest : public TMemoryStream {
          public:
            Dest(std::int64_t limit, int err) : FLimit(limit), FErr(err) {}
            bool HasContiguousStorage() const noexcept override { return false; }
            std::size_t Write(const void* buffer, std::size_t count) override {
                if (FLimit >= 0 && Position() + static_cast<std::int64_t>(count) > FLimit)
                    throw EWriteError("Stream write error", FErr);
                return TMemoryStream::Write(buffer, count);
            }

          private:
            std::int64_t FLimit;
            int FErr;
        } dst(c.writeLimit, c.err);
        EXPECT_EQ(probe.CompressStream(src, dst, false), c.code);
        EXPECT_EQ(probe.Record().SysError, static_cast<std::uint32_t>(c.err));
    }
}

} // namespace
