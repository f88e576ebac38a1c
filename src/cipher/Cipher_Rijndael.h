// SPDX-License-Identifier: GPL-3.0-or-later
// AES (FIPS-197) as the cipher class TCipher_Rijndael.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/CryptoCipher.h"

namespace quarzel {

// Key sizes up to 32 bytes; a shorter key is padded with zero bytes to 16, 24 or 32 bytes.
// The private state holds the encryption round keys (first 240 bytes) and the decryption round
// keys of the equivalent inverse cipher (second 240 bytes), as 32-bit words.
class TCipher_Rijndael : public TCipherClass<TCipher_Rijndael> {
  public:
    static constexpr const char* ClassName = "TCipher_Rijndael";
    static TCipherContext Context() noexcept {
        return {.KeySize = 32, .BlockSize = 16, .BufferSize = 16, .UserSize = 480};
    }

    // Rounds of the current key: 10, 12 or 14.
    std::int32_t Rounds() const noexcept { return FRounds; }
    // Which block routines the current key uses ("portable" for the table implementation).
    const char* Implementation() const noexcept;

  protected:
    void InitKey(const void* Key, std::int32_t Size) override;
    void EncodeBlock(const void* Source, void* Dest, std::int32_t Size) override;
    void DecodeBlock(const void* Source, void* Dest, std::int32_t Size) override;
    // Both block forms agree for AES, so whole CBC runs go to the implementation's own loops.
    void EncodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) override;
    void DecodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) override;
    bool BlockFormsAgree() const noexcept override { return true; }
    // The AES-NI paths decode CBC at several GB/s; the portable tables do not.
    bool DecodesAtMemorySpeed() const noexcept override;

  private:
    std::int32_t FRounds = 0;
    // The block routines the current key uses, chosen by InitKey.
    const struct TRijndaelImplementation* FImpl = nullptr;
};

// The block routines behind one seam: InitKey picks an implementation once per key, so a faster
// one can be added without touching the modes. Each implementation lays out the schedules in the
// private state its own way: its ExpandKey writes them and only its own routines read them.
struct TRijndaelImplementation {
    const char* Name;
    // key: the zero-padded key of keyWords 32-bit words; encKeys and decKeys: 60 words each.
    void (*ExpandKey)(const std::uint8_t* key, std::int32_t keyWords, std::int32_t rounds,
                      std::uint32_t* encKeys, std::uint32_t* decKeys) noexcept;
    void (*Encrypt)(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                    std::uint8_t* out) noexcept;
    void (*Decrypt)(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                    std::uint8_t* out) noexcept;
    // CBC over whole blocks; in and out are the same memory or do not overlap; iv (16 bytes) is
    // the feedback register and ends holding the last ciphertext block.
    void (*EncryptCBC)(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                       std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) noexcept;
    void (*DecryptCBC)(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                       std::uint8_t* out, std::size_t blocks, std::uint8_t* iv) noexcept;
};

// rk: (rounds + 1) * 4 round-key words; in and out may be the same 16 bytes.
namespace rijndael {
void ExpandKey(const std::uint8_t* key, std::int32_t keyWords, std::int32_t rounds, std::uint32_t* encKeys,
               std::uint32_t* decKeys) noexcept;
void EncryptPortable(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                     std::uint8_t* out) noexcept;
void DecryptPortable(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                     std::uint8_t* out) noexcept;
// The table implementation, always available.
const TRijndaelImplementation& Portable() noexcept;
// The AES-NI implementation (Cipher_Rijndael_AESNI.cpp), or nullptr when this processor lacks
// the instructions.
const TRijndaelImplementation* AesNi() noexcept;
// The AES-NI implementation with VAES on 256-bit registers (AVX2) for CBC decryption, or nullptr.
const TRijndaelImplementation* Vaes256() noexcept;
// The AES-NI implementation with VAES on 512-bit registers (AVX-512) for CBC decryption, or nullptr.
const TRijndaelImplementation* Vaes() noexcept;
// The implementation new keys use: the fastest this processor runs, or the portable one when
// the environment variable QUARZEL_NO_HWACCEL is set to anything but "" or "0".
const TRijndaelImplementation& Choose() noexcept;
// True when QUARZEL_NO_HWACCEL asks for the portable paths.
bool HardwareAccelerationDisabled() noexcept;
} // namespace rijndael

} // namespace quarzel
