// SPDX-License-Identifier: GPL-3.0-or-later
// DES (FIPS 46-3) as TCipher_1DES and Triple-DES as TCipher_3DES.
#pragma once

#include <cstdint>

#include "cipher/CryptoCipher.h"

namespace quarzel {

// Single DES. A key shorter than 8 bytes is zero-padded; the parity bit of each key byte is
// ignored. The private state holds the 16 round subkeys for encryption (first 128 bytes) and
// the same subkeys in reverse order for decryption (second 128 bytes).
class TCipher_1DES : public TCipherClass<TCipher_1DES> {
  public:
    static constexpr const char* ClassName = "TCipher_1DES";
    static TCipherContext Context() noexcept {
        return {.KeySize = 8, .BlockSize = 8, .BufferSize = 8, .UserSize = 256};
    }

  protected:
    using TCipherClass::TCipherClass; // TCipher_3DES passes its own sizes up

    void InitKey(const void* Key, std::int32_t Size) override;
    void EncodeBlock(const void* Source, void* Dest, std::int32_t Size) override;
    void DecodeBlock(const void* Source, void* Dest, std::int32_t Size) override;
    void EncodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) override;
    void DecodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) override;
    bool BlockFormsAgree() const noexcept override { return true; }
};

// Triple-DES with K1 = key bytes 0-7, K2 = 8-15, K3 = 16-23; a shorter key leaves the missing
// bytes zero, so a 16-byte key gives K3 = 0 (not K1). The private state holds six schedules of
// 128 bytes: encrypt K1, decrypt K2, encrypt K3, decrypt K3, encrypt K2, decrypt K1.
//
// The block operations give different results in place and between separate blocks; see the
// note at EncodeBlock in Cipher_DES.cpp. Containers depend on that difference.
class TCipher_3DES : public TCipherClass<TCipher_3DES, TCipher_1DES> {
  public:
    static constexpr const char* ClassName = "TCipher_3DES";
    static TCipherContext Context() noexcept {
        return {.KeySize = 24, .BlockSize = 8, .BufferSize = 8, .UserSize = 768};
    }

  protected:
    void InitKey(const void* Key, std::int32_t Size) override;
    void EncodeBlock(const void* Source, void* Dest, std::int32_t Size) override;
    void DecodeBlock(const void* Source, void* Dest, std::int32_t Size) override;
    void EncodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) override;
    void DecodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks) override;
    bool BlockFormsAgree() const noexcept override { return false; } // the quirk above
};

} // namespace quarzel
