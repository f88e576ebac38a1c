// SPDX-License-Identifier: GPL-3.0-or-later
// Twofish (128-bit blocks, keys of up to 32 bytes) as the cipher class TCipher_Twofish.
#pragma once

#include <cstdint>

#include "cipher/CryptoCipher.h"

namespace quarzel {

// A key is zero-padded to 16, 24 or 32 bytes. The private state holds the 40 round subkeys
// (160 bytes) followed by four tables of 256 words (4096 bytes) that combine the key-dependent
// S-boxes with the MDS matrix.
class TCipher_Twofish : public TCipherClass<TCipher_Twofish> {
  public:
    static constexpr const char* ClassName = "TCipher_Twofish";
    static TCipherContext Context() noexcept {
        return {.KeySize = 32, .BlockSize = 16, .BufferSize = 16, .UserSize = 4256};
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
