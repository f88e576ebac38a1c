// SPDX-License-Identifier: GPL-3.0-or-later
// Twofish: the designers' published ECB tables for 128-, 192- and 256-bit keys, the rounding of
// short keys, and libgcrypt as an oracle on random keys and blocks.
#include <gtest/gtest.h>

#include "BlockCipherTesting.h"
#include "cipher/Cipher_Twofish.h"
#include "test_core_oracle.h"

namespace quarzel::test {
namespace {

using Twofish = BlockAccess<TCipher_Twofish>;

std::vector<VectorRecord> TwofishVectors() {
    return ReadVectorSection(VectorPath("twofish.vec"), "Twofish", {"Key", "In", "Out"},
                             {"Key", "In", "Out"});
}

class TwofishVector : public ::testing::TestWithParam<VectorRecord> {};

TEST_P(TwofishVector, EncryptsAndDecryptsAsPublished) {
    const VectorRecord& v = GetParam();
    Twofish tf(v.Get("Key"));
    EXPECT_EQ(ToHex(tf.Encrypt(v.Get("In"))), ToHex(v.Get("Out")));
    EXPECT_EQ(ToHex(tf.Decrypt(v.Get("Out"))), ToHex(v.Get("In")));
}

INSTANTIATE_TEST_SUITE_P(Published, TwofishVector, ::testing::ValuesIn(TwofishVectors()),
                         [](const ::testing::TestParamInfo<VectorRecord>& p) { return p.param.Name(); });

TEST(Twofish, VectorFileCoversAllThreeKeySizes) {
    std::set<std::size_t> sizes;
    for (const auto& r : TwofishVectors())
        sizes.insert(r.Get("Key").size());
    EXPECT_EQ(sizes, (std::set<std::size_t>{16, 24, 32}));
}

// A short key is padded with zero bytes up to the next of 16, 24 and 32 bytes.
TEST(Twofish, ShortKeysEqualTheirZeroPaddedForm) {
    SeededRandom rnd;
    const Bytes block = rnd.RandomBytes(16 * 3);
    struct Case {
        std::size_t given, padded;
    };
    for (const Case c : {Case{0, 16}, Case{1, 16}, Case{10, 16}, Case{16, 16}, Case{17, 24}, Case{20, 24},
                         Case{24, 24}, Case{25, 32}, Case{31, 32}}) {
        const Bytes key = rnd.RandomBytes(c.given);
        Bytes padded = key;
        padded.resize(c.padded, 0);
        Twofish shortKey(key), fullKey(padded);
        EXPECT_EQ(ToHex(shortKey.Encrypt(block)), ToHex(fullKey.Encrypt(block)))
            << c.given << "-byte key against its " << c.padded << "-byte padding";
        if (c.given > 0 && c.padded != 24) { // libgcrypt has no 192-bit Twofish
            EXPECT_EQ(ToHex(shortKey.Encrypt(block)), ToHex(GcryTwofish(padded, block, true)));
        }
    }
}

TEST(Twofish, KeysLongerThan32BytesAreRefused) {
    TCipher_Twofish tf;
    const Bytes key(33, 1);
    EXPECT_THROW(tf.Init(key.data(), 33, nullptr, 0, 0xFF), ECryptoException);
    EXPECT_EQ(tf.State(), csNew);
}

// libgcrypt offers 128- and 256-bit keys only; 192-bit keys rest on the published tables.
TEST(Twofish, MatchesLibgcryptOnRandomKeysAndBlocks) {
    SeededRandom rnd;
    for (std::size_t keyLen : {16u, 32u})
        for (int round = 0; round < 100; ++round) {
            const Bytes key = rnd.RandomBytes(keyLen);
            const Bytes in = rnd.RandomBytes(16 * (1 + rnd.Below(4)));
            Twofish tf(key);
            const Bytes out = tf.Encrypt(in);
            ASSERT_EQ(ToHex(out), ToHex(GcryTwofish(key, in, true))) << "key " << ToHex(key);
            ASSERT_EQ(ToHex(tf.Decrypt(out)), ToHex(in));
            ASSERT_EQ(ToHex(tf.Encrypt(in, false)), ToHex(out));
            ASSERT_EQ(ToHex(tf.Decrypt(out, false)), ToHex(in));
        }
}

} // namespace
} // namespace quarzel::test
