// SPDX-License-Identifier: GPL-3.0-or-later
// Stream coding into a file, where reading and writing run on helper threads (or, on one
// processor, in turn with the coding on the calling thread): the same bytes, MAC, progress reports
// and errors as the serial loop (which coding into memory takes).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cipher/Cipher_Blowfish.h"
#include "cipher/Cipher_DES.h"
#include "cipher/Cipher_Rijndael.h"
#include "cipher/Cipher_Twofish.h"
#include "platform/Processors.h"
#include "platform/Stream.h"
#include "StreamTesting.h"
#include "support/FileFixtures.h"
#include "test_core_oracle.h"

namespace quarzel {
namespace {

using test::Bytes;

using test::CipherCase;
using test::Factory;
using test::Recorder;

const CipherCase kCiphers[] = {
    {"AES", [] { return std::unique_ptr<TCryptoCipher>(new TCipher_Rijndael); }},
    {"Blowfish", [] { return std::unique_ptr<TCryptoCipher>(new TCipher_Blowfish); }},
    // Its in-place and separate-block forms differ, so a changed form shows at once.
    {"Triple-DES", [] { return std::unique_ptr<TCryptoCipher>(new TCipher_3DES); }},
    {"Twofish", [] { return std::unique_ptr<TCryptoCipher>(new TCipher_Twofish); }},
};

std::unique_ptr<TCryptoCipher> Keyed(const CipherCase& c, const Bytes& key) {
    auto cipher = c.make();
    cipher->SetMode(cmCBCx);
    cipher->Init(key.data(), std::min(static_cast<std::int32_t>(key.size()), cipher->Context().KeySize),
                 nullptr, 0, 0xFF);
    return cipher;
}

// Every test runs as on a machine with several processors (reads ahead and writes behind on two
// helper threads) and as on one (the three stages in turn on the calling thread, in large pieces).
class StreamPipeline : public quarzel::testing::TempDirTest, public ::testing::WithParamInterface<int> {
  protected:
    TScopedProcessorCount FProcessors{GetParam()};

    static void Put(const std::string& path, const Bytes& b) { quarzel::testing::WriteFile(path, b); }
    static Bytes Get(const std::string& path) { return quarzel::testing::ReadFile(path); }

    struct Result {
        Bytes out, mac;
        std::vector<std::array<std::int64_t, 3>> progress;
    };

    // The serial loop, over memory streams.
    static Result Serial(TCryptoCipher& cipher, const Bytes& in, std::int64_t size, bool encode) {
        TMemoryStream src, dst;
        src.WriteBuffer(in.data(), in.size());
        src.SetPosition(0);
        Recorder progress;
        if (encode)
            cipher.EncodeStream(src, dst, size, &progress);
        else
            cipher.DecodeStream(src, dst, size, &progress);
        return {Bytes(dst.Memory(), dst.Memory() + dst.Size()), test::FromSecure(cipher.CalcMAC()),
                progress.Calls};
    }

    // File to file, starting at offset 'skip' of the source.
    Result Files(TCryptoCipher& cipher, const Bytes& in, std::int64_t skip, std::int64_t size, bool encode) {
        Put(Path("in"), in);
        Recorder progress;
        {
            TFileStream src(Path("in"), FileMode::OpenRead);
            TFileStream dst(Path("out"), FileMode::Create);
            src.SetPosition(skip);
            if (encode)
                cipher.EncodeStream(src, dst, size, &progress);
            else
                cipher.DecodeStream(src, dst, size, &progress);
            EXPECT_EQ(src.Position(), size < 0 ? static_cast<std::int64_t>(in.size()) : skip + size);
        }
        return {Get(Path("out")), test::FromSecure(cipher.CalcMAC()), progress.Calls};
    }
};

TEST_P(StreamPipeline, FileToFileEqualsTheSerialLoopForEveryCipherAndSize) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32);
    // Around the smallest size that uses the threads (512 KiB) and the piece size (256 KiB),
    // with and without a partial final block; around the 1 MiB pieces of one processor (below,
    // at and above one, and a partial third one).
    const std::int64_t sizes[] = {512 * 1024 - 8,
                                  512 * 1024,
                                  512 * 1024 + 1,
                                  1024 * 1024 - 16,
                                  1024 * 1024,
                                  1024 * 1024 + 13,
                                  3 * 262144 + 3 * 8192 + 7,
                                  2 * 1048576 + 5};
    // AES decodes as fast as memory: from 4 MiB on, in pieces of 1 MiB on three threads.
    const std::int64_t fastSizes[] = {4 * 1048576 - 16, 4 * 1048576 + 1, 5 * 1048576 + 8192 + 5};
    for (const CipherCase& c : kCiphers) {
        std::vector<std::int64_t> all(std::begin(sizes), std::end(sizes));
        if (&c == &kCiphers[0]) all.insert(all.end(), std::begin(fastSizes), std::end(fastSizes));
        for (std::int64_t size : all) {
            const Bytes plain = rng.RandomBytes(static_cast<std::size_t>(size));
            const std::string what = std::string(c.name) + ", " + std::to_string(size) + " bytes";
            auto a = Keyed(c, key), b = Keyed(c, key);
            const Result want = Serial(*a, plain, size, true);
            const Result got = Files(*b, plain, 0, size, true);
            ASSERT_TRUE(got.out == want.out) << what << ": encoded bytes differ";
            EXPECT_EQ(got.mac, want.mac) << what;
            EXPECT_EQ(got.progress, want.progress) << what;

            auto d1 = Keyed(c, key), d2 = Keyed(c, key);
            const Result back = Files(*d1, want.out, 0, -1, false);
            ASSERT_TRUE(back.out == plain) << what << ": decoding did not restore the data";
            EXPECT_EQ(back.mac, want.mac) << what;
            EXPECT_EQ(back.progress, Serial(*d2, want.out, -1, false).progress) << what;
        }
    }
}

// The source may be any stream (the decrypt worker reads through a buffering wrapper).
TEST_P(StreamPipeline, MemorySourceIntoAFileEqualsTheSerialLoop) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), plain = rng.RandomBytes(1500007);
    for (const CipherCase& c : kCiphers) {
        auto a = Keyed(c, key), b = Keyed(c, key);
        const Result want = Serial(*a, plain, -1, true);
        TMemoryStream src;
        src.WriteBuffer(plain.data(), plain.size());
        src.SetPosition(0);
        Recorder progress;
        {
            TFileStream dst(Path("out"), FileMode::Create);
            b->EncodeStream(src, dst, -1, &progress);
        }
        EXPECT_TRUE(Get(Path("out")) == want.out) << c.name;
        EXPECT_EQ(test::FromSecure(b->CalcMAC()), want.mac) << c.name;
        EXPECT_EQ(progress.Calls, want.progress) << c.name;
    }
}

TEST_P(StreamPipeline, StartsAtTheSourcePosition) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), data = rng.RandomBytes(900000);
    const std::int64_t skip = 12345, size = 700001;
    auto a = Keyed(kCiphers[0], key), b = Keyed(kCiphers[0], key);
    const Bytes part(data.begin() + skip, data.begin() + skip + size);
    const Result want = Serial(*a, part, size, true);
    const Result got = Files(*b, data, skip, size, true);
    EXPECT_TRUE(got.out == want.out);
    EXPECT_EQ(got.mac, want.mac);
    ASSERT_FALSE(got.progress.empty());
    EXPECT_EQ(got.progress.front(), (std::array<std::int64_t, 3>{skip, skip + size, skip}));
}

// A source shorter than asked: the whole chunks before the missing one are written, then the
// stream's read error arrives after the final report, exactly as from the serial loop.
TEST_P(StreamPipeline, ShortSourceWritesTheChunksBeforeItThenRaises) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), data = rng.RandomBytes(600000);
    const std::int64_t asked = 700000;
    auto a = Keyed(kCiphers[0], key), b = Keyed(kCiphers[0], key);

    TMemoryStream msrc, mdst;
    msrc.WriteBuffer(data.data(), data.size());
    msrc.SetPosition(0);
    Recorder serialProgress;
    std::string serialError;
    try {
        a->EncodeStream(msrc, mdst, asked, &serialProgress);
    } catch (const EReadError& e) {
        serialError = e.what();
    }
    ASSERT_FALSE(serialError.empty());

    Put(Path("in"), data);
    Recorder progress;
    std::string error;
    {
        TFileStream src(Path("in"), FileMode::OpenRead);
        TFileStream dst(Path("out"), FileMode::Create);
        try {
            b->EncodeStream(src, dst, asked, &progress);
            ADD_FAILURE() << "no read error";
        } catch (const EReadError& e) {
            error = e.what();
        }
    }
    EXPECT_EQ(error, serialError);
    const Bytes written = Get(Path("out"));
    EXPECT_EQ(written.size(), 600000u / 8192 * 8192);
    EXPECT_TRUE(written == Bytes(mdst.Memory(), mdst.Memory() + mdst.Size()));
    EXPECT_EQ(progress.Calls, serialProgress.Calls);
}

TEST_P(StreamPipeline, FailedWriteIsRaisedAfterTheFinalReport) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), data = rng.RandomBytes(3 << 20);
    Put(Path("in"), data);
    for (bool encode : {true, false}) {
        auto c = Keyed(kCiphers[0], key);
        Recorder progress;
        TFileStream src(Path("in"), FileMode::OpenRead);
        TFileStream full("/dev/full", FileMode::OpenReadWrite);
        try {
            if (encode)
                c->EncodeStream(src, full, -1, &progress);
            else
                c->DecodeStream(src, full, -1, &progress);
            ADD_FAILURE() << "no write error";
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.Code(), 28) << e.what(); // ENOSPC
        }
        ASSERT_FALSE(progress.Calls.empty());
        EXPECT_EQ(progress.Calls.back(), (std::array<std::int64_t, 3>{0, 3 << 20, 3 << 20}));
    }
}

// A cipher that refuses to code (already padded) behaves as in the serial loop: one chunk read,
// the refusal raised after the final report.
TEST_P(StreamPipeline, RefusedStateRaisesAsTheSerialLoopDoes) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), data = rng.RandomBytes(600000);
    auto padded = [&] {
        auto c = Keyed(kCiphers[0], key);
        Bytes tail(13);
        c->Encode(tail.data(), tail.data(), 13);
        return c;
    };
    auto a = padded();
    TMemoryStream msrc, mdst;
    msrc.WriteBuffer(data.data(), data.size());
    msrc.SetPosition(0);
    Recorder serial;
    EXPECT_THROW(a->EncodeStream(msrc, mdst, -1, &serial), ECryptoException);

    Put(Path("in"), data);
    auto b = padded();
    Recorder progress;
    TFileStream src(Path("in"), FileMode::OpenRead);
    TFileStream dst(Path("out"), FileMode::Create);
    try {
        b->EncodeStream(src, dst, -1, &progress);
        ADD_FAILURE() << "no exception";
    } catch (const ECryptoException& e) {
        EXPECT_STREQ(e.what(), "Cipher has already been padded, cannot process message");
    }
    EXPECT_EQ(progress.Calls, serial.Calls);
    EXPECT_EQ(src.Position(), msrc.Position());
    EXPECT_EQ(dst.Size(), 0);
}

// A progress callback that raises (how a worker cancels) stops the threads and reaches the caller.
TEST_P(StreamPipeline, RaisingProgressStopsTheRun) {
    struct Cancel : ICryptoProgress {
        void ReportProgress(std::int64_t, std::int64_t Max, std::int64_t Pos) override {
            if (Pos >= 300000 && Pos < Max) throw std::runtime_error("cancelled");
        }
    };
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), data = rng.RandomBytes(2 << 20);
    Put(Path("in"), data);
    auto c = Keyed(kCiphers[0], key);
    Cancel cancel;
    TFileStream src(Path("in"), FileMode::OpenRead);
    TFileStream dst(Path("out"), FileMode::Create);
    EXPECT_THROW(c->EncodeStream(src, dst, -1, &cancel), std::runtime_error);
}

// Both ways of coding into a file (overlapped on three threads, or in turn on one for a decoder
// as fast as memory) fail as the serial loop does, for every cipher and direction: a short source
// writes the whole chunks before it and raises the same error after the same reports, and a
// raising progress handler ends the run with its exception.
TEST_P(StreamPipeline, FailuresMatchTheSerialLoopForEveryCipherAndDirection) {
    test::SeededRandom rng;
    struct Cancel : ICryptoProgress {
        void ReportProgress(std::int64_t, std::int64_t Max, std::int64_t Pos) override {
            if (Pos >= 300000 && Pos < Max) throw std::runtime_error("cancelled");
        }
    };
    // The source holds fewer bytes than asked for; the second row ends exactly where a piece
    // ends (of 256 KiB and of 1 MiB), so the next read gets nothing; the third is AES decoding in
    // large pieces, with the short read in its seventh piece.
    const struct {
        std::size_t have;
        std::int64_t asked;
        bool aesOnly;
    } rows[] = {{600000, 700000, false},
                {2 * 1048576, 3 * 1048576, false},
                {4 * 1048576 + 2 * 1048576 + 12345, 9 * 1048576, true}};
    for (const auto& row : rows)
        for (const CipherCase& cc : kCiphers)
            for (bool encode : {true, false}) {
                if (row.aesOnly && &cc != &kCiphers[0]) continue;
                SCOPED_TRACE(std::string(cc.name) + (encode ? " encode " : " decode ") +
                             std::to_string(row.have));
                const Bytes data = rng.RandomBytes(row.have);
                const std::int64_t asked = row.asked;
                Put(Path("in"), data);
                const Bytes key = rng.RandomBytes(32);
                auto code = [&](TCryptoCipher& c, TStream& src, TStream& dst, std::int64_t size,
                                ICryptoProgress* p) {
                    if (encode)
                        c.EncodeStream(src, dst, size, p);
                    else
                        c.DecodeStream(src, dst, size, p);
                };

                auto a = Keyed(cc, key), b = Keyed(cc, key);
                TMemoryStream msrc, mdst;
                msrc.WriteBuffer(data.data(), data.size());
                msrc.SetPosition(0);
                Recorder serialProgress, progress;
                std::string serialError, error;
                try {
                    code(*a, msrc, mdst, asked, &serialProgress);
                } catch (const EReadError& e) {
                    serialError = e.what();
                }
                ASSERT_FALSE(serialError.empty());
                {
                    TFileStream src(Path("in"), FileMode::OpenRead);
                    TFileStream dst(Path("out"), FileMode::Create);
                    try {
                        code(*b, src, dst, asked, &progress);
                        ADD_FAILURE() << "no read error";
                    } catch (const EReadError& e) {
                        error = e.what();
                    }
                }
                EXPECT_EQ(error, serialError);
                EXPECT_TRUE(Get(Path("out")) == Bytes(mdst.Memory(), mdst.Memory() + mdst.Size()));
                EXPECT_EQ(progress.Calls, serialProgress.Calls);

                auto c = Keyed(cc, key);
                Cancel cancel;
                TFileStream src(Path("in"), FileMode::OpenRead);
                TFileStream dst(Path("out"), FileMode::Create);
                EXPECT_THROW(code(*c, src, dst, -1, &cancel), std::runtime_error);
            }
}

// The seam really picks the path: on one processor every read of the source comes from the
// calling thread, in pieces of 1 MiB; with several, from a helper thread.
TEST_P(StreamPipeline, ReadsOnTheCallingThreadOnlyOnOneProcessor) {
    struct WatchedSource : TMemoryStream {
        std::size_t Read(void* buffer, std::size_t count) override {
            Reads.emplace_back(std::this_thread::get_id(), count);
            return TMemoryStream::Read(buffer, count);
        }
        bool HasContiguousStorage() const noexcept override { return false; }
        std::vector<std::pair<std::thread::id, std::size_t>> Reads;
    };
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), data = rng.RandomBytes(3 * 1048576 + 100);
    WatchedSource src;
    src.WriteBuffer(data.data(), data.size());
    src.SetPosition(0);
    auto c = Keyed(kCiphers[0], key);
    {
        TFileStream dst(Path("out"), FileMode::Create);
        c->EncodeStream(src, dst, -1, nullptr);
    }
    auto a = Keyed(kCiphers[0], key);
    EXPECT_TRUE(Get(Path("out")) == Serial(*a, data, -1, true).out);
    ASSERT_FALSE(src.Reads.empty());
    const bool one = GetParam() == 1;
    for (const auto& [thread, count] : src.Reads) {
        EXPECT_EQ(thread == std::this_thread::get_id(), one);
        if (one) {
            EXPECT_LE(count, 1048576u);
        }
    }
    if (one) {
        EXPECT_EQ(src.Reads.front().second, 1048576u);
    }
}

INSTANTIATE_TEST_SUITE_P(Processors, StreamPipeline, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return param.param == 1 ? std::string("OneProcessor")
                                                     : std::string("FourProcessors");
                         });

} // namespace
} // namespace quarzel
