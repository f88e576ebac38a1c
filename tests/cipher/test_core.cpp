// SPDX-License-Identifier: GPL-3.0-or-later
// The cipher core: state machine and messages, Init and Done, cmCBCx against OpenSSL, the MAC,
// the block forms each operation uses, and coding of strings, streams and files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cipher/Cipher_Rijndael.h"
#include "filetransfer/CipherFile.h"
#include "platform/Stream.h"
#include "support/FileFixtures.h"
#include "support/MessageOf.h"
#include "support/RunAsNobody.h"
#include "test_core_oracle.h"

namespace quarzel {
namespace {

using test::Bytes;
using test::Cat;
using test::Slice;
using test::ToHex;

using quarzel::testing::MessageOf;

// With no vector given and filler 0xFF, Init encrypts this block under the key to get the vector,
// so E_K of it also stands for the starting register in the checks of empty messages below.
const Bytes kFF16(16, 0xFF);

// cmCBCx by its definition over OpenSSL: CBC over the whole blocks with IV = E_K(FF..FF), then
// CFB-8 continued from the last ciphertext block; the MAC is E_K of the final register.
struct CbcxReference {
    Bytes cipher, mac;
};
// Traced for 37 bytes: whole is 32 and r is 5. CBC gives 32 bytes, the register is bytes 16 to 31
// of them, CFB-8 adds 5 tail bytes, and the final register is the last 11 register bytes followed
// by those 5.
CbcxReference ReferenceCbcx(const Bytes& key, const Bytes& plain) {
    const Bytes iv = test::OsslAesBlock(key, kFF16);
    const std::size_t whole = plain.size() / 16 * 16, r = plain.size() - whole;
    const Bytes blocks =
        test::OsslCrypt(test::AesName(key.size(), "CBC"), key, iv, Slice(plain, 0, whole), true);
    // Below 16 bytes there is no ciphertext block to continue from, so the tail starts from the
    // vector. Without this test whole - 16 would wrap around, as both are unsigned.
    const Bytes reg = whole > 0 ? Slice(blocks, whole - 16, 16) : iv;
    const Bytes tail =
        test::OsslCrypt(test::AesName(key.size(), "CFB8"), key, reg, Slice(plain, whole, r), true);
    // CFB-8 shifts one ciphertext byte in and the oldest byte out per coded byte, so r coded bytes
    // drop the first r bytes of the register. With r = 0 the register stays as it is and the MAC
    // is E_K of the last block.
    const Bytes finalReg = Cat(Slice(reg, r, 16 - r), tail);
    return {Cat(blocks, tail), test::OsslAesBlock(key, finalReg)};
}

// ---- state machine ----

TEST(CipherState, CallsThatMustRaiseDo) {
    const Bytes key(32, 0x42);
    const char* invalid = "Cipher is not in valid state for this action";
    const char* padded = "Cipher has already been padded, cannot process message";
    // Each row runs on its own new cipher in cmCBCx. The last call in run is the one that must
    // raise, and after is the state the object has to be left in once the exception has gone by.
    struct Case {
        const char* what;
        std::function<void(TCipher_Rijndael&)> run;
        const char* message;
        TCipherState after;
    };
    // The rows share this buffer and code it in place. Its contents don't matter to them, but it
    // must hold the longest call, which is 37 bytes.
    std::uint8_t buf[64] = {};
    auto init = [&](TCipher_Rijndael& c) { c.Init(key.data(), 32, nullptr, 0, 0xFF); };
    const Case cases[] = {
        {"Encode before Init", [&](TCipher_Rijndael& c) { c.Encode(buf, buf, 16); }, invalid, csNew},
        {"Decode before Init", [&](TCipher_Rijndael& c) { c.Decode(buf, buf, 16); }, invalid, csNew},
        {"Encode after Decode",
         [&](TCipher_Rijndael& c) {
             init(c);
             // The direction is fixed by the first call of a message. The refused Encode leaves
             // csDecode standing, so the running message is not closed by the error.
             c.Decode(buf, buf, 16);
             c.Encode(buf, buf, 16);
         },
         invalid, csDecode},
        {"Decode after Encode",
         [&](TCipher_Rijndael& c) {
             init(c);
             c.Encode(buf, buf, 16);
             c.Decode(buf, buf, 16);
         },
         invalid, csEncode},
        {"Encode after a tail",
         [&](TCipher_Rijndael& c) {
             init(c);
             // 37 bytes are two whole blocks and a 5-byte tail. The tail moves the state to
             // csPadded, which ends the message for further data, and the error text differs from
             // the one for a wrong direction.
             c.Encode(buf, buf, 37);
             c.Encode(buf, buf, 16);
         },
         padded, csPadded},
        {"Decode after a tail, even of zero bytes",
         [&](TCipher_Rijndael& c) {
             init(c);
             // Five bytes hold no whole block, so the message consists of a tail alone and is
             // padded at once. The next call raises although it asks for zero bytes, so the state
             // is checked even when there is nothing to code.
             c.Decode(buf, buf, 5);
             c.Decode(buf, buf, 0);
         },
         padded, csPadded},
        {"33-byte key",
         [&](TCipher_Rijndael& c) {
             const Bytes big(33, 1);
             c.Init(big.data(), 33, nullptr, 0, 0xFF);
         },
         "Keymaterial is too large for use (Security Issue)", csNew},
        {"17-byte vector",
         [&](TCipher_Rijndael& c) {
             const Bytes iv(17, 1);
             c.Init(key.data(), 32, iv.data(), 17, 0xFF);
         },
         "Initvector is too large for use (Security Issue)", csNew},
        {"Encode after a failed Init",
         [&](TCipher_Rijndael& c) {
             init(c);
             const Bytes big(33, 1);
             // The exception has to be caught inside the row. Otherwise MessageOf would see the
             // key size message from Init and the Encode after it would never run.
             EXPECT_THROW(c.Init(big.data(), 33, nullptr, 0, 0xFF), ECryptoException);
             c.Encode(buf, buf, 16);
         },
         invalid, csNew},
        {"MAC in cmECBx",
         [&](TCipher_Rijndael& c) {
             // This replaces the cmCBCx set by the loop. The expected csDone shows that CalcMAC
             // closes the message even though it then refuses the mode.
             c.SetMode(cmECBx);
             init(c);
             c.Encode(buf, buf, 32);
             c.CalcMAC();
         },
         "Invalid Cipher mode to compute MAC", csDone},
        {"Done without a key, then Encode",
         [&](TCipher_Rijndael& c) {
             // Done on an object without a key must not move it to csDone, because Encode is
             // accepted from that state. It stays csNew and Encode is refused.
             c.Done();
             c.Encode(buf, buf, 16);
         },
         invalid, csNew},
    };
    for (const Case& c : cases) {
        TCipher_Rijndael aes;
        aes.SetMode(cmCBCx);
        // The state is read in a separate statement below, after the call has raised, so that it
        // is the state left behind by the failure.
        EXPECT_EQ(MessageOf([&] { c.run(aes); }), c.message) << c.what;
        EXPECT_EQ(aes.State(), c.after) << c.what;
    }
}

TEST(CipherState, AllowedSequences) {
    const Bytes key(32, 0x42);
    std::uint8_t buf[64] = {};
    TCipher_Rijndael aes;
    aes.SetMode(cmCBCx);
    EXPECT_EQ(aes.State(), csNew);
    aes.Init(key.data(), 32, nullptr, 0, 0xFF);
    EXPECT_EQ(aes.State(), csInitialized);
    aes.SetMode(cmCFB8); // no message running: no Done
    EXPECT_EQ(aes.State(), csInitialized);
    aes.SetMode(cmCBCx);
    // Even a call with zero bytes starts a message: the state goes from csInitialized to csEncode,
    // and a Decode would now be refused.
    aes.Encode(buf, buf, 0);
    EXPECT_EQ(aes.State(), csEncode);
    aes.Encode(buf, buf, 32);
    EXPECT_EQ(aes.State(), csEncode);
    aes.Done();
    EXPECT_EQ(aes.State(), csDone);
    aes.Decode(buf, buf, 16); // a new message after Done, either direction
    EXPECT_EQ(aes.State(), csDecode);
    // These 3 bytes continue the message begun with 16. A tail may follow whole blocks from an
    // earlier call, but nothing may follow the tail until Done.
    aes.Decode(buf, buf, 3);
    EXPECT_EQ(aes.State(), csPadded);
    aes.Done();
    // Done leads out of csPadded too, and the direction is free again: the message before was a
    // decoding one.
    aes.Encode(buf, buf, 16);
    EXPECT_EQ(aes.State(), csEncode);
    aes.Protect();
    EXPECT_EQ(aes.State(), csNew);
    EXPECT_EQ(Bytes(aes.InitVector(), aes.InitVector() + 16), Bytes(16, 0)); // working area wiped
}

// ---- Init ----

TEST(CipherInit, VectorIsTheFillerBlockEncryptedOrTheGivenBytes) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32);
    struct Case {
        std::size_t ivLen;
        std::uint8_t filler;
    };
    // The lengths cover no vector, partly filled ones and a full one. With 5 bytes and filler 0xA5
    // the result is the 5 given bytes followed by eleven bytes 0xA5. With 16 bytes the filler has
    // no effect.
    for (const Case& c : {Case{0, 0xFF}, Case{0, 0x00}, Case{5, 0xA5}, Case{15, 0x01}, Case{16, 0xFF}}) {
        const Bytes iv = rng.RandomBytes(c.ivLen);
        TCipher_Rijndael aes;
        aes.Init(key.data(), 32, iv.data(), static_cast<std::int32_t>(iv.size()), c.filler);
        Bytes expect;
        if (c.ivLen == 0) {
            expect = test::OsslAesBlock(key, Bytes(16, c.filler));
        } else {
            expect = iv;
            expect.resize(16, c.filler); // the rest keeps the filler, nothing is encrypted
        }
        EXPECT_EQ(ToHex(aes.InitVector(), 16), ToHex(expect)) << "iv " << c.ivLen;
        // The feedback register starts as a copy of the vector. Coding moves the register, while
        // the vector stays available for the rewind in Done.
        EXPECT_EQ(ToHex(aes.Feedback(), 16), ToHex(expect)) << "iv " << c.ivLen;
    }
}

TEST(CipherInit, AFailedInitLeavesTheWorkingAreaWiped) {
    const Bytes key(32, 0x42), big(33, 0x42);
    TCipher_Rijndael aes;
    aes.Init(key.data(), 32, nullptr, 0, 0xFF);
    // Without this check the comparison with zeros below would also pass for an object whose
    // vector had never been set.
    ASSERT_NE(Bytes(aes.InitVector(), aes.InitVector() + 16), Bytes(16, 0));
    // The object already holds a valid key here. A refused Init does not fall back to it: the
    // state returns to csNew, and the old vector and register are gone.
    EXPECT_THROW(aes.Init(big.data(), 33, nullptr, 0, 0xFF), ECryptoException);
    EXPECT_EQ(aes.State(), csNew);
    EXPECT_EQ(Bytes(aes.InitVector(), aes.InitVector() + 16), Bytes(16, 0));
    EXPECT_EQ(Bytes(aes.Feedback(), aes.Feedback() + 16), Bytes(16, 0));
}

TEST(CipherInit, ByteStringFormEqualsUntypedForm) {
    const SecureBytes key = ToSecureBytes("0123456789abcdef0123456789abcdef");
    TCipher_Rijndael a, b;
    // Filler and sizes are not passed in this form. The vectors agree only if the key text is used
    // as its 32 plain bytes and the filler defaults to 0xFF.
    a.Init(key, SecureBytes{});
    b.Init(key.data(), 32, nullptr, 0, 0xFF);
    EXPECT_EQ(ToHex(a.InitVector(), 16), ToHex(b.InitVector(), 16));
}

// ---- cmCBCx against OpenSSL ----

TEST(CBCx, EncodeEqualsCbcThenCfb8AndMacEqualsFinalRegisterEncrypted) {
    test::SeededRandom rng;
    std::vector<std::size_t> lengths;
    // Lengths 0 to 100 pair each tail length from 0 to 15 with several counts of whole blocks,
    // including none.
    for (std::size_t n = 0; n <= 100; ++n)
        lengths.push_back(n);
    // These lie around and beyond 8192 bytes, with and without a tail: 8192 is 512 whole blocks,
    // 8193 adds one tail byte, 16389 is twice 8192 plus 5, and 20000 is 1250 whole blocks.
    for (std::size_t n : {8190u, 8191u, 8192u, 8193u, 8200u, 16389u, 20000u})
        lengths.push_back(n);
    for (std::size_t keyLen : {16u, 24u, 32u}) {
        for (std::size_t n : lengths) {
            SCOPED_TRACE(::testing::Message() << "key " << keyLen << " length " << n);
            const Bytes key = rng.RandomBytes(keyLen), plain = rng.RandomBytes(n);
            const CbcxReference ref = ReferenceCbcx(key, plain);

            auto enc = test::MakeAes(key, cmCBCx);
            Bytes out(n);
            enc->Encode(plain.data(), out.data(), static_cast<std::int32_t>(n));
            ASSERT_EQ(ToHex(out), ToHex(ref.cipher));
            // This has to come before CalcMAC, which closes the message and so changes the state.
            // Length 0 counts as having no tail and gives csEncode.
            EXPECT_EQ(enc->State(), n % 16 ? csPadded : csEncode);
            ASSERT_EQ(ToHex(test::FromSecure(enc->CalcMAC())), ToHex(ref.mac));

            // Decoding, into a separate buffer and in place, restores the data and ends with the same MAC.
            for (bool inPlace : {false, true}) {
                auto dec = test::MakeAes(key, cmCBCx);
                Bytes back = inPlace ? out : Bytes(n);
                dec->Decode(out.data(), back.data(), static_cast<std::int32_t>(n));
                ASSERT_EQ(ToHex(back), ToHex(plain)) << "in place " << inPlace;
                ASSERT_EQ(ToHex(test::FromSecure(dec->CalcMAC())), ToHex(ref.mac)) << "in place " << inPlace;
            }
        }
    }
}

TEST(CBCx, WorkedEdgeCases) {
    const Bytes key(32, 0x07);
    {
        // 0 bytes: nothing written, state csEncode, MAC = E_K(E_K(FF..FF)).
        auto aes = test::MakeAes(key, cmCBCx);
        std::uint8_t canary = 0xC3;
        // A valid address is passed with length 0, so a stray write would change the canary
        // instead of going unnoticed.
        aes->Encode(&canary, &canary, 0);
        EXPECT_EQ(canary, 0xC3);
        EXPECT_EQ(aes->State(), csEncode);
        EXPECT_EQ(ToHex(test::FromSecure(aes->CalcMAC())),
                  ToHex(test::OsslAesBlock(key, test::OsslAesBlock(key, kFF16))));
        // A second CalcMAC without new data returns the same bytes.
        EXPECT_EQ(ToHex(test::FromSecure(aes->CalcMAC())),
                  ToHex(test::OsslAesBlock(key, test::OsslAesBlock(key, kFF16))));
    }
    {
        // After Done the object codes the next message with the same key and vector.
        auto aes = test::MakeAes(key, cmCBCx);
        const Bytes plain(37, 0x61);
        Bytes first(37), second(37);
        aes->Encode(plain.data(), first.data(), 37);
        // CalcMAC closes the message itself, so no call of Done is needed before the next Encode,
        // although the 5-byte tail had left the object in csPadded.
        const SecureBytes mac1 = aes->CalcMAC();
        aes->Encode(plain.data(), second.data(), 37);
        EXPECT_EQ(first, second);
        // Equal ciphertext alone would not show that the register ended in the same place, so the
        // MACs of both messages are compared as well.
        EXPECT_EQ(mac1, aes->CalcMAC());
    }
}

TEST(CBCx, ModeChangeDuringAMessageRunsDone) {
    const Bytes key(32, 0x09), plain(32, 0x33);
    auto aes = test::MakeAes(key, cmCBCx);
    Bytes out(32);
    aes->Encode(plain.data(), out.data(), 32);
    // The message is still in csEncode here. Changing the mode under it must first finish it in
    // the old mode: the MAC block is computed, then the register goes back to the vector.
    aes->SetMode(cmCFB8);
    EXPECT_EQ(aes->State(), csDone);
    EXPECT_EQ(ToHex(aes->Feedback(), 16), ToHex(aes->InitVector(), 16)); // rewound
    // The MAC block computed by that Done is the one of the cmCBCx message.
    EXPECT_EQ(ToHex(test::FromSecure(aes->CalcMAC())), ToHex(test::OsslAesBlock(key, Slice(out, 16, 16))));
    // CalcMAC above returned the stored block without touching the new mode, which is in force for
    // the next message.
    EXPECT_EQ(aes->Mode(), cmCFB8);
}

TEST(CipherDispatch, ModeValuesOutsideTheNineCodeNothing) {
    const Bytes key(32, 0x0A);
    for (int value = 9; value <= 15; ++value) {
        auto aes = test::MakeAes(key, static_cast<TCipherMode>(value));
        // 40 bytes are two blocks and 8 tail bytes, so both paths would show up if one of them
        // ran. The 0xEE fill makes a write to the output visible.
        const Bytes plain(40, 0x5C);
        Bytes out(40, 0xEE);
        aes->Encode(plain.data(), out.data(), 40);
        EXPECT_EQ(out, Bytes(40, 0xEE)) << value;
        // As no message was started, the Decode that follows is not refused for a wrong direction.
        EXPECT_EQ(aes->State(), csInitialized) << value;
        aes->Decode(plain.data(), out.data(), 40);
        EXPECT_EQ(out, Bytes(40, 0xEE)) << value;
        // The register never moved: the MAC is that of an empty message.
        EXPECT_EQ(ToHex(test::FromSecure(aes->CalcMAC())),
                  ToHex(test::OsslAesBlock(key, test::OsslAesBlock(key, kFF16))));
    }
}

// ---- the block form of every engine call ----

// A cipher whose in-place and separate-block forms give different results (as Triple-DES's
// do), and which records each call: 'e'/'d' in place, 'E'/'D' separate blocks.
class FormProbe : public TCipherClass<FormProbe> {
  public:
    static constexpr const char* ClassName = "TCipher_FormProbe";
    // The vector, the register and the MAC block are 8 bytes here, so the lengths in the tests
    // using this class count in blocks of 8, not 16.
    static TCipherContext Context() { return {.KeySize = 8, .BlockSize = 8, .BufferSize = 8, .UserSize = 8}; }
    // The log grows from Init onwards. A test that wants the calls of one operation has to clear
    // it first.
    std::string Log;

  protected:
    void InitKey(const void* Key, std::int32_t Size) override {
        // Filling first gives the bytes beyond a short key a fixed value. The copy relies on Init
        // having refused sizes above KeySize, since User() holds just 8 bytes.
        std::memset(User(), 0x3C, 8);
        if (Size > 0) std::memcpy(User(), Key, static_cast<std::size_t>(Size));
    }
    // With key byte 0x11 and input 0x77, the XOR gives 0x66. In place the result is 0x66 ^ 0x5A =
    // 0x3C, into a separate block it is 0x66 + 1 = 0x67. Each byte is read before the same
    // position is written, so the loop works when both pointers are equal.
    void EncodeBlock(const void* Source, void* Dest, std::int32_t Size) override {
        EXPECT_EQ(Size, 8);
        const auto* s = static_cast<const std::uint8_t*>(Source);
        auto* d = static_cast<std::uint8_t*>(Dest);
        const bool inPlace = Source == Dest;
        Log += inPlace ? 'e' : 'E';
        for (int i = 0; i < 8; ++i)
            d[i] = inPlace ? static_cast<std::uint8_t>(s[i] ^ User()[i] ^ 0x5A)
                           : static_cast<std::uint8_t>((s[i] ^ User()[i]) + 1);
    }
    // Each form undoes only its own counterpart. In place, 0x3C ^ 0x11 ^ 0x5A gives 0x77 again,
    // and separately (0x67 - 1) ^ 0x11 does too. Mixing them fails: 0x3C decoded separately gives
    // 0x3B ^ 0x11 = 0x2A.
    void DecodeBlock(const void* Source, void* Dest, std::int32_t Size) override {
        EXPECT_EQ(Size, 8);
        const auto* s = static_cast<const std::uint8_t*>(Source);
        auto* d = static_cast<std::uint8_t*>(Dest);
        const bool inPlace = Source == Dest;
        Log += inPlace ? 'd' : 'D';
        for (int i = 0; i < 8; ++i)
            d[i] = inPlace ? static_cast<std::uint8_t>(s[i] ^ User()[i] ^ 0x5A)
                           : static_cast<std::uint8_t>((s[i] - 1) ^ User()[i]);
    }
};

std::string Repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

TEST(BlockForms, EveryEngineCallUsesItsForm) {
    // The expected logs follow from how each mode uses the cipher. Tails and 8-bit modes need one
    // encryption per byte, cmCFBx, cmCFSx and cmOFBx one per started block, so 19 bytes take
    // three. The feedback modes call the encryption in both directions; a block decode shows up
    // only for whole blocks in cmCBCx, cmCTSx and cmECBx.
    struct Case {
        const char* what;
        TCipherMode mode;
        bool encode, inPlace;
        int length;
        std::string expect; // after Init, before Done
    };
    // 19 bytes = two blocks + 3 tail bytes; the tails and the byte modes use separate blocks.
    const Case cases[] = {
        {"cmCBCx encode", cmCBCx, true, false, 19, "ee" + Repeat('E', 3)},
        {"cmCBCx decode, separate", cmCBCx, false, false, 19, "DD" + Repeat('E', 3)},
        {"cmCBCx decode, in place", cmCBCx, false, true, 19, "dd" + Repeat('E', 3)},
        {"cmCTSx encode", cmCTSx, true, false, 19, "ee" + Repeat('E', 3)},
        {"cmCTSx decode, separate", cmCTSx, false, false, 19, "DD" + Repeat('E', 3)},
        {"cmCTSx decode, in place", cmCTSx, false, true, 19, "dd" + Repeat('E', 3)},
        {"cmCFB8", cmCFB8, true, true, 5, Repeat('E', 5)},
        {"cmOFB8", cmOFB8, false, true, 5, Repeat('E', 5)},
        {"cmCFS8", cmCFS8, true, false, 5, Repeat('E', 5)},
        {"cmCFBx", cmCFBx, true, true, 19, "EEE"},
        {"cmCFSx", cmCFSx, false, true, 19, "EEE"},
        {"cmOFBx", cmOFBx, true, false, 19, "eee"},
        {"cmECBx in place", cmECBx, true, true, 16, "ee"},
        {"cmECBx separate", cmECBx, false, false, 16, "DD"},
    };
    for (const Case& c : cases) {
        FormProbe probe;
        probe.SetMode(c.mode);
        const Bytes key(8, 0x11);
        probe.Init(key.data(), 8, nullptr, 0, 0xFF);
        EXPECT_EQ(probe.Log, "e") << "Init encrypts the vector in place";
        // Dropping the call made by Init leaves just the calls of the coding itself for the
        // comparison.
        probe.Log.clear();
        Bytes in(static_cast<std::size_t>(c.length), 0x77), out(in.size());
        std::uint8_t* dst = c.inPlace ? in.data() : out.data();
        if (c.encode)
            probe.Encode(in.data(), dst, c.length);
        else
            probe.Decode(in.data(), dst, c.length);
        EXPECT_EQ(probe.Log, c.expect) << c.what;
        probe.Log.clear();
        // Done makes one encryption in each mode, cmECBx included, even though CalcMAC refuses to
        // return a MAC there.
        probe.Done();
        EXPECT_EQ(probe.Log, "E") << c.what << ": the MAC block uses separate blocks";
    }
}

TEST(BlockForms, StreamCodingIsInPlaceSoOnlyThatFormMustRoundTrip) {
    test::SeededRandom rng;
    // 20003 bytes are 2500 blocks of 8 and a 3-byte tail, more than two chunks of 8192, so the
    // register has to carry over from chunk to chunk.
    const Bytes key = rng.RandomBytes(8), plain = rng.RandomBytes(20003);
    for (TCipherMode mode : {cmCBCx, cmCTSx}) {
        FormProbe enc;
        enc.SetMode(mode);
        enc.Init(key.data(), 8, nullptr, 0, 0xFF);
        TMemoryStream src, mid, back;
        src.WriteBuffer(plain.data(), plain.size());
        // Writing left the position at the end, and a size of -1 codes from the position onwards.
        // Without the rewind there would be nothing to code.
        src.SetPosition(0);
        enc.EncodeStream(src, mid, -1);
        const SecureBytes mac = enc.CalcMAC();

        FormProbe dec;
        dec.SetMode(mode);
        dec.Init(key.data(), 8, nullptr, 0, 0xFF);
        mid.SetPosition(0);
        dec.Log.clear();
        dec.DecodeStream(mid, back, -1);
        // The decoded bytes alone would not tell where an error came from, so the log is checked
        // first: with this cipher a single separate-block decode would give wrong data.
        EXPECT_EQ(dec.Log.find('D'), std::string::npos) << "stream decoding used a separate-block decode";
        EXPECT_EQ(Bytes(back.Memory(), back.Memory() + back.Size()), plain) << CipherModeName(mode);
        EXPECT_EQ(dec.CalcMAC(), mac) << CipherModeName(mode);

        // Decoding the same bytes into a separate buffer uses the other form and does not restore
        // them with this cipher: the forms really are distinct calls.
        FormProbe sep;
        sep.SetMode(mode);
        sep.Init(key.data(), 8, nullptr, 0, 0xFF);
        Bytes out(plain.size());
        // This reads the storage of mid directly, so the position left by DecodeStream has no
        // influence.
        sep.Decode(mid.Memory(), out.data(), static_cast<std::int32_t>(out.size()));
        EXPECT_NE(out, plain) << CipherModeName(mode);
    }
}

// A cipher whose private state changes with every block, with a saved copy (UserSave).
class DriftingCipher : public TCipherClass<DriftingCipher> {
  public:
    static constexpr const char* ClassName = "TCipher_Drifting";
    static TCipherContext Context() {
        // UserSave asks the base class to keep a copy of the private state and put it back.
        // Without it the schedule would run on from message to message.
        return {.KeySize = 4, .BlockSize = 4, .BufferSize = 4, .UserSize = 4, .UserSave = true};
    }

  protected:
    void InitKey(const void* Key, std::int32_t Size) override {
        std::memset(User(), 0, 4);
        if (Size > 0) std::memcpy(User(), Key, static_cast<std::size_t>(Size));
    }
    // Each call XORs four bytes with the schedule and then raises its first byte by one, wrapping
    // after 255. The same input therefore gives a different block next time.
    void EncodeBlock(const void* Source, void* Dest, std::int32_t) override {
        for (int i = 0; i < 4; ++i)
            static_cast<std::uint8_t*>(Dest)[i] =
                static_cast<std::uint8_t>(static_cast<const std::uint8_t*>(Source)[i] ^ User()[i]);
        ++User()[0]; // the schedule drifts
    }
    // XOR undoes itself, so the same routine decodes, provided the schedule stands where it stood
    // when the block was encoded. Decoding moves it on in the same way.
    void DecodeBlock(const void* Source, void* Dest, std::int32_t Size) override {
        EncodeBlock(Source, Dest, Size);
    }
};

TEST(UserSave, PrivateStateIsRestoredAfterTheVectorAndAfterEveryMessage) {
    DriftingCipher c;
    c.SetMode(cmCBCx);
    // With the 0xFF filler block the vector is FF ^ 01, FF ^ 02, FF ^ 03 and FF ^ 04, hence FE FD
    // FC FB. An already drifted schedule would give FD as the first byte.
    const Bytes key = {1, 2, 3, 4};
    c.Init(key.data(), 4, nullptr, 0, 0xFF);
    // The vector was made with the fresh schedule and the schedule restored after it.
    EXPECT_EQ(ToHex(c.InitVector(), 4), "FEFDFCFB");
    // Three blocks raise the first schedule byte from 1 to 4. If Done did not restore it, the
    // second message would start from another schedule and differ from the first.
    const Bytes plain(12, 0x10);
    Bytes a(12), b(12);
    c.Encode(plain.data(), a.data(), 12);
    c.Done();
    c.Encode(plain.data(), b.data(), 12);
    EXPECT_EQ(ToHex(a), ToHex(b));
}

// ---- strings, streams, files ----

TEST(CipherBinary, EncodeBinaryAndDecodeBinaryRoundTrip) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), plain = rng.RandomBytes(45);
    auto enc = test::MakeAes(key, cmCBCx);
    // 45 bytes are two blocks and 13 tail bytes. The comparison with the reference also shows that
    // without a format argument the result is the raw ciphertext, with no encoding or added
    // length.
    const SecureBytes c = enc->EncodeBinary(test::ToSecure(plain));
    EXPECT_EQ(ToHex(test::FromSecure(c)), ToHex(ReferenceCbcx(key, plain).cipher));
    auto dec = test::MakeAes(key, cmCBCx);
    EXPECT_EQ(ToHex(test::FromSecure(dec->DecodeBinary(c, &TFormat_Copy::Instance()))), ToHex(plain));
}

// Records the sizes of reads and writes; can fail the n-th write or end the data early.
class CountingStream : public TMemoryStream {
  public:
    // Its reads and writes are not plain copies of its storage.
    bool HasContiguousStorage() const noexcept override { return false; }
    std::vector<std::size_t> Reads, Writes;
    int FailWrite = 0; // 1-based number of the write that fails, 0 for none
    std::size_t Read(void* buffer, std::size_t count) override {
        // The requested size is noted before the read, so a request that is only partly met is
        // recorded in full.
        Reads.push_back(count);
        return TMemoryStream::Read(buffer, count);
    }
    std::size_t Write(const void* buffer, std::size_t count) override {
        Writes.push_back(count);
        // The current write is already in the list, so its size is the number of this call. A
        // failing write is therefore recorded too, but its bytes are not stored.
        if (FailWrite != 0 && static_cast<int>(Writes.size()) == FailWrite)
            throw EWriteError("Stream write error", 28);
        return TMemoryStream::Write(buffer, count);
    }
    // This copies straight from the storage, so looking at the result adds no entry to Reads.
    Bytes Content() { return Bytes(Memory(), Memory() + Size()); }
};

struct ProgressLog : ICryptoProgress {
    std::vector<std::array<std::int64_t, 3>> Calls;
    void ReportProgress(std::int64_t Min, std::int64_t Max, std::int64_t Pos) override {
        Calls.push_back({Min, Max, Pos});
    }
};

TEST(CipherStream, ChunksOf8192AndTheRest) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), plain = rng.RandomBytes(20000);
    CountingStream src, dst;
    src.WriteBuffer(plain.data(), plain.size());
    src.SetPosition(0);
    // Only the reads made by EncodeStream are to be compared below.
    src.Reads.clear();
    ProgressLog progress;
    auto aes = test::MakeAes(key, cmCBCx);
    aes->EncodeStream(src, dst, 20000, &progress);
    // 20000 is 2 * 8192 + 3616. The chunks are whole numbers of blocks, so a tail can arise only
    // in the last one, and the result equals that of a single call.
    EXPECT_EQ(src.Reads, (std::vector<std::size_t>{8192, 8192, 3616}));
    EXPECT_EQ(dst.Writes, (std::vector<std::size_t>{8192, 8192, 3616}));
    EXPECT_EQ(ToHex(dst.Content()), ToHex(ReferenceCbcx(key, plain).cipher));
    EXPECT_EQ(ToHex(test::FromSecure(aes->CalcMAC())), ToHex(ReferenceCbcx(key, plain).mac));
    using P = std::array<std::int64_t, 3>;
    // There is one report before the first chunk and one after each chunk, so three chunks give
    // four calls, the last with the position at the maximum.
    EXPECT_EQ(progress.Calls,
              (std::vector<P>{{0, 20000, 0}, {0, 20000, 8192}, {0, 20000, 16384}, {0, 20000, 20000}}));
}

TEST(CipherStream, NegativeSizeCodesFromThePositionToTheEnd) {
    test::SeededRandom rng;
    const Bytes key = rng.RandomBytes(32), data = rng.RandomBytes(1000);
    TMemoryStream src;
    src.WriteBuffer(data.data(), data.size());
    src.SetPosition(100);
    CountingStream dst;
    ProgressLog progress;
    auto aes = test::MakeAes(key, cmCBCx);
    aes->EncodeStream(src, dst, -1, &progress);
    EXPECT_EQ(ToHex(dst.Content()), ToHex(ReferenceCbcx(key, Slice(data, 100, 900)).cipher));
    ASSERT_FALSE(progress.Calls.empty());
    // The reports use positions in the source, not counts of coded bytes: the minimum is the
    // starting position 100 and the maximum is the end at 1000, though 900 bytes are coded.
    EXPECT_EQ(progress.Calls.front(), (std::array<std::int64_t, 3>{100, 1000, 100}));
    EXPECT_EQ(progress.Calls.back(), (std::array<std::int64_t, 3>{100, 1000, 1000}));

    // Nothing left: nothing read, written or reported, the state untouched.
    CountingStream empty;
    ProgressLog none;
    auto fresh = test::MakeAes(key, cmCBCx);
    // The first run left the source at its end, so -1 finds no bytes. Size 0 below has the same
    // effect, and neither starts a message, unlike Encode with zero bytes.
    fresh->EncodeStream(src, empty, -1, &none);
    fresh->EncodeStream(src, empty, 0, &none);
    EXPECT_TRUE(empty.Writes.empty());
    EXPECT_TRUE(none.Calls.empty());
    EXPECT_EQ(fresh->State(), csInitialized);
}

TEST(CipherStream, ChunkSizeIsRoundedUpToTheBlockSize) {
    // StreamChunkSize is global, so it must be put back for later tests. A destructor does this
    // even when an ASSERT leaves the test early.
    struct Restore {
        std::int32_t saved = StreamChunkSize;
        ~Restore() { StreamChunkSize = saved; }
    } restore;
    struct Case {
        std::int32_t setting;
        std::size_t chunk;
    };
    const Bytes data(9000, 0x44);
    // 100 becomes 7 * 16 = 112 and 8001 becomes 501 * 16 = 8016, while zero and negative settings
    // select 8192. A chunk of 100 would end in a 4-byte tail, which pads the cipher, and the
    // second chunk would be refused.
    for (const Case& c : {Case{100, 112}, Case{16, 16}, Case{8001, 8016}, Case{0, 8192}, Case{-5, 8192}}) {
        StreamChunkSize = c.setting;
        TMemoryStream src;
        src.WriteBuffer(data.data(), data.size());
        src.SetPosition(0);
        CountingStream dst;
        auto aes = test::MakeAes(Bytes(32, 1), cmCBCx);
        aes->EncodeStream(src, dst, static_cast<std::int64_t>(data.size()));
        ASSERT_FALSE(dst.Writes.empty());
        // Only the first write is compared, as the last one holds whatever remains of the 9000
        // bytes.
        EXPECT_EQ(dst.Writes.front(), c.chunk) << "setting " << c.setting;
        EXPECT_EQ(StreamChunkSize, c.setting) << "the global is not rewritten";
    }
}

TEST(CipherStream, ShortSourceAndFailedWriteReachTheCallerAfterTheFinalReport) {
    const Bytes key(32, 3), data(10000, 0x21);
    {
        TMemoryStream src;
        src.WriteBuffer(data.data(), data.size());
        src.SetPosition(0);
        CountingStream dst;
        ProgressLog progress;
        auto aes = test::MakeAes(key, cmCBCx);
        // The source has 10000 bytes but 20000 are asked for. After the first 8192 only 1808 are
        // left for a full chunk, so the read raises and none of that chunk is written.
        EXPECT_THROW(aes->EncodeStream(src, dst, 20000, &progress), EReadError);
        EXPECT_EQ(dst.Writes, (std::vector<std::size_t>{8192})); // the chunk before was written
        ASSERT_FALSE(progress.Calls.empty());
        // The closing report gives the maximum even though coding stopped early, so a listener
        // cannot take it as a sign of success.
        EXPECT_EQ(progress.Calls.back(), (std::array<std::int64_t, 3>{0, 20000, 20000}));
    }
    {
        TMemoryStream src;
        src.WriteBuffer(data.data(), data.size());
        src.SetPosition(0);
        CountingStream dst;
        dst.FailWrite = 2;
        ProgressLog progress;
        auto aes = test::MakeAes(key, cmCBCx);
        try {
            // The first 8192 bytes are written and the write of the remaining 1808 fails.
            aes->DecodeStream(src, dst, -1, &progress);
            ADD_FAILURE() << "no write error";
        } catch (const EWriteError& e) {
            // The exception must arrive with its own type and code, not replaced by another one on
            // the way through the final report.
            EXPECT_EQ(e.Code(), 28);
        }
        EXPECT_EQ(progress.Calls.back(), (std::array<std::int64_t, 3>{0, 10000, 10000}));
    }
}

class CipherFile : public quarzel::testing::TempDirTest {
  protected:
    static void Put(const std::string& path, const Bytes& b) { quarzel::testing::WriteFile(path, b); }
    static Bytes Get(const std::string& path) { return quarzel::testing::ReadFile(path); }
    // The tests compare the whole list of names, so a temporary file left behind in the folder
    // makes them fail.
    std::vector<std::string> Names() const { return quarzel::testing::ListNames(Dir); }
};

TEST_F(CipherFile, EncodeFileThenDecodeFileRestoresTheBytes) {
    test::SeededRandom rng;
    // 12345 bytes are 771 blocks and 9 tail bytes, so the file form is checked with a tail as
    // well.
    const Bytes key = rng.RandomBytes(32), plain = rng.RandomBytes(12345);
    Put(Path("plain"), plain);
    Put(Path("coded"), Bytes(3, 9)); // an existing destination is replaced
    EncodeFile(*test::MakeAes(key, cmCBCx), Path("plain"), Path("coded"));
    EXPECT_EQ(ToHex(Get(Path("coded"))), ToHex(ReferenceCbcx(key, plain).cipher));
    DecodeFile(*test::MakeAes(key, cmCBCx), Path("coded"), Path("back"));
    EXPECT_EQ(Get(Path("back")), plain);
    EXPECT_EQ(Names(), (std::vector<std::string>{"back", "coded", "plain"}));
}

TEST_F(CipherFile, FailureLeavesTheDestinationAsItWas) {
    const Bytes key(32, 5), old = {1, 2, 3};
    Put(Path("dest"), old);
    auto aes = test::MakeAes(key, cmCBCx);
    EXPECT_THROW(EncodeFile(*aes, Path("missing"), Path("dest")), EFOpenError);
    // A source that opens but cannot be read (a folder).
    std::filesystem::create_directory(Path("folder"));
    // The open succeeds for a folder and the failure comes with the first read, later than in the
    // case above. The old destination must survive this as well, so it may not be emptied before
    // the coding has worked.
    EXPECT_THROW(EncodeFile(*aes, Path("folder"), Path("dest")), EStreamError);
    EXPECT_EQ(Get(Path("dest")), old);
    EXPECT_EQ(Names(), (std::vector<std::string>{"dest", "folder"}));
}

// The output is a new file with a new file's permissions, also where it replaces one; a link to
// a file stands for that file and stays a link.
TEST_F(CipherFile, OutputReplacesWhatALinkPointsToWithANewFilesPermissions) {
    const Bytes key(32, 7), plain = test::SeededRandom().RandomBytes(5000);
    Put(Path("plain"), plain);
    Put(Path("real"), Bytes(100, 1));
    // 0600 differs from the 0640 expected below, so permissions carried over from the replaced
    // file would be noticed.
    ASSERT_EQ(::chmod(Path("real").c_str(), 0600), 0);
    // The target is relative and is resolved from the folder of the link, not from the current
    // directory of the process.
    ASSERT_EQ(::symlink("real", Path("link").c_str()), 0);
    // A new file asks for 0666, and 0666 without the bits of 027 is 0640. The mask belongs to the
    // whole process, so it is put back as soon as both files are made.
    const mode_t mask = ::umask(027);
    EncodeFile(*test::MakeAes(key, cmCBCx), Path("plain"), Path("link"));
    DecodeFile(*test::MakeAes(key, cmCBCx), Path("real"), Path("back"));
    ::umask(mask);
    EXPECT_EQ(ToHex(Get(Path("real"))), ToHex(ReferenceCbcx(key, plain).cipher));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
    EXPECT_EQ(Get(Path("back")), plain);
    for (const char* name : {"real", "back"}) {
        struct stat st {};
        ASSERT_EQ(::stat(Path(name).c_str(), &st), 0);
        // The mask drops the file type from st_mode but keeps the setuid, setgid and sticky bits,
        // so these must be clear too.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"back", "link", "plain", "real"}));
}

// What is no regular file is never replaced, nor is a file behind a link that another user
// planted in a sticky, world-writable folder; the error names the cause, and nothing is left.
TEST_F(CipherFile, DestinationsThatAreNotReplaced) {
    const Bytes key(32, 5);
    Put(Path("plain"), Bytes(300, 4));
    Put(Path("victim"), {'v'});
    ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
    // Opening a FIFO for writing normally waits for a reader. The test has none, so the kind of
    // the destination must be found out without such an open.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("fifo", Path("fifolink").c_str()), 0);
    struct TCase {
        std::string dest;
        const char* says;
    };
    std::vector<TCase> rows = {
        {Path("folder"), "Is a directory"},
        {Path("fifo"), "is not a regular file"},
        {Path("fifolink"), "is not a regular file"},
        {Path("missing/x"), "No such file or directory"},
    };
    std::vector<std::string> names = Names();
    if (::geteuid() == 0) { // only root can make a link of another user
        // The other user needs search permission on the test folder to reach the shared one inside
        // it.
        ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(Path("shared").c_str(), 01777), 0);
        // The umask can take bits away from the mode given to mkdir, so the sticky bit and write
        // access for others are set explicitly.
        ASSERT_EQ(::chmod(Path("shared").c_str(), 01777), 0);
        ASSERT_EQ(testing::SymlinkAsNobody(Path("victim"), Path("shared/link")).Result, 0);
        // The list is taken again because the shared folder has been added since.
        names = Names();
        rows.push_back({Path("shared/link"), "is not followed"});
    }
    for (const auto& c : rows) {
        SCOPED_TRACE(c.dest);
        try {
            EncodeFile(*test::MakeAes(key, cmCBCx), Path("plain"), c.dest);
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& e) {
            // The message has to name the destination as the caller gave it. For a link this is
            // the link's own path.
            EXPECT_NE(std::string(e.what()).find(c.dest), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // The link in the shared folder points here, so following it would have replaced this one byte
    // with the ciphertext.
    EXPECT_EQ(Get(Path("victim")), Bytes{'v'});
    EXPECT_TRUE(std::filesystem::is_empty(Path("folder")));
    EXPECT_TRUE(std::filesystem::is_fifo(Path("fifo")));
    EXPECT_EQ(Names(), names);
}

} // namespace
} // namespace quarzel
