// SPDX-License-Identifier: GPL-3.0-or-later
// DES and Triple-DES: NIST validation sets and the SP 800-67 example, parity and weak-key
// properties, OpenSSL as an oracle, and the two block forms of Triple-DES that containers rely on.
#include <gtest/gtest.h>

#include "BlockCipherTesting.h"
#include "cipher/Cipher_DES.h"
#include "platform/Stream.h"
#include "test_core_oracle.h"

namespace quarzel::test {
namespace {

using DES = BlockAccess<TCipher_1DES>;
using TDES = BlockAccess<TCipher_3DES>;

// These are the fields the vector tests fetch with Get, so a renamed field in the vector files
// must be changed here and in both tests.
const std::set<std::string> kKeys = {"Key", "In", "Out"};

// GoogleTest appends this name to the test's own, so it must be unique within one instantiation
// and consist of letters, digits and underscores.
std::string RecordName(const ::testing::TestParamInfo<VectorRecord>& p) {
    return p.param.Name();
}

// The fixture is empty but must stay separate from TripleDesVector: GoogleTest runs each TEST_P of
// a suite with every record instantiated for it, and DES records do not fit the Triple-DES test.
class DesVector : public ::testing::TestWithParam<VectorRecord> {};

TEST_P(DesVector, EncryptsAndDecryptsAsPublished) {
    const VectorRecord& v = GetParam();
    DES des(v.Get("Key"));
    EXPECT_EQ(ToHex(des.Encrypt(v.Get("In"))), ToHex(v.Get("Out")));
    EXPECT_EQ(ToHex(des.Decrypt(v.Get("Out"))), ToHex(v.Get("In")));
}

INSTANTIATE_TEST_SUITE_P(Nist, DesVector,
                         ::testing::ValuesIn(ReadVectorSection(VectorPath("des.vec"), "DES", kKeys, kKeys)),
                         RecordName);

// The collection's Triple-DES records with 16-byte keys are two-key TDEA (K3 = K1). This class
// reads a 16-byte key as K3 = 0, so those keys are given in their three-key form K1 K2 K1.
class TripleDesVector : public ::testing::TestWithParam<VectorRecord> {};

// Encrypt and Decrypt are called without their second argument, which selects coding in place.
// With false the same records would fail, because separate blocks do not give full TDEA.
TEST_P(TripleDesVector, InPlaceBlocksAreTdea) {
    const VectorRecord& v = GetParam();
    Bytes key = v.Get("Key");
    if (key.size() == 16) key = Cat(key, Slice(key, 0, 8));
    TDES tdes(key);
    EXPECT_EQ(ToHex(tdes.Encrypt(v.Get("In"))), ToHex(v.Get("Out")));
    EXPECT_EQ(ToHex(tdes.Decrypt(v.Get("Out"))), ToHex(v.Get("In")));
}

INSTANTIATE_TEST_SUITE_P(Nist, TripleDesVector,
                         ::testing::ValuesIn(ReadVectorSection(VectorPath("des.vec"), "TripleDES", kKeys,
                                                               kKeys)),
                         RecordName);
// A second source of records for the same suite needs its own prefix, here Sp80067 beside Nist.
INSTANTIATE_TEST_SUITE_P(Sp80067, TripleDesVector,
                         ::testing::ValuesIn(ReadVectorSection(VectorPath("tdea_sp800_67.vec"),
                                                               "TCipher_3DES", kKeys, kKeys)),
                         RecordName);

TEST(Des, ParityBitsOfTheKeyAreIgnored) {
    SeededRandom rnd;
    for (int round = 0; round < 50; ++round) {
        const Bytes key = rnd.RandomBytes(24);
        Bytes flipped = key;
        // The lowest bit of each key byte is its parity bit, which DES leaves out of the key
        // schedule. About half the bytes change, for example 0x42 to 0x43, and the ciphertext must
        // not.
        for (auto& b : flipped)
            if (rnd.Below(2)) b ^= 0x01;
        const Bytes block = rnd.RandomBytes(16);
        DES a(Slice(key, 0, 8)), b(Slice(flipped, 0, 8));
        ASSERT_EQ(ToHex(a.Encrypt(block)), ToHex(b.Encrypt(block)));
        TDES c(key), d(flipped);
        ASSERT_EQ(ToHex(c.Encrypt(block)), ToHex(d.Encrypt(block)));
        // The separate-block form is compared too, as it takes a different route to its result.
        ASSERT_EQ(ToHex(c.Encrypt(block, false)), ToHex(d.Encrypt(block, false)));
    }
}

// A weak key is its own inverse; a semi-weak key is undone by its partner (FIPS 74).
TEST(Des, WeakAndSemiWeakKeysUndoThemselvesOrTheirPartner) {
    // The first four rows repeat one weak key in both columns; the other six hold the two
    // different keys of a semi-weak pair.
    struct Pair {
        const char* a;
        const char* b;
    };
    const Pair pairs[] = {
        {"0101010101010101", "0101010101010101"}, {"FEFEFEFEFEFEFEFE", "FEFEFEFEFEFEFEFE"},
        {"E0E0E0E0F1F1F1F1", "E0E0E0E0F1F1F1F1"}, {"1F1F1F1F0E0E0E0E", "1F1F1F1F0E0E0E0E"},
        {"01FE01FE01FE01FE", "FE01FE01FE01FE01"}, {"1FE01FE00EF10EF1", "E01FE01FF10EF10E"},
        {"01E001E001F101F1", "E001E001F101F101"}, {"1FFE1FFE0EFE0EFE", "FE1FFE1FFE0EFE0E"},
        {"011F011F010E010E", "1F011F010E010E01"}, {"E0FEE0FEF1FEF1FE", "FEE0FEE0FEF1FEF1"},
    };
    SeededRandom rnd;
    const Bytes block = rnd.RandomBytes(8 * 4);
    for (const Pair& p : pairs) {
        DES first(FromHex(p.a)), second(FromHex(p.b));
        // Encrypting twice has to give the plaintext back. As each key permutes the blocks,
        // success in this order implies the reverse order as well.
        EXPECT_EQ(ToHex(second.Encrypt(first.Encrypt(block))), ToHex(block)) << p.a << " / " << p.b;
        // This guards the check above, which an Encrypt that returned its input unchanged would
        // also pass.
        EXPECT_NE(ToHex(first.Encrypt(block)), ToHex(block));
    }
}

TEST(Des, ShortKeysAreZeroPaddedAndLongKeysRefused) {
    SeededRandom rnd;
    const Bytes block = rnd.RandomBytes(8);
    for (std::size_t n : {0u, 1u, 5u, 7u}) {
        const Bytes key = rnd.RandomBytes(n);
        Bytes padded = key;
        padded.resize(8, 0);
        DES shortKey(key), full(padded);
        EXPECT_EQ(ToHex(shortKey.Encrypt(block)), ToHex(full.Encrypt(block))) << n << "-byte key";
    }
    // The lengths stop at different places in K1 K2 K3: 1 inside K1, 8 after K1, 13 inside K2, 16
    // after K2, and 23 one byte short of a full key.
    for (std::size_t n : {1u, 8u, 13u, 16u, 23u}) {
        const Bytes key = rnd.RandomBytes(n);
        Bytes padded = key;
        padded.resize(24, 0);
        TDES shortKey(key), full(padded);
        EXPECT_EQ(ToHex(shortKey.Encrypt(block)), ToHex(full.Encrypt(block))) << n << "-byte key";
    }
    // The cipher classes are used directly so that the exception comes from Init itself, inside
    // EXPECT_THROW.
    TCipher_1DES des;
    TCipher_3DES tdes;
    const Bytes tooLong(25, 7);
    // One 25-byte buffer serves both calls, each asking for one byte more than the cipher takes: 9
    // against 8, then 25 against 24.
    EXPECT_THROW(des.Init(tooLong.data(), 9, nullptr, 0, 0xFF), ECryptoException);
    EXPECT_THROW(tdes.Init(tooLong.data(), 25, nullptr, 0, 0xFF), ECryptoException);
}

TEST(Des, MatchesOpenSslOnRandomKeysAndBlocks) {
    SeededRandom rnd;
    for (int round = 0; round < 200; ++round) {
        const Bytes key = rnd.RandomBytes(24);
        // Below(4) yields 0 to 3, so the input is 8 to 32 bytes. It must stay a multiple of 8
        // because ECB codes whole blocks.
        const Bytes in = rnd.RandomBytes(8 * (1 + rnd.Below(4)));
        DES des(Slice(key, 0, 8));
        const Bytes single = des.Encrypt(in);
        ASSERT_EQ(ToHex(single), ToHex(OsslCrypt("DES-ECB", Slice(key, 0, 8), {}, in, true)));
        ASSERT_EQ(ToHex(des.Decrypt(single)), ToHex(in));
        // Single DES has one pass, so reading from a separate source changes nothing; Triple-DES
        // differs here, as tested further down.
        ASSERT_EQ(ToHex(des.Encrypt(in, false)), ToHex(single)) << "single DES: both forms agree";

        TDES tdes(key);
        const Bytes triple = tdes.Encrypt(in);
        ASSERT_EQ(ToHex(triple), ToHex(OsslCrypt("DES-EDE3-ECB", key, {}, in, true))) << "key " << ToHex(key);
        ASSERT_EQ(ToHex(tdes.Decrypt(triple)), ToHex(in));
    }
}

// With K1 = K2 = K3 the middle decryption cancels the first encryption and one encryption remains.
// This ties the two classes together without OpenSSL.
TEST(TripleDes, SameThreeKeysEqualSingleDes) {
    SeededRandom rnd;
    const Bytes k = rnd.RandomBytes(8);
    const Bytes block = rnd.RandomBytes(8 * 3);
    TDES tdes(Cat(Cat(k, k), k));
    DES des(k);
    EXPECT_EQ(ToHex(tdes.Encrypt(block)), ToHex(des.Encrypt(block)));
}

// Separate source and destination: only the last of the three passes survives.
TEST(TripleDes, SeparateBlocksAreSingleDesUnderK3ToEncodeAndK1ToDecode) {
    SeededRandom rnd;
    for (int round = 0; round < 50; ++round) {
        const Bytes key = rnd.RandomBytes(24);
        const Bytes in = rnd.RandomBytes(8);
        TDES tdes(key);
        const Bytes k1 = Slice(key, 0, 8), k3 = Slice(key, 16, 8);
        // Each pass reads the untouched source instead of the previous pass's output. Encoding
        // ends with encryption under K3, decoding with decryption under K1, so those single steps
        // are the whole result.
        ASSERT_EQ(ToHex(tdes.Encrypt(in, false)), ToHex(OsslCrypt("DES-ECB", k3, {}, in, true)));
        ASSERT_EQ(ToHex(tdes.Decrypt(in, false)), ToHex(OsslCrypt("DES-ECB", k1, {}, in, false)));
        // The two forms must keep differing. Making them agree would look harmless, yet it would
        // change the output that containers rely on.
        ASSERT_NE(ToHex(tdes.Encrypt(in, false)), ToHex(tdes.Encrypt(in, true)));
    }
}

TEST(TripleDes, SixteenByteKeyLeavesK3Zero) {
    SeededRandom rnd;
    const Bytes key = rnd.RandomBytes(16);
    const Bytes in = rnd.RandomBytes(16);
    // The third key comes from padding the key to 24 bytes, not from reusing K1. A caller who
    // wants K1 K2 K1 has to pass 24 bytes, as TripleDesVector does.
    TDES tdes(key);
    const Bytes k3zero = Cat(key, Bytes(8, 0));
    EXPECT_EQ(ToHex(tdes.Encrypt(in)), ToHex(OsslCrypt("DES-EDE3-ECB", k3zero, {}, in, true)));
    EXPECT_NE(ToHex(tdes.Encrypt(in)),
              ToHex(OsslCrypt("DES-EDE3-ECB", Cat(key, Slice(key, 0, 8)), {}, in, true)))
        << "a 16-byte key is not two-key Triple-DES";
    EXPECT_EQ(ToHex(tdes.Encrypt(in, false)), ToHex(OsslCrypt("DES-ECB", Bytes(8, 0), {}, in, true)));
}

// The layout of the private state: six schedules, encrypt K1, decrypt K2, encrypt K3, decrypt K3,
// encrypt K2, decrypt K1; each DES schedule holds the encryption subkeys and then the same
// subkeys in reverse round order.
TEST(TripleDes, PrivateStateHoldsTheSixSchedulesInOrder) {
    SeededRandom rnd;
    const Bytes key = rnd.RandomBytes(24);
    TDES tdes(key);
    // A single DES object supplies the reference: 16 rounds of 8 bytes make 128 bytes of
    // encryption subkeys, followed by 128 for decryption. The bytes are copied out before the
    // local object is destroyed.
    auto schedule = [](const Bytes& k, bool decrypt) {
        DES des(k);
        return Bytes(des.User() + (decrypt ? 128 : 0), des.User() + (decrypt ? 256 : 128));
    };
    const Bytes k1 = Slice(key, 0, 8), k2 = Slice(key, 8, 8), k3 = Slice(key, 16, 8);
    // Six schedules of 128 bytes fill 768. The first three are the encoding passes in the order
    // they run, and the last three, from offset 384, are the decoding passes.
    const Bytes expected =
        Cat(Cat(Cat(schedule(k1, false), schedule(k2, true)), Cat(schedule(k3, false), schedule(k3, true))),
            Cat(schedule(k2, false), schedule(k1, true)));
    EXPECT_EQ(ToHex(Bytes(tdes.User(), tdes.User() + 768)), ToHex(expected));

    const Bytes enc = schedule(k1, false), dec = schedule(k1, true);
    // Subkey r of encryption is subkey 15 - r of decryption: bytes 0 to 7 of enc equal bytes 120
    // to 127 of dec.
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(ToHex(Slice(enc, 8 * static_cast<std::size_t>(r), 8)),
                  ToHex(Slice(dec, 8 * static_cast<std::size_t>(15 - r), 8)));
}

// A message of 8k+3 bytes in cmCBCx: k TDEA-CBC blocks from the vector TDEA(FF..FF), then three
// CFB-8 bytes driven by single DES under K3; the MAC is single DES under K3 of the final register.
TEST(TripleDes, CbcxMessageOfWholeBlocksPlusThreeBytes) {
    SeededRandom rnd;
    // k = 0 leaves just the three tail bytes, so the initial vector itself feeds the CFB part; k =
    // 1025 makes a message of 8203 bytes, slightly more than 8192.
    for (std::size_t k : {0u, 1u, 4u, 1025u}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        const Bytes key = rnd.RandomBytes(24);
        const Bytes k3 = Slice(key, 16, 8);
        const Bytes plain = rnd.RandomBytes(8 * k + 3);

        const Bytes iv = OsslCrypt("DES-EDE3-ECB", key, {}, Repeat(0xFF, 8), true);
        const Bytes blocks = OsslCrypt("DES-EDE3-CBC", key, iv, Slice(plain, 0, 8 * k), true);
        // CBC leaves its last ciphertext block in the register, and that block starts the tail.
        // Without a whole block the register still holds the vector.
        const Bytes reg = k == 0 ? iv : Slice(blocks, 8 * k - 8, 8);
        // K3 alone is used here, which matches the separate-block form of encryption tested above;
        // the CBC blocks before it use full TDEA.
        const Bytes tail = OsslCrypt("DES-CFB8", k3, reg, Slice(plain, 8 * k, 3), true);
        const Bytes expected = Cat(blocks, tail);
        // Each CFB-8 step shifts one ciphertext byte in. From the 11 bytes of register and tail
        // the first three drop out, leaving five old bytes and the three new ones.
        const Bytes finalReg = Slice(Cat(reg, tail), 3, 8);
        const Bytes expectedMac = OsslCrypt("DES-ECB", k3, {}, finalReg, true);

        TCipher_3DES enc;
        enc.SetMode(cmCBCx);
        // Passing no vector makes Init derive it by encrypting a block of 0xFF bytes, which is
        // what iv reproduces.
        enc.Init(key.data(), 24, nullptr, 0, 0xFF);
        Bytes cipher(plain.size());
        enc.Encode(plain.data(), cipher.data(), static_cast<std::int32_t>(plain.size()));
        EXPECT_EQ(ToHex(cipher), ToHex(expected));
        // The three-byte tail closes the message; EncodeStream on a cipher in this state reports
        // an error.
        EXPECT_EQ(enc.State(), csPadded);
        EXPECT_EQ(ToHex(FromSecure(enc.CalcMAC())), ToHex(expectedMac));

        // Stream decoding codes its buffer in place and so restores the message.
        TCipher_3DES dec;
        dec.SetMode(cmCBCx);
        dec.Init(key.data(), 24, nullptr, 0, 0xFF);
        TMemoryStream src, dst;
        src.WriteBuffer(cipher.data(), cipher.size());
        // Writing left the position at the end, and decoding reads from the current position.
        src.SetPosition(0);
        dec.DecodeStream(src, dst, static_cast<std::int64_t>(cipher.size()));
        EXPECT_EQ(ToHex(Bytes(dst.Memory(), dst.Memory() + dst.Size())), ToHex(plain));
        // Both directions feed ciphertext into the register, so the decoder ends with the same
        // register and the same MAC as the encoder.
        EXPECT_EQ(ToHex(FromSecure(dec.CalcMAC())), ToHex(expectedMac));
    }
}

} // namespace
} // namespace quarzel::test
