// SPDX-License-Identifier: GPL-3.0-or-later
// Foundation of the cipher engine: class descriptors and identities, the class registry, the
// engine exception, random bytes and the byte routines that combine and wipe memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/SecureMemory.h"

namespace quarzel {

class TStream;
class TCryptoObject;

// Every engine error is raised as this exception with one of the fixed message texts.
class ECryptoException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The sizes of a cipher class (see TCryptoCipher). Lives here because the class descriptor
// carries it.
struct TCipherContext {
    std::int32_t KeySize = 0;    // largest key Init accepts
    std::int32_t BlockSize = 0;  // granularity; EncodeBlock/DecodeBlock take exactly this many bytes
    std::int32_t BufferSize = 0; // size of vector, feedback register and scratch block
    std::int32_t UserSize = 0;   // size of the class's private state (key schedule)
    bool UserSave = false;       // a second copy of the private state is restored after each message
};

// Start value of the identity checksum. 0x25844852 at load; the container start-up sets
// 0x7A3F42CD after registering its classes. Written only during start-up.
extern std::uint32_t IdentityStart;
inline constexpr std::uint32_t IdentityStartAtLoad = 0x25844852u;

// A class reference: one descriptor object per engine class, so that the class operations
// (Identity, Context, Create, Register) work on a class without an instance.
//
// A descriptor is defined once per class, as a function-local static returned by the class's
// static ClassType(), e.g.
//     const TCryptoClass& THash_Foo::ClassType() {
//         static const TCryptoClass cls = TCryptoClass::Of<THash_Foo>("THash_Foo", TCryptoHash::ClassType());
//         return cls;
//     }
// Cipher classes get theirs from TCipherClass (CryptoCipher.h).
class TCryptoClass {
  public:
    using FactoryFn = std::unique_ptr<TCryptoObject> (*)();
    using ContextFn = TCipherContext (*)();

    // factory may be null for an abstract class; context is null for classes that are not ciphers.
    TCryptoClass(std::string_view name, const TCryptoClass* parent, FactoryFn factory,
                 ContextFn context = nullptr);
    TCryptoClass(const TCryptoClass&) = delete;
    TCryptoClass& operator=(const TCryptoClass&) = delete;

    // Descriptor of a concrete class T (default-constructible, derived from TCryptoObject). The
    // Context of a cipher class is taken from its static T::Context() when T has one.
    template <class T> static TCryptoClass Of(std::string_view name, const TCryptoClass& parent);

    const std::string& Name() const noexcept { return FName; }
    const TCryptoClass* Parent() const noexcept { return FParent; }
    // True for this class and every class derived from base.
    bool InheritsFrom(const TCryptoClass& base) const noexcept;
    bool IsAbstract() const noexcept { return FFactory == nullptr; }

    // CRC-32 over the class name as described at ComputeIdentity, with the current IdentityStart.
    std::uint32_t Identity() const;
    // The cipher sizes; raises ECryptoException for a class that is not a cipher class.
    TCipherContext Context() const;
    // A new instance (the virtual constructor); raises ECryptoException for an abstract class.
    std::unique_ptr<TCryptoObject> Create() const;
    // A new instance as T; raises ECryptoException when the class does not derive from T.
    template <class T> std::unique_ptr<T> CreateAs() const;

    // Adds the class to the registry (see the free function Register).
    void Register() const;

  private:
    template <class T> static std::unique_ptr<TCryptoObject> MakeInstance() { return std::make_unique<T>(); }
    template <class T> static constexpr ContextFn ContextOf() {
        if constexpr (requires { T::Context(); })
            return &T::Context;
        else
            return nullptr;
    }

    std::string FName;
    const TCryptoClass* FParent;
    FactoryFn FFactory;
    ContextFn FContext;
    // The last identity computed, with the start value it was computed for in the high half (0:
    // none yet). Every container read looks classes up by identity, and the checksum over 512
    // bytes per class cost as much as a key derivation.
    mutable std::atomic<std::uint64_t> FIdentity{0};
};

// Root of all engine classes. Instances are zero-filled when their memory is released.
class TCryptoObject {
  public:
    virtual ~TCryptoObject() = default;
    TCryptoObject(const TCryptoObject&) = delete;
    TCryptoObject& operator=(const TCryptoObject&) = delete;

    static const TCryptoClass& ClassType();
    // The descriptor of the object's own class; every concrete class overrides it.
    virtual const TCryptoClass& ClassInfo() const = 0;
    std::uint32_t Identity() const { return ClassInfo().Identity(); }

    // Class-specific allocation and release: the object's bytes are wiped before the memory
    // goes back.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

  protected:
    TCryptoObject() = default;
};

// The identity rule: the text "ZZ…Z" + upper-case name, 256 UTF-16LE code units, run through
// zlib's crc32 seeded with start. Exposed so tests can check the rule with any start value.
std::uint32_t ComputeIdentity(std::string_view className, std::uint32_t start);

// Registry, in registration order. Register raises "Another class "%s" with the same identity
// as "%s" has already been registered." on a collision; registering a class twice keeps one entry.
void Register(const TCryptoClass& cls);
// Registers each non-null entry that derives from TCryptoObject.
void RegisterClassList(std::initializer_list<const TCryptoClass*> classes);
// First registered class derived from base with that identity; else raises
// "Class %s is not registered" with the identity as eight upper-case hex digits.
const TCryptoClass& FindClassByIdentity(std::uint32_t identity, const TCryptoClass& base);
const TCryptoClass& FindCipherClass(std::uint32_t identity); // base TCryptoCipher
const TCryptoClass& FindHashClass(std::uint32_t identity);   // base TCryptoHash
// Empties the registry (shut-down, and tests that build their own registry).
void ClearRegistry() noexcept;
// Number of registered classes.
std::size_t RegisteredClassCount() noexcept;

// Dest[i] := A[i] xor B[i] for i < Size; Dest may be A or B.
void XorBytes(const void* A, const void* B, std::int32_t Size, void* Dest) noexcept;
// Fills Size bytes with 0x55, 0xAA, 0xFF and finally 0x00; the stores survive optimisation.
void WipeBuffer(void* Buffer, std::int32_t Size) noexcept;
// Wipes the string's bytes (its whole capacity) and empties it.
void WipeString(SecureBytes& Value) noexcept;
void WipeString(std::string& Value) noexcept;
// Overwrites stream bytes in four passes: with Size > 0 the min(Size, size − position) bytes
// from the current position, else the whole stream. The stream's size does not change; the
// position ends after the overwritten range. Write failures are not checked.
void WipeStream(TStream* Stream, std::int32_t Size) noexcept;
// Bytes of the operating system's secure generator (getrandom); raises ECryptoException when
// the generator fails. Nothing happens for Size <= 0.
void RandomFill(void* Buffer, std::int32_t Size);
SecureBytes RandomBytes(std::int32_t Size);

// ---- implementation of the templates ----

template <class T> TCryptoClass TCryptoClass::Of(std::string_view name, const TCryptoClass& parent) {
    return TCryptoClass(name, &parent, &MakeInstance<T>, ContextOf<T>());
}

template <class T> std::unique_ptr<T> TCryptoClass::CreateAs() const {
    std::unique_ptr<TCryptoObject> obj = Create();
    T* typed = dynamic_cast<T*>(obj.get());
    if (typed == nullptr) throw ECryptoException("Class " + FName + " has the wrong type for this use");
    static_cast<void>(obj.release()); // typed owns the object from here
    return std::unique_ptr<T>(typed);
}

} // namespace quarzel
