// Blowfish, Twofish, DES and Triple-DES in every chaining mode: one call equals random splits
// equals in place, decoding restores, encoder and decoder MACs agree; and where a mode coincides
// with a standard one (CFB-8, full-block CFB, OFB) it matches OpenSSL or libgcrypt.
#include <gtest/gtest.h>

#include <functional>

#include "BlockCipherTesting.h"
#include "cipher/Cipher_Blowfish.h"
#include "cipher/Cipher_DES.h"
#include "cipher/Cipher_Twofish.h"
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

// Codes data in calls of random lengths (multiples of unit), in place or not.
Bytes CodeInPieces(TCryptoCipher& c, const Bytes& in, bool encode, bool inPlace, std::size_t unit,
                   SeededRandom& rnd) {
    Bytes out = inPlace ? in : Bytes(in.size());
    std::size_t pos = 0;
    while (pos < in.size()) {
        // A multiple of unit, or the rest of the message.
        const std::size_t len = std::min(in.size() - pos, unit * (1 + rnd.Below(40 / unit + 2)));
        const std::uint8_t* src = inPlace ? out.data() + pos : in.data() + pos;
        if (encode)
            c.Encode(src, out.data() + pos, static_cast<std::int32_t>(len));
        else
            c.Decode(src, out.data() + pos, static_cast<std::int32_t>(len));
        pos += len;
    }
    return out;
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

} // namespace
} // namespace quarzel::test
