// SPDX-License-Identifier: GPL-3.0-or-later
// Hash framework, the SHA family (SHA-0 and SHA-1) and the key derivation KDFx.
#pragma once

#include <cstdint>

#include "cipher/CryptoFmt.h"
#include "cipher/CryptoUtil.h"

namespace quarzel {

// Base of the hash classes: Init, any number of Calc calls, Done, then Digest.
class TCryptoHash : public TCryptoObject {
  public:
    static const TCryptoClass& ClassType();
    ~TCryptoHash() override;

    void Init();
    // Raises "Hash must be initialized" before Init, and "Hash function have to many bits
    // processed" when the 256-bit bit count overflows.
    void Calc(const void* Data, std::int32_t DataSize);
    void Done();
    // DigestSize bytes; readable after Done until the next Init.
    virtual const std::uint8_t* Digest() const = 0;
    SecureBytes DigestStr(const TCryptoFormat* Format = nullptr) const;
    // Init, Calc, Done and the digest as a byte string.
    SecureBytes CalcBuffer(const void* Data, std::int32_t DataSize, const TCryptoFormat* Format = nullptr);
    virtual std::int32_t DigestSize() const = 0;
    virtual std::int32_t BlockSize() const = 0;

    // First padding byte; 0 means 0x80.
    std::uint8_t PaddingByte() const noexcept { return FPaddingByte; }
    void SetPaddingByte(std::uint8_t value) noexcept { FPaddingByte = value; }

    // The key derivation with a hash object of HashClass: MaskSize bytes, byte i being the xor
    // of all digest bytes of H(i, K[0..i-1], Index, SeedSize, Seed, DataSize, Data) with the
    // numbers as 32-bit big-endian values. Hash classes offer it as their own class operation.
    static SecureBytes KDFx(const TCryptoClass& HashClass, const void* Data, std::int32_t DataSize,
                            const void* Seed, std::int32_t SeedSize, std::int32_t MaskSize,
                            const TCryptoFormat* Format = nullptr, std::uint32_t Index = 1);
    static SecureBytes KDFx(const TCryptoClass& HashClass, const SecureBytes& Data, const SecureBytes& Seed,
                            std::int32_t MaskSize, const TCryptoFormat* Format = nullptr,
                            std::uint32_t Index = 1);

  protected:
    TCryptoHash() = default;

    // Compresses one block of BlockSize bytes.
    virtual void HashBlock(const std::uint8_t* Block) = 0;
    // Loads the initial chaining values.
    virtual void ResetDigest() = 0;
    // Pads, appends the length and compresses the last block or blocks.
    virtual void FinishDigest() = 0;

    std::uint32_t FCount[8] = {};    // message bits hashed, 256-bit, least significant word first
    std::uint8_t* FBuffer = nullptr; // one block collecting input; null while not initialised
    std::int32_t FBufferSize = 0;
    std::int32_t FBufferIndex = 0; // bytes waiting in FBuffer
    std::uint8_t FPaddingByte = 0;

  private:
    void ReleaseBuffer() noexcept;

    // FBuffer of a block size up to 64: the key derivation runs Init and Done once per key byte,
    // and a heap block each time cost a sixth of its time.
    std::uint8_t FInlineBuffer[64] = {};
};

// 64-byte blocks and a ten-word chaining state; MD4-style little-endian finish.
class THashBaseMD4 : public TCryptoHash {
  public:
    static const TCryptoClass& ClassType();
    ~THashBaseMD4() override;
    const std::uint8_t* Digest() const override;
    std::int32_t DigestSize() const override { return 16; }
    std::int32_t BlockSize() const override { return 64; }

  protected:
    void ResetDigest() override;
    void FinishDigest() override;
    void FinishMD(bool BigEndian, int DigestWords);

    std::uint32_t FDigest[10] = {};
};

// The SHA transform. As a class of its own it computes SHA-0 (FIPS 180, 1993); THash_SHA1,
// which overrides nothing, gets the one-bit rotation of FIPS 180-4 from the transform.
class THash_SHA : public THashBaseMD4 {
  public:
    static const TCryptoClass& ClassType();
    const TCryptoClass& ClassInfo() const override { return ClassType(); }
    std::int32_t DigestSize() const override { return 20; }

    static SecureBytes KDFx(const SecureBytes& Data, const SecureBytes& Seed, std::int32_t MaskSize,
                            const TCryptoFormat* Format = nullptr, std::uint32_t Index = 1) {
        return TCryptoHash::KDFx(ClassType(), Data, Seed, MaskSize, Format, Index);
    }

  protected:
    void HashBlock(const std::uint8_t* Block) override;
    void FinishDigest() override;
};

class THash_SHA1 : public THash_SHA {
  public:
    static const TCryptoClass& ClassType();
    const TCryptoClass& ClassInfo() const override { return ClassType(); }

    static SecureBytes KDFx(const void* Data, std::int32_t DataSize, const void* Seed, std::int32_t SeedSize,
                            std::int32_t MaskSize, const TCryptoFormat* Format = nullptr,
                            std::uint32_t Index = 1) {
        return TCryptoHash::KDFx(ClassType(), Data, DataSize, Seed, SeedSize, MaskSize, Format, Index);
    }
    static SecureBytes KDFx(const SecureBytes& Data, const SecureBytes& Seed, std::int32_t MaskSize,
                            const TCryptoFormat* Format = nullptr, std::uint32_t Index = 1) {
        return TCryptoHash::KDFx(ClassType(), Data, Seed, MaskSize, Format, Index);
    }
};

} // namespace quarzel
