// SPDX-License-Identifier: GPL-3.0-or-later
// Stream coding between two memory streams codes straight from the one's storage into the other's.
// A memory stream that says it has no contiguous storage takes the general loop (a buffer, ReadBuffer, coding
// in place, WriteBuffer), so comparing the two shows every difference in bytes, MAC, progress, stream
// positions and sizes, and errors.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cipher/Cipher_Blowfish.h"
#include "cipher/Cipher_DES.h"
#include "cipher/Cipher_Rijndael.h"
#include "platform/Stream.h"
#include "StreamTesting.h"
#include "test_core_oracle.h"

namespace quarzel {
namespace {

using test::Bytes;

// Behaves as TMemoryStream, but is not exactly one: stream coding treats it as any stream.
class OtherMemoryStream : public TMemoryStream {
  public:
    bool HasContiguousStorage() const noexcept override { return false; }
};

using test::CipherCase;
using test::Factory;
using test::Recorder;
const CipherCase kCiphers[] = {
    // Its block forms agree: coded from one storage into the other.
    {"AES", [] { return std::unique_ptr<TCryptoCipher>(new TCipher_Rijndael); }},
    // Its forms differ: copied, then coded in place.
    {"Triple-DES", [] { return std::unique_ptr<TCryptoCipher>(new TCipher_3DES); }},
    {"Blowfish", [] { return std::unique_ptr<TCryptoCipher>(new TCipher_Blowfish); }},
};

// Where the source starts and how the destination looks before the run.
struct Layout {
    const char* what;
    std::int64_t sourceStart;
    std::size_t destFill;   // bytes of 0xEE already in the destination
    std::int64_t destStart; // its position (beyond its end: the gap is zero-filled)
};
const Layout kEmptyDest{"empty destination", 0, 0, 0};

struct Outcome {
    Bytes dest, feedback, mac;
    std::int32_t bufferIndex = 0;
    std::int64_t sourcePos = 0, destPos = 0;
    std::vector<std::array<std::int64_t, 3>> progress;
    std::string error;
    TCipherState state = csNew;
};

// One run of stream coding from a stream of type Src into one of type Dst. prepare may bring the
// cipher into a given state first.
template <class Src, class Dst>
Outcome CodeAndRecord(const CipherCase& c, TCipherMode mode, const Bytes& key, const Bytes& data,
                      const Layout& at, std::int64_t size, bool encode, bool report,
                      const std::function<void(TCryptoCipher&)>& prepare = {}) {
    auto cipher = c.make();
    cipher->SetMode(mode);
    cipher->Init(key.data(), std::min(static_cast<std::int32_t>(key.size()), cipher->Context().KeySize),
                 nullptr, 0, 0xFF);
    if (prepare) prepare(*cipher);
    Src src;
    Dst dst;
    src.WriteBuffer(data.data(), data.size());
    src.SetPosition(at.sourceStart);
    const Bytes fill(at.destFill, 0xEE);
    dst.WriteBuffer(fill.data(), fill.size());
    dst.SetPosition(at.destStart);
    Recorder progress;
    Outcome o;
    try {
        if (encode)
            cipher->EncodeStream(src, dst, size, report ? &progress : nullptr);
        else
            cipher->DecodeStream(src, dst, size, report ? &progress : nullptr);
    } catch (const std::exception& e) {
        o.error = e.what();
    }
    o.state = cipher->State();
    o.dest.assign(dst.Memory(), dst.Memory() + dst.Size());
    o.sourcePos = src.Position();
    o.destPos = dst.Position();
    o.progress = progress.Calls;
    // The chaining state the run leaves: the register, and the MAC where the mode has one.
    o.feedback.assign(cipher->Feedback(), cipher->Feedback() + cipher->InitVectorSize());
    o.bufferIndex = cipher->BufferIndex();
    if (o.state != csNew && mode != cmECBx) o.mac = test::FromSecure(cipher->CalcMAC());
    return o;
}

void ExpectSame(const Outcome& got, const Outcome& want, const std::string& what) {
    EXPECT_TRUE(got.dest == want.dest) << what << ": destination bytes differ";
    EXPECT_EQ(got.feedback, want.feedback) << what;
    EXPECT_EQ(got.bufferIndex, want.bufferIndex) << what;
    EXPECT_EQ(got.mac, want.mac) << what;
    EXPECT_EQ(got.sourcePos, want.sourcePos) << what;
    EXPECT_EQ(got.destPos, want.destPos) << what;
    EXPECT_EQ(got.progress, want.progress) << what;
    EXPECT_EQ(got.error, want.error) << what;
    EXPECT_EQ(got.state, want.state) << what;
}

// Every mode (and a value outside the nine, which codes nothing), sizes around the chunk and
// block boundaries, both directions, with and without progress reports (without, whole chunks
// go in one call). Small chunks keep the byte modes quick; the logic does not depend on the size.
TEST(MemoryStreamCoding, EqualsTheGeneralLoopForEveryCipherModeAndSize) {
    struct Restore {
        std::int32_t saved = StreamChunkSize;
        ~Restore() { StreamChunkSize = saved; }
    } restore;
    StreamChunkSize = 64;
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32);
    const std::int64_t sizes[] = {8, 63, 64, 72, 3 * 64 + 16, 3 * 64 + 13};
    const auto outside = static_cast<TCipherMode>(9);
    const TCipherMode modes[] = {cmCTSx, cmCBCx, cmCFB8, cmCFBx, cmOFB8,
                                 cmOFBx, cmCFS8, cmCFSx, cmECBx, outside};
    for (const CipherCase& c : kCiphers) {
        for (TCipherMode mode : modes) {
            for (std::int64_t size : sizes) {
                const Bytes data = rng.RandomBytes(static_cast<std::size_t>(size));
                for (bool encode : {true, false}) {
                    for (bool report : {true, false}) {
                        const std::string what = std::string(c.name) + ", mode " + std::to_string(mode) +
                                                 ", " + std::to_string(size) + " bytes, " +
                                                 (encode ? "encode" : "decode") +
                                                 (report ? ", with progress" : "");
                        ExpectSame(CodeAndRecord<TMemoryStream, TMemoryStream>(c, mode, key, data, kEmptyDest,
                                                                               -1, encode, report),
                                   CodeAndRecord<OtherMemoryStream, OtherMemoryStream>(
                                       c, mode, key, data, kEmptyDest, -1, encode, report),
                                   what);
                    }
                }
            }
        }
    }
}

// The destination may already hold data, or be positioned inside or beyond it; the source may
// start inside its data.
TEST(MemoryStreamCoding, KeepsTheStreamsPositionsAndSizes) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), data = rng.RandomBytes(5 * 8192 + 40);
    const Layout layouts[] = {
        {"inside a longer destination", 0, 100000, 300},
        {"overwriting the end of the destination", 24, 9000, 8000},
        {"beyond the end of the destination", 40, 100, 5000},
        {"source from its middle", 8192 + 8, 0, 0},
    };
    for (const CipherCase& c : {kCiphers[0], kCiphers[1]}) {
        for (const Layout& at : layouts) {
            for (bool report : {true, false}) {
                const std::string what = std::string(c.name) + ", " + at.what;
                ExpectSame(CodeAndRecord<TMemoryStream, TMemoryStream>(c, cmCBCx, key, data, at,
                                                                       3 * 8192 + 16, true, report),
                           CodeAndRecord<OtherMemoryStream, OtherMemoryStream>(c, cmCBCx, key, data, at,
                                                                               3 * 8192 + 16, true, report),
                           what);
            }
        }
    }
}

// A failure leaves the destination as the general loop leaves it: the chunks before it written,
// the failing one not, and the same error after the final report.
TEST(MemoryStreamCoding, FailuresLeaveWhatTheGeneralLoopLeaves) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), data = rng.RandomBytes(4 * 8192 + 100);
    const Layout overwrite{"over existing data", 0, 50000, 10};
    struct Case {
        const char* what;
        TCipherMode mode;
        std::int64_t size;
        bool encode;
        std::function<void(TCryptoCipher&)> prepare;
    };
    const Case cases[] = {
        {"source shorter than asked", cmCBCx, 6 * 8192, true, {}},
        {"source shorter than a chunk after whole ones", cmCBCx, 4 * 8192 + 200, false, {}},
        {"partial block in cmECBx", cmECBx, 2 * 8192 + 5, true, {}},
        {"already padded", cmCBCx, -1, true,
         [](TCryptoCipher& c) {
             std::uint8_t tail[13] = {};
             c.Encode(tail, tail, 13);
         }},
        {"encoding before decoding", cmCBCx, -1, false,
         [](TCryptoCipher& c) {
             std::uint8_t block[16] = {};
             c.Encode(block, block, 16);
         }},
    };
    for (const CipherCase& c : {kCiphers[0], kCiphers[1]}) {
        for (const Case& k : cases) {
            for (bool report : {true, false}) {
                const std::string what = std::string(c.name) + ", " + k.what;
                const Outcome want = CodeAndRecord<OtherMemoryStream, OtherMemoryStream>(
                    c, k.mode, key, data, overwrite, k.size, k.encode, report, k.prepare);
                ASSERT_FALSE(want.error.empty()) << what << ": the case does not fail";
                ExpectSame(CodeAndRecord<TMemoryStream, TMemoryStream>(c, k.mode, key, data, overwrite,
                                                                       k.size, k.encode, report, k.prepare),
                           want, what);
            }
        }
    }
}

// The direct path against OpenSSL: AES-256 in cmCBCx over whole blocks is CBC with the vector
// E(FF..FF), however the chunks fall.
TEST(MemoryStreamCoding, AesMatchesOpenSslCbc) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), plain = rng.RandomBytes(300000 / 16 * 16);
    const Bytes iv = test::OsslAesBlock(key, Bytes(16, 0xFF));
    const Bytes want = test::OsslCrypt("AES-256-CBC", key, iv, plain, true);
    for (bool report : {true, false}) {
        auto enc = test::MakeAes(key, cmCBCx);
        TMemoryStream src, mid, back;
        src.WriteBuffer(plain.data(), plain.size());
        src.SetPosition(0);
        Recorder progress;
        enc->EncodeStream(src, mid, -1, report ? &progress : nullptr);
        EXPECT_TRUE(Bytes(mid.Memory(), mid.Memory() + mid.Size()) == want) << "report " << report;
        auto dec = test::MakeAes(key, cmCBCx);
        mid.SetPosition(0);
        dec->DecodeStream(mid, back, -1, report ? &progress : nullptr);
        EXPECT_TRUE(Bytes(back.Memory(), back.Memory() + back.Size()) == plain) << "report " << report;
    }
}

} // namespace
} // namespace quarzel
