// SPDX-License-Identifier: GPL-3.0-or-later
// Output formats: the base class and the identity format TFormat_Copy.
#include "cipher/CryptoFmt.h"

namespace quarzel {

// Lets a format that handles a pointer and a size also take a SecureBytes, and supplies the format
// that hands bytes on unchanged. The SecureBytes overloads narrow the length to 32 bits and call
// the virtual pointer form, so a derived format implements just that one. Class descriptors are
// local statics built on first use, which gets the parent ready before the child.
const TCryptoClass& TCryptoFormat::ClassType() {
    static const TCryptoClass cls("TCryptoFormat", &TCryptoObject::ClassType(), nullptr);
    return cls;
}

SecureBytes TCryptoFormat::Encode(const SecureBytes& Value) const {
    return Encode(Value.data(), static_cast<std::int32_t>(Value.size()));
}

SecureBytes TCryptoFormat::Decode(const SecureBytes& Value) const {
    return Decode(Value.data(), static_cast<std::int32_t>(Value.size()));
}

bool TCryptoFormat::IsValid(const SecureBytes& Value) const {
    return IsValid(Value.data(), static_cast<std::int32_t>(Value.size()));
}

const TCryptoClass& TFormat_Copy::ClassType() {
    static const TCryptoClass cls =
        TCryptoClass::Of<TFormat_Copy>("TFormat_Copy", TCryptoFormat::ClassType());
    return cls;
}

const TFormat_Copy& TFormat_Copy::Instance() {
    static const TFormat_Copy instance;
    return instance;
}

SecureBytes TFormat_Copy::Encode(const void* Value, std::int32_t Size) const {
    // Null or a size of zero or less gives an empty result, before any pointer arithmetic.
    if (Value == nullptr || Size <= 0) return {};
    const auto* p = static_cast<const std::uint8_t*>(Value);
    return SecureBytes(p, p + Size);
}

SecureBytes TFormat_Copy::Decode(const void* Value, std::int32_t Size) const {
    return Encode(Value, Size);
}

bool TFormat_Copy::IsValid(const void*, std::int32_t Size) const {
    return Size >= 0;
}

} // namespace quarzel
