// SPDX-License-Identifier: GPL-3.0-or-later
// The single list of the engine classes known to the container format.
#include "container/Registration.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "cipher/Cipher_Blowfish.h"
#include "cipher/Cipher_DES.h"
#include "cipher/Cipher_Rijndael.h"
#include "cipher/Cipher_Twofish.h"
#include "cipher/CryptoHash.h"
#include "platform/TextFold.h"

namespace quarzel {

namespace {

// The cipher classes in method order (the index is the method's bits 0-3).
const std::array<const TCryptoClass*, MethodCount>& MethodClasses() {
    static const std::array<const TCryptoClass*, MethodCount> classes = {
        &TCipher_Rijndael::ClassType(),
        &TCipher_Blowfish::ClassType(),
        &TCipher_3DES::ClassType(),
        &TCipher_Twofish::ClassType(),
    };
    return classes;
}

std::mutex registrationLock;

bool IsRegistered(const TCryptoClass& cls) {
    try {
        return &FindClassByIdentity(cls.Identity(), cls) == &cls;
    } catch (const ECryptoException&) {
        return false;
    }
}

} // namespace

void RegisterEngineClasses() {
    const std::lock_guard<std::mutex> guard(registrationLock);
    const auto& ciphers = MethodClasses();
    const TCryptoClass& hash = THash_SHA1::ClassType();
    if (IdentityStart == ContainerIdentityStart && IsRegistered(hash) &&
        std::all_of(ciphers.begin(), ciphers.end(), [](const TCryptoClass* c) { return IsRegistered(*c); }))
        return;

    // The registration's duplicate check uses the start value of load time; everything after it
    // (every identity written or looked up) the container's value.
    IdentityStart = IdentityStartAtLoad;
    RegisterClassList({ciphers[0], ciphers[1], ciphers[2], ciphers[3], &hash});
    IdentityStart = ContainerIdentityStart;
}

const TCryptoClass& CipherClassOfMethod(int methodValue) {
    const int index = methodValue & 0x0F;
    return *MethodClasses()[static_cast<std::size_t>(index < MethodCount ? index : 0)];
}

int MethodIndexOfCipherName(std::string_view className) {
    const auto& classes = MethodClasses();
    for (std::size_t i = 0; i < classes.size(); ++i)
        if (SameText(className, classes[i]->Name())) return static_cast<int>(i);
    return -1;
}

} // namespace quarzel
