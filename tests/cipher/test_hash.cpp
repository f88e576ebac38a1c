// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-1 and SHA-0 against published vectors and OpenSSL; the hash life cycle; KDFx against a
// recomputation from OpenSSL's SHA-1.
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cipher/CryptoHash.h"
#include "support/KdfOracle.h"
#include "support/MessageOf.h"
#include "test_core_oracle.h"
#include "VectorFile.h"

namespace quarzel {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// Hashes data in one CalcBuffer call, with no explicit Init or Done. Both classes are driven
// through the TCryptoHash base pointer, so the SHA-0 and SHA-1 tests share the same call path. The
// length is narrowed to a signed 32-bit value, so inputs must stay below 2 GiB.
Bytes Sha1Of(const Bytes& data, bool sha0 = false) {
    std::unique_ptr<TCryptoHash> h;
    if (sha0)
        h = std::make_unique<THash_SHA>();
    else
        h = std::make_unique<THash_SHA1>();
    return test::FromSecure(h->CalcBuffer(data.data(), static_cast<std::int32_t>(data.size())));
}

// The independent reference. The buffer gets its 20 bytes before the call because SHA1 writes
// through the raw pointer and cannot grow it.
Bytes OpenSslSha1(const Bytes& data) {
    Bytes out(SHA_DIGEST_LENGTH);
    SHA1(data.data(), data.size(), out.data());
    return out;
}

// ---- published vectors ----

class Sha1Vectors : public ::testing::TestWithParam<test::VectorRecord> {};

TEST_P(Sha1Vectors, MatchesPublishedDigest) {
    const auto& r = GetParam();
    EXPECT_EQ(ToHex(Sha1Of(r.Get("In"))), ToHex(r.Get("Out")));
}

// The vector file is read while the tests are being registered, before any test body runs, and
// each record becomes a test of its own.
INSTANTIATE_TEST_SUITE_P(FIPS180, Sha1Vectors,
                         ::testing::ValuesIn(test::ReadVectorSection(test::VectorPath("sha1.vec"), "SHA-1",
                                                                     {"In", "Out"}, {"In", "Out"})),
                         test::RecordName());

TEST(Sha1, VectorFileCoversTheBlockBoundaryLengths) {
    // 55 bytes still fit the length into one final block, 56 need a second one, 64 is a whole
    // block followed by a padding-only block.
    std::set<std::size_t> lengths;
    // The set merges records of equal length, so a count of 1 below means at least one record has
    // that length, not exactly one.
    for (const auto& r :
         test::ReadVectorSection(test::VectorPath("sha1.vec"), "SHA-1", {"In", "Out"}, {"In", "Out"}))
        lengths.insert(r.Get("In").size());
    for (std::size_t n : {0u, 55u, 56u, 64u})
        EXPECT_EQ(lengths.count(n), 1u) << n;
}

TEST(Sha1, Fips180Examples) {
    struct Case {
        std::string input;
        std::size_t repeat;
        const char* digest;
    };
    // The second message is 56 bytes, so its padding spills into a second block. The million
    // letters fill exactly 15625 blocks of 64 bytes, which leaves the padding a block of its own.
    const Case cases[] = {
        {"abc", 1, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {"a", 1000000, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    for (const Case& c : cases) {
        Bytes data;
        for (std::size_t i = 0; i < c.repeat; ++i)
            data.insert(data.end(), c.input.begin(), c.input.end());
        EXPECT_EQ(ToHex(Sha1Of(data)), c.digest) << c.input.substr(0, 10) << " x" << c.repeat;
    }
}

// Passing true to Sha1Of selects THash_SHA. The last check hashes "abc" with both classes and
// would fail if they ended up running the same schedule.
TEST(Sha0, BareShaClassComputesTheFirstEdition) {
    const auto recs =
        test::ReadVectorSection(test::VectorPath("sha0.vec"), "SHA-0", {"In", "Out"}, {"In", "Out"});
    for (const auto& r : recs)
        EXPECT_EQ(ToHex(Sha1Of(r.Get("In"), true)), ToHex(r.Get("Out"))) << r.Name();
    // The two differ only in the schedule rotation.
    EXPECT_NE(Sha1Of(FromHex("616263"), true), Sha1Of(FromHex("616263")));
}

// ---- OpenSSL as oracle, with the input split over many Calc calls ----

TEST(Sha1, RandomSplitsEqualOpenSsl) {
    test::SeededRandom rng;
    // One object serves all lengths, so state left over from one message would spoil the digest of
    // the next.
    THash_SHA1 h;
    // Takes every length from 0 to 140, then 177, 214, 251 and 288. The dense part crosses the
    // padding limits at 55/56 and 119/120 and the block ends at 64 and 128.
    for (std::size_t n = 0; n <= 300; n += (n < 140 ? 1 : 37)) {
        const Bytes data = rng.RandomBytes(n);
        h.Init();
        std::size_t i = 0;
        while (i < n) {
            // Adding 1 rules out an empty piece, which would not advance i, and min trims the last
            // one: with 30 bytes left, a draw of 70 becomes 30.
            const std::size_t part = std::min(n - i, rng.Below(70) + 1);
            h.Calc(data.data() + i, static_cast<std::int32_t>(part));
            i += part;
        }
        h.Done();
        EXPECT_EQ(ToHex(h.Digest(), 20), ToHex(OpenSslSha1(data))) << "n=" << n;
    }
}

// ---- life cycle ----

using quarzel::testing::MessageOf;

TEST(HashLifeCycle, CalcOutsideInitAndDoneRaises) {
    THash_SHA1 h;
    const std::uint8_t b = 1;
    EXPECT_EQ(MessageOf([&] { h.Calc(&b, 1); }), "Hash must be initialized");
    h.Calc(&b, 0); // nothing to hash: allowed without Init
    h.Init();
    h.Calc("abc", 3);
    h.Done();
    EXPECT_EQ(ToHex(h.Digest(), 20), "A9993E364706816ABA3E25717850C26C9CD0D89D"); // readable after Done
    // Done closes the object to further input although the digest stays readable.
    EXPECT_EQ(MessageOf([&] { h.Calc(&b, 1); }), "Hash must be initialized");
    // A new Init starts over.
    h.Init();
    h.Done();
    // This is the digest of the empty message, so nothing of the earlier "abc" survived Init.
    EXPECT_EQ(ToHex(h.Digest(), 20), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(h.DigestSize(), 20);
    EXPECT_EQ(h.BlockSize(), 64);
}

// Reaches the bit-count limits without hashing 2^64 bits.
class CountedSha1 : public THash_SHA1 {
  public:
    // Overwrites the running bit count, lowest word first; words not listed keep their value. Call
    // it after Init, which starts the count afresh, and pass no more words than FCount holds.
    void SetCount(std::initializer_list<std::uint32_t> words) {
        std::size_t i = 0;
        for (std::uint32_t w : words)
            FCount[i++] = w;
    }
};

TEST(HashLifeCycle, BitCountLimits) {
    const std::uint8_t byte = 0;
    {
        // 2^64 - 8 bits plus one byte carries into the third word: too long for SHA.
        CountedSha1 h;
        h.Init();
        h.SetCount({0xFFFFFFF8u, 0xFFFFFFFFu});
        h.Calc(&byte, 1);
        // Calc accepts the byte because the counter has room above 64 bits. The limit shows up
        // only in Done, as SHA padding stores the length in 64 bits.
        EXPECT_EQ(MessageOf([&] { h.Done(); }), "Hash function have to many bits processed");
    }
    {
        // Just below: the same data hashes fine.
        CountedSha1 h;
        h.Init();
        // Adding 8 bits turns the low word 0xFFFFFFF0 into 0xFFFFFFF8, so nothing carries.
        h.SetCount({0xFFFFFFF0u, 0xFFFFFFFFu});
        h.Calc(&byte, 1);
        EXPECT_NO_THROW(h.Done());
    }
    {
        CountedSha1 h;
        h.Init();
        // With all eight words full, 8 more bits carry out of the top word, so here Calc itself
        // raises, without waiting for Done.
        h.SetCount({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                    0xFFFFFFFFu});
        EXPECT_EQ(MessageOf([&] { h.Calc(&byte, 1); }), "Hash function have to many bits processed");
    }
}

// ---- KDFx ----

using quarzel::testing::OracleKdfx;

TEST(KDFx, EqualsTheDefinitionOverOpenSslSha1) {
    test::SeededRandom rng;
    struct Case {
        std::size_t password, salt, mask;
        std::uint32_t index;
    };
    // Mask sizes fall on both sides of the 20-byte digest: 1, 8 and 16 below it, 24, 32 and 56
    // above. Index 0xA1B2C3D4 has four different bytes, so a wrong byte order would show.
    const Case cases[] = {
        {8, 16, 32, 1}, {0, 16, 32, 1}, {32, 16, 56, 1}, {33, 16, 24, 1},          {1, 0, 16, 1},
        {100, 7, 8, 1}, {5, 16, 1, 1},  {12, 16, 32, 0}, {12, 16, 32, 0xA1B2C3D4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "password " << c.password << " salt " << c.salt << " mask "
                                          << c.mask << " index " << c.index);
        const Bytes pwd = rng.RandomBytes(c.password), salt = rng.RandomBytes(c.salt);
        const Bytes expect = OracleKdfx(pwd, salt, c.mask, c.index);
        // Both overloads must give the oracle's bytes. The null format means the mask comes back
        // unconverted, which is why it can be compared directly.
        const SecureBytes strForm = THash_SHA1::KDFx(test::ToSecure(pwd), test::ToSecure(salt),
                                                     static_cast<std::int32_t>(c.mask), nullptr, c.index);
        const SecureBytes rawForm = THash_SHA1::KDFx(pwd.data(), static_cast<std::int32_t>(pwd.size()),
                                                     salt.data(), static_cast<std::int32_t>(salt.size()),
                                                     static_cast<std::int32_t>(c.mask), nullptr, c.index);
        EXPECT_EQ(ToHex(test::FromSecure(strForm)), ToHex(expect));
        EXPECT_EQ(ToHex(test::FromSecure(rawForm)), ToHex(expect));
    }
}

TEST(KDFx, EmptyMaskAndCopyFormat) {
    const SecureBytes pwd = ToSecureBytes("pw"), salt(16, 0x01);
    EXPECT_TRUE(THash_SHA1::KDFx(pwd, salt, 0).empty());
    EXPECT_EQ(THash_SHA1::KDFx(pwd, salt, 20, &TFormat_Copy::Instance()), THash_SHA1::KDFx(pwd, salt, 20));
    // Each byte depends on the earlier ones: a longer mask begins with the shorter one.
    const SecureBytes k32 = THash_SHA1::KDFx(pwd, salt, 32);
    // 16 bytes fit within one digest while 32 do not, so the prefix check compares masks of
    // different digest counts.
    const SecureBytes k16 = THash_SHA1::KDFx(pwd, salt, 16);
    // This form of std::equal takes its length from k16 alone, so k32 must be the longer one.
    EXPECT_TRUE(std::equal(k16.begin(), k16.end(), k32.begin()));
    // The mask size is signed; zero is the smallest accepted value and yields an empty result.
    EXPECT_THROW(THash_SHA1::KDFx(pwd, salt, -1), ECryptoException);
}

} // namespace
} // namespace quarzel
