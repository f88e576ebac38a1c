// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-1 blocks with SHA-NI (SHA1RNDS4, SHA1NEXTE, SHA1MSG1, SHA1MSG2). The function carries its
// own target attribute, so the rest of the program runs on any x86-64.
#include "cipher/CryptoHash_SHANI.h"

#include "cipher/Cipher_Rijndael.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QUARZEL_SHA_X86 1
#endif

namespace quarzel::sha1 {

#ifdef QUARZEL_SHA_X86

namespace {

bool Available() noexcept {
    __builtin_cpu_init();
    // GCC has no name for the SHA feature bit: CPUID leaf 7, EBX bit 29.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 29)) != 0 && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
}

#define SHANI_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds with the round function of group g (0..19); the function number is an immediate.
SHANI_TARGET inline __m128i Rounds4(__m128i abcd, __m128i e, int g) noexcept {
    switch (g / 5) {
    case 0:
        return _mm_sha1rnds4_epu32(abcd, e, 0);
    case 1:
        return _mm_sha1rnds4_epu32(abcd, e, 1);
    case 2:
        return _mm_sha1rnds4_epu32(abcd, e, 2);
    default:
        return _mm_sha1rnds4_epu32(abcd, e, 3);
    }
}

} // namespace

bool UseHardware() noexcept {
    static const bool use = !rijndael::HardwareAccelerationDisabled() && Available();
    return use;
}

// Words in lanes 3..0 as the instructions want them: A (or W[t]) in the top lane.
SHANI_TARGET void CompressShaNi(std::uint32_t* state, const std::uint8_t* block) noexcept {
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    const __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    const __m128i abcdSave = abcd;
    __m128i m[4]; // the schedule, four words per group, group g in m[g % 4]
    m[0] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), byteSwap);
    __m128i e = _mm_add_epi32(e0, m[0]);
    __m128i before = abcd;
#pragma GCC unroll 20
    for (int g = 0; g < 20; ++g) {
        before = abcd;
        abcd = Rounds4(abcd, e, g);
        if (g == 19) break;
        const int n = g + 1;
        if (n < 4) {
            m[n] =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * n)), byteSwap);
        } else {
            // W[t] = rol1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]) for the four words of group n.
            const __m128i x =
                _mm_xor_si128(_mm_sha1msg1_epu32(m[(n - 4) % 4], m[(n - 3) % 4]), m[(n - 2) % 4]);
            m[n % 4] = _mm_sha1msg2_epu32(x, m[(n - 1) % 4]);
        }
        // E of the next group is A of four rounds ago rotated by 30, plus its message words.
        e = _mm_sha1nexte_epu32(before, m[n % 4]);
    }
    const __m128i eOut = _mm_sha1nexte_epu32(before, e0);
    abcd = _mm_shuffle_epi32(_mm_add_epi32(abcd, abcdSave), 0x1B);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abcd);
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(eOut, 3));
    // Not wiped: the schedule lives in registers only (m[] is never spilled at this size).
}

#else

bool UseHardware() noexcept {
    return false;
}
void CompressShaNi(std::uint32_t*, const std::uint8_t*) noexcept {}

#endif

const char* Implementation() noexcept {
    return UseHardware() ? "sha-ni" : "portable";
}

} // namespace quarzel::sha1
