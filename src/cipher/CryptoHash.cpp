// SPDX-License-Identifier: GPL-3.0-or-later
// Hash framework, SHA-0/SHA-1 (FIPS 180 / FIPS 180-4) and the key derivation KDFx.
#include "cipher/CryptoHash.h"

#include "cipher/CryptoHash_SHANI.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "cipher/ByteOrder.h"

namespace quarzel {

namespace {

// Feeds input in blocks to a compression routine from a derived class, and derives keys by
// repeated hashing. Init prepares the buffer, the bit count and the chaining words; Calc counts
// bits and compresses full blocks; Done pads through FinishDigest, then drops the buffer, so a
// null FBuffer marks a hash that needs Init. The digest outlives Done because it lies in FDigest.
// KDFx runs this cycle once per key byte on one hash object.
const char* const kTooManyBits = "Hash function have to many bits processed";

inline std::uint32_t Rol(std::uint32_t x, int n) noexcept {
    // n must lie in 1..31, since a shift by 32 is undefined; the callers here pass 1, 5 and 30.
    return (x << n) | (x >> (32 - n));
}

} // namespace

// ---- TCryptoHash ----

const TCryptoClass& TCryptoHash::ClassType() {
    // With a null factory, Create throws for this base; FindHashClass uses the descriptor as the
    // ancestor to filter by.
    static const TCryptoClass cls("TCryptoHash", &TCryptoObject::ClassType(), nullptr);
    return cls;
}

TCryptoHash::~TCryptoHash() {
    ReleaseBuffer();
    WipeBuffer(FCount, static_cast<std::int32_t>(sizeof FCount));
}

void TCryptoHash::ReleaseBuffer() noexcept {
    if (FBuffer != nullptr) {
        // Takes the stored size rather than BlockSize(), because the destructor also gets here,
        // when the derived part that implements BlockSize is already gone.
        WipeBuffer(FBuffer, FBufferSize);
        if (FBuffer != FInlineBuffer) delete[] FBuffer;
        FBuffer = nullptr;
    }
    FBufferSize = 0;
    FBufferIndex = 0;
}

void TCryptoHash::Init() {
    // Init may come in the middle of a message; the old buffer is wiped and freed before FBuffer
    // is overwritten.
    ReleaseBuffer();
    FBufferSize = BlockSize();
    if (FBufferSize <= static_cast<std::int32_t>(sizeof FInlineBuffer)) {
        FBuffer = FInlineBuffer;
        std::memset(FBuffer, 0, sizeof FInlineBuffer);
    } else {
        FBuffer = new std::uint8_t[static_cast<std::size_t>(FBufferSize)]();
    }
    FBufferIndex = 0;
    std::memset(FCount, 0, sizeof FCount);
    ResetDigest();
}

void TCryptoHash::Calc(const void* Data, std::int32_t DataSize) {
    if (DataSize <= 0) return;
    if (FBuffer == nullptr) throw ECryptoException("Hash must be initialized");

    // FCount += 8 * DataSize over 256 bits.
    std::uint64_t add = static_cast<std::uint64_t>(DataSize) * 8u;
    // The carry travels in add. With FCount[0] at 0xFFFFFFF8 and 3 more bytes (24 bits), the word
    // becomes 0x10 and a 1 goes on to FCount[1].
    for (std::uint32_t& word : FCount) {
        const std::uint64_t sum = std::uint64_t{word} + (add & 0xFFFFFFFFu);
        word = static_cast<std::uint32_t>(sum);
        add = (add >> 32) + (sum >> 32);
        if (add == 0) break;
    }
    if (add != 0) throw ECryptoException(kTooManyBits);

    const auto* p = static_cast<const std::uint8_t*>(Data);
    std::int32_t left = DataSize;
    // With 64-byte blocks, 60 bytes waiting and 100 arriving, 4 complete the buffered block, 64
    // are compressed in place and 32 are left waiting.
    if (FBufferIndex > 0) {
        const std::int32_t take = std::min(FBufferSize - FBufferIndex, left);
        std::memcpy(FBuffer + FBufferIndex, p, static_cast<std::size_t>(take));
        FBufferIndex += take;
        p += take;
        left -= take;
        if (FBufferIndex < FBufferSize) return;
        // A full buffer is compressed at once, so FBufferIndex stays below FBufferSize between
        // calls and FinishMD has room for its padding byte.
        HashBlock(FBuffer);
        FBufferIndex = 0;
    }
    // Whole blocks straight from the caller's memory.
    while (left >= FBufferSize) {
        HashBlock(p);
        p += FBufferSize;
        left -= FBufferSize;
    }
    if (left > 0) {
        std::memcpy(FBuffer, p, static_cast<std::size_t>(left));
        FBufferIndex = left;
    }
}

void TCryptoHash::Done() {
    if (FBuffer == nullptr) throw ECryptoException("Hash must be initialized");
    // Must run before the release, as the padding is written into FBuffer.
    FinishDigest();
    ReleaseBuffer();
}

SecureBytes TCryptoHash::DigestStr(const TCryptoFormat* Format) const {
    return FormatOrCopy(Format).Encode(Digest(), DigestSize());
}

SecureBytes TCryptoHash::CalcBuffer(const void* Data, std::int32_t DataSize, const TCryptoFormat* Format) {
    // Starting with Init discards earlier input, so one object can serve many messages; the
    // padding byte setting is kept.
    Init();
    Calc(Data, DataSize);
    Done();
    return DigestStr(Format);
}

SecureBytes TCryptoHash::KDFx(const TCryptoClass& HashClass, const void* Data, std::int32_t DataSize,
                              const void* Seed, std::int32_t SeedSize, std::int32_t MaskSize,
                              const TCryptoFormat* Format, std::uint32_t Index) {
    if (MaskSize < 0 || DataSize < 0 || SeedSize < 0) throw ECryptoException("KDFx: negative size");
    SecureBytes key(static_cast<std::size_t>(MaskSize));
    if (MaskSize > 0) {
        std::unique_ptr<TCryptoHash> hash = HashClass.CreateAs<TCryptoHash>();
        const std::int32_t digestSize = hash->DigestSize();
        // Byte i hashes BE32(i) | key[0..i) | BE32(Index) | BE32(SeedSize) | Seed | BE32(DataSize) |
        // Data: all before Data is put together in one buffer and hashed in one call, since a key
        // is derived for every file and for small files the many short calls counted.
        const std::size_t tailSize = 12 + static_cast<std::size_t>(SeedSize);
        SecureBytes message(4 + static_cast<std::size_t>(MaskSize) + tailSize);
        // For MaskSize 16 and SeedSize 8 the tail is 20 bytes at offset 20 of 40. Byte 0 hashes
        // from offset 16 (24 bytes), byte 15 from offset 1 (39 bytes).
        std::uint8_t* tail = message.data() + message.size() - tailSize;
        StoreBE(Index, tail);
        StoreBE(static_cast<std::uint32_t>(SeedSize), tail + 4);
        if (SeedSize > 0) std::memcpy(tail + 8, Seed, static_cast<std::size_t>(SeedSize));
        StoreBE(static_cast<std::uint32_t>(DataSize), tail + 8 + SeedSize);
        for (std::int32_t i = 0; i < MaskSize; ++i) {
            // The tail stays at the end; the counter and the key so far sit right before it.
            std::uint8_t* at = message.data() + (MaskSize - i);
            // The start moves down one byte per round, so the key so far is copied again to its
            // new place, ending exactly where the tail begins.
            if (i > 0) std::memcpy(at + 4, key.data(), static_cast<std::size_t>(i));
            StoreBE(static_cast<std::uint32_t>(i), at);
            hash->Init();
            hash->Calc(at, static_cast<std::int32_t>(message.data() + message.size() - at));
            // Data follows in a second call without being copied; the digest is the same as for
            // one joined message.
            hash->Calc(Data, DataSize);
            hash->Done();
            const std::uint8_t* digest = hash->Digest();
            std::uint8_t x = 0;
            // Folds the digest into one byte: 0x12, 0x34 and 0x56 would give 0x70.
            for (std::int32_t k = 0; k < digestSize; ++k)
                x = static_cast<std::uint8_t>(x ^ digest[k]);
            // The next round hashes this byte too, so the rounds have to run in order.
            key[static_cast<std::size_t>(i)] = x;
        }
    }
    if (Format == nullptr) return key;
    return Format->Encode(key);
}

SecureBytes TCryptoHash::KDFx(const TCryptoClass& HashClass, const SecureBytes& Data, const SecureBytes& Seed,
                              std::int32_t MaskSize, const TCryptoFormat* Format, std::uint32_t Index) {
    return KDFx(HashClass, Data.data(), static_cast<std::int32_t>(Data.size()), Seed.data(),
                static_cast<std::int32_t>(Seed.size()), MaskSize, Format, Index);
}

const TCryptoClass& FindHashClass(std::uint32_t identity) {
    return FindClassByIdentity(identity, TCryptoHash::ClassType());
}

// ---- THashBaseMD4 ----

const TCryptoClass& THashBaseMD4::ClassType() {
    static const TCryptoClass cls("THashBaseMD4", &TCryptoHash::ClassType(), nullptr);
    return cls;
}

THashBaseMD4::~THashBaseMD4() {
    WipeBuffer(FDigest, static_cast<std::int32_t>(sizeof FDigest));
}

const std::uint8_t* THashBaseMD4::Digest() const {
    // Until FinishMD has run, these bytes are chaining words in the machine's own order, not a
    // digest.
    return reinterpret_cast<const std::uint8_t*>(FDigest);
}

void THashBaseMD4::ResetDigest() {
    static constexpr std::uint32_t init[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
                                               0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};
    std::memcpy(FDigest, init, sizeof FDigest);
}

// The MD4-family finish shared by MD4 and SHA: padding byte, zeros, the 64-bit bit count, then
// DigestWords chaining words in memory in the family's byte order (little-endian for MD4,
// big-endian for SHA, which also puts the high count word first).
void THashBaseMD4::FinishMD(bool BigEndian, int DigestWords) {
    // The length field holds 64 bits, so a count that reaches the third word or beyond cannot be
    // encoded, although Calc accepts it.
    if (FCount[2] != 0 || FCount[3] != 0) throw ECryptoException(kTooManyBits);
    FBuffer[FBufferIndex++] = FPaddingByte != 0 ? FPaddingByte : 0x80;
    // With 55 bytes waiting, the padding byte leaves exactly 8 for the length and one block is
    // enough; with 56 it leaves 7, so this block is zero-filled and compressed and the length goes
    // into another.
    if (FBufferSize - FBufferIndex < 8) {
        std::memset(FBuffer + FBufferIndex, 0, static_cast<std::size_t>(FBufferSize - FBufferIndex));
        HashBlock(FBuffer);
        FBufferIndex = 0;
    }
    std::memset(FBuffer + FBufferIndex, 0, static_cast<std::size_t>(FBufferSize - 8 - FBufferIndex));
    const auto store = BigEndian ? StoreBE : StoreLE;
    // A 3-byte message has 24 bits: the last eight bytes are seven zeros then 0x18 in big-endian
    // form, or 0x18 then seven zeros in little-endian.
    store(FCount[BigEndian ? 1 : 0], FBuffer + FBufferSize - 8);
    store(FCount[BigEndian ? 0 : 1], FBuffer + FBufferSize - 4);
    HashBlock(FBuffer);
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(FDigest);
    for (int i = 0; i < DigestWords; ++i) {
        // The word is read first because its bytes are written back over the same memory. FDigest
        // then no longer holds chaining values, so further hashing needs Init.
        std::uint32_t w = FDigest[i];
        store(w, bytes + 4 * i);
    }
}

void THashBaseMD4::FinishDigest() {
    FinishMD(false, 10);
}

// ---- THash_SHA / THash_SHA1 ----

const TCryptoClass& THash_SHA::ClassType() {
    static const TCryptoClass cls = TCryptoClass::Of<THash_SHA>("THash_SHA", THashBaseMD4::ClassType());
    return cls;
}

const TCryptoClass& THash_SHA1::ClassType() {
    static const TCryptoClass cls = TCryptoClass::Of<THash_SHA1>("THash_SHA1", THash_SHA::ClassType());
    return cls;
}

void THash_SHA::HashBlock(const std::uint8_t* Block) {
    // SHA-0 lacks the one-bit rotation of the schedule that SHA-1 added; every class derived from
    // THash_SHA is SHA-1.
    const bool rotate = &ClassInfo() != &THash_SHA::ClassType();
    // SHA-0 cannot take this path, since the schedule instructions have the rotation built in.
    if (rotate && sha1::UseHardware()) {
        sha1::CompressShaNi(FDigest, Block);
        return;
    }
    std::uint32_t W[80];
    for (int t = 0; t < 16; ++t)
        W[t] = LoadBE(Block + 4 * t);
    for (int t = 16; t < 80; ++t) {
        const std::uint32_t x = W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16];
        W[t] = rotate ? Rol(x, 1) : x;
    }
    std::uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3], e = FDigest[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Computed before the shifts below, which run from e up to a so that each value is read
        // before it is replaced.
        const std::uint32_t tmp = Rol(a, 5) + f + e + k + W[t];
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = tmp;
    }
    // Adding the result to the previous state chains the blocks and keeps the compression from
    // being run backwards.
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
    FDigest[4] += e;
    // The schedule starts with the plain message words, which during KDFx include key bytes.
    WipeBuffer(W, static_cast<std::int32_t>(sizeof W));
}

void THash_SHA::FinishDigest() {
    // Five words match the 20 bytes of DigestSize; the other five of FDigest take no part in SHA.
    FinishMD(true, 5);
}

} // namespace quarzel
