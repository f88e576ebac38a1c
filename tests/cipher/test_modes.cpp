// SPDX-License-Identifier: GPL-3.0-or-later
// The nine chaining modes with AES: exact bytes against published vectors, OpenSSL's own modes
// where they coincide, and the definitions recomputed over OpenSSL's AES block; then the
// properties every mode must have (one call = random splits = in place = stream coding).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cipher/Cipher_Rijndael.h"
#include "platform/Stream.h"
#include "support/MessageOf.h"
#include "test_core_oracle.h"
#include "VectorFile.h"

namespace quarzel {
namespace {

using test::Bytes;
using test::Cat;
using test::Slice;
using test::ToHex;

// Checks AES in each chaining mode against three sources of expected bytes: the definitions
// recomputed here, OpenSSL's own modes, and vector files. The property tests then compare the
// cipher with itself, so they prove consistency between call patterns and lean on the earlier
// tests for correctness. A typical test builds a fresh cipher with MakeAes for each message, codes
// it in one or more calls, and asks for the MAC last. Where no vector is passed, ciphers with the
// same key are expected to start from the same register, which lets their outputs be compared.
// ECBx is given whole blocks and no MAC except where its refusals are tested.
const TCipherMode kAllModes[] = {cmCTSx, cmCBCx, cmCFB8, cmCFBx, cmOFB8, cmOFBx, cmCFS8, cmCFSx, cmECBx};

using quarzel::testing::MessageOf;

// ---- the modes by their definitions, over OpenSSL's AES block ----

struct Reference {
    Bytes out, reg; // output of one call from a fresh register, and the register after it
};

// F is the chaining register: it starts as the vector, and each case differs mainly in what it
// feeds back into F. The MAC check needs F exactly as the last byte leaves it, so the tail steps
// must update it too. An empty message returns the vector unchanged. For cmECBx F is never
// touched, and bytes after the last whole block stay zero in the output.
Reference ReferenceEncode(TCipherMode mode, const Bytes& key, const Bytes& vector, const Bytes& s) {
    auto E = [&](const Bytes& x) { return test::OsslAesBlock(key, x); };
    const std::size_t B = 16, n = s.size();
    Bytes F = vector, out(n);
    auto xorInto = [](Bytes& a, const Bytes& b, std::size_t len) {
        for (std::size_t k = 0; k < len; ++k)
            a[k] = static_cast<std::uint8_t>(a[k] ^ b[k]);
    };
    // Each byte costs one block encryption, of which only K[0] is used. The register moves left by
    // one byte, and its new last byte is the old last byte xor the ciphertext byte. The old last
    // byte therefore survives at position 14 and is also mixed into position 15.
    auto cfs8 = [&](std::size_t from) {
        for (std::size_t i = from; i < n; ++i) {
            const Bytes K = E(F);
            const auto c = static_cast<std::uint8_t>(s[i] ^ K[0]);
            const std::uint8_t last = F[B - 1];
            F = Cat(Slice(F, 1, B - 1), Bytes{static_cast<std::uint8_t>(last ^ c)});
            out[i] = c;
        }
    };
    // Differs from cfs8 only in the feedback: the ciphertext byte itself enters at the end of the
    // register, so after 16 steps nothing of the old register is left.
    auto cfb8 = [&](std::size_t from) {
        for (std::size_t i = from; i < n; ++i) {
            const Bytes K = E(F);
            const auto c = static_cast<std::uint8_t>(s[i] ^ K[0]);
            F = Cat(Slice(F, 1, B - 1), Bytes{c});
            out[i] = c;
        }
    };
    std::size_t i = 0;
    switch (mode) {
    case cmCTSx: // c = E(s ^ F), F := c ^ F; tail by cmCFS8 steps
        for (; i + B <= n; i += B) {
            Bytes x = Slice(s, i, B);
            xorInto(x, F, B);
            const Bytes c = E(x);
            std::copy(c.begin(), c.end(), out.begin() + static_cast<std::ptrdiff_t>(i));
            xorInto(F, c, B);
        }
        // The loop leaves i at the first byte outside a whole block. With n = 20, i is 16 and four
        // byte steps follow, going on from the register the block loop left. With n = 32 nothing
        // is left to do.
        cfs8(i);
        break;
    case cmCBCx:
        for (; i + B <= n; i += B) {
            Bytes x = Slice(s, i, B);
            xorInto(x, F, B);
            F = E(x);
            std::copy(F.begin(), F.end(), out.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // The tail goes on from F, which is now the last ciphertext block, or still the vector if
        // the message is shorter than one block.
        cfb8(i);
        break;
    case cmCFB8:
        cfb8(0);
        break;
    case cmCFS8:
        cfs8(0);
        break;
    case cmOFB8:
        for (; i < n; ++i) {
            const Bytes K = E(F);
            // The key stream byte is fed back, not the ciphertext, so the register never depends
            // on the data.
            F = Cat(Slice(F, 1, B - 1), Bytes{K[0]});
            out[i] = static_cast<std::uint8_t>(s[i] ^ K[0]);
        }
        break;
    case cmCFBx: // K = E(F); c = s ^ K; the ciphertext bytes replace the start of F
        for (; i < n; i += B) {
            const Bytes K = E(F);
            // A short last block replaces only as many register bytes as it has. With n = 20 the
            // second pass overwrites F[0] to F[3], while F[4] to F[15] keep the ciphertext of the
            // first block, and the MAC is taken over that mixture.
            for (std::size_t k = 0; k < B && i + k < n; ++k)
                F[k] = out[i + k] = static_cast<std::uint8_t>(s[i + k] ^ K[k]);
        }
        break;
    case cmOFBx: // F = E(F) is the key stream
        for (; i < n; i += B) {
            // The whole register is renewed even when only a few bytes of the key stream are used,
            // so a 1-byte and a 16-byte message end with the same register.
            F = E(F);
            for (std::size_t k = 0; k < B && i + k < n; ++k)
                out[i + k] = static_cast<std::uint8_t>(s[i + k] ^ F[k]);
        }
        break;
    case cmCFSx: // K = E(F); c = s ^ K; the ciphertext bytes are xor-ed into F
        for (; i < n; i += B) {
            const Bytes K = E(F);
            for (std::size_t k = 0; k < B && i + k < n; ++k) {
                out[i + k] = static_cast<std::uint8_t>(s[i + k] ^ K[k]);
                // K was computed before this loop, so changing F here affects the next block only.
                // After a short last block the remaining bytes of F keep their old values.
                F[k] = static_cast<std::uint8_t>(F[k] ^ out[i + k]);
            }
        }
        break;
    case cmECBx:
        for (; i + B <= n; i += B) {
            const Bytes c = E(Slice(s, i, B));
            std::copy(c.begin(), c.end(), out.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
    }
    return {out, F};
}

TEST(Modes, OneCallEqualsTheDefinitionAndTheMacIsTheFinalRegisterEncrypted) {
    test::SeededRandom rng;
    std::vector<std::size_t> lengths;
    // Every tail length from 0 to 15 occurs here after zero to five whole blocks, so both the
    // block loops and the tail steps are reached.
    for (std::size_t n = 0; n <= 100; ++n)
        lengths.push_back(n);
    lengths.push_back(1000);
    for (TCipherMode mode : kAllModes) {
        for (std::size_t n : lengths) {
            if (mode == cmECBx && n % 16 != 0) continue;
            SCOPED_TRACE(::testing::Message() << CipherModeName(mode) << " length " << n);
            const Bytes key = rng.RandomBytes(32), plain = rng.RandomBytes(n);
            auto enc = test::MakeAes(key, mode);
            // The cipher was given no vector, so the register it really starts from is read back.
            // This has to happen before Encode for the reference to begin at the same point.
            const Bytes vector(enc->InitVector(), enc->InitVector() + 16);
            const Reference ref = ReferenceEncode(mode, key, vector, plain);
            Bytes out(n);
            enc->Encode(plain.data(), out.data(), static_cast<std::int32_t>(n));
            ASSERT_EQ(ToHex(out), ToHex(ref.out));
            if (mode != cmECBx) {
                // With n = 0 the reference register is still the vector, so the expected MAC is
                // simply the encrypted vector.
                ASSERT_EQ(ToHex(test::FromSecure(enc->CalcMAC())), ToHex(test::OsslAesBlock(key, ref.reg)));
            }
        }
    }
}

// ---- where a mode coincides with a standard one: OpenSSL and the published vectors ----

TEST(Modes, StandardModesEqualOpenSsl) {
    test::SeededRandom rng;
    struct Case {
        TCipherMode mode;
        const char* openssl;
    };
    // With an explicit vector, cmCFB8 is CFB-8, cmCFBx full-block CFB and cmOFBx OFB; cmCBCx and
    // cmECBx agree with CBC and ECB over whole blocks.
    const Case cases[] = {
        {cmCFB8, "CFB8"}, {cmCFBx, "CFB"}, {cmOFBx, "OFB"}, {cmCBCx, "CBC"}, {cmECBx, "ECB"}};
    for (const Case& c : cases) {
        for (std::size_t keyLen : {16u, 24u, 32u}) {
            for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 64u, 100u, 8195u}) {
                const bool wholeOnly = c.mode == cmCBCx || c.mode == cmECBx;
                // Rounds down to whole blocks, because OpenSSL's result for a partial block has no
                // counterpart in these modes: 17 becomes 16, 100 becomes 96, and 1 and 15 become
                // 0. Changing n affects this pass only, since it is the loop's own copy.
                if (wholeOnly) n = n / 16 * 16;
                SCOPED_TRACE(::testing::Message()
                             << CipherModeName(c.mode) << " key " << keyLen << " length " << n);
                const Bytes key = rng.RandomBytes(keyLen), iv = rng.RandomBytes(16),
                            plain = rng.RandomBytes(n);
                const Bytes expect = test::OsslCrypt(test::AesName(keyLen, c.openssl), key,
                                                     c.mode == cmECBx ? Bytes{} : iv, plain, true);
                auto aes = test::MakeAes(key, c.mode, iv);
                Bytes out(n);
                aes->Encode(plain.data(), out.data(), static_cast<std::int32_t>(n));
                ASSERT_EQ(ToHex(out), ToHex(expect));
            }
        }
    }
}

class PublishedModeVectors : public ::testing::TestWithParam<test::VectorRecord> {};

// The 8-bit form must be looked for first, since a name with "/CFB(8)" also contains "/CFB" and
// would be taken for the full-block mode. CBC is the fallback, which relies on AesModeRecords
// having dropped unrelated sections.
TCipherMode ModeOfSection(const std::string& section) {
    if (section.find("CFB(8)") != std::string::npos) return cmCFB8;
    if (section.find("/CFB") != std::string::npos) return cmCFBx;
    return cmCBCx;
}

TEST_P(PublishedModeVectors, EncodeAndDecodeWithTheGivenVector) {
    const auto& r = GetParam();
    const TCipherMode mode = ModeOfSection(r.Section);
    const Bytes& in = r.Get("In");
    auto enc = test::MakeAes(r.Get("Key"), mode, r.Get("Nonce"));
    Bytes out(in.size());
    enc->Encode(in.data(), out.data(), static_cast<std::int32_t>(in.size()));
    EXPECT_EQ(ToHex(out), ToHex(r.Get("Out")));
    auto dec = test::MakeAes(r.Get("Key"), mode, r.Get("Nonce"));
    // A second cipher is needed because encoding has moved the first one's register on. Decoding
    // runs in place over our own output, so the separate-buffer form is covered by Encode and the
    // in-place form by Decode.
    dec->Decode(out.data(), out.data(), static_cast<std::int32_t>(out.size()));
    EXPECT_EQ(ToHex(out), ToHex(in));
}

std::vector<test::VectorRecord> AesModeRecords() {
    std::vector<test::VectorRecord> all;
    const std::set<std::string> keys = {"Key", "Nonce", "In", "Out"};
    for (const char* file : {"cfb.vec", "cbc.vec"}) {
        for (auto& r : test::ReadVectorFile(test::VectorPath(file), keys, keys)) {
            // rfind with position 0 can only match at the start, so this is a prefix test.
            const bool aes = r.Section.rfind("AES-", 0) == 0;
            // CBC sections count only without padding: Encode writes exactly as many bytes as it
            // reads, so a record whose output includes padding could not match.
            const bool usable = r.Section.find("CFB") != std::string::npos ||
                                r.Section.find("/CBC/NoPadding") != std::string::npos;
            if (aes && usable) all.push_back(std::move(r));
        }
    }
    return all;
}

// The vector files are read while the tests are being registered, before any test body runs.
INSTANTIATE_TEST_SUITE_P(NistAndOpenSsl, PublishedModeVectors, ::testing::ValuesIn(AesModeRecords()),
                         test::RecordName());

// ---- properties of every mode ----

// Splits n into random call lengths; at block multiples for the modes whose calls may not end
// inside a block (cmCBCx, cmCTSx, cmECBx), so only the last call may carry a tail.
std::vector<std::size_t> RandomSplits(test::SeededRandom& rng, TCipherMode mode, std::size_t n) {
    const bool blocks = mode == cmCBCx || mode == cmCTSx || mode == cmECBx;
    std::vector<std::size_t> parts;
    std::size_t left = n;
    while (left > 0) {
        // The added 0 or 1 makes empty parts rare in the byte-wise modes but still possible. For
        // block modes, draws below 16 round down to an empty call. With n = 20, draws of 17, 9 and
        // 30 give parts of 16, 0 and 4. For n = 0 the list is empty and no call is made at all.
        std::size_t part = rng.Below(40) + (rng.Below(4) == 0 ? 0 : 1);
        if (blocks) part = part / 16 * 16;
        if (part > left) part = left; // only the last call may be a partial block
        parts.push_back(part);
        left -= part;
    }
    return parts;
}

// The parts must add up to no more than the input size, as each call starts where the previous one
// ended and no bound is checked. In place, the output begins as a copy of the input, and source
// and destination are the same address in every call.
Bytes CodeInParts(TCryptoCipher& c, bool encode, const Bytes& in, const std::vector<std::size_t>& parts,
                  bool inPlace) {
    Bytes out = inPlace ? in : Bytes(in.size());
    std::size_t at = 0;
    for (std::size_t part : parts) {
        const std::uint8_t* src = inPlace ? out.data() + at : in.data() + at;
        if (encode)
            c.Encode(src, out.data() + at, static_cast<std::int32_t>(part));
        else
            c.Decode(src, out.data() + at, static_cast<std::int32_t>(part));
        at += part;
    }
    return out;
}

TEST(ModeProperties, OneCallEqualsRandomSplitsEqualsInPlaceAndDecodeRestores) {
    test::SeededRandom rng;
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 100; ++n)
        lengths.push_back(n);
    for (std::size_t n : {1000u, 8192u, 8199u, 20000u})
        lengths.push_back(n);
    for (TCipherMode mode : kAllModes) {
        for (std::size_t n : lengths) {
            if (mode == cmECBx && n % 16 != 0) continue;
            SCOPED_TRACE(::testing::Message() << CipherModeName(mode) << " length " << n);
            const Bytes key = rng.RandomBytes(32), plain = rng.RandomBytes(n);
            const std::vector<std::size_t> whole = {n};

            auto one = test::MakeAes(key, mode);
            const Bytes ref = CodeInParts(*one, true, plain, whole, false);
            // CalcMAC raises for cmECBx, so an empty value stands in and is never compared.
            const SecureBytes refMac = mode == cmECBx ? SecureBytes{} : one->CalcMAC();

            for (bool inPlace : {false, true}) {
                const auto parts = RandomSplits(rng, mode, n);
                auto enc = test::MakeAes(key, mode);
                ASSERT_EQ(ToHex(CodeInParts(*enc, true, plain, parts, inPlace)), ToHex(ref))
                    << "encode, in place " << inPlace;
                auto dec = test::MakeAes(key, mode);
                // The decoder gets its own random splits, so the result cannot depend on both
                // sides cutting the message at the same places.
                ASSERT_EQ(ToHex(CodeInParts(*dec, false, ref, RandomSplits(rng, mode, n), inPlace)),
                          ToHex(plain))
                    << "decode, in place " << inPlace;
                if (mode != cmECBx) {
                    EXPECT_EQ(enc->CalcMAC(), refMac);
                    // Decoding must advance the register exactly as encoding did, from the
                    // ciphertext or the key stream and never from the plaintext in its place. For
                    // n = 0 this also compares a cipher that was never called with one that coded
                    // zero bytes.
                    EXPECT_EQ(dec->CalcMAC(), refMac) << "decoder MAC";
                }
            }
        }
    }
}

TEST(ModeProperties, StreamCodingEqualsOneCall) {
    test::SeededRandom rng;
    for (TCipherMode mode : kAllModes) {
        SCOPED_TRACE(CipherModeName(mode));
        // 20003 leaves a 3-byte tail after 1250 whole blocks. cmECBx has no tail handling, so it
        // gets the whole blocks alone.
        const std::size_t n = mode == cmECBx ? 20000 : 20003;
        const Bytes key = rng.RandomBytes(32), plain = rng.RandomBytes(n);
        auto one = test::MakeAes(key, mode);
        Bytes ref(n);
        one->Encode(plain.data(), ref.data(), static_cast<std::int32_t>(n));

        TMemoryStream src, mid, back;
        src.WriteBuffer(plain.data(), n);
        // Writing leaves the position at the end, and coding starts at the current position, so
        // without the rewind there would be nothing to read. The same holds for mid before
        // decoding.
        src.SetPosition(0);
        auto enc = test::MakeAes(key, mode);
        enc->EncodeStream(src, mid, -1);
        ASSERT_EQ(ToHex(Bytes(mid.Memory(), mid.Memory() + mid.Size())), ToHex(ref));
        mid.SetPosition(0);
        auto dec = test::MakeAes(key, mode);
        dec->DecodeStream(mid, back, -1);
        ASSERT_EQ(Bytes(back.Memory(), back.Memory() + back.Size()), plain);
        if (mode != cmECBx) {
            EXPECT_EQ(enc->CalcMAC(), dec->CalcMAC());
        }
    }
}

TEST(ModeProperties, OutputFeedbackModesEncodeEqualsDecode) {
    test::SeededRandom rng;
    for (TCipherMode mode : {cmOFB8, cmOFBx}) {
        const Bytes key = rng.RandomBytes(32), data = rng.RandomBytes(77);
        auto a = test::MakeAes(key, mode);
        auto b = test::MakeAes(key, mode);
        Bytes x(77), y(77);
        // 77 bytes are four blocks and 13 bytes, so the equality also covers a partly used key
        // stream block. It holds because the register depends on key and vector alone.
        a->Encode(data.data(), x.data(), 77);
        b->Decode(data.data(), y.data(), 77);
        EXPECT_EQ(x, y) << CipherModeName(mode);
        EXPECT_EQ(a->CalcMAC(), b->CalcMAC()) << CipherModeName(mode);
    }
}

// ---- worked cases ----

TEST(ModeCases, CFBxContinuesInsideABlockAcrossCalls) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), plain = rng.RandomBytes(37);
    auto whole = test::MakeAes(key, cmCFBx);
    Bytes ref(37);
    whole->Encode(plain.data(), ref.data(), 37);
    // Two whole blocks use 32 bytes, and the index counts the 5 bytes taken from the third.
    EXPECT_EQ(whole->BufferIndex(), 5);

    auto split = test::MakeAes(key, cmCFBx);
    Bytes out(37);
    split->Encode(plain.data(), out.data(), 5);
    EXPECT_EQ(split->BufferIndex(), 5);
    // 11 bytes finish the block, one whole block, then 5 bytes of a new one.
    split->Encode(plain.data() + 5, out.data() + 5, 32);
    EXPECT_EQ(split->BufferIndex(), 5);
    EXPECT_EQ(ToHex(out), ToHex(ref));

    // A whole number of blocks ends with the block used up.
    auto blocks = test::MakeAes(key, cmCFBx);
    blocks->Encode(plain.data(), out.data(), 32);
    // The index stays at 16 rather than wrapping to 0: the next block is begun only when another
    // byte arrives. Done is what resets it.
    EXPECT_EQ(blocks->BufferIndex(), 16);
    blocks->Done();
    EXPECT_EQ(blocks->BufferIndex(), 0);
}

TEST(ModeCases, CTSxTailEndsTheMessage) {
    const Bytes key(32, 0x1F), plain(20, 0x3E);
    auto aes = test::MakeAes(key, cmCTSx);
    Bytes out(20);
    aes->Encode(plain.data(), out.data(), 20);
    // The 4 bytes after the first block close the message, so even a call with a whole block is
    // refused afterwards.
    EXPECT_EQ(aes->State(), csPadded);
    EXPECT_EQ(MessageOf([&] { aes->Encode(plain.data(), out.data(), 16); }),
              "Cipher has already been padded, cannot process message");
}

TEST(ModeCases, ECBxNeedsWholeBlocksAndHasNoMac) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), plain = rng.RandomBytes(32);
    {
        auto aes = test::MakeAes(key, cmECBx);
        Bytes out(20, 0);
        // The error comes after the first 16 bytes have been coded, so a caller that catches it
        // finds partial output and a cipher in the padded state.
        EXPECT_EQ(MessageOf([&] { aes->Encode(plain.data(), out.data(), 20); }),
                  "Message length for cmECBx must be a multiple of 16 bytes");
        EXPECT_EQ(aes->State(), csPadded);
        EXPECT_EQ(ToHex(Slice(out, 0, 16)),
                  ToHex(test::OsslAesBlock(key, Slice(plain, 0, 16)))); // the whole block was coded
    }
    {
        auto aes = test::MakeAes(key, cmECBx);
        Bytes out(32);
        aes->Encode(plain.data(), out.data(), 32);
        EXPECT_EQ(aes->State(), csEncode);
        EXPECT_EQ(MessageOf([&] { aes->CalcMAC(); }), "Invalid Cipher mode to compute MAC");
        // The refused MAC request still finishes the message, which is why the encoding state is
        // checked before it.
        EXPECT_EQ(aes->State(), csDone);
    }
}

TEST(ModeCases, ByteAndBlockStreamModesNeverPadAndTakeZeroBytes) {
    const Bytes key(32, 0x2B);
    std::uint8_t buf[40] = {};
    for (TCipherMode mode : {cmCFB8, cmCFBx, cmOFB8, cmOFBx, cmCFS8, cmCFSx}) {
        auto enc = test::MakeAes(key, mode);
        // A call with zero bytes must still move the cipher from its initial state to encoding.
        enc->Encode(buf, buf, 0);
        EXPECT_EQ(enc->State(), csEncode) << CipherModeName(mode);
        // 37 bytes stop 5 bytes into a block and the next 3 continue there. In a mode with tail
        // handling the first call would already have ended the message. Only the states matter
        // here, so the buffer is simply overwritten.
        enc->Encode(buf, buf, 37);
        enc->Encode(buf, buf, 3);
        EXPECT_EQ(enc->State(), csEncode) << CipherModeName(mode);
        auto dec = test::MakeAes(key, mode);
        dec->Decode(buf, buf, 0);
        EXPECT_EQ(dec->State(), csDecode) << CipherModeName(mode);
    }
}

TEST(ModeCases, NewInitForgetsThePositionInsideABlock) {
    const Bytes key(32, 0x4D), plain(16, 0x12);
    auto reused = test::MakeAes(key, cmCFSx);
    Bytes scratch(5);
    reused->Encode(plain.data(), scratch.data(), 5);
    // Five bytes of a key stream block are used at this point. If Init kept that position, the
    // next message would begin with the 11 left over and differ from a fresh cipher's output.
    reused->Init(key.data(), 32, nullptr, 0, 0xFF);
    EXPECT_EQ(reused->BufferIndex(), 0);
    Bytes a(16), b(16);
    reused->Encode(plain.data(), a.data(), 16);
    test::MakeAes(key, cmCFSx)->Encode(plain.data(), b.data(), 16);
    EXPECT_EQ(ToHex(a), ToHex(b));
}

TEST(ModeCases, ModeNames) {
    const char* names[] = {"cmCTSx", "cmCBCx", "cmCFB8", "cmCFBx", "cmOFB8",
                           "cmOFBx", "cmCFS8", "cmCFSx", "cmECBx"};
    // Ties each name to its numeric value, so reordering the enumeration fails here.
    for (int m = 0; m < 9; ++m)
        EXPECT_STREQ(CipherModeName(static_cast<TCipherMode>(m)), names[m]);
    // The first value past the last mode must give an empty string, not a null pointer, which
    // EXPECT_STREQ would tell apart.
    EXPECT_STREQ(CipherModeName(static_cast<TCipherMode>(9)), "");
}

} // namespace
} // namespace quarzel
