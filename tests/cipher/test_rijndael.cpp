// SPDX-License-Identifier: GPL-3.0-or-later
// TCipher_Rijndael's block routines against FIPS-197, the NIST AESAVS vectors and OpenSSL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cipher/Cipher_Rijndael.h"
#include "test_core_oracle.h"
#include "VectorFile.h"

namespace quarzel {
namespace {

using test::Bytes;
using test::ToHex;

// Opens the block hooks to the test, so that the block routines are checked without any mode.
class OpenAes : public TCipher_Rijndael {
  public:
    // No vector is given because the block hooks work on the key schedule alone. Keys shorter than
    // an AES size are passed on as they are, which the padding test relies on.
    explicit OpenAes(const Bytes& key) {
        Init(key.data(), static_cast<std::int32_t>(key.size()), nullptr, 0, 0xFF);
    }
    // Block by block (some records hold several blocks).
    Bytes Enc(const Bytes& in, bool inPlace) {
        // Starting from a copy puts the input where the in-place form expects it, and leaves any
        // bytes after the last whole block unchanged.
        Bytes out = in;
        for (std::size_t i = 0; i + 16 <= in.size(); i += 16) {
            if (inPlace)
                EncodeBlock(out.data() + i, out.data() + i, 16);
            else
                EncodeBlock(in.data() + i, out.data() + i, 16);
        }
        return out;
    }
    Bytes Dec(const Bytes& in, bool inPlace) {
        Bytes out = in;
        for (std::size_t i = 0; i + 16 <= in.size(); i += 16) {
            if (inPlace)
                DecodeBlock(out.data() + i, out.data() + i, 16);
            else
                DecodeBlock(in.data() + i, out.data() + i, 16);
        }
        return out;
    }
};

std::vector<test::VectorRecord> Records(const std::string& file) {
    return test::ReadVectorFile(test::VectorPath(file), {"Key", "In", "Out"}, {"Key", "In", "Out"});
}

class AesVectors : public ::testing::TestWithParam<test::VectorRecord> {};

TEST_P(AesVectors, EncryptAndDecryptInBothForms) {
    const auto& r = GetParam();
    OpenAes aes(r.Get("Key"));
    // The round count is the key length in 32-bit words plus 6: 16 bytes give 4 + 6 = 10, 24 give
    // 12 and 32 give 14.
    EXPECT_EQ(aes.Rounds(), r.Get("Key").size() == 16 ? 10 : r.Get("Key").size() == 24 ? 12 : 14);
    for (bool inPlace : {true, false}) {
        EXPECT_EQ(ToHex(aes.Enc(r.Get("In"), inPlace)), ToHex(r.Get("Out"))) << "in place " << inPlace;
        // The same object decrypts after encrypting, so one Init must prepare both directions and
        // neither may disturb the other.
        EXPECT_EQ(ToHex(aes.Dec(r.Get("Out"), inPlace)), ToHex(r.Get("In"))) << "in place " << inPlace;
    }
}

INSTANTIATE_TEST_SUITE_P(Fips197AppendixC, AesVectors, ::testing::ValuesIn(Records("fips197.vec")),
                         test::RecordName());
INSTANTIATE_TEST_SUITE_P(Aesavs, AesVectors, ::testing::ValuesIn(Records("aes.vec")), test::RecordName());

TEST(Rijndael, RandomKeysAndBlocksEqualOpenSsl) {
    test::SeededRandom rng;
    for (std::size_t keyLen : {16u, 24u, 32u}) {
        for (int k = 0; k < 50; ++k) {
            const Bytes key = rng.RandomBytes(keyLen), block = rng.RandomBytes(16);
            OpenAes aes(key);
            ASSERT_EQ(ToHex(aes.Enc(block, false)), ToHex(test::OsslAesBlock(key, block)))
                << "key " << ToHex(key);
            // OpenSSL decrypts the random block too, instead of the test undoing its own
            // encryption, so an error shared by both directions cannot cancel out.
            ASSERT_EQ(ToHex(aes.Dec(block, true)), ToHex(test::OsslAesBlock(key, block, false)))
                << "key " << ToHex(key);
        }
    }
}

TEST(Rijndael, ShortKeysArePaddedWithZerosToTheNextAesSize) {
    test::SeededRandom rng;
    struct Case {
        std::size_t given, padded;
        std::int32_t rounds;
    };
    // Lengths on both sides of each step: 10 bytes still fill up to 16, while 17 already selects
    // 24 bytes and 12 rounds. An empty key acts as 16 zero bytes.
    const Case cases[] = {{0, 16, 10},  {1, 16, 10},  {10, 16, 10}, {17, 24, 12},
                          {20, 24, 12}, {25, 32, 14}, {31, 32, 14}};
    const Bytes block = rng.RandomBytes(16);
    for (const Case& c : cases) {
        Bytes key = rng.RandomBytes(c.given);
        OpenAes aes(key);
        // Done only after the cipher has taken the short key, so the zeros used by the cipher are
        // its own and these serve OpenSSL alone.
        key.resize(c.padded, 0);
        EXPECT_EQ(aes.Rounds(), c.rounds) << c.given;
        EXPECT_EQ(ToHex(aes.Enc(block, true)), ToHex(test::OsslAesBlock(key, block))) << c.given << " bytes";
    }
}

TEST(Rijndael, SwitchForcesThePortableBlockRoutines) {
    const char* old = std::getenv("QUARZEL_NO_HWACCEL");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old != nullptr ? old : "";
    setenv("QUARZEL_NO_HWACCEL", "1", 1);
    // Built while the variable is set, since the choice of routines has to see it.
    OpenAes aes(Bytes(32, 1));
    // EXPECT rather than ASSERT, so a failure does not return before the environment is restored.
    EXPECT_STREQ(aes.Implementation(), "portable");
    // A variable that was absent is removed again rather than set to an empty string, so later
    // tests in the same process find the environment as it was.
    if (old != nullptr)
        setenv("QUARZEL_NO_HWACCEL", saved.c_str(), 1);
    else
        unsetenv("QUARZEL_NO_HWACCEL");
}

} // namespace
} // namespace quarzel
