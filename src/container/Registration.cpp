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
#include "env/Translate.h"
#include "platform/TextFold.h"

namespace quarzel {

namespace {

// The methods in index order. The names are looked up in the default catalog by MethodName.
constexpr std::array<TMethod, MethodCount> kMethods = {{
    {GettextMark("AES 256"), "aes", &TCipher_Rijndael::ClassType},
    {GettextMark("Blowfish"), "blowfish", &TCipher_Blowfish::ClassType},
    {GettextMark("Triple-DES"), "3des", &TCipher_3DES::ClassType},
    {GettextMark("Twofish"), "twofish", &TCipher_Twofish::ClassType},
}};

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
    const TCryptoClass& hash = THash_SHA1::ClassType();
    if (IdentityStart == ContainerIdentityStart && IsRegistered(hash) &&
        std::all_of(kMethods.begin(), kMethods.end(),
                    [](const TMethod& m) { return IsRegistered(m.Class()); }))
        return;

    // The registration's duplicate check uses the start value of load time; everything after it
    // (every identity written or looked up) the container's value.
    IdentityStart = IdentityStartAtLoad;
    RegisterClassList(
        {&kMethods[0].Class(), &kMethods[1].Class(), &kMethods[2].Class(), &kMethods[3].Class(), &hash});
    IdentityStart = ContainerIdentityStart;
}

const std::array<TMethod, MethodCount>& Methods() {
    return kMethods;
}

const TMethod& MethodAt(int index) {
    return kMethods[static_cast<std::size_t>(NormalMethodIndex(index))];
}

std::int32_t LargestMethodKeySize() {
    std::int32_t largest = 0;
    for (const TMethod& m : kMethods)
        largest = std::max(largest, m.KeySize());
    return largest;
}

const TCryptoClass& CipherClassOfMethod(int methodValue) {
    return MethodAt(methodValue & MethodIndexMask).Class();
}

int MethodIndexOfCipherName(std::string_view className) {
    for (std::size_t i = 0; i < kMethods.size(); ++i)
        if (SameText(className, kMethods[i].Class().Name())) return static_cast<int>(i);
    return -1;
}

} // namespace quarzel
