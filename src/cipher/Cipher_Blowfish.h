// SPDX-License-Identifier: GPL-3.0-or-later
// Blowfish (64-bit blocks, keys of up to 56 bytes) as the cipher class TCipher_Blowfish.
#pragma once

#include <cstdint>

#include "cipher/CryptoCipher.h"

namespace quarzel {

// The private state holds the four key-dependent S-boxes (4 x 256 words, 4096 bytes) followed
// by the P-array (18 words, 72 bytes). An empty key leaves the P-array as loaded from pi, which
// schedules exactly like a key of 0x00 bytes of any length.
class TCipher_Blowfish : public TCipherClass<TCipher_Blowfish> {
  public:
    static constexpr const char* ClassName = "TCipher_Blowfish";
    static TCipherContext Context() noexcept {
        return {.KeySize = 56, .BlockSize = 8, .BufferSize = 8, .UserSize = 4168};
    }

  protected:
    void InitKey(const void* Key, std::int32_t Size) override;
    void EncodeBlock(const void* Source, void* Dest, std::int32_t Size) override;
    void DecodeBlock(const void* Source, void* Dest, std::int32_t Size) override;
    void EncodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) override;
    void DecodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) override;
    bool BlockFormsAgree() const noexcept override { return true; }
};

} // namespace quarzel
