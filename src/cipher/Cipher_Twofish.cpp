// SPDX-License-Identifier: GPL-3.0-or-later
// Twofish as published by its designers: q-permutations, MDS and RS matrices over GF(2^8),
// key-dependent S-boxes, 16 rounds with input and output whitening.
#include "cipher/Cipher_Twofish.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "cipher/ByteOrder.h"
#include "cipher/CryptoUtil.h"

namespace quarzel {

namespace {

using Nibbles = std::array<std::uint8_t, 16>;

// The four 4-bit permutations from which each of the byte permutations q0 and q1 is built.
constexpr std::array<Nibbles, 4> kQ0Parts = {{
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA},
}};
constexpr std::array<Nibbles, 4> kQ1Parts = {{
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA},
}};

constexpr std::uint8_t Ror4(std::uint8_t x) {
    return static_cast<std::uint8_t>(((x >> 1) | (x << 3)) & 0xF);
}

constexpr std::array<std::uint8_t, 256> MakeQ(const std::array<Nibbles, 4>& t) {
    std::array<std::uint8_t, 256> q{};
    for (int x = 0; x < 256; ++x) {
        std::uint8_t a = static_cast<std::uint8_t>(x >> 4), b = static_cast<std::uint8_t>(x & 0xF);
        std::uint8_t a1 = a ^ b, b1 = static_cast<std::uint8_t>((a ^ Ror4(b) ^ (a << 3)) & 0xF);
        std::uint8_t a2 = t[0][a1], b2 = t[1][b1];
        std::uint8_t a3 = a2 ^ b2, b3 = static_cast<std::uint8_t>((a2 ^ Ror4(b2) ^ (a2 << 3)) & 0xF);
        std::uint8_t a4 = t[2][a3], b4 = t[3][b3];
        q[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((b4 << 4) | a4);
    }
    return q;
}

constexpr std::array<std::uint8_t, 256> kQ0 = MakeQ(kQ0Parts);
constexpr std::array<std::uint8_t, 256> kQ1 = MakeQ(kQ1Parts);

// Multiplication in GF(2^8) modulo the given primitive polynomial (with its x^8 term).
constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b, unsigned poly) {
    unsigned r = 0, x = a;
    for (unsigned y = b; y != 0; y >>= 1) {
        if (y & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= poly;
    }
    return static_cast<std::uint8_t>(r);
}

constexpr unsigned kMdsPoly = 0x169; // x^8 + x^6 + x^5 + x^3 + 1
constexpr unsigned kRsPoly = 0x14D;  // x^8 + x^6 + x^3 + x^2 + 1

constexpr std::uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B},
    {0x5B, 0xEF, 0xEF, 0x01},
    {0xEF, 0x5B, 0x01, 0xEF},
    {0xEF, 0x01, 0xEF, 0x5B},
};

constexpr std::uint8_t kRs[4][8] = {
    {0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03},
};

// kMdsColumn[j][y]: the MDS product of byte y entering at position j, as a little-endian word.
constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeMdsColumns() {
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    for (int j = 0; j < 4; ++j)
        for (int y = 0; y < 256; ++y) {
            std::uint32_t w = 0;
            for (int i = 0; i < 4; ++i)
                w |= std::uint32_t{GfMul(kMds[i][j], static_cast<std::uint8_t>(y), kMdsPoly)} << (8 * i);
            t[static_cast<std::size_t>(j)][static_cast<std::size_t>(y)] = w;
        }
    return t;
}

constexpr auto kMdsColumn = MakeMdsColumns();

inline std::uint8_t Byte(std::uint32_t w, int i) noexcept {
    return static_cast<std::uint8_t>(w >> (8 * i));
}
inline std::uint32_t Rol(std::uint32_t x, int n) noexcept {
    return (x << n) | (x >> (32 - n));
}
inline std::uint32_t Ror(std::uint32_t x, int n) noexcept {
    return (x >> n) | (x << (32 - n));
}

// The key-dependent byte permutation of position j (0..3): the q chain of the function h with
// the key words L[0..k-1], before the MDS matrix.
inline std::uint8_t SBox(int j, std::uint8_t x, const std::uint32_t* L, int k) noexcept {
    // Which q each stage uses at each byte position; stage 0 is the first applied (for k = 4).
    static constexpr bool kUseQ1[4][4] = {
        {true, false, false, true}, // k = 4 stage, with L[3]
        {true, true, false, false}, // k >= 3 stage, with L[2]
        {false, true, false, true}, // with L[1]
        {false, false, true, true}, // with L[0]
    };
    static constexpr bool kLastQ1[4] = {true, false, true, false};
    auto q = [](bool useQ1, std::uint8_t v) { return useQ1 ? kQ1[v] : kQ0[v]; };
    std::uint8_t y = x;
    if (k == 4) y = q(kUseQ1[0][j], y) ^ Byte(L[3], j);
    if (k >= 3) y = q(kUseQ1[1][j], y) ^ Byte(L[2], j);
    y = q(kUseQ1[2][j], y) ^ Byte(L[1], j);
    y = q(kUseQ1[3][j], y) ^ Byte(L[0], j);
    return q(kLastQ1[j], y);
}

// The function h of the definition: four S-box bytes through the MDS matrix.
inline std::uint32_t H(std::uint32_t x, const std::uint32_t* L, int k) noexcept {
    std::uint32_t z = 0;
    for (int j = 0; j < 4; ++j)
        z ^= kMdsColumn[static_cast<std::size_t>(j)][SBox(j, Byte(x, j), L, k)];
    return z;
}

// Blocks are little-endian words (LoadLE, StoreLE).

// The schedule in the private state: 40 subkeys, then the four key-dependent g tables.
struct Schedule {
    std::uint32_t* K;
    std::uint32_t* T;
    explicit Schedule(std::uint8_t* user) noexcept
        : K(reinterpret_cast<std::uint32_t*>(user)), T(reinterpret_cast<std::uint32_t*>(user) + 40) {}

    // g(x), and g(x rotated left by 8) with the rotation folded into the choice of bytes. The
    // lookups are combined as a tree so the last one to arrive waits for one exclusive-or only.
    std::uint32_t G0(std::uint32_t x) const noexcept {
        return (T[Index(x, 0)] ^ T[256 + Index(x, 1)]) ^ (T[512 + Index(x, 2)] ^ T[768 + Index(x, 3)]);
    }
    std::uint32_t G1(std::uint32_t x) const noexcept {
        return (T[Index(x, 3)] ^ T[256 + Index(x, 0)]) ^ (T[512 + Index(x, 1)] ^ T[768 + Index(x, 2)]);
    }
    // Unsigned and pointer-wide, so the table offsets fold into the addressing of the lookups.
    static std::size_t Index(std::uint32_t x, int i) noexcept { return (x >> (8 * i)) & 0xFFu; }
};

// N blocks of four words through the 16 rounds side by side; independent blocks let the table
// lookups of one overlap those of the others. Input and output whitening are the caller's.
// The second word of a pair is ready one operation before the first, so the subkey is added to
// the g value of the earlier one first: one addition less waits for the later lookup.
template <int N>
inline void EncryptRounds(const Schedule& ks, std::uint32_t (&a)[N], std::uint32_t (&b)[N],
                          std::uint32_t (&c)[N], std::uint32_t (&d)[N]) noexcept {
    const std::uint32_t* K = ks.K;
#pragma GCC unroll 8
    for (int r = 0; r < 16; r += 2) {
        for (int n = 0; n < N; ++n) {
            const std::uint32_t t0 = ks.G0(a[n]), t1 = ks.G1(b[n]);
            c[n] = Ror(c[n] ^ (t0 + (t1 + K[2 * r + 8])), 1);
            d[n] = Rol(d[n], 1) ^ (t0 + (2 * t1 + K[2 * r + 9]));
        }
        for (int n = 0; n < N; ++n) {
            const std::uint32_t t0 = ks.G0(c[n]), t1 = ks.G1(d[n]);
            a[n] = Ror(a[n] ^ (t0 + (t1 + K[2 * r + 10])), 1);
            b[n] = Rol(b[n], 1) ^ (t0 + (2 * t1 + K[2 * r + 11]));
        }
    }
}

// The inverse of EncryptRounds, with the same words in the same places.
template <int N>
inline void DecryptRounds(const Schedule& ks, std::uint32_t (&a)[N], std::uint32_t (&b)[N],
                          std::uint32_t (&c)[N], std::uint32_t (&d)[N]) noexcept {
    const std::uint32_t* K = ks.K;
#pragma GCC unroll 8
    for (int r = 14; r >= 0; r -= 2) {
        for (int n = 0; n < N; ++n) {
            const std::uint32_t t0 = ks.G0(c[n]), t1 = ks.G1(d[n]);
            a[n] = Rol(a[n], 1) ^ ((t0 + K[2 * r + 10]) + t1);
            b[n] = Ror(b[n] ^ ((t0 + K[2 * r + 11]) + 2 * t1), 1);
        }
        for (int n = 0; n < N; ++n) {
            const std::uint32_t t0 = ks.G0(a[n]), t1 = ks.G1(b[n]);
            c[n] = Rol(c[n], 1) ^ ((t0 + K[2 * r + 8]) + t1);
            d[n] = Ror(d[n] ^ ((t0 + K[2 * r + 9]) + 2 * t1), 1);
        }
    }
}

// One block x (four words) into its ciphertext; the last round's swap is undone, so the output
// starts with the third word.
inline void EncryptBlock(const Schedule& ks, std::uint32_t (&x)[4]) noexcept {
    const std::uint32_t* K = ks.K;
    std::uint32_t a[1] = {x[0] ^ K[0]}, b[1] = {x[1] ^ K[1]}, c[1] = {x[2] ^ K[2]}, d[1] = {x[3] ^ K[3]};
    EncryptRounds<1>(ks, a, b, c, d);
    x[0] = c[0] ^ K[4];
    x[1] = d[0] ^ K[5];
    x[2] = a[0] ^ K[6];
    x[3] = b[0] ^ K[7];
}

// Decodes N ciphertext blocks at src into dst (which may be src itself), chained to the previous
// ciphertext block f, which then becomes the last of these blocks.
template <int N>
inline void DecodeCBCN(const Schedule& ks, const std::uint8_t* src, std::uint8_t* dst,
                       std::uint32_t (&f)[4]) noexcept {
    const std::uint32_t* K = ks.K;
    std::uint32_t in[N][4], a[N], b[N], c[N], d[N];
    for (int n = 0; n < N; ++n) {
        for (int i = 0; i < 4; ++i)
            in[n][i] = LoadLE(src + 16 * n + 4 * i);
        c[n] = in[n][0] ^ K[4];
        d[n] = in[n][1] ^ K[5];
        a[n] = in[n][2] ^ K[6];
        b[n] = in[n][3] ^ K[7];
    }
    DecryptRounds<N>(ks, a, b, c, d);
    for (int n = 0; n < N; ++n) {
        std::uint8_t* out = dst + 16 * n;
        StoreLE(a[n] ^ K[0] ^ f[0], out);
        StoreLE(b[n] ^ K[1] ^ f[1], out + 4);
        StoreLE(c[n] ^ K[2] ^ f[2], out + 8);
        StoreLE(d[n] ^ K[3] ^ f[3], out + 12);
        for (int i = 0; i < 4; ++i)
            f[i] = in[n][i];
    }
}

} // namespace

void TCipher_Twofish::InitKey(const void* Key, std::int32_t Size) {
    assert(Size >= 0 && Size <= Context().KeySize);
    std::uint8_t key[32] = {};
    if (Size > 0) std::memcpy(key, Key, static_cast<std::size_t>(Size));
    const int length = Size <= 16 ? 16 : Size <= 24 ? 24 : 32;
    const int k = length / 8;

    std::uint32_t even[4] = {}, odd[4] = {}, s[4] = {};
    for (int i = 0; i < k; ++i) {
        even[i] = LoadLE(key + 8 * i);
        odd[i] = LoadLE(key + 8 * i + 4);
        // S_i = RS * (m[8i] .. m[8i+7]); g uses them in reverse order, S_{k-1} first.
        std::uint32_t w = 0;
        for (int r = 0; r < 4; ++r) {
            std::uint8_t acc = 0;
            for (int c = 0; c < 8; ++c)
                acc ^= GfMul(kRs[r][c], key[8 * i + c], kRsPoly);
            w |= std::uint32_t{acc} << (8 * r);
        }
        s[k - 1 - i] = w;
    }

    Schedule ks(User());
    constexpr std::uint32_t rho = 0x01010101u;
    for (std::uint32_t i = 0; i < 20; ++i) {
        const std::uint32_t a = H(2 * i * rho, even, k);
        const std::uint32_t b = Rol(H((2 * i + 1) * rho, odd, k), 8);
        ks.K[2 * i] = a + b;
        ks.K[2 * i + 1] = Rol(a + 2 * b, 9);
    }
    for (int j = 0; j < 4; ++j)
        for (int x = 0; x < 256; ++x)
            ks.T[256 * j + x] =
                kMdsColumn[static_cast<std::size_t>(j)][SBox(j, static_cast<std::uint8_t>(x), s, k)];

    WipeBuffer(key, sizeof key);
    WipeBuffer(even, sizeof even);
    WipeBuffer(odd, sizeof odd);
    WipeBuffer(s, sizeof s);
}

void TCipher_Twofish::EncodeBlock(const void* Source, void* Dest, std::int32_t Size) {
    assert(Size == 16);
    (void)Size;
    const auto* in = static_cast<const std::uint8_t*>(Source);
    auto* out = static_cast<std::uint8_t*>(Dest);
    const Schedule ks(User());
    std::uint32_t x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = LoadLE(in + 4 * i);
    EncryptBlock(ks, x);
    for (int i = 0; i < 4; ++i)
        StoreLE(x[i], out + 4 * i);
}

void TCipher_Twofish::DecodeBlock(const void* Source, void* Dest, std::int32_t Size) {
    assert(Size == 16);
    (void)Size;
    const auto* in = static_cast<const std::uint8_t*>(Source);
    auto* out = static_cast<std::uint8_t*>(Dest);
    const Schedule ks(User());
    std::uint32_t zero[4] = {};
    DecodeCBCN<1>(ks, in, out, zero); // no chaining: the previous block is taken as zero
}

// Both block forms agree for this class, so the chain is kept in registers and nothing is copied
// through the working area; decoding takes three blocks at a time.
void TCipher_Twofish::EncodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) {
    const Schedule ks(User());
    std::uint8_t* feedback = FeedbackRegister();
    std::uint32_t x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = LoadLE(feedback + 4 * i);
    for (std::int32_t k = 0; k < Blocks; ++k, S += 16, D += 16) {
        for (int i = 0; i < 4; ++i)
            x[i] ^= LoadLE(S + 4 * i);
        EncryptBlock(ks, x);
        for (int i = 0; i < 4; ++i)
            StoreLE(x[i], D + 4 * i);
    }
    for (int i = 0; i < 4; ++i)
        StoreLE(x[i], feedback + 4 * i);
}

void TCipher_Twofish::DecodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) {
    const Schedule ks(User());
    std::uint8_t* feedback = FeedbackRegister();
    std::uint32_t f[4];
    for (int i = 0; i < 4; ++i)
        f[i] = LoadLE(feedback + 4 * i);
    std::int32_t k = 0;
    for (; k + 3 <= Blocks; k += 3)
        DecodeCBCN<3>(ks, S + 16 * k, D + 16 * k, f);
    for (; k < Blocks; ++k)
        DecodeCBCN<1>(ks, S + 16 * k, D + 16 * k, f);
    for (int i = 0; i < 4; ++i)
        StoreLE(f[i], feedback + 4 * i);
}

} // namespace quarzel
