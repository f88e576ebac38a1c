// SPDX-License-Identifier: GPL-3.0-or-later
// Blowfish, Twofish, DES and Triple-DES in every chaining mode: one call equals random splits
// equals in place, decoding restores, encoder and decoder MACs agree; and where a mode coincides
// with a standard one (CFB-8, full-block CFB, OFB, CBC over whole blocks) it matches OpenSSL or
// libgcrypt.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "BlockCipherTesting.h"
#include "cipher/Cipher_Blowfish.h"
#include "cipher/Cipher_DES.h"
#include "cipher/Cipher_Twofish.h"
#include "platform/Stream.h"
#include "test_core_oracle.h"

namespace quarzel::test {
namespace {

struct ClassCase {
    const char* name;
    const TCryptoClass& (*cls)();
};

const ClassCase kClasses[] = {
    {"Blowfish", &TCipher_Blowfish::ClassType},
    {"Twofish", &TCipher_Twofish::ClassType},
    {"DES", &TCipher_1DES::ClassType},
    {"TripleDES", &TCipher_3DES::ClassType},
};

std::unique_ptr<TCryptoCipher> Make(const TCryptoClass& cls, const Bytes& key, TCipherMode mode) {
    auto c = cls.CreateAs<TCryptoCipher>();
    c->SetMode(mode);
    c->Init(key.data(), static_cast<std::int32_t>(key.size()), nullptr, 0, 0xFF);
    return c;
}

// Codes data in calls whose lengths NextLength gives (call number, bytes left), in place or not.
Bytes CodeInCalls(TCryptoCipher& c, const Bytes& in, bool encode, bool inPlace,
                  const std::function<std::size_t(std::size_t, std::size_t)>& NextLength) {
    Bytes out = inPlace ? in : Bytes(in.size());
    std::size_t pos = 0;
    for (std::size_t call = 0; pos < in.size(); ++call) {
        const std::size_t len = std::min(in.size() - pos, NextLength(call, in.size() - pos));
        const std::uint8_t* src = inPlace ? out.data() + pos : in.data() + pos;
        if (encode)
            c.Encode(src, out.data() + pos, static_cast<std::int32_t>(len));
        else
            c.Decode(src, out.data() + pos, static_cast<std::int32_t>(len));
        pos += len;
    }
    return out;
}

// Codes data in calls of random lengths (multiples of unit, or the rest of the message).
Bytes CodeInPieces(TCryptoCipher& c, const Bytes& in, bool encode, bool inPlace, std::size_t unit,
                   SeededRandom& rnd) {
    return CodeInCalls(c, in, encode, inPlace,
                       [&](std::size_t, std::size_t) { return unit * (1 + rnd.Below(40 / unit + 2)); });
}

class OtherCipherModeRoundTrip : public ::testing::TestWithParam<std::tuple<ClassCase, int>> {};

TEST_P(OtherCipherModeRoundTrip, OneCallSplitsAndInPlaceAgreeAndDecodingRestores) {
    const ClassCase& cc = std::get<0>(GetParam());
    const auto mode = static_cast<TCipherMode>(std::get<1>(GetParam()));
    const TCryptoClass& cls = cc.cls();
    const TCipherContext ctx = cls.Context();
    const auto B = static_cast<std::size_t>(ctx.BlockSize);
    const bool blockModes = mode == cmCBCx || mode == cmCTSx || mode == cmECBx;
    // Triple-DES decodes whole blocks between separate buffers with single DES under K1, so only
    // in-place decoding restores them (stream decoding always works in place).
    const bool separateDecodeBreaks = cls.InheritsFrom(TCipher_3DES::ClassType()) && blockModes;

    SeededRandom rnd;
    const Bytes key = rnd.RandomBytes(static_cast<std::size_t>(ctx.KeySize));
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 100; ++n)
        lengths.push_back(n);
    for (std::size_t n : {8191u, 8192u, 8193u, 20000u})
        lengths.push_back(n);

    for (std::size_t n : lengths) {
        if (mode == cmECBx && n % B != 0) continue;
        SCOPED_TRACE(std::string(cc.name) + " " + CipherModeName(mode) + " length " + std::to_string(n));
        const Bytes plain = rnd.RandomBytes(n);
        const std::size_t unit = blockModes ? B : 1;

        // The reference is one in-place call, the form stream coding uses.
        auto enc = Make(cls, key, mode);
        Bytes cipher = plain;
        enc->Encode(cipher.data(), cipher.data(), static_cast<std::int32_t>(n));
        ASSERT_EQ(cipher.size(), n);

        auto split = Make(cls, key, mode);
        ASSERT_EQ(ToHex(CodeInPieces(*split, plain, true, true, unit, rnd)), ToHex(cipher)) << "splits";
        auto separateEnc = Make(cls, key, mode);
        const Bytes separateCipher = CodeInPieces(*separateEnc, plain, true, false, unit, rnd);
        // Only cmECBx encodes whole blocks between separate buffers; the chaining modes encode
        // their blocks in place in the destination.
        if (separateDecodeBreaks && mode == cmECBx && n >= B)
            ASSERT_NE(ToHex(separateCipher), ToHex(cipher));
        else
            ASSERT_EQ(ToHex(separateCipher), ToHex(cipher)) << "separate encode";

        auto dec = Make(cls, key, mode);
        ASSERT_EQ(ToHex(CodeInPieces(*dec, cipher, false, true, unit, rnd)), ToHex(plain))
            << "decode in place";

        auto decSeparate = Make(cls, key, mode);
        const Bytes separate = CodeInPieces(*decSeparate, cipher, false, false, unit, rnd);
        if (separateDecodeBreaks && n >= B)
            ASSERT_NE(ToHex(separate), ToHex(plain)) << "separate decode";
        else
            ASSERT_EQ(ToHex(separate), ToHex(plain)) << "separate decode";

        if (mode == cmECBx) {
            EXPECT_THROW(enc->CalcMAC(), ECryptoException);
        } else {
            const Bytes mac = FromSecure(enc->CalcMAC());
            ASSERT_EQ(mac.size(), static_cast<std::size_t>(ctx.BufferSize));
            ASSERT_EQ(ToHex(FromSecure(dec->CalcMAC())), ToHex(mac)) << "decoder MAC";
            ASSERT_EQ(ToHex(FromSecure(split->CalcMAC())), ToHex(mac)) << "MAC after splits";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, OtherCipherModeRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kClasses), ::testing::Range(0, 9)),
                         [](const ::testing::TestParamInfo<std::tuple<ClassCase, int>>& p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    CipherModeName(static_cast<TCipherMode>(std::get<1>(p.param)));
                         });

// The standard mode that one of ours equals, computed by an independent library from the key and
// the engine's vector.
struct OracleCase {
    const char* name;
    const TCryptoClass& (*cls)();
    TCipherMode mode;
    std::size_t keySize;
    std::function<Bytes(const Bytes& key, const Bytes& iv, const Bytes& in)> oracle;
};

Bytes K3(const Bytes& key) {
    return Slice(key, 16, 8);
}

Bytes Gcry(int mode, const Bytes& key, const Bytes& iv, const Bytes& in) {
    GcryTwofish(key, Bytes(16), true); // initialises libgcrypt
    gcry_cipher_hd_t h = nullptr;
    const int algo = key.size() == 16 ? GCRY_CIPHER_TWOFISH128 : GCRY_CIPHER_TWOFISH;
    if (gcry_cipher_open(&h, algo, mode, 0) != 0) throw std::runtime_error("gcry_cipher_open");
    Bytes out(in.size());
    gcry_error_t err = gcry_cipher_setkey(h, key.data(), key.size());
    if (err == 0) err = gcry_cipher_setiv(h, iv.data(), iv.size());
    if (err == 0) err = gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size());
    gcry_cipher_close(h);
    if (err != 0) throw std::runtime_error(gcry_strerror(err));
    return out;
}

const OracleCase kOracles[] = {
    {"Blowfish_CFBx", &TCipher_Blowfish::ClassType, cmCFBx, 56,
     [](const Bytes& k, const Bytes& iv, const Bytes& in) { return OsslCrypt("BF-CFB", k, iv, in, true); }},
    {"Blowfish_OFBx", &TCipher_Blowfish::ClassType, cmOFBx, 56,
     [](const Bytes& k, const Bytes& iv, const Bytes& in) { return OsslCrypt("BF-OFB", k, iv, in, true); }},
    {"DES_CFB8", &TCipher_1DES::ClassType, cmCFB8, 8,
     [](const Bytes& k, const Bytes& iv, const Bytes& in) { return OsslCrypt("DES-CFB8", k, iv, in, true); }},
    {"DES_CFBx", &TCipher_1DES::ClassType, cmCFBx, 8,
     [](const Bytes& k, const Bytes& iv, const Bytes& in) { return OsslCrypt("DES-CFB", k, iv, in, true); }},
    {"DES_OFBx", &TCipher_1DES::ClassType, cmOFBx, 8,
     [](const Bytes& k, const Bytes& iv, const Bytes& in) { return OsslCrypt("DES-OFB", k, iv, in, true); }},
    // Triple-DES: the byte and cipher-feedback steps use separate blocks (single DES under K3),
    // the output feedback runs in place on the register (TDEA).
    {"TripleDES_CFB8", &TCipher_3DES::ClassType, cmCFB8, 24,
     [](const Bytes& k, const Bytes& iv, const Bytes& in) {
         return OsslCrypt("DES-CFB8", K3(k), iv, in, true);
     }},
    {"TripleDES_CFBx", &TCipher_3DES::ClassType, cmCFBx, 24,
     [](const Bytes& k, const Bytes& iv, const Bytes& in) {
         return OsslCrypt("DES-CFB", K3(k), iv, in, true);
     }},
    {"TripleDES_OFBx", &TCipher_3DES::ClassType, cmOFBx, 24,
     [](const Bytes& k, const Bytes& iv, const Bytes& in) {
         return OsslCrypt("DES-EDE3-OFB", k, iv, in, true);
     }},
    {"Twofish128_CFB8", &TCipher_Twofish::ClassType, cmCFB8, 16,
     [](const Bytes& k, const Bytes& iv, const Bytes& in) { return Gcry(GCRY_CIPHER_MODE_CFB8, k, iv, in); }},
    {"Twofish256_CFBx", &TCipher_Twofish::ClassType, cmCFBx, 32,
     [](const Bytes& k, const Bytes& iv, const Bytes& in) { return Gcry(GCRY_CIPHER_MODE_CFB, k, iv, in); }},
    {"Twofish256_OFBx", &TCipher_Twofish::ClassType, cmOFBx, 32,
     [](const Bytes& k, const Bytes& iv, const Bytes& in) { return Gcry(GCRY_CIPHER_MODE_OFB, k, iv, in); }},
};

class OtherCipherStandardMode : public ::testing::TestWithParam<OracleCase> {};

TEST_P(OtherCipherStandardMode, MatchesTheIndependentLibrary) {
    const OracleCase& oc = GetParam();
    SeededRandom rnd;
    for (std::size_t n : {1u, 7u, 8u, 16u, 37u, 64u, 100u, 8200u}) {
        const Bytes key = rnd.RandomBytes(oc.keySize);
        const Bytes plain = rnd.RandomBytes(n);
        auto c = Make(oc.cls(), key, oc.mode);
        const Bytes iv(c->InitVector(), c->InitVector() + c->InitVectorSize());
        Bytes ours(n);
        c->Encode(plain.data(), ours.data(), static_cast<std::int32_t>(n));
        ASSERT_EQ(ToHex(ours), ToHex(oc.oracle(key, iv, plain))) << "length " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Oracles, OtherCipherStandardMode, ::testing::ValuesIn(kOracles),
                         [](const ::testing::TestParamInfo<OracleCase>& p) {
                             return std::string(p.param.name);
                         });

// ---- cmCBCx over whole blocks against the independent library ----
//
// The block loops code several blocks at a time, so the counts run past every interleaving width
// and its remainders, and the calls split the message at odd block counts so that a call starts
// with the feedback a previous one left.

Bytes GcryCbc(const Bytes& key, const Bytes& iv, const Bytes& in) {
    return Gcry(GCRY_CIPHER_MODE_CBC, key, iv, in);
}

struct CbcCase {
    const char* name;
    const TCryptoClass& (*cls)();
    std::size_t keySize;
    // E_K(FF..FF), the engine's vector when none is given, by the independent library.
    std::function<Bytes(const Bytes& key)> vector;
    // CBC encryption of whole blocks by the independent library.
    std::function<Bytes(const Bytes& key, const Bytes& iv, const Bytes& in)> encrypt;
    // What decoding between separate buffers gives for ciphertext in; empty: the plaintext.
    std::function<Bytes(const Bytes& key, const Bytes& iv, const Bytes& in)> separateDecrypt;
};

const CbcCase kCbcCases[] = {
    {"Blowfish", &TCipher_Blowfish::ClassType, 56,
     [](const Bytes& k) { return OsslCrypt("BF-ECB", k, {}, Repeat(0xFF, 8), true); },
     [](const Bytes& k, const Bytes& iv, const Bytes& in) { return OsslCrypt("BF-CBC", k, iv, in, true); },
     nullptr},
    {"Blowfish_ShortKey", &TCipher_Blowfish::ClassType, 5,
     [](const Bytes& k) { return OsslCrypt("BF-ECB", k, {}, Repeat(0xFF, 8), true); },
     [](const Bytes& k, const Bytes& iv, const Bytes& in) { return OsslCrypt("BF-CBC", k, iv, in, true); },
     nullptr},
    {"Twofish128", &TCipher_Twofish::ClassType, 16,
     [](const Bytes& k) { return GcryTwofish(k, Repeat(0xFF, 16), true); }, GcryCbc, nullptr},
    {"Twofish256", &TCipher_Twofish::ClassType, 32,
     [](const Bytes& k) { return GcryTwofish(k, Repeat(0xFF, 16), true); }, GcryCbc, nullptr},
    {"DES", &TCipher_1DES::ClassType, 8,
     [](const Bytes& k) { return OsslCrypt("DES-ECB", k, {}, Repeat(0xFF, 8), true); },
     [](const Bytes& k, const Bytes& iv, const Bytes& in) { return OsslCrypt("DES-CBC", k, iv, in, true); },
     nullptr},
    // Whole blocks are TDEA-CBC, coded in place; decoding between separate buffers is the CBC
    // chain around single DES under K1, which stored files depend on.
    {"TripleDES", &TCipher_3DES::ClassType, 24,
     [](const Bytes& k) { return OsslCrypt("DES-EDE3-ECB", k, {}, Repeat(0xFF, 8), true); },
     [](const Bytes& k, const Bytes& iv, const Bytes& in) {
         return OsslCrypt("DES-EDE3-CBC", k, iv, in, true);
     },
     [](const Bytes& k, const Bytes& iv, const Bytes& in) {
         return OsslCrypt("DES-CBC", Slice(k, 0, 8), iv, in, false);
     }},
};

// How a message is handed to Encode/Decode: the block counts of consecutive calls, repeated
// until the message ends (the last call takes what is left).
struct CallPlan {
    const char* name;
    std::vector<std::size_t> blocks;
};

const CallPlan kCallPlans[] = {
    {"one call", {}},
    {"single blocks", {1}},
    {"3 then 5 blocks", {3, 5}},
    {"7, 2 and 13 blocks", {7, 2, 13}},
};

Bytes CodeByPlan(TCryptoCipher& c, const Bytes& in, std::size_t B, const CallPlan& plan, bool encode,
                 bool inPlace) {
    return CodeInCalls(c, in, encode, inPlace, [&](std::size_t call, std::size_t left) {
        return plan.blocks.empty() ? left : B * plan.blocks[call % plan.blocks.size()];
    });
}

Bytes FeedbackOf(const TCryptoCipher& c) {
    return Bytes(c.Feedback(), c.Feedback() + c.InitVectorSize());
}

struct NoProgress : ICryptoProgress {
    void ReportProgress(std::int64_t, std::int64_t, std::int64_t) override {}
};

Bytes CodeStream(TCryptoCipher& c, const Bytes& in, bool encode) {
    TMemoryStream src, dst;
    src.WriteBuffer(in.data(), in.size());
    src.SetPosition(0);
    NoProgress progress; // a reporter makes the coder go chunk by chunk
    if (encode)
        c.EncodeStream(src, dst, static_cast<std::int64_t>(in.size()), &progress);
    else
        c.DecodeStream(src, dst, static_cast<std::int64_t>(in.size()), &progress);
    return Bytes(dst.Memory(), dst.Memory() + dst.Size());
}

void PrintTo(const CbcCase& c, std::ostream* os) {
    *os << c.name;
}

class OtherCipherCbc : public ::testing::TestWithParam<CbcCase> {};

TEST_P(OtherCipherCbc, WholeBlocksEqualTheIndependentLibraryInEveryCallPatternAndForm) {
    const CbcCase& cc = GetParam();
    SeededRandom rnd;
    const Bytes key = rnd.RandomBytes(cc.keySize);
    const Bytes iv = cc.vector(key);
    const std::size_t B = iv.size();
    std::vector<std::size_t> counts;
    for (std::size_t n = 1; n <= 17; ++n)
        counts.push_back(n);
    for (std::size_t n : {31u, 64u, 1027u})
        counts.push_back(n);

    for (std::size_t blocks : counts) {
        const Bytes plain = rnd.RandomBytes(B * blocks);
        const Bytes cipher = cc.encrypt(key, iv, plain);
        const Bytes lastBlock = Slice(cipher, cipher.size() - B, B);
        const Bytes separatePlain = cc.separateDecrypt ? cc.separateDecrypt(key, iv, cipher) : plain;
        for (const CallPlan& plan : kCallPlans)
            for (bool inPlace : {true, false}) {
                SCOPED_TRACE(std::to_string(blocks) + " blocks, " + plan.name +
                             (inPlace ? ", in place" : ", separate buffers"));
                auto enc = Make(cc.cls(), key, cmCBCx);
                ASSERT_EQ(ToHex(FeedbackOf(*enc)), ToHex(iv)) << "vector";
                ASSERT_EQ(ToHex(CodeByPlan(*enc, plain, B, plan, true, inPlace)), ToHex(cipher)) << "encode";
                ASSERT_EQ(ToHex(FeedbackOf(*enc)), ToHex(lastBlock)) << "feedback after encoding";

                auto dec = Make(cc.cls(), key, cmCBCx);
                ASSERT_EQ(ToHex(CodeByPlan(*dec, cipher, B, plan, false, inPlace)),
                          ToHex(inPlace ? plain : separatePlain))
                    << "decode";
                ASSERT_EQ(ToHex(FeedbackOf(*dec)), ToHex(lastBlock)) << "feedback after decoding";
            }
    }

    // Stream coding between memory streams, chunk by chunk: Triple-DES copies and codes in place,
    // the others code straight from one buffer into the other.
    const Bytes plain = rnd.RandomBytes(3 * 8192 + 5 * B);
    const Bytes cipher = cc.encrypt(key, iv, plain);
    auto enc = Make(cc.cls(), key, cmCBCx);
    EXPECT_EQ(ToHex(CodeStream(*enc, plain, true)), ToHex(cipher)) << "stream encode";
    auto dec = Make(cc.cls(), key, cmCBCx);
    EXPECT_EQ(ToHex(CodeStream(*dec, cipher, false)), ToHex(plain)) << "stream decode";
}

INSTANTIATE_TEST_SUITE_P(Oracles, OtherCipherCbc, ::testing::ValuesIn(kCbcCases),
                         [](const ::testing::TestParamInfo<CbcCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
} // namespace quarzel::test
