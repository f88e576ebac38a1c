// AES (FIPS-197) as the cipher class TCipher_Rijndael.
#pragma once

#include <cstdint>

#include "cipher/CryptoCipher.h"

namespace quarzel {

// Key sizes up to 32 bytes; a shorter key is padded with zero bytes to 16, 24 or 32 bytes.
// The private state holds the encryption round keys (first 240 bytes) and the decryption round
// keys of the equivalent inverse cipher (second 240 bytes), as 32-bit words.
class TCipher_Rijndael : public TCryptoCipher {
  public:
    static const TCryptoClass& ClassType();
    const TCryptoClass& ClassInfo() const override { return ClassType(); }
    static TCipherContext Context() noexcept { return {32, 16, 16, 480, false}; }
    TCipher_Rijndael() : TCryptoCipher(Context()) {}

    // Rounds of the current key: 10, 12 or 14.
    std::int32_t Rounds() const noexcept { return FRounds; }
    // Which block routines the current key uses ("portable" for the table implementation).
    const char* Implementation() const noexcept;

  protected:
    void InitKey(const void* Key, std::int32_t Size) override;
    void EncodeBlock(const void* Source, void* Dest, std::int32_t Size) override;
    void DecodeBlock(const void* Source, void* Dest, std::int32_t Size) override;

  private:
    std::int32_t FRounds = 0;
    // The block routines the current key uses, chosen by InitKey.
    const struct TRijndaelImplementation* FImpl = nullptr;
};

// The block routines behind one seam: InitKey picks an implementation once per key, so a faster
// one can be added without touching the modes. Each takes the schedules ExpandKey produced.
struct TRijndaelImplementation {
    const char* Name;
    void (*Encrypt)(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                    std::uint8_t* out) noexcept;
    void (*Decrypt)(const std::uint32_t* rk, std::int32_t rounds, const std::uint8_t* in,
                    std::uint8_t* out) noexcept;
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
// The implementation new keys use: the portable one when QUARZEL_NO_HWACCEL=1 is set or no
// other one applies to this processor.
const TRijndaelImplementation& Choose() noexcept;
} // namespace rijndael

} // namespace quarzel
