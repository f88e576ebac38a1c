// SPDX-License-Identifier: GPL-3.0-or-later
// Blowfish: the designer's published vectors (variable key lengths included), the empty key,
// and OpenSSL as an oracle on random keys and blocks.
#include <gtest/gtest.h>

#include "BlockCipherTesting.h"
#include "cipher/Cipher_Blowfish.h"
#include "test_core_oracle.h"

namespace quarzel::test {
namespace {

using Blowfish = BlockAccess<TCipher_Blowfish>;

// Compares single-block coding with published vectors and with OpenSSL through the BlockAccess
// wrapper, and uses the plain class where the refusal by Init or the chaining mode is the subject.
// The parameter lists are read while GoogleTest registers its tests, before a test body runs, so a
// faulty vector file stops the run early. Results are compared as hex text, which keeps failure
// messages readable.
std::vector<VectorRecord> BlowfishVectors() {
    std::vector<VectorRecord> usable;
    for (auto& r : ReadVectorSection(VectorPath("blowfish.vec"), "Blowfish", {"Key", "In", "Out"},
                                     {"Key", "In", "Out"}))
        // The collection also holds keys beyond 56 bytes (OpenSSL's extension), which this class
        // refuses by design; those are checked for the refusal below instead.
        if (r.Get("Key").size() <= 56) usable.push_back(r);
    return usable;
}

class BlowfishVector : public ::testing::TestWithParam<VectorRecord> {};

// One keyed object serves both directions, so this also shows that encrypting leaves the key
// schedule fit for decrypting. Both calls use the default in-place form.
TEST_P(BlowfishVector, EncryptsAndDecryptsAsPublished) {
    const VectorRecord& v = GetParam();
    Blowfish bf(v.Get("Key"));
    EXPECT_EQ(ToHex(bf.Encrypt(v.Get("In"))), ToHex(v.Get("Out")));
    EXPECT_EQ(ToHex(bf.Decrypt(v.Get("Out"))), ToHex(v.Get("In")));
}

INSTANTIATE_TEST_SUITE_P(Published, BlowfishVector, ::testing::ValuesIn(BlowfishVectors()),
                         [](const ::testing::TestParamInfo<VectorRecord>& p) { return p.param.Name(); });

// The designer's variable-key-length set, each key at its true length of 1 to 24 bytes.
class BlowfishVariableKey : public ::testing::TestWithParam<VectorRecord> {};

TEST_P(BlowfishVariableKey, EncryptsAsPublished) {
    const VectorRecord& v = GetParam();
    Blowfish bf(v.Get("Key"));
    EXPECT_EQ(ToHex(bf.Encrypt(v.Get("In"))), ToHex(v.Get("Out")));
    EXPECT_EQ(ToHex(bf.Decrypt(v.Get("Out"))), ToHex(v.Get("In")));
}

// Takes the whole section with no filter on key length, unlike BlowfishVectors, so a key above 56
// bytes added here would throw in the constructor.
INSTANTIATE_TEST_SUITE_P(Published, BlowfishVariableKey,
                         ::testing::ValuesIn(ReadVectorSection(VectorPath("blowfish_varkey.vec"),
                                                               "TCipher_Blowfish", {"Key", "In", "Out"},
                                                               {"Key", "In", "Out"})),
                         [](const ::testing::TestParamInfo<VectorRecord>& p) { return p.param.Name(); });

// Guards the vector file itself: if entries were removed, the parameterised suite would merely run
// fewer cases and still pass. The set ignores duplicate lengths, and lengths above 24 do no harm.
TEST(Blowfish, VariableKeySetCoversEveryLengthFrom1To24) {
    std::set<std::size_t> lengths;
    for (const auto& r : ReadVectorSection(VectorPath("blowfish_varkey.vec"), "TCipher_Blowfish",
                                           {"Key", "In", "Out"}, {"Key", "In", "Out"}))
        lengths.insert(r.Get("Key").size());
    // EXPECT rather than ASSERT lets one run report all missing lengths.
    for (std::size_t n = 1; n <= 24; ++n)
        EXPECT_TRUE(lengths.count(n)) << "no vector with a key of " << n << " bytes";
}

// 57 is the first length past the limit. The plain class is needed because the BlockAccess
// constructor calls Init itself and would throw before there was an object whose state could be
// checked. A refused key must leave the object in csNew.
TEST(Blowfish, KeysLongerThan56BytesAreRefused) {
    TCipher_Blowfish bf;
    const Bytes key(57, 0x41);
    EXPECT_THROW(bf.Init(key.data(), 57, nullptr, 0, 0xFF), ECryptoException);
    EXPECT_EQ(bf.State(), csNew);
}

// Blowfish XORs the key, repeated cyclically, into its subkeys before deriving the rest. Zero
// bytes change nothing in that step, so their number cannot matter and the result equals that of
// no key at all.
TEST(Blowfish, EmptyKeyEqualsAllZeroKeysOfAnyLength) {
    SeededRandom rnd;
    const Bytes block = rnd.RandomBytes(8 * 4);
    Blowfish empty(Bytes{});
    const Bytes expected = empty.Encrypt(block);
    for (std::size_t n : {1u, 4u, 8u, 17u, 56u}) {
        Blowfish zeros(Bytes(n, 0));
        EXPECT_EQ(ToHex(zeros.Encrypt(block)), ToHex(expected)) << "zero key of " << n << " bytes";
    }
    // And a non-zero key really changes the schedule.
    Blowfish other(Bytes{1});
    EXPECT_NE(ToHex(other.Encrypt(block)), ToHex(expected));
}

TEST(Blowfish, MatchesOpenSslOnRandomKeysAndBlocks) {
    SeededRandom rnd;
    for (int round = 0; round < 200; ++round) {
        // Adding 1 keeps the length from being zero; the empty key has its own test above.
        const std::size_t keyLen = 1 + rnd.Below(56);
        const Bytes key = rnd.RandomBytes(keyLen);
        // The input must be whole 8-byte blocks: BlockAccess throws on a remainder, and OsslCrypt
        // runs with padding off.
        const Bytes in = rnd.RandomBytes(8 * (1 + rnd.Below(4)));
        Blowfish bf(key);
        const Bytes out = bf.Encrypt(in);
        // ASSERT ends the test at the first mismatch, and the printed key allows that case to be
        // repeated by hand.
        ASSERT_EQ(ToHex(out), ToHex(OsslCrypt("BF-ECB", key, {}, in, true))) << "key " << ToHex(key);
        ASSERT_EQ(ToHex(bf.Decrypt(out)), ToHex(in));
        // Both block forms agree for this class.
        ASSERT_EQ(ToHex(bf.Encrypt(in, false)), ToHex(out));
        ASSERT_EQ(ToHex(bf.Decrypt(out, false)), ToHex(in));
    }
}

// The message is 72 bytes, exactly nine blocks, so no partial block at the end comes into play and
// plain CBC is a valid comparison.
TEST(Blowfish, CbcxOverWholeBlocksIsOpenSslCbcWithTheEncryptedFillerAsVector) {
    SeededRandom rnd;
    const Bytes key = rnd.RandomBytes(56);
    const Bytes plain = rnd.RandomBytes(8 * 9);
    TCipher_Blowfish bf;
    bf.SetMode(cmCBCx);
    bf.Init(key.data(), 56, nullptr, 0, 0xFF);
    Bytes ours(plain.size());
    bf.Encode(plain.data(), ours.data(), static_cast<std::int32_t>(plain.size()));
    // Init received no vector, only the filler 0xFF, so chaining starts from a block of eight 0xFF
    // bytes encrypted under the same key. OpenSSL computes that block here, which keeps the
    // expected value independent of the class under test.
    const Bytes iv = OsslCrypt("BF-ECB", key, {}, Repeat(0xFF, 8), true);
    EXPECT_EQ(ToHex(ours), ToHex(OsslCrypt("BF-CBC", key, iv, plain, true)));
}

} // namespace
} // namespace quarzel::test
