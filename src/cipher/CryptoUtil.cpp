// SPDX-License-Identifier: GPL-3.0-or-later
// Class descriptors, identities, the registry, random bytes and the byte routines.
#include "cipher/CryptoUtil.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/Stream.h"
#include "platform/SystemRandom.h"

namespace quarzel {

std::uint32_t IdentityStart = IdentityStartAtLoad;

// ---- class descriptors ----

TCryptoClass::TCryptoClass(std::string_view name, const TCryptoClass* parent, FactoryFn factory,
                           ContextFn context)
    : FName(name), FParent(parent), FFactory(factory), FContext(context) {}

bool TCryptoClass::InheritsFrom(const TCryptoClass& base) const noexcept {
    for (const TCryptoClass* c = this; c != nullptr; c = c->FParent)
        if (c == &base) return true;
    return false;
}

std::uint32_t TCryptoClass::Identity() const {
    const std::uint32_t start = IdentityStart;
    const std::uint64_t cached = FIdentity.load(std::memory_order_relaxed);
    if (cached != 0 && static_cast<std::uint32_t>(cached >> 32) == start)
        return static_cast<std::uint32_t>(cached);
    const std::uint32_t id = ComputeIdentity(FName, start);
    FIdentity.store((std::uint64_t{start} << 32) | id, std::memory_order_relaxed);
    return id;
}

TCipherContext TCryptoClass::Context() const {
    if (FContext == nullptr) throw ECryptoException("Class " + FName + " is not a cipher class");
    return FContext();
}

std::unique_ptr<TCryptoObject> TCryptoClass::Create() const {
    if (FFactory == nullptr) throw ECryptoException("Class " + FName + " is abstract and cannot be created");
    return FFactory();
}

void TCryptoClass::Register() const {
    quarzel::Register(*this);
}

const TCryptoClass& TCryptoObject::ClassType() {
    static const TCryptoClass cls("TCryptoObject", nullptr, nullptr);
    return cls;
}

void* TCryptoObject::operator new(std::size_t size) {
    return ::operator new(size);
}

void TCryptoObject::operator delete(void* p, std::size_t size) noexcept {
    // Engine objects may hold key material in their own fields; zero them before release.
    SecureWipe(p, size);
    ::operator delete(p, size);
}

// ---- identities ----

std::uint32_t ComputeIdentity(std::string_view className, std::uint32_t start) {
    // 256 UTF-16LE code units: 'Z' padding, then the name in upper case (ASCII letters only).
    constexpr std::size_t units = 256;
    unsigned char text[units * 2];
    const std::size_t len = std::min(className.size(), units);
    const std::size_t pad = units - len;
    for (std::size_t i = 0; i < units; ++i) {
        char c = i < pad ? 'Z' : className[i - pad];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        text[2 * i] = static_cast<unsigned char>(c);
        text[2 * i + 1] = 0;
    }
    // zlib's crc32 complements its seed on entry and the register at the end, which is exactly
    // "register started at the complement of IdentityStart, complemented at the end".
    return static_cast<std::uint32_t>(crc32(start, text, static_cast<uInt>(sizeof text)));
}

// ---- registry ----

namespace {

// Written only during start-up, before any worker thread exists, and only read afterwards, so
// it needs no lock.
std::vector<const TCryptoClass*>& Registry() {
    static std::vector<const TCryptoClass*> list;
    return list;
}

} // namespace

void Register(const TCryptoClass& cls) {
    auto& list = Registry();
    if (std::find(list.begin(), list.end(), &cls) != list.end()) return;
    const std::uint32_t id = cls.Identity();
    for (const TCryptoClass* other : list) {
        if (other->Identity() == id)
            throw ECryptoException("Another class \"" + other->Name() + "\" with the same identity as \"" +
                                   cls.Name() + "\" has already been registered.");
    }
    list.push_back(&cls);
}

void RegisterClassList(std::initializer_list<const TCryptoClass*> classes) {
    for (const TCryptoClass* cls : classes)
        if (cls != nullptr && cls->InheritsFrom(TCryptoObject::ClassType())) Register(*cls);
}

const TCryptoClass& FindClassByIdentity(std::uint32_t identity, const TCryptoClass& base) {
    for (const TCryptoClass* cls : Registry())
        if (cls->InheritsFrom(base) && cls->Identity() == identity) return *cls;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(identity));
    throw ECryptoException(std::string("Class ") + hex + " is not registered");
}

void ClearRegistry() noexcept {
    Registry().clear();
}

std::size_t RegisteredClassCount() noexcept {
    return Registry().size();
}

// ---- byte routines ----

void XorBytes(const void* A, const void* B, std::int32_t Size, void* Dest) noexcept {
    if (Size <= 0) return;
    const auto* a = static_cast<const std::uint8_t*>(A);
    const auto* b = static_cast<const std::uint8_t*>(B);
    auto* d = static_cast<std::uint8_t*>(Dest);
    std::size_t n = static_cast<std::size_t>(Size);
    std::size_t i = 0;
    // Words through memcpy: no alignment or aliasing assumptions, and Dest may equal A or B.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(d + i, &x, 8);
    }
    for (; i < n; ++i)
        d[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

void WipeBuffer(void* Buffer, std::int32_t Size) noexcept {
    if (Buffer == nullptr || Size <= 0) return;
    SecureWipe(Buffer, static_cast<std::size_t>(Size));
}

void WipeString(SecureBytes& Value) noexcept {
    SecureWipeString(Value);
}

void WipeString(std::string& Value) noexcept {
    SecureWipeString(Value);
}

void WipeStream(TStream* Stream, std::int32_t Size) noexcept {
    if (Stream == nullptr) return;
    try {
        // 32-bit view of position and size, as the routine was defined for.
        std::int32_t start = static_cast<std::int32_t>(Stream->Position());
        const std::int32_t total = static_cast<std::int32_t>(Stream->Size());
        std::int32_t count;
        if (Size > 0) {
            count = std::min(total - start, Size);
        } else {
            start = 0;
            count = total;
        }
        if (count < 0) count = 0;
        std::uint8_t piece[512];
        for (const std::uint8_t pattern : kWipePatterns) {
            std::memset(piece, pattern, sizeof piece);
            Stream->SetPosition(start);
            std::int32_t left = count;
            while (left > 0) {
                const std::int32_t n = std::min<std::int32_t>(left, static_cast<std::int32_t>(sizeof piece));
                // The plain write: a short or failed write is not checked.
                try {
                    Stream->Write(piece, static_cast<std::size_t>(n));
                } catch (const EStreamError&) {
                }
                left -= n;
            }
        }
    } catch (const EStreamError&) {
        // A stream that cannot seek cannot be wiped; nothing else to do.
    }
}

void RandomFill(void* Buffer, std::int32_t Size) {
    if (Buffer == nullptr || Size <= 0) return;
    if (const int err = SystemRandomFill(Buffer, static_cast<std::size_t>(Size)))
        throw ECryptoException(std::string("The random generator failed: ") + std::strerror(err));
}

SecureBytes RandomBytes(std::int32_t Size) {
    SecureBytes out(Size > 0 ? static_cast<std::size_t>(Size) : 0);
    RandomFill(out.data(), Size);
    return out;
}

} // namespace quarzel
