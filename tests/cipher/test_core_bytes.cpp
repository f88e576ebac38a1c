// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's byte routines: XorBytes, the wipes and the random source.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cipher/CryptoUtil.h"
#include "platform/Stream.h"
#include "test_core_oracle.h"

namespace quarzel {
namespace {

using test::Bytes;

// Lengths 0 to 40 include the empty call and counts on both sides of 8, 16 and 32, so a remainder
// left after whole words is exercised as well as even multiples.
TEST(XorBytes, EveryLengthAndBothAliasings) {
    test::SeededRandom rng;
    for (std::int32_t n = 0; n <= 40; ++n) {
        // The extra byte gives even n = 0 a real buffer, and in dest it becomes the guard at index
        // n.
        const Bytes a = rng.RandomBytes(static_cast<std::size_t>(n) + 1);
        const Bytes b = rng.RandomBytes(static_cast<std::size_t>(n) + 1);
        Bytes expect(a.size());
        for (std::int32_t i = 0; i < n; ++i)
            expect[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);

        Bytes dest(a.size(), 0xEE);
        XorBytes(a.data(), b.data(), n, dest.data());
        EXPECT_TRUE(std::equal(expect.begin(), expect.begin() + n, dest.begin())) << "n=" << n;
        EXPECT_EQ(dest[static_cast<std::size_t>(n)], 0xEE) << "wrote past the end, n=" << n;

        // Each in-place call works on its own copy, because the second one still needs the
        // original a after intoA has been overwritten.
        Bytes intoA = a;
        XorBytes(intoA.data(), b.data(), n, intoA.data());
        Bytes intoB = b;
        XorBytes(a.data(), intoB.data(), n, intoB.data());
        for (std::int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(intoA[i], expect[i]) << "Dest = A, n=" << n;
            ASSERT_EQ(intoB[i], expect[i]) << "Dest = B, n=" << n;
        }
    }
    // Unaligned starts.
    Bytes buf = rng.RandomBytes(64), other = rng.RandomBytes(64), out(64);
    // The three offsets differ, so the pointers share no common alignment; the furthest read ends
    // at 5 + 33 = 38, well inside the 64 bytes.
    XorBytes(buf.data() + 3, other.data() + 5, 33, out.data() + 1);
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(out[1 + i], buf[3 + i] ^ other[5 + i]);
}

TEST(Wipe, BufferEndsAsZerosAndTouchesOnlyItsRange) {
    Bytes buf(20, 0x42);
    // Sixteen bytes from offset 2 are indexes 2 to 17, which makes 1 and 18 the neighbours that
    // must survive.
    WipeBuffer(buf.data() + 2, 16);
    EXPECT_EQ(buf[0], 0x42);
    EXPECT_EQ(buf[1], 0x42);
    for (int i = 2; i < 18; ++i)
        EXPECT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[18], 0x42);
    WipeBuffer(buf.data(), 0);
    // A negative count must be caught before it becomes an unsigned length, where -5 would turn
    // into a huge range.
    WipeBuffer(buf.data(), -5);
    EXPECT_EQ(buf[0], 0x42);
}

TEST(Wipe, StringIsEmptiedWhetherSecureOrPlain) {
    SecureBytes key(32, 0x11);
    WipeString(key);
    EXPECT_TRUE(key.empty());
    std::string text = "secret password";
    WipeString(text);
    EXPECT_TRUE(text.empty());
}

TEST(Wipe, AStringCutShortLosesTheBytesBeyondItsEndToo) {
    // A content cut short keeps its earlier, longer bytes in the spare capacity until the block
    // is released: the wipe reaches them in place.
    SecureBytes key(64, 0x11);
    key.resize(8);
    std::string heap(100, 's');
    heap.resize(3);
    std::string inner = "pw12"; // held in the string object itself
    inner.resize(1);
    const struct {
        const char* what;
        const void* bytes;
        std::size_t capacity;
        std::function<bool()> wipe; // true when the string is empty afterwards
    } cases[] = {
        {"secure bytes", key.data(), key.capacity(), [&] { return WipeString(key), key.empty(); }},
        {"a string on the heap", heap.data(), heap.capacity(),
         [&] { return WipeString(heap), heap.empty(); }},
        {"a short string", inner.data(), inner.capacity(), [&] { return WipeString(inner), inner.empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.capacity, 1u);
        EXPECT_TRUE(c.wipe());
        const auto* p = static_cast<const std::uint8_t*>(c.bytes); // the same block: nothing was freed
        std::size_t left = 0;
        for (std::size_t i = 0; i < c.capacity; ++i)
            left += p[i] != 0;
        EXPECT_EQ(left, 0u) << "bytes left of " << c.capacity;
    }
}

// Records the writes the wipe makes: position, pattern byte, count.
class RecordingStream : public TMemoryStream {
  public:
    // Its reads and writes are not plain copies of its storage.
    bool HasContiguousStorage() const noexcept override { return false; }
    struct Write {
        std::int64_t pos;
        std::uint8_t byte;
        std::size_t count;
    };
    std::size_t Write(const void* buffer, std::size_t count) override {
        // The position has to be taken before the base class writes, since that call advances it.
        // One byte stands for the whole piece, so count must be at least 1.
        FWrites.push_back({Position(), static_cast<const std::uint8_t*>(buffer)[0], count});
        return TMemoryStream::Write(buffer, count);
    }
    // The keyword struct is required here because the member function Write hides the type of the
    // same name.
    std::vector<struct Write> FWrites;
};

TEST(Wipe, StreamOverwritesTheRangeInFourPassesOfSmallPieces) {
    // start and count give the range expected to be wiped. With the position at 300, Size 5000 is
    // cut to 1000 - 300 = 700 bytes, while -1 acts like 0 and ignores the position.
    struct Case {
        std::int32_t size;
        std::int64_t start, count;
    };
    // Size 0 wipes everything from offset 0; a positive Size wipes from the position, bounded by the end.
    const Case cases[] = {{0, 0, 1000}, {100, 300, 100}, {5000, 300, 700}, {-1, 0, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("Size " + std::to_string(c.size));
        RecordingStream s;
        const Bytes content(1000, 0x77);
        s.WriteBuffer(content.data(), content.size());
        // Filling the stream was recorded too; without this the first pass would be compared with
        // the 0x77 write.
        s.FWrites.clear();
        s.SetPosition(300);
        WipeStream(&s, c.size);

        EXPECT_EQ(s.Size(), 1000);
        EXPECT_EQ(s.Position(), c.start + c.count);
        const std::uint8_t* m = s.Memory();
        for (std::int64_t i = 0; i < 1000; ++i) {
            const bool inside = i >= c.start && i < c.start + c.count;
            ASSERT_EQ(m[i], inside ? 0x00 : 0x77) << "offset " << i;
        }
        // The passes in order, each covering the range from its start in pieces of at most 512.
        std::size_t w = 0;
        // w runs on across the passes, so their order is checked as well. A range of 1000 bytes
        // needs at least two writes per pass, for example 512 and 488.
        for (int pattern : {0x55, 0xAA, 0xFF, 0x00}) {
            std::int64_t covered = 0;
            while (covered < c.count) {
                ASSERT_LT(w, s.FWrites.size());
                EXPECT_EQ(s.FWrites[w].byte, pattern);
                EXPECT_EQ(s.FWrites[w].pos, c.start + covered);
                EXPECT_LE(s.FWrites[w].count, 512u);
                covered += static_cast<std::int64_t>(s.FWrites[w].count);
                ++w;
            }
        }
        // No write may be left over, which rules out a fifth pass or a piece beyond the range.
        EXPECT_EQ(w, s.FWrites.size());
    }
    WipeStream(nullptr, 10); // nothing to do, no crash
}

TEST(Random, FreshBytesOfTheRequestedLength) {
    const SecureBytes a = RandomBytes(16), b = RandomBytes(16);
    ASSERT_EQ(a.size(), 16u);
    ASSERT_EQ(b.size(), 16u);
    // Two honest 16-byte results coincide with probability 2^-128, so a match means a repeated or
    // constant source.
    EXPECT_NE(a, b);
    EXPECT_TRUE(RandomBytes(0).empty());
    EXPECT_TRUE(RandomBytes(-3).empty());

    // A large request is filled in full (getrandom may return short counts).
    Bytes big(1 << 20, 0);
    RandomFill(big.data(), static_cast<std::int32_t>(big.size()));
    std::size_t zerosAtEnd = 0;
    // The comparison sees i before the decrement, so the body visits exactly the last 64 indexes.
    // Random data has about 64 / 256 = 0.25 zeros there, whereas an unfilled tail would have 64.
    for (std::size_t i = big.size(); i-- > big.size() - 64;)
        zerosAtEnd += big[i] == 0;
    EXPECT_LT(zerosAtEnd, 16u);
    Bytes untouched(4, 0x5A);
    RandomFill(untouched.data(), 0);
    EXPECT_EQ(untouched, Bytes(4, 0x5A));
}

} // namespace
} // namespace quarzel
