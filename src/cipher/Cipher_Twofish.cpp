// Twofish as published by its designers: q-permutations, MDS and RS matrices over GF(2^8),
// key-dependent S-boxes, 16 rounds with input and output whitening.
#include "cipher/Cipher_Twofish.h"

#include <array>
#include <cassert>
#include <cstring>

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

inline std::uint32_t LoadLE(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

inline void StoreLE(std::uint32_t v, std::uint8_t* p) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The schedule in the private state: 40 subkeys, then the four key-dependent g tables.
struct Schedule {
    std::uint32_t* K;
    std::uint32_t* T;
    explicit Schedule(std::uint8_t* user) noexcept
        : K(reinterpret_cast<std::uint32_t*>(user)), T(reinterpret_cast<std::uint32_t*>(user) + 40) {}

    std::uint32_t G(std::uint32_t x) const noexcept {
        return T[Byte(x, 0)] ^ T[256 + Byte(x, 1)] ^ T[512 + Byte(x, 2)] ^ T[768 + Byte(x, 3)];
    }
};

} // namespace

const TCryptoClass& TCipher_Twofish::ClassType() {
    static const TCryptoClass cls =
        TCryptoClass::Of<TCipher_Twofish>("TCipher_Twofish", TCryptoCipher::ClassType());
    return cls;
}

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
    const std::uint32_t* K = ks.K;
    std::uint32_t a = LoadLE(in) ^ K[0], b = LoadLE(in + 4) ^ K[1];
    std::uint32_t c = LoadLE(in + 8) ^ K[2], d = LoadLE(in + 12) ^ K[3];
    for (int r = 0; r < 16; r += 2) {
        std::uint32_t t0 = ks.G(a), t1 = ks.G(Rol(b, 8));
        c = Ror(c ^ (t0 + t1 + K[2 * r + 8]), 1);
        d = Rol(d, 1) ^ (t0 + 2 * t1 + K[2 * r + 9]);
        t0 = ks.G(c);
        t1 = ks.G(Rol(d, 8));
        a = Ror(a ^ (t0 + t1 + K[2 * r + 10]), 1);
        b = Rol(b, 1) ^ (t0 + 2 * t1 + K[2 * r + 11]);
    }
    // The last round's swap is undone: the output starts with the third word.
    StoreLE(c ^ K[4], out);
    StoreLE(d ^ K[5], out + 4);
    StoreLE(a ^ K[6], out + 8);
    StoreLE(b ^ K[7], out + 12);
}

void TCipher_Twofish::DecodeBlock(const void* Source, void* Dest, std::int32_t Size) {
    assert(Size == 16);
    (void)Size;
    const auto* in = static_cast<const std::uint8_t*>(Source);
    auto* out = static_cast<std::uint8_t*>(Dest);
    const Schedule ks(User());
    const std::uint32_t* K = ks.K;
    std::uint32_t c = LoadLE(in) ^ K[4], d = LoadLE(in + 4) ^ K[5];
    std::uint32_t a = LoadLE(in + 8) ^ K[6], b = LoadLE(in + 12) ^ K[7];
    for (int r = 14; r >= 0; r -= 2) {
        std::uint32_t t0 = ks.G(c), t1 = ks.G(Rol(d, 8));
        a = Rol(a, 1) ^ (t0 + t1 + K[2 * r + 10]);
        b = Ror(b ^ (t0 + 2 * t1 + K[2 * r + 11]), 1);
        t0 = ks.G(a);
        t1 = ks.G(Rol(b, 8));
        c = Rol(c, 1) ^ (t0 + t1 + K[2 * r + 8]);
        d = Ror(d ^ (t0 + 2 * t1 + K[2 * r + 9]), 1);
    }
    StoreLE(a ^ K[0], out);
    StoreLE(b ^ K[1], out + 4);
    StoreLE(c ^ K[2], out + 8);
    StoreLE(d ^ K[3], out + 12);
}

} // namespace quarzel
