// SPDX-License-Identifier: GPL-3.0-or-later
// AES with the processor's AES instructions (AES-NI), and VAES (on 512-bit registers with
// AVX-512, else on 256-bit ones with AVX2) for the parallel CBC decryption. Every function that uses them
// carries its own target attribute, so the rest of the program runs on any x86-64; Choose() calls these only
// after the processor check.
//
// Schedule layout of these paths: round key r is 16 bytes in FIPS-197 byte order at word 4r;
// the decryption keys are those of the equivalent inverse cipher (FIPS-197 §5.3.5), as the
// portable path has them, only stored in byte order.
#include "cipher/Cipher_Rijndael.h"

#include "platform/SecureMemory.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QUARZEL_AES_X86 1
#endif

namespace quarzel::rijndael {

#ifdef QUARZEL_AES_X86

namespace {

#define AESNI_TARGET __attribute__((target("aes,sse4.1")))
#define VAES_TARGET __attribute__((target("aes,sse4.1,avx512f,vaes")))
#define VAES256_TARGET __attribute__((target("aes,sse4.1,avx2,vaes")))

// SubWord and SubWord(RotWord) of a word held as its four bytes in memory order: AESKEYGENASSIST
// applies the S-box to lane 1 and returns it in lane 0, and rotated in lane 1 (with RCON 0).
AESNI_TARGET void SubWords(std::uint32_t w, std::uint32_t& sub, std::uint32_t& subRot) noexcept {
    const __m128i r = _mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, static_cast<int>(w), 0), 0);
    sub = static_cast<std::uint32_t>(_mm_cvtsi128_si32(r));
    subRot = static_cast<std::uint32_t>(_mm_extract_epi32(r, 1));
}

// FIPS-197 §5.2 word by word, for every key length; the S-box comes from the instruction, so
// no table is indexed with key bytes.
AESNI_TARGET void ExpandKeyAesNi(const std::uint8_t* key, std::int32_t keyWords, std::int32_t rounds,
                                 std::uint32_t* encKeys, std::uint32_t* decKeys) noexcept {
    const std::int32_t total = (rounds + 1) * 4;
    std::memcpy(encKeys, key, static_cast<std::size_t>(keyWords) * 4);
    std::uint32_t rcon = 1; // the first byte of the word, so the low byte in memory order
    for (std::int32_t i = keyWords; i < total; ++i) {
        std::uint32_t temp = encKeys[i - 1];
        std::uint32_t sub = 0, subRot = 0;
        if (i % keyWords == 0) {
            SubWords(temp, sub, subRot);
            temp = subRot ^ rcon;
            rcon = ((rcon << 1) ^ ((rcon & 0x80) != 0 ? 0x11B : 0));
        } else if (keyWords > 6 && i % keyWords == 4) {
            SubWords(temp, sub, subRot);
            temp = sub;
        }
        encKeys[i] = encKeys[i - keyWords] ^ temp;
    }
    for (std::int32_t r = 0; r <= rounds; ++r) {
        __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(encKeys + 4 * r));
        if (r != 0 && r != rounds) k = _mm_aesimc_si128(k);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(decKeys + 4 * r), k);
    }
}

// The stack copy of the round keys, wiped once per call: one pass of zeros, which for memory is as
// final as the four passes; those cost a tenth of the time of CBC decoding in the 8 KiB calls of
// stream coding.
inline void WipeKeyCopy(void* p, std::size_t n) noexcept {
    SecureWipe(p, n, TWipePasses::ZerosOnly);
}

inline const __m128i* RoundKeys(const std::uint32_t* rk) noexcept {
    return reinterpret_cast<const __m128i*>(rk);
}

AESNI_TARGET inline __m128i EncryptOne(const std::uint32_t* rk, std::int32_t rounds, __m128i b) noexcept {
    const __m128i* k = RoundKeys(rk);
    b = _mm_xor_si128(b, _mm_loadu_si128(k));
    for (std::int32_t r = 1; r < rounds; ++r)
        b = _mm_aesenc_si128(b, _mm_loadu_si128(k + r));
    return _mm_aesenclast_si128(b, _mm_loadu_si128(k + rounds));
}

AESNI_TARGET inline __m128i DecryptOne(const std::uint32_t* rk, std::int32_t rounds, __m128i b) noexcept {
    const __m128i* k = RoundKeys(rk);
    b = _mm_xor_si128(b, _mm_loadu_si128(k + rounds));
    for (std::int32_t r = rounds - 1; r >= 1; --r)
        b = _mm_aesdec_si128(b, _mm_loadu_si128(k + r));
    return _mm_aesdeclast_si128(b, _mm_loadu_si128(k));
}

AESNI_TARGET void EncryptAesNi(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                               std::uint8_t* out) noexcept {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), EncryptOne(rk, rounds, b));
}

AESNI_TARGET void DecryptAesNi(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                               std::uint8_t* out) noexcept {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), DecryptOne(rk, rounds, b));
}

// The loops over blocks and rounds are unrolled by hand (pragmas): kept as loops over arrays,
// GCC at -O2 leaves the blocks in memory and the rounds wait on store forwarding.
// NOLINTBEGIN(modernize-loop-convert): every lane loop indexes its arrays alike

// CBC encryption is serial: each block waits for the one before it, so the time per block is the
// latency of the chain of rounds and nothing else may sit on it. The next block's plaintext and
// the first round key are xor-ed into the last round key off the chain: AESENCLAST then yields
// the next block's state after its first round-key addition directly, and the ciphertext is that
// state xor the same value, also off the chain. Every xor the chain would otherwise wait for
// (one or two per block) is gone.
template <int Rounds>
AESNI_TARGET void EncryptCBCRounds(const std::uint32_t* rk, const std::uint8_t* in, std::uint8_t* out,
                                   std::size_t blocks, std::uint8_t* iv) noexcept {
    if (blocks == 0) return;
    __m128i k[Rounds + 1];
#pragma GCC unroll 16
    for (int r = 0; r <= Rounds; ++r)
        k[r] = _mm_loadu_si128(RoundKeys(rk) + r);
    const auto* src = reinterpret_cast<const __m128i*>(in);
    auto* dst = reinterpret_cast<__m128i*>(out);
    __m128i x = _mm_xor_si128(_mm_loadu_si128(src),
                              _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)), k[0]));
    // In place works: block n + 1 is loaded before block n is stored.
    for (std::size_t n = 1; n < blocks; ++n, ++src, ++dst) {
#pragma GCC unroll 16
        for (int r = 1; r < Rounds; ++r)
            x = _mm_aesenc_si128(x, k[r]);
        const __m128i w = _mm_xor_si128(_mm_loadu_si128(src + 1), k[0]);
        x = _mm_aesenclast_si128(x, _mm_xor_si128(k[Rounds], w));
        _mm_storeu_si128(dst, _mm_xor_si128(x, w));
    }
#pragma GCC unroll 16
    for (int r = 1; r < Rounds; ++r)
        x = _mm_aesenc_si128(x, k[r]);
    x = _mm_aesenclast_si128(x, k[Rounds]);
    _mm_storeu_si128(dst, x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), x);
    WipeKeyCopy(k, sizeof k);
}

AESNI_TARGET void EncryptCBCAesNi(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                                  std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) noexcept {
    switch (rounds) {
    case 10:
        return EncryptCBCRounds<10>(rk, in, out, blocks, iv);
    case 12:
        return EncryptCBCRounds<12>(rk, in, out, blocks, iv);
    default:
        return EncryptCBCRounds<14>(rk, in, out, blocks, iv);
    }
}

// CBC decryption is parallel: eight blocks go through the rounds together, which hides the
// latency of the instruction. All eight ciphertext blocks are loaded before any output is
// stored, so in place works.
template <int Rounds>
AESNI_TARGET void DecryptCBCRounds(const std::uint32_t* rk, const std::uint8_t* in, std::uint8_t* out,
                                   std::size_t blocks, std::uint8_t* iv) noexcept {
    __m128i k[Rounds + 1];
#pragma GCC unroll 16
    for (int r = 0; r <= Rounds; ++r)
        k[r] = _mm_loadu_si128(RoundKeys(rk) + r);
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    const auto* src = reinterpret_cast<const __m128i*>(in);
    auto* dst = reinterpret_cast<__m128i*>(out);
    constexpr std::size_t kWay = 8;
    std::size_t n = 0;
    for (; n + kWay <= blocks; n += kWay, src += kWay, dst += kWay) {
        __m128i c[kWay], b[kWay];
#pragma GCC unroll 16
        for (std::size_t j = 0; j < kWay; ++j) {
            c[j] = _mm_loadu_si128(src + j);
            b[j] = _mm_xor_si128(c[j], k[Rounds]);
        }
#pragma GCC unroll 16
        for (int r = Rounds - 1; r >= 1; --r)
#pragma GCC unroll 16
            for (std::size_t j = 0; j < kWay; ++j)
                b[j] = _mm_aesdec_si128(b[j], k[r]);
#pragma GCC unroll 16
        for (std::size_t j = 0; j < kWay; ++j)
            b[j] = _mm_aesdeclast_si128(b[j], _mm_xor_si128(k[0], j == 0 ? f : c[j - 1]));
#pragma GCC unroll 16
        for (std::size_t j = 0; j < kWay; ++j)
            _mm_storeu_si128(dst + j, b[j]);
        f = c[kWay - 1];
    }
    for (; n < blocks; ++n, ++src, ++dst) {
        const __m128i c = _mm_loadu_si128(src);
        __m128i b = _mm_xor_si128(c, k[Rounds]);
#pragma GCC unroll 16
        for (int r = Rounds - 1; r >= 1; --r)
            b = _mm_aesdec_si128(b, k[r]);
        _mm_storeu_si128(dst, _mm_aesdeclast_si128(b, _mm_xor_si128(k[0], f)));
        f = c;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), f);
    WipeKeyCopy(k, sizeof k);
}

AESNI_TARGET void DecryptCBCAesNi(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                                  std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) noexcept {
    switch (rounds) {
    case 10:
        return DecryptCBCRounds<10>(rk, in, out, blocks, iv);
    case 12:
        return DecryptCBCRounds<12>(rk, in, out, blocks, iv);
    default:
        return DecryptCBCRounds<14>(rk, in, out, blocks, iv);
    }
}

// The same with VAES on 512-bit registers: four blocks per register, four registers (16 blocks)
// per step; the previous-ciphertext operand of each lane is the input shifted by one block.
// The masked forms: the plain ones start from an undefined register, which GCC 12 warns about.
VAES_TARGET inline __m512i Broadcast(__m128i x) noexcept {
    return _mm512_maskz_broadcast_i32x4(0xFFFF, x);
}

template <int Rounds>
VAES_TARGET void DecryptCBCRoundsVaes(const std::uint32_t* rk, const std::uint8_t* in, std::uint8_t* out,
                                      std::size_t blocks, std::uint8_t* iv) noexcept {
    __m512i k[Rounds + 1];
#pragma GCC unroll 16
    for (int r = 0; r <= Rounds; ++r)
        k[r] = Broadcast(_mm_loadu_si128(RoundKeys(rk) + r));
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    constexpr std::size_t kRegs = 4, kWay = 4 * kRegs;
    std::size_t n = 0;
    for (; n + kWay <= blocks; n += kWay, in += 16 * kWay, out += 16 * kWay) {
        __m512i c[kRegs], b[kRegs];
#pragma GCC unroll 16
        for (std::size_t j = 0; j < kRegs; ++j) {
            c[j] = _mm512_loadu_si512(in + 64 * j);
            b[j] = _mm512_xor_si512(c[j], k[Rounds]);
        }
#pragma GCC unroll 16
        for (int r = Rounds - 1; r >= 1; --r)
#pragma GCC unroll 16
            for (std::size_t j = 0; j < kRegs; ++j)
                b[j] = _mm512_aesdec_epi128(b[j], k[r]);
#pragma GCC unroll 16
        for (std::size_t j = 0; j < kRegs; ++j)
            b[j] = _mm512_aesdeclast_epi128(b[j], k[0]);
// out = D(c) xor previous ciphertext; the previous of block 0 is f, of the others the
// input one block earlier (still in c, so in place works).
#pragma GCC unroll 16
        for (std::size_t j = 0; j < kRegs; ++j) {
            // Lanes (c[j-1].3 or f), c[j].0, c[j].1, c[j].2: two 64-bit words of the lane before.
            const __m512i before = j == 0 ? Broadcast(f) : c[j - 1];
            b[j] = _mm512_xor_si512(b[j], _mm512_maskz_alignr_epi64(0xFF, c[j], before, 6));
        }
#pragma GCC unroll 16
        for (std::size_t j = 0; j < kRegs; ++j)
            _mm512_storeu_si512(out + 64 * j, b[j]);
        f = _mm512_maskz_extracti32x4_epi32(0xFF, c[kRegs - 1], 3);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), f);
    WipeKeyCopy(k, sizeof k);
    if (n < blocks) DecryptCBCRounds<Rounds>(rk, in, out, blocks - n, iv);
}

VAES_TARGET void DecryptCBCVaes(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                                std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) noexcept {
    switch (rounds) {
    case 10:
        return DecryptCBCRoundsVaes<10>(rk, in, out, blocks, iv);
    case 12:
        return DecryptCBCRoundsVaes<12>(rk, in, out, blocks, iv);
    default:
        return DecryptCBCRoundsVaes<14>(rk, in, out, blocks, iv);
    }
}

// The same with VAES on 256-bit registers (processors without AVX-512): two blocks per register,
// eight registers (16 blocks) per step.
template <int Rounds>
VAES256_TARGET void DecryptCBCRoundsVaes256(const std::uint32_t* rk, const std::uint8_t* in,
                                            std::uint8_t* out, std::size_t blocks,
                                            std::uint8_t* iv) noexcept {
    __m256i k[Rounds + 1];
#pragma GCC unroll 16
    for (int r = 0; r <= Rounds; ++r)
        k[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(RoundKeys(rk) + r));
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    constexpr std::size_t kRegs = 8, kWay = 2 * kRegs;
    std::size_t n = 0;
    for (; n + kWay <= blocks; n += kWay, in += 16 * kWay, out += 16 * kWay) {
        __m256i c[kRegs], b[kRegs];
#pragma GCC unroll 16
        for (std::size_t j = 0; j < kRegs; ++j) {
            c[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j));
            b[j] = _mm256_xor_si256(c[j], k[Rounds]);
        }
#pragma GCC unroll 16
        for (int r = Rounds - 1; r >= 1; --r)
#pragma GCC unroll 16
            for (std::size_t j = 0; j < kRegs; ++j)
                b[j] = _mm256_aesdec_epi128(b[j], k[r]);
#pragma GCC unroll 16
        for (std::size_t j = 0; j < kRegs; ++j)
            b[j] = _mm256_aesdeclast_epi128(b[j], k[0]);
#pragma GCC unroll 16
        for (std::size_t j = 0; j < kRegs; ++j) {
            // Lanes (c[j-1].1 or f), c[j].0.
            const __m256i before = j == 0 ? _mm256_broadcastsi128_si256(f) : c[j - 1];
            b[j] = _mm256_xor_si256(b[j], _mm256_permute2x128_si256(before, c[j], 0x21));
        }
#pragma GCC unroll 16
        for (std::size_t j = 0; j < kRegs; ++j)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j), b[j]);
        f = _mm256_extracti128_si256(c[kRegs - 1], 1);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), f);
    WipeKeyCopy(k, sizeof k);
    if (n < blocks) DecryptCBCRounds<Rounds>(rk, in, out, blocks - n, iv);
}
// NOLINTEND(modernize-loop-convert)

VAES256_TARGET void DecryptCBCVaes256(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                                      std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) noexcept {
    switch (rounds) {
    case 10:
        return DecryptCBCRoundsVaes256<10>(rk, in, out, blocks, iv);
    case 12:
        return DecryptCBCRoundsVaes256<12>(rk, in, out, blocks, iv);
    default:
        return DecryptCBCRoundsVaes256<14>(rk, in, out, blocks, iv);
    }
}

// CPUID leaf 1, ECX bit 25 (AES) and bit 19 (SSE4.1): not every compiler names "aes" for
// __builtin_cpu_supports.
bool HasAesNi() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    return (c & (1u << 25)) != 0 && (c & (1u << 19)) != 0;
}

// Not every compiler names VAES for the builtin: CPUID leaf 7, ECX bit 9. The AVX2 and AVX-512
// checks also cover the operating system's saving of the registers.
bool HasVaesBit() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (c & (1u << 9)) != 0;
}

bool HasVaes256() noexcept {
    __builtin_cpu_init();
    return HasAesNi() && __builtin_cpu_supports("avx2") && HasVaesBit();
}

bool HasVaes() noexcept {
    __builtin_cpu_init();
    return HasAesNi() && __builtin_cpu_supports("avx512f") && HasVaesBit();
}

} // namespace

const TRijndaelImplementation* AesNi() noexcept {
    static const TRijndaelImplementation impl{"aes-ni",      &ExpandKeyAesNi,  &EncryptAesNi,
                                              &DecryptAesNi, &EncryptCBCAesNi, &DecryptCBCAesNi};
    static const bool available = HasAesNi();
    return available ? &impl : nullptr;
}

const TRijndaelImplementation* Vaes256() noexcept {
    static const TRijndaelImplementation impl{"aes-ni+vaes256", &ExpandKeyAesNi,  &EncryptAesNi,
                                              &DecryptAesNi,    &EncryptCBCAesNi, &DecryptCBCVaes256};
    static const bool available = HasVaes256();
    return available ? &impl : nullptr;
}

const TRijndaelImplementation* Vaes() noexcept {
    static const TRijndaelImplementation impl{"aes-ni+vaes", &ExpandKeyAesNi,  &EncryptAesNi,
                                              &DecryptAesNi, &EncryptCBCAesNi, &DecryptCBCVaes};
    static const bool available = HasVaes();
    return available ? &impl : nullptr;
}

#else

const TRijndaelImplementation* AesNi() noexcept {
    return nullptr;
}
const TRijndaelImplementation* Vaes256() noexcept {
    return nullptr;
}
const TRijndaelImplementation* Vaes() noexcept {
    return nullptr;
}

#endif

} // namespace quarzel::rijndael
