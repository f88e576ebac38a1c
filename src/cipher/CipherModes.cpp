// SPDX-License-Identifier: GPL-3.0-or-later
// The nine chaining modes of the cipher core. Several are this engine's own variants of the
// textbook modes; the comments say where they differ.
//
// Every block operation names its form (in place or separate blocks): Triple-DES gives different
// results for the two, and its files depend on exactly these forms.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cipher/CryptoCipher.h"

namespace quarzel {

namespace {

// Moves the register one byte towards its start; the last byte is left for the caller.
inline void ShiftLeft(std::uint8_t* F, std::int32_t B) noexcept {
    std::memmove(F, F + 1, static_cast<std::size_t>(B - 1));
}

} // namespace

// ---- cmCBCx: CBC over whole blocks, a partial final block by cmCFB8 steps ----

// Whole blocks: Dest := E(Source xor F) in place, F := that block.
void TCryptoCipher::EncodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) {
    const std::int32_t B = FBufferSize;
    const std::uint8_t* F = FFeedback;
    for (std::int32_t k = 0; k < Blocks; ++k, S += B, D += B) {
        XorBytes(S, F, B, D);
        EncodeBlockInPlace(D);
        F = D;
    }
    if (F != FFeedback) std::memcpy(FFeedback, F, static_cast<std::size_t>(B));
}

// Whole blocks: Dest := D(Source) xor F, F := the ciphertext block.
void TCryptoCipher::DecodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) {
    const std::int32_t B = FBufferSize;
    const auto size = static_cast<std::size_t>(B);
    if (S == D) {
        // The ciphertext block is saved before it is overwritten; FFeedback and FBuffer take
        // turns holding the previous ciphertext block.
        std::uint8_t* F = FFeedback;
        std::uint8_t* spare = FBuffer;
        for (std::int32_t k = 0; k < Blocks; ++k, D += B) {
            std::memcpy(spare, D, size);
            DecodeBlockInPlace(D);
            XorBytes(D, F, B, D);
            std::swap(F, spare);
        }
        if (F != FFeedback) std::memcpy(FFeedback, F, size);
    } else {
        const std::uint8_t* F = FFeedback;
        for (std::int32_t k = 0; k < Blocks; ++k, S += B, D += B) {
            DecodeBlockSeparate(S, D);
            XorBytes(D, F, B, D);
            F = S;
        }
        if (F != FFeedback) std::memcpy(FFeedback, F, size);
    }
}

void TCryptoCipher::EncodeCBCx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n) {
    const std::int32_t B = FBufferSize;
    const std::int32_t blocks = n / B;
    if (blocks > 0) EncodeCBCBlocks(S, D, blocks);
    const std::int32_t i = blocks * B;
    if (n - i > 0) {
        EncodeCFB8(S + i, D + i, n - i);
        FState = csPadded;
    } else {
        FState = csEncode;
    }
}

void TCryptoCipher::DecodeCBCx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n) {
    const std::int32_t B = FBufferSize;
    const std::int32_t blocks = n / B;
    if (blocks > 0) DecodeCBCBlocks(S, D, blocks);
    const std::int32_t i = blocks * B;
    if (n - i > 0) {
        DecodeCFB8(S + i, D + i, n - i);
        FState = csPadded;
    } else {
        FState = csDecode;
    }
}

// ---- cmCTSx: whole blocks with an exclusive-or feedback, a partial final block by cmCFS8 ----

void TCryptoCipher::EncodeCTSx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n) {
    const std::int32_t B = FBufferSize;
    std::int32_t i = 0;
    for (; i + B <= n; i += B) {
        XorBytes(S + i, FFeedback, B, D + i);
        EncodeBlockInPlace(D + i);
        XorBytes(D + i, FFeedback, B, FFeedback); // F := c xor F
    }
    if (n - i > 0) {
        CodeCFS8(S + i, D + i, n - i, true);
        FState = csPadded;
    } else {
        FState = csEncode;
    }
}

void TCryptoCipher::DecodeCTSx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n) {
    const std::int32_t B = FBufferSize;
    std::int32_t i = 0;
    for (; i + B <= n; i += B) {
        XorBytes(S + i, FFeedback, B, FBuffer); // T := c xor F, before the block is overwritten
        if (S == D)
            DecodeBlockInPlace(D + i);
        else
            DecodeBlockSeparate(S + i, D + i);
        XorBytes(D + i, FFeedback, B, D + i);
        std::memcpy(FFeedback, FBuffer, static_cast<std::size_t>(B)); // F := T
    }
    if (n - i > 0) {
        CodeCFS8(S + i, D + i, n - i, false);
        FState = csPadded;
    } else {
        FState = csDecode;
    }
}

// ---- byte modes: one block operation per byte ----

// cmCFB8 (8-bit CFB as in SP 800-38A): the ciphertext byte is shifted into the register.
void TCryptoCipher::EncodeCFB8(const std::uint8_t* S, std::uint8_t* D, std::int32_t n) {
    const std::int32_t B = FBufferSize;
    for (std::int32_t k = 0; k < n; ++k) {
        EncodeBlockSeparate(FFeedback, FBuffer);
        ShiftLeft(FFeedback, B);
        const auto c = static_cast<std::uint8_t>(S[k] ^ FBuffer[0]);
        FFeedback[B - 1] = c;
        D[k] = c;
    }
    FState = csEncode;
}

void TCryptoCipher::DecodeCFB8(const std::uint8_t* S, std::uint8_t* D, std::int32_t n) {
    const std::int32_t B = FBufferSize;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::uint8_t c = S[k];
        EncodeBlockSeparate(FFeedback, FBuffer);
        ShiftLeft(FFeedback, B);
        FFeedback[B - 1] = c;
        D[k] = static_cast<std::uint8_t>(c ^ FBuffer[0]);
    }
    FState = csDecode;
}

// cmOFB8: the key-stream byte is shifted into the register; encode and decode are one operation.
void TCryptoCipher::CodeOFB8(const std::uint8_t* S, std::uint8_t* D, std::int32_t n) {
    const std::int32_t B = FBufferSize;
    for (std::int32_t k = 0; k < n; ++k) {
        EncodeBlockSeparate(FFeedback, FBuffer);
        ShiftLeft(FFeedback, B);
        FFeedback[B - 1] = FBuffer[0];
        D[k] = static_cast<std::uint8_t>(S[k] ^ FBuffer[0]);
    }
}

// cmCFS8: unlike CFB-8 the register's last byte is kept and the ciphertext byte is xor-ed
// into it after the shift.
void TCryptoCipher::CodeCFS8(const std::uint8_t* S, std::uint8_t* D, std::int32_t n, bool encoding) {
    const std::int32_t B = FBufferSize;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::uint8_t in = S[k];
        EncodeBlockSeparate(FFeedback, FBuffer);
        const auto out = static_cast<std::uint8_t>(in ^ FBuffer[0]);
        const std::uint8_t last = FFeedback[B - 1];
        ShiftLeft(FFeedback, B);
        FFeedback[B - 1] = static_cast<std::uint8_t>(last ^ (encoding ? out : in));
        D[k] = out;
    }
    FState = encoding ? csEncode : csDecode;
}

// ---- x modes: a whole key-stream block per block operation, continued across calls ----

// cmCFBx: full-block CFB whose position inside the current block (FBufferIndex) survives
// the end of a call.
void TCryptoCipher::CodeCFBx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n, bool encoding) {
    const std::int32_t B = FBufferSize;
    std::int32_t j = FBufferIndex;
    std::int32_t i = 0;
    if (j > 0) {
        const std::int32_t m = std::min(B - j, n);
        for (std::int32_t k = 0; k < m; ++k) {
            const std::uint8_t in = S[k];
            const auto out = static_cast<std::uint8_t>(in ^ FBuffer[j + k]);
            FFeedback[j + k] = encoding ? out : in;
            D[k] = out;
        }
        i = m;
        j += m;
        if (j >= B) j = 0;
    }
    while (i < n) {
        EncodeBlockSeparate(FFeedback, FBuffer);
        const std::int32_t r = std::min(B, n - i);
        for (std::int32_t k = 0; k < r; ++k) {
            const std::uint8_t in = S[i + k];
            const auto out = static_cast<std::uint8_t>(in ^ FBuffer[k]);
            FFeedback[k] = encoding ? out : in;
            D[i + k] = out;
        }
        i += r;
        j = r; // B after a whole block: the next call starts a fresh one
    }
    FBufferIndex = j;
    FState = encoding ? csEncode : csDecode;
}

// cmOFBx: full-block OFB; the register itself is the key stream.
void TCryptoCipher::CodeOFBx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n) {
    const std::int32_t B = FBufferSize;
    std::int32_t j = FBufferIndex;
    std::int32_t i = 0;
    if (j > 0) {
        const std::int32_t m = std::min(B - j, n);
        for (std::int32_t k = 0; k < m; ++k)
            D[k] = static_cast<std::uint8_t>(S[k] ^ FFeedback[j + k]);
        i = m;
        j += m;
        if (j >= B) j = 0;
    }
    while (i < n) {
        EncodeBlockInPlace(FFeedback);
        const std::int32_t r = std::min(B, n - i);
        XorBytes(S + i, FFeedback, r, D + i);
        i += r;
        j = r;
    }
    FBufferIndex = j;
}

// cmCFSx: full-block variant of cmCFS8: the ciphertext is xor-ed into the register.
void TCryptoCipher::CodeCFSx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n, bool encoding) {
    const std::int32_t B = FBufferSize;
    std::int32_t j = FBufferIndex;
    std::int32_t i = 0;
    if (j > 0) {
        const std::int32_t m = std::min(B - j, n);
        for (std::int32_t k = 0; k < m; ++k) {
            const std::uint8_t in = S[k];
            const auto out = static_cast<std::uint8_t>(in ^ FBuffer[j + k]);
            FFeedback[j + k] = static_cast<std::uint8_t>(FFeedback[j + k] ^ (encoding ? out : in));
            D[k] = out;
        }
        i = m;
        j += m;
        if (j >= B) j = 0;
    }
    while (i < n) {
        EncodeBlockSeparate(FFeedback, FBuffer);
        const std::int32_t r = std::min(B, n - i);
        for (std::int32_t k = 0; k < r; ++k) {
            const std::uint8_t in = S[i + k];
            const auto out = static_cast<std::uint8_t>(in ^ FBuffer[k]);
            FFeedback[k] = static_cast<std::uint8_t>(FFeedback[k] ^ (encoding ? out : in));
            D[i + k] = out;
        }
        i += r;
        j = r;
    }
    FBufferIndex = j;
    FState = encoding ? csEncode : csDecode;
}

// ---- cmECBx: every block by itself, no feedback ----

void TCryptoCipher::CodeECBx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n, bool encoding) {
    const std::int32_t blockSize = FContext.BlockSize;
    const bool inPlace = S == D;
    auto code = [&](const std::uint8_t* src, std::uint8_t* dst, std::int32_t size) {
        if (encoding) {
            if (inPlace)
                EncodeBlock(dst, dst, size);
            else
                EncodeBlock(src, dst, size);
        } else {
            if (inPlace)
                DecodeBlock(dst, dst, size);
            else
                DecodeBlock(src, dst, size);
        }
    };
    if (blockSize == 1) {
        // A byte-wide cipher codes everything in one call.
        if (n > 0) code(S, D, n);
    } else {
        const std::int32_t B = FBufferSize;
        std::int32_t i = 0;
        for (; i + B <= n; i += B) {
            if (encoding) {
                if (inPlace)
                    EncodeBlockInPlace(D + i);
                else
                    EncodeBlockSeparate(S + i, D + i);
            } else {
                if (inPlace)
                    DecodeBlockInPlace(D + i);
                else
                    DecodeBlockSeparate(S + i, D + i);
            }
        }
        const std::int32_t r = n - i;
        if (r > 0) {
            if (r % blockSize != 0) {
                FState = csPadded;
                char msg[96];
                std::snprintf(msg, sizeof msg, "Message length for %s must be a multiple of %d bytes",
                              CipherModeName(cmECBx), static_cast<int>(blockSize));
                throw ECryptoException(msg);
            }
            code(S + i, D + i, r);
        }
    }
    FState = encoding ? csEncode : csDecode;
}

} // namespace quarzel
