// SPDX-License-Identifier: GPL-3.0-or-later
// Output formats: turn a byte string into its external form and back.
#pragma once

#include <cstdint>

#include "cipher/CryptoUtil.h"

namespace quarzel {

// Base of the output formats. A format is stateless; wherever an operation takes a Format
// argument, nullptr stands for TFormat_Copy.
class TCryptoFormat : public TCryptoObject {
  public:
    static const TCryptoClass& ClassType();

    virtual SecureBytes Encode(const void* Value, std::int32_t Size) const = 0;
    SecureBytes Encode(const SecureBytes& Value) const;
    virtual SecureBytes Decode(const void* Value, std::int32_t Size) const = 0;
    SecureBytes Decode(const SecureBytes& Value) const;
    virtual bool IsValid(const void* Value, std::int32_t Size) const = 0;
    bool IsValid(const SecureBytes& Value) const;
};

// The bytes unchanged; every size >= 0 is valid.
class TFormat_Copy : public TCryptoFormat {
  public:
    static const TCryptoClass& ClassType();
    const TCryptoClass& ClassInfo() const override { return ClassType(); }
    // The shared instance that a nullptr Format stands for.
    static const TFormat_Copy& Instance();

    using TCryptoFormat::Decode;
    using TCryptoFormat::Encode;
    using TCryptoFormat::IsValid;
    SecureBytes Encode(const void* Value, std::int32_t Size) const override;
    SecureBytes Decode(const void* Value, std::int32_t Size) const override;
    bool IsValid(const void* Value, std::int32_t Size) const override;
};

// The format itself, or TFormat_Copy for nullptr.
inline const TCryptoFormat& FormatOrCopy(const TCryptoFormat* Format) {
    return Format != nullptr ? *Format : TFormat_Copy::Instance();
}

} // namespace quarzel
