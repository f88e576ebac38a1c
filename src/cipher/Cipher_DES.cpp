// SPDX-License-Identifier: GPL-3.0-or-later
// DES and Triple-DES. The permutations and S-boxes are those of FIPS 46-3; the tables below are
// derived from them once, at compile time, into byte-wise lookups.
#include "cipher/Cipher_DES.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "cipher/CryptoUtil.h"

namespace quarzel {

namespace {

// Bit positions are those of the standard: 1 is the most significant bit of byte 0.
// The tables keep the rows of their publication.
// clang-format off
constexpr std::uint8_t kIP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

constexpr std::uint8_t kP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

constexpr std::uint8_t kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

constexpr std::uint8_t kPC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::uint8_t kS[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};
// clang-format on

using ByteTable = std::array<std::array<std::uint64_t, 256>, 8>;

// A 64-bit permutation (output bit i := input bit perm[i]) as eight lookups by input byte.
constexpr ByteTable MakeByteTable(const std::uint8_t* perm) {
    ByteTable t{};
    for (int out = 0; out < 64; ++out) {
        const int in = perm[out] - 1;
        for (int v = 0; v < 256; ++v)
            if (v & (0x80 >> (in % 8)))
                t[static_cast<std::size_t>(in / 8)][static_cast<std::size_t>(v)] |= std::uint64_t{1}
                                                                                    << (63 - out);
    }
    return t;
}

constexpr std::array<std::uint8_t, 64> InvertIP() {
    std::array<std::uint8_t, 64> fp{};
    for (int i = 0; i < 64; ++i)
        fp[static_cast<std::size_t>(kIP[i] - 1)] = static_cast<std::uint8_t>(i + 1);
    return fp;
}

constexpr std::array<std::uint8_t, 64> kFPArray = InvertIP();
constexpr std::uint8_t kFP[64] = {
    kFPArray[0],  kFPArray[1],  kFPArray[2],  kFPArray[3],  kFPArray[4],  kFPArray[5],  kFPArray[6],
    kFPArray[7],  kFPArray[8],  kFPArray[9],  kFPArray[10], kFPArray[11], kFPArray[12], kFPArray[13],
    kFPArray[14], kFPArray[15], kFPArray[16], kFPArray[17], kFPArray[18], kFPArray[19], kFPArray[20],
    kFPArray[21], kFPArray[22], kFPArray[23], kFPArray[24], kFPArray[25], kFPArray[26], kFPArray[27],
    kFPArray[28], kFPArray[29], kFPArray[30], kFPArray[31], kFPArray[32], kFPArray[33], kFPArray[34],
    kFPArray[35], kFPArray[36], kFPArray[37], kFPArray[38], kFPArray[39], kFPArray[40], kFPArray[41],
    kFPArray[42], kFPArray[43], kFPArray[44], kFPArray[45], kFPArray[46], kFPArray[47], kFPArray[48],
    kFPArray[49], kFPArray[50], kFPArray[51], kFPArray[52], kFPArray[53], kFPArray[54], kFPArray[55],
    kFPArray[56], kFPArray[57], kFPArray[58], kFPArray[59], kFPArray[60], kFPArray[61], kFPArray[62],
    kFPArray[63],
};

// The rounds work on halves rotated right by 3 bits (see Round below), so the tables of the two
// permutations include that rotation: kIPTable gives IP with both halves rotated, kFPTable takes
// such halves and gives the final permutation of the unrotated ones.

// Bit position p (1-based, most significant first) moved by d places within its 32-bit half.
constexpr int InHalf(int p, int d) {
    const int base = p > 32 ? 32 : 0;
    return base + (p - base - 1 + d + 32) % 32 + 1;
}

constexpr std::array<std::uint8_t, 64> RotatedIP() {
    std::array<std::uint8_t, 64> perm{};
    for (int p = 1; p <= 64; ++p) // output bit p of the rotation is bit p - 3 of its half
        perm[static_cast<std::size_t>(p - 1)] = kIP[InHalf(p, -3) - 1];
    return perm;
}

constexpr std::array<std::uint8_t, 64> RotatedFP() {
    std::array<std::uint8_t, 64> perm{};
    for (int i = 0; i < 64; ++i) // bit p of an unrotated half is bit p + 3 of the rotated one
        perm[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(InHalf(kFP[i], 3));
    return perm;
}

constexpr std::array<std::uint8_t, 64> kRotatedIP = RotatedIP();
constexpr std::array<std::uint8_t, 64> kRotatedFP = RotatedFP();
constexpr ByteTable kIPTable = MakeByteTable(kRotatedIP.data());
constexpr ByteTable kFPTable = MakeByteTable(kRotatedFP.data());

// kSP[i][v]: S-box i applied to the 6-bit value v, its 4 bits placed at positions 4i+1..4i+4 and
// passed through the permutation P.
constexpr std::array<std::array<std::uint32_t, 64>, 8> MakeSP() {
    std::array<std::array<std::uint32_t, 64>, 8> t{};
    for (int i = 0; i < 8; ++i)
        for (int v = 0; v < 64; ++v) {
            const int row = ((v >> 4) & 2) | (v & 1);
            const int col = (v >> 1) & 0xF;
            const std::uint32_t s = std::uint32_t{kS[i][row][col]} << (28 - 4 * i);
            std::uint32_t p = 0;
            for (int out = 0; out < 32; ++out)
                if (s & (std::uint32_t{1} << (32 - kP[out]))) p |= std::uint32_t{1} << (31 - out);
            t[static_cast<std::size_t>(i)][static_cast<std::size_t>(v)] = p;
        }
    return t;
}

constexpr auto kSP = MakeSP();

// kSP widened to whole bytes (entry v is kSP[i][v mod 64]): a group sits in the low six bits of
// its byte, so the lookups take the byte as it is and save a mask each. 8 KiB, still cache-sized.
// The words are rotated right by 3 like the halves the rounds work on.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSPBytes() {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t v = 0; v < 256; ++v) {
            const std::uint32_t w = kSP[i][v & 0x3F];
            t[i][v] = (w >> 3) | (w << 29);
        }
    return t;
}

constexpr auto kSPB = MakeSPBytes();

constexpr int kScheduleBytes = 128; // 16 round keys of 8 bytes

std::uint64_t Permute(const ByteTable& t, std::uint64_t x) noexcept {
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i)
        r |= t[static_cast<std::size_t>(i)][(x >> (56 - 8 * i)) & 0xFF];
    return r;
}

// Blocks are big-endian, read with memcpy so any alignment will do.
std::uint64_t LoadBE64(const void* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

void StoreBE64(std::uint64_t v, void* p) noexcept {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

inline std::uint32_t Ror(std::uint32_t x, int n) noexcept {
    return (x >> n) | (x << (32 - n));
}

// One round key: the eight 6-bit groups of the 48-bit subkey, groups 0, 2, 4, 6 in the bytes of
// the first word and 1, 3, 5, 7 in those of the second (most significant byte first), so that
// they line up with the expansion below.
struct RoundKey {
    std::uint32_t even, odd;
};
static_assert(sizeof(RoundKey) == 8);

inline std::size_t ByteOf(std::uint32_t x, int i) noexcept {
    return (x >> (8 * i)) & 0xFFu;
}

// One round on halves rotated right by 3 bits: l xor f(r, key), where f is expansion, key,
// S-boxes and P (its tables rotated alike).
inline std::uint32_t Round(std::uint32_t l, const RoundKey& key, std::uint32_t r) noexcept {
    // Group i of the expansion E is bits 4i..4i+5 of R (1-based, cyclic: bit 0 is bit 32), that
    // is R rotated right by 27 - 4i, low six bits. The even groups all come from R rotated right
    // by 3, which is the rotated half itself, the odd ones from R rotated left by 1, each a byte
    // apart.
    const std::uint32_t x = r ^ key.even;
    const std::uint32_t y = Ror(r, 28) ^ key.odd;
    // The eight words have disjoint bits, so or, exclusive-or and addition combine them alike.
    // Mixing them keeps the compiler from chaining all eight one after another on the path every
    // round waits for. The even groups, ready one rotation earlier, meet l first; the empty asm keeps
    // the compiler from reordering that exclusive-or behind the odd groups' (a tenth of the
    // serial encoding time).
    const std::uint32_t even =
        (kSPB[0][ByteOf(x, 3)] | kSPB[2][ByteOf(x, 2)]) + (kSPB[4][ByteOf(x, 1)] | kSPB[6][ByteOf(x, 0)]);
    const std::uint32_t odd =
        (kSPB[1][ByteOf(y, 3)] | kSPB[3][ByteOf(y, 2)]) + (kSPB[5][ByteOf(y, 1)] | kSPB[7][ByteOf(y, 0)]);
    std::uint32_t t = l ^ even;
    asm("" : "+r"(t));
    return t ^ odd;
}

// The 16 rounds on N blocks side by side (independent blocks let their lookups overlap), each
// block as halves l:r after the initial permutation. The result has its halves swapped, ready
// for the final permutation or for the next pass of Triple-DES, since the final and initial
// permutations cancel.
template <int N>
inline void Rounds(const std::uint8_t* schedule, std::uint32_t (&l)[N], std::uint32_t (&r)[N]) noexcept {
    const auto* keys = reinterpret_cast<const RoundKey*>(schedule);
#pragma GCC unroll 8
    for (int round = 0; round < 16; round += 2) {
        // Two rounds without moving the halves: the first leaves R1:L1 in l:r, the second
        // L2:R2 again.
        for (int n = 0; n < N; ++n)
            l[n] = Round(l[n], keys[round], r[n]);
        for (int n = 0; n < N; ++n)
            r[n] = Round(r[n], keys[round + 1], l[n]);
    }
    for (int n = 0; n < N; ++n) {
        const std::uint32_t t = l[n];
        l[n] = r[n];
        r[n] = t;
    }
}

// Passes of 16 rounds under the given schedules (one for DES, three for Triple-DES) on N blocks
// that are in the permuted domain (after the initial, before the final permutation).
template <int N, std::size_t P>
inline void PermutedCrypt(const std::array<const std::uint8_t*, P>& schedules,
                          std::uint64_t (&x)[N]) noexcept {
    std::uint32_t l[N], r[N];
    for (int n = 0; n < N; ++n) {
        l[n] = static_cast<std::uint32_t>(x[n] >> 32);
        r[n] = static_cast<std::uint32_t>(x[n]);
    }
    for (const std::uint8_t* schedule : schedules)
        Rounds<N>(schedule, l, r);
    for (int n = 0; n < N; ++n)
        x[n] = (std::uint64_t{l[n]} << 32) | r[n];
}

template <std::size_t P>
void CryptBlock(const std::array<const std::uint8_t*, P>& schedules, const void* in, void* out) noexcept {
    std::uint64_t x[1] = {Permute(kIPTable, LoadBE64(in))};
    PermutedCrypt<1>(schedules, x);
    StoreBE64(Permute(kFPTable, x[0]), out);
}

void CryptBlock(const std::uint8_t* schedule, const void* in, void* out) noexcept {
    CryptBlock<1>({schedule}, in, out);
}

// CBC encoding of whole blocks under the given passes, feedback register f. The chain stays in
// the permuted domain: the initial permutation is linear and undoes the final one, so
// IP(FP(y) xor p) = y xor IP(p), and neither permutation waits on the previous block.
template <std::size_t P>
void EncodeCBC(const std::array<const std::uint8_t*, P>& schedules, const std::uint8_t* S, std::uint8_t* D,
               std::int32_t Blocks, std::uint8_t* f) noexcept {
    std::uint64_t c = LoadBE64(f);
    std::uint64_t y[1] = {Permute(kIPTable, c)};
    for (std::int32_t k = 0; k < Blocks; ++k, S += 8, D += 8) {
        y[0] ^= Permute(kIPTable, LoadBE64(S));
        PermutedCrypt<1>(schedules, y);
        c = Permute(kFPTable, y[0]);
        StoreBE64(c, D);
    }
    StoreBE64(c, f);
}

// CBC decoding of N blocks at src into dst (which may be src itself), chained to the previous
// ciphertext block c, which then becomes the last of these blocks.
template <int N, std::size_t P>
inline void DecodeCBCN(const std::array<const std::uint8_t*, P>& schedules, const std::uint8_t* src,
                       std::uint8_t* dst, std::uint64_t& c) noexcept {
    std::uint64_t in[N], x[N];
    for (int n = 0; n < N; ++n) {
        in[n] = LoadBE64(src + 8 * n);
        x[n] = Permute(kIPTable, in[n]);
    }
    PermutedCrypt<N>(schedules, x);
    for (int n = 0; n < N; ++n) {
        StoreBE64(Permute(kFPTable, x[n]) ^ c, dst + 8 * n);
        c = in[n];
    }
}

template <std::size_t P>
void DecodeCBC(const std::array<const std::uint8_t*, P>& schedules, const std::uint8_t* S, std::uint8_t* D,
               std::int32_t Blocks, std::uint8_t* f) noexcept {
    std::uint64_t c = LoadBE64(f);
    std::int32_t k = 0;
    for (; k + 4 <= Blocks; k += 4)
        DecodeCBCN<4>(schedules, S + 8 * k, D + 8 * k, c);
    for (; k < Blocks; ++k)
        DecodeCBCN<1>(schedules, S + 8 * k, D + 8 * k, c);
    StoreBE64(c, f);
}

// Encryption subkeys of an 8-byte key into enc, the same in reverse round order into dec.
void MakeSchedules(const std::uint8_t* key, std::uint8_t* enc, std::uint8_t* dec) noexcept {
    const std::uint64_t k = LoadBE64(key);
    std::uint64_t cd = 0; // 56 bits: C in bits 55..28, D in bits 27..0
    for (int i = 0; i < 56; ++i)
        if (k & (std::uint64_t{1} << (64 - kPC1[i]))) cd |= std::uint64_t{1} << (55 - i);
    std::uint32_t c = static_cast<std::uint32_t>(cd >> 28), d = static_cast<std::uint32_t>(cd & 0x0FFFFFFF);
    for (int round = 0; round < 16; ++round) {
        const int s = kShifts[round];
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        const std::uint64_t both = (std::uint64_t{c} << 28) | d;
        std::uint8_t group[8];
        for (int g = 0; g < 8; ++g) {
            std::uint8_t v = 0;
            for (int b = 0; b < 6; ++b)
                v = static_cast<std::uint8_t>((v << 1) | ((both >> (56 - kPC2[6 * g + b])) & 1));
            group[g] = v;
        }
        const RoundKey roundKey = {
            (std::uint32_t{group[0]} << 24) | (std::uint32_t{group[2]} << 16) |
                (std::uint32_t{group[4]} << 8) | group[6],
            (std::uint32_t{group[1]} << 24) | (std::uint32_t{group[3]} << 16) |
                (std::uint32_t{group[5]} << 8) | group[7],
        };
        std::memcpy(enc + 8 * round, &roundKey, sizeof roundKey);
        std::memcpy(dec + 8 * (15 - round), &roundKey, sizeof roundKey);
        WipeBuffer(group, sizeof group);
    }
    // Not wiped: k, cd, c, d, both and roundKey are register-sized locals; the key is the caller's.
}

} // namespace

// ---- TCipher_1DES ----

void TCipher_1DES::InitKey(const void* Key, std::int32_t Size) {
    assert(Size >= 0 && Size <= 8);
    std::uint8_t key[8] = {};
    if (Size > 0) std::memcpy(key, Key, static_cast<std::size_t>(Size));
    MakeSchedules(key, User(), User() + kScheduleBytes);
    WipeBuffer(key, sizeof key);
}

void TCipher_1DES::EncodeBlock(const void* Source, void* Dest, std::int32_t Size) {
    assert(Size == 8);
    (void)Size;
    CryptBlock(User(), Source, Dest);
}

void TCipher_1DES::DecodeBlock(const void* Source, void* Dest, std::int32_t Size) {
    assert(Size == 8);
    (void)Size;
    CryptBlock(User() + kScheduleBytes, Source, Dest);
}

// Both block forms agree for single DES: the chain is kept in registers, decoding takes four
// blocks at a time.
void TCipher_1DES::EncodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) {
    EncodeCBC<1>({User()}, S, D, Blocks, FeedbackRegister());
}

void TCipher_1DES::DecodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) {
    DecodeCBC<1>({User() + kScheduleBytes}, S, D, Blocks, FeedbackRegister());
}

// ---- TCipher_3DES ----

namespace {
// Offsets of the six schedules in the private state.
constexpr int kEncK1 = 0 * kScheduleBytes;
constexpr int kDecK2 = 1 * kScheduleBytes;
constexpr int kEncK3 = 2 * kScheduleBytes;
constexpr int kDecK3 = 3 * kScheduleBytes;
constexpr int kEncK2 = 4 * kScheduleBytes;
constexpr int kDecK1 = 5 * kScheduleBytes;
} // namespace

void TCipher_3DES::InitKey(const void* Key, std::int32_t Size) {
    assert(Size >= 0 && Size <= 24);
    // Missing key bytes stay zero: a 16-byte key gives K3 = 0, not the two-key form K3 = K1.
    std::uint8_t key[24] = {};
    if (Size > 0) std::memcpy(key, Key, static_cast<std::size_t>(Size));
    std::uint8_t* u = User();
    MakeSchedules(key, u + kEncK1, u + kDecK1);
    MakeSchedules(key + 8, u + kEncK2, u + kDecK2);
    MakeSchedules(key + 16, u + kEncK3, u + kDecK3);
    WipeBuffer(key, sizeof key);
}

// Why the two block forms differ: the block operation of this class is three DES passes, and
// every pass reads Source and writes Dest. In place, each pass reads what the previous one wrote,
// giving TDEA (E_K3(D_K2(E_K1(P))), NIST SP 800-67). Between separate blocks each pass starts
// again from Source and overwrites Dest, so only the last pass counts: single DES under K3 when
// encoding, under K1 when decoding. Containers written elsewhere carry exactly this: their whole
// blocks are TDEA, while the CFB-8 tail bytes and the MAC (separate-block calls) are single DES.
// Both forms are kept bit for bit so those containers stay readable.
void TCipher_3DES::EncodeBlock(const void* Source, void* Dest, std::int32_t Size) {
    assert(Size == 8);
    (void)Size;
    const std::uint8_t* u = User();
    if (Source == Dest)
        CryptBlock<3>({u + kEncK1, u + kDecK2, u + kEncK3}, Source, Dest);
    else
        CryptBlock(u + kEncK3, Source, Dest);
}

void TCipher_3DES::DecodeBlock(const void* Source, void* Dest, std::int32_t Size) {
    assert(Size == 8);
    (void)Size;
    const std::uint8_t* u = User();
    if (Source == Dest)
        CryptBlock<3>({u + kDecK3, u + kEncK2, u + kDecK1}, Source, Dest);
    else
        CryptBlock(u + kDecK1, Source, Dest);
}

// The chained loops keep the block forms of the single-block operations exactly: encoding codes
// each block in place (TDEA); decoding is TDEA in place and, between separate buffers, single
// DES under K1, each xor-ed with the previous ciphertext block as usual.
void TCipher_3DES::EncodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) {
    const std::uint8_t* u = User();
    EncodeCBC<3>({u + kEncK1, u + kDecK2, u + kEncK3}, S, D, Blocks, FeedbackRegister());
}

void TCipher_3DES::DecodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) {
    const std::uint8_t* u = User();
    if (S == D)
        DecodeCBC<3>({u + kDecK3, u + kEncK2, u + kDecK1}, S, D, Blocks, FeedbackRegister());
    else
        DecodeCBC<1>({u + kDecK1}, S, D, Blocks, FeedbackRegister());
}

} // namespace quarzel
