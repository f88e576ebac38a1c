// SPDX-License-Identifier: GPL-3.0-or-later
// AES (FIPS-197): key expansion, a portable table implementation of the block routines, and the
// choice of implementation per key.
// Table look-ups depend on secret data, so this path is not constant-time.
#include "cipher/Cipher_Rijndael.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace quarzel {

namespace {

// Multiplies by 2 in GF(2^8). The bit shifted out at the top is folded back in by the 0x1B xor,
// and the cast drops bit 8: 0x57 gives 0xAE, and 0xAE gives 0x15C ^ 0x1B = 0x147, cut to 0x47.
constexpr std::uint8_t XTime(std::uint8_t x) {
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

// Shift-and-add multiplication: a is doubled once per bit of b and added (xor) where that bit is
// set, so GfMul(s, 3) is s ^ XTime(s). A zero b skips the loop and gives 0.
constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    while (b != 0) {
        if (b & 1) r = static_cast<std::uint8_t>(r ^ a);
        a = XTime(a);
        b = static_cast<std::uint8_t>(b >> 1);
    }
    return r;
}

// The S-box of FIPS-197 §5.1.1: multiplicative inverse in GF(2^8), then the affine map.
constexpr std::array<std::uint8_t, 256> MakeSbox() {
    std::array<std::uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        // Zero has no inverse and keeps 0 here, so its S-box entry is the bare constant 0x63.
        std::uint8_t inv = 0;
        if (x != 0)
            for (int y = 1; y < 256; ++y)
                if (GfMul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
                    inv = static_cast<std::uint8_t>(y);
                    break;
                }
        std::uint8_t b = inv;
        std::uint8_t r = 0x63;
        // The affine map as the xor of 0x63 with b and its four left rotations. For x = 1 the
        // inverse is 1, so r = 0x63 ^ 0x01 ^ 0x02 ^ 0x04 ^ 0x08 ^ 0x10 = 0x7C.
        for (int k = 0; k < 5; ++k) {
            r = static_cast<std::uint8_t>(r ^ b);
            b = static_cast<std::uint8_t>((b << 1) | (b >> 7));
        }
        s[static_cast<std::size_t>(x)] = r;
    }
    return s;
}

// The S-box is a permutation of 0..255, so this loop fills every entry exactly once; S[0] = 0x63
// gives inv[0x63] = 0.
constexpr std::array<std::uint8_t, 256> MakeInvSbox(const std::array<std::uint8_t, 256>& s) {
    std::array<std::uint8_t, 256> inv{};
    for (int x = 0; x < 256; ++x)
        inv[s[static_cast<std::size_t>(x)]] = static_cast<std::uint8_t>(x);
    return inv;
}

// b0 lands in the top byte, so a state column or key word reads big-endian: row 0 is the most
// significant byte. The tables, the round constant and B0..B3 all rely on this order.
constexpr std::uint32_t Word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return (std::uint32_t{b0} << 24) | (std::uint32_t{b1} << 16) | (std::uint32_t{b2} << 8) |
           std::uint32_t{b3};
}

// Moves each byte one row down and the last row to the top, which turns the table for one row into
// the table for the next.
constexpr std::uint32_t Ror8(std::uint32_t x) {
    return (x >> 8) | (x << 24);
}

// Te and Td serve the inner rounds, where substitution and column mixing are merged into one
// look-up; S and Si serve the last round, which has no column mixing, and the key schedule uses S
// as well.
struct Tables {
    std::array<std::uint8_t, 256> S, Si;
    std::array<std::array<std::uint32_t, 256>, 4> Te, Td;
};

constexpr Tables MakeTables() {
    Tables t{};
    t.S = MakeSbox();
    t.Si = MakeInvSbox(t.S);
    for (std::size_t x = 0; x < 256; ++x) {
        const std::uint8_t s = t.S[x];
        const std::uint8_t si = t.Si[x];
        // SubBytes and MixColumns of one input byte, for each of the four rows.
        std::uint32_t e = Word(GfMul(s, 2), s, s, GfMul(s, 3));
        // The inverse counterpart: InvSubBytes, then the InvMixColumns factors 14, 9, 13, 11. In
        // the forward table, x = 0 has s = 0x63, so Te[0][0] = 0xC66363A5 and, one rotation on,
        // Te[1][0] = 0xA5C66363.
        std::uint32_t d = Word(GfMul(si, 14), GfMul(si, 9), GfMul(si, 13), GfMul(si, 11));
        for (std::size_t k = 0; k < 4; ++k) {
            t.Te[k][x] = e;
            t.Td[k][x] = d;
            e = Ror8(e);
            d = Ror8(d);
        }
    }
    return t;
}

// Evaluated at compile time, so the tables need no start-up code and are ready even for ciphers
// used during static initialisation.
constexpr Tables T = MakeTables();

// Assembles the word byte by byte, so neither the alignment of p nor the host's byte order
// matters.
inline std::uint32_t Load(const std::uint8_t* p) {
    return Word(p[0], p[1], p[2], p[3]);
}

inline void Store(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline std::uint8_t B0(std::uint32_t x) {
    return static_cast<std::uint8_t>(x >> 24);
}
inline std::uint8_t B1(std::uint32_t x) {
    return static_cast<std::uint8_t>(x >> 16);
}
inline std::uint8_t B2(std::uint32_t x) {
    return static_cast<std::uint8_t>(x >> 8);
}
inline std::uint8_t B3(std::uint32_t x) {
    return static_cast<std::uint8_t>(x);
}

std::uint32_t SubWord(std::uint32_t w) {
    return Word(T.S[B0(w)], T.S[B1(w)], T.S[B2(w)], T.S[B3(w)]);
}

// InvMixColumns of one word: Td includes InvSubBytes, so the S-box undoes it first.
std::uint32_t InvMixColumn(std::uint32_t w) {
    // Since Si[S[b]] = b, Td[0][S[b]] is Word(14b, 9b, 13b, 11b), the plain InvMixColumns product
    // of b.
    return T.Td[0][T.S[B0(w)]] ^ T.Td[1][T.S[B1(w)]] ^ T.Td[2][T.S[B2(w)]] ^ T.Td[3][T.S[B3(w)]];
}

// Also the fixed offset of the decryption keys, whatever the key length: two schedules of 60 words
// fill the 480 bytes of UserSize. A 10-round key uses only 44 words of each.
constexpr std::int32_t kScheduleWords = 60; // (14 + 1) * 4, the largest schedule

} // namespace

namespace rijndael {

// keyWords and rounds must belong together: 4 with 10, 6 with 12, 8 with 14. Both outputs receive
// (rounds + 1) * 4 words: 44, 52 or 60.
void ExpandKey(const std::uint8_t* key, std::int32_t keyWords, std::int32_t rounds, std::uint32_t* encKeys,
               std::uint32_t* decKeys) noexcept {
    // FIPS-197 §5.2.
    const std::int32_t total = (rounds + 1) * 4;
    for (std::int32_t i = 0; i < keyWords; ++i)
        encKeys[i] = Load(key + 4 * i);
    std::uint8_t rcon = 1;
    for (std::int32_t i = keyWords; i < total; ++i) {
        std::uint32_t temp = encKeys[i - 1];
        if (i % keyWords == 0) {
            // The rotation by one byte comes before the substitution, and the round constant goes
            // into the top byte, which is the first byte of a big-endian word.
            temp = SubWord((temp << 8) | (temp >> 24)) ^ (std::uint32_t{rcon} << 24);
            // Doubling in the field, not in plain integers: a 4-word key needs ten constants, and
            // after 0x80 the ninth is 0x1B and the tenth 0x36.
            rcon = XTime(rcon);
        } else if (keyWords > 6 && i % keyWords == 4) {
            // Only 8-word keys get this extra substitution, halfway between two rotated words: at
            // i = 12, 20, 28 and so on.
            temp = SubWord(temp);
        }
        encKeys[i] = encKeys[i - keyWords] ^ temp;
    }
    // Equivalent inverse cipher (§5.3.5): the same round keys, rounds 1..Nr-1 through
    // InvMixColumns; the decryption routine walks them backwards.
    for (std::int32_t i = 0; i < total; ++i) {
        const std::int32_t round = i / 4;
        // The first and last round keys stay as they are because no InvMixColumns follows their
        // use in the inverse cipher. With 10 rounds, words 0-3 and 40-43 are copied and 4-39
        // transformed.
        decKeys[i] = (round == 0 || round == rounds) ? encKeys[i] : InvMixColumn(encKeys[i]);
    }
}

void EncryptPortable(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                     std::uint8_t* out) noexcept {
    // All 16 input bytes are read here, before anything is stored, which is what lets in and out
    // be the same block.
    std::uint32_t s0 = Load(in) ^ rk[0], s1 = Load(in + 4) ^ rk[1], s2 = Load(in + 8) ^ rk[2],
                  s3 = Load(in + 12) ^ rk[3];
    const auto& Te = T.Te;
    for (std::int32_t r = 1; r < rounds; ++r) {
        rk += 4;
        // ShiftRows is in the choice of columns: row n of the new column comes from n columns
        // further on. Each new word needs all four old ones, so s0..s3 may change only after t3 is
        // computed.
        const std::uint32_t t0 = Te[0][B0(s0)] ^ Te[1][B1(s1)] ^ Te[2][B2(s2)] ^ Te[3][B3(s3)] ^ rk[0];
        const std::uint32_t t1 = Te[0][B0(s1)] ^ Te[1][B1(s2)] ^ Te[2][B2(s3)] ^ Te[3][B3(s0)] ^ rk[1];
        const std::uint32_t t2 = Te[0][B0(s2)] ^ Te[1][B1(s3)] ^ Te[2][B2(s0)] ^ Te[3][B3(s1)] ^ rk[2];
        const std::uint32_t t3 = Te[0][B0(s3)] ^ Te[1][B1(s0)] ^ Te[2][B2(s1)] ^ Te[3][B3(s2)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const auto& S = T.S;
    // The last round substitutes and shifts rows but does not mix columns, hence the plain S-box
    // instead of Te.
    Store(out, Word(S[B0(s0)], S[B1(s1)], S[B2(s2)], S[B3(s3)]) ^ rk[0]);
    Store(out + 4, Word(S[B0(s1)], S[B1(s2)], S[B2(s3)], S[B3(s0)]) ^ rk[1]);
    Store(out + 8, Word(S[B0(s2)], S[B1(s3)], S[B2(s0)], S[B3(s1)]) ^ rk[2]);
    Store(out + 12, Word(S[B0(s3)], S[B1(s0)], S[B2(s1)], S[B3(s2)]) ^ rk[3]);
}

void DecryptPortable(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                     std::uint8_t* out) noexcept {
    // Starts at the last round key and steps back four words per round, so k ends exactly at rk
    // for the final round.
    const std::uint32_t* k = rk + 4 * rounds;
    std::uint32_t s0 = Load(in) ^ k[0], s1 = Load(in + 4) ^ k[1], s2 = Load(in + 8) ^ k[2],
                  s3 = Load(in + 12) ^ k[3];
    const auto& Td = T.Td;
    for (std::int32_t r = rounds - 1; r >= 1; --r) {
        k -= 4;
        // InvShiftRows picks the columns in the opposite direction to encryption: s0, s3, s2, s1
        // here against s0, s1, s2, s3 there.
        const std::uint32_t t0 = Td[0][B0(s0)] ^ Td[1][B1(s3)] ^ Td[2][B2(s2)] ^ Td[3][B3(s1)] ^ k[0];
        const std::uint32_t t1 = Td[0][B0(s1)] ^ Td[1][B1(s0)] ^ Td[2][B2(s3)] ^ Td[3][B3(s2)] ^ k[1];
        const std::uint32_t t2 = Td[0][B0(s2)] ^ Td[1][B1(s1)] ^ Td[2][B2(s0)] ^ Td[3][B3(s3)] ^ k[2];
        const std::uint32_t t3 = Td[0][B0(s3)] ^ Td[1][B1(s2)] ^ Td[2][B2(s1)] ^ Td[3][B3(s0)] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    k -= 4;
    const auto& Si = T.Si;
    Store(out, Word(Si[B0(s0)], Si[B1(s3)], Si[B2(s2)], Si[B3(s1)]) ^ k[0]);
    Store(out + 4, Word(Si[B0(s1)], Si[B1(s0)], Si[B2(s3)], Si[B3(s2)]) ^ k[1]);
    Store(out + 8, Word(Si[B0(s2)], Si[B1(s1)], Si[B2(s0)], Si[B3(s3)]) ^ k[2]);
    Store(out + 12, Word(Si[B0(s3)], Si[B1(s2)], Si[B2(s1)], Si[B3(s0)]) ^ k[3]);
}

namespace {

// Both operands are copied before d is written, so d may be a or b, as the CBC loops need; memcpy
// also permits unaligned buffers.
inline void Xor16(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* d) noexcept {
    std::uint64_t x[2], y[2];
    std::memcpy(x, a, 16);
    std::memcpy(y, b, 16);
    x[0] ^= y[0];
    x[1] ^= y[1];
    std::memcpy(d, x, 16);
}

// f carries the chain: it takes the plaintext, is encrypted in place and becomes the feedback for
// the next block. With zero blocks, iv is left unchanged.
void EncryptCBCPortable(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                        std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) noexcept {
    std::uint8_t f[16];
    std::memcpy(f, iv, 16);
    for (std::size_t k = 0; k < blocks; ++k, in += 16, out += 16) {
        Xor16(in, f, f);
        EncryptPortable(rk, rounds, f, f);
        std::memcpy(out, f, 16);
    }
    std::memcpy(iv, f, 16);
    // Not secret: f is the last ciphertext block, which the caller has anyway.
}

void DecryptCBCPortable(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                        std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) noexcept {
    std::uint8_t f[16], c[16];
    std::memcpy(f, iv, 16);
    for (std::size_t k = 0; k < blocks; ++k, in += 16, out += 16) {
        std::memcpy(c, in, 16); // before out (maybe the same block) is written
        DecryptPortable(rk, rounds, c, out);
        Xor16(out, f, out);
        // The next block needs this block's ciphertext, which out may already have overwritten in
        // the input; the saved copy c supplies it. After the last block it becomes the new iv, so
        // a later call continues the chain.
        std::memcpy(f, c, 16);
    }
    std::memcpy(iv, f, 16);
}

} // namespace

const TRijndaelImplementation& Portable() noexcept {
    // A single static object, so its address identifies the portable path; DecodesAtMemorySpeed
    // compares against it.
    static const TRijndaelImplementation impl{"portable",       &ExpandKey,          &EncryptPortable,
                                              &DecryptPortable, &EncryptCBCPortable, &DecryptCBCPortable};
    return impl;
}

bool HardwareAccelerationDisabled() noexcept {
    const char* v = std::getenv("QUARZEL_NO_HWACCEL");
    // Any other text counts as a request, even "00" or "false".
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

const TRijndaelImplementation& Choose() noexcept {
    // Read at every key set-up, so a test can switch paths between keys.
    if (HardwareAccelerationDisabled()) return Portable();
    // The order matters: a processor that passes either VAES check also passes the AES-NI one, so
    // asking AesNi() first would hide the wider paths.
    if (const TRijndaelImplementation* v = Vaes()) return *v;
    if (const TRijndaelImplementation* v = Vaes256()) return *v;
    if (const TRijndaelImplementation* a = AesNi()) return *a;
    return Portable();
}

} // namespace rijndael

// Also false before the first key, when no implementation has been chosen.
bool TCipher_Rijndael::DecodesAtMemorySpeed() const noexcept {
    return FImpl != nullptr && FImpl != &rijndael::Portable();
}

// Without a key this names what a key set now would get; the answer can change with the
// environment until InitKey fixes it.
const char* TCipher_Rijndael::Implementation() const noexcept {
    return FImpl != nullptr ? FImpl->Name : rijndael::Choose().Name;
}

// The schedules live in the private state as 32-bit words: encryption keys first, then the
// decryption keys, 60 words each, in the layout of the chosen implementation.
void TCipher_Rijndael::InitKey(const void* Key, std::int32_t Size) {
    // Rounds the size up to the next AES key length: 16 bytes give 10 rounds, 17 to 24 give 12,
    // and anything longer 14.
    FRounds = Size <= 16 ? 10 : Size <= 24 ? 12 : 14;
    const std::int32_t keyWords = FRounds == 10 ? 4 : FRounds == 12 ? 6 : 8;
    std::uint8_t padded[32] = {};
    // The buffer starts as zeros, so copying a short key is all the padding it needs: 20 bytes
    // become a 24-byte key ending in four zeros. Bytes past 32 are ignored, and with Size 0 Key is
    // not read.
    if (Size > 0) std::memcpy(padded, Key, static_cast<std::size_t>(std::min<std::int32_t>(Size, 32)));
    // Stored with the key because the schedule layout depends on it; later blocks must use these
    // same routines even if Choose() would now answer differently.
    FImpl = &rijndael::Choose();
    auto* schedule = reinterpret_cast<std::uint32_t*>(User());
    FImpl->ExpandKey(padded, keyWords, FRounds, schedule, schedule + kScheduleWords);
    // padded holds the raw key, so it is cleared before the stack frame is released.
    WipeBuffer(padded, static_cast<std::int32_t>(sizeof padded));
}

void TCipher_Rijndael::EncodeBlock(const void* Source, void* Dest, std::int32_t Size) {
    assert(Size == 16);
    (void)Size;
    (FImpl != nullptr ? FImpl : &rijndael::Portable())
        ->Encrypt(reinterpret_cast<const std::uint32_t*>(User()), FRounds,
                  static_cast<const std::uint8_t*>(Source), static_cast<std::uint8_t*>(Dest));
}

void TCipher_Rijndael::DecodeBlock(const void* Source, void* Dest, std::int32_t Size) {
    assert(Size == 16);
    (void)Size;
    (FImpl != nullptr ? FImpl : &rijndael::Portable())
        ->Decrypt(reinterpret_cast<const std::uint32_t*>(User()) + kScheduleWords, FRounds,
                  static_cast<const std::uint8_t*>(Source), static_cast<std::uint8_t*>(Dest));
}

void TCipher_Rijndael::EncodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) {
    const TRijndaelImplementation* impl = FImpl != nullptr ? FImpl : &rijndael::Portable();
    // The feedback register is passed as iv and updated in place, so consecutive calls form one
    // CBC chain. Blocks must not be negative: the cast to size_t would turn it into a huge count.
    impl->EncryptCBC(reinterpret_cast<const std::uint32_t*>(User()), FRounds, S, D,
                     static_cast<std::size_t>(Blocks), FeedbackRegister());
}

void TCipher_Rijndael::DecodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) {
    const TRijndaelImplementation* impl = FImpl != nullptr ? FImpl : &rijndael::Portable();
    // Uses the second schedule, 60 words in; the encryption keys at the start would not fit the
    // inverse rounds.
    impl->DecryptCBC(reinterpret_cast<const std::uint32_t*>(User()) + kScheduleWords, FRounds, S, D,
                     static_cast<std::size_t>(Blocks), FeedbackRegister());
}

} // namespace quarzel
