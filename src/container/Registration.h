// SPDX-License-Identifier: GPL-3.0-or-later
// The engine classes a container can name, registered once at start-up, and the choice of the
// cipher class by a method value.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "cipher/CryptoUtil.h"

namespace quarzel {

// The identity start value every container identity is computed with.
inline constexpr std::uint32_t ContainerIdentityStart = 0x7A3F42CDu;

// Registers TCipher_Rijndael, TCipher_Blowfish, TCipher_3DES, TCipher_Twofish and THash_SHA1 in
// this order (the duplicate check runs with the load-time start value) and then sets
// IdentityStart to ContainerIdentityStart. Both programs call it first thing; calling it again
// does nothing, and it is safe to call from several threads. It registers again after the
// registry has been cleared.
void RegisterEngineClasses();

// Number of methods: 0 "AES 256", 1 "Blowfish", 2 "Triple-DES", 3 "Twofish".
inline constexpr int MethodCount = 4;
// The bits of a method value that select its method; the higher bits are the container flags.
inline constexpr int MethodIndexMask = 0x0F;

// One encryption method a user can pick. Its position in Methods() is its index (bits 0-3 of a
// method value, the settings' Algorithm); a container does not store the index but names the
// cipher by its class identity.
struct TMethod {
    const char* Name;    // shown name in English ("AES 256"); MethodName translates it
    const char* Keyword; // the command-line value names the method by a leading part of it
    const TCryptoClass& (*Class)();

    // The largest password in bytes the method accepts: the key size of its cipher class.
    std::int32_t KeySize() const { return Class().Context().KeySize; }
    // The cipher identity a container of this method carries (under ContainerIdentityStart,
    // whatever start value is active).
    std::uint32_t Identity() const { return ComputeIdentity(Class().Name(), ContainerIdentityStart); }
};

// The methods in index order.
const std::array<TMethod, MethodCount>& Methods();

// A method index as it is used: any index outside 0..MethodCount-1 counts as method 0.
constexpr int NormalMethodIndex(int index) noexcept {
    return index >= 0 && index < MethodCount ? index : 0;
}
// The method of an index, normalised as above.
const TMethod& MethodAt(int index);

// The largest key size among the methods: no password longer than this decrypts anything.
std::int32_t LargestMethodKeySize();

// The cipher class of a method value: bits 0-3 select it (0 TCipher_Rijndael, 1 TCipher_Blowfish,
// 2 TCipher_3DES, 3 TCipher_Twofish), every other value TCipher_Rijndael. Higher bits are ignored.
const TCryptoClass& CipherClassOfMethod(int methodValue);

// The method index (0..3) of a cipher class name, compared without regard to letter case;
// -1 for an empty or any other name.
int MethodIndexOfCipherName(std::string_view className);

} // namespace quarzel
