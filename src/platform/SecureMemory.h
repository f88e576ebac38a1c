// SPDX-License-Identifier: GPL-3.0-or-later
// Wiping of secrets: a wipe the optimiser cannot drop, byte containers that wipe themselves, and
// memory and a process kept out of core dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace quarzel {

// The patterns a wipe writes, one pass each, in this order.
inline constexpr std::uint8_t kWipePatterns[] = {0x55, 0xAA, 0xFF, 0x00};

// How a wipe overwrites: with every pattern above, or with the final zeros alone, which for
// memory is as final and is for wipes made once per piece of a stream (a stack copy of round
// keys), where the four passes would cost a noticeable share of the coding's time.
enum class TWipePasses { All, ZerosOnly };

// The one routine that wipes secrets in memory; everything else that wipes calls it. Overwrites
// n bytes with the patterns above; each pass is followed by a compiler barrier, so the stores
// survive optimisation even right before a free.
void SecureWipe(void* p, std::size_t n, TWipePasses Passes = TWipePasses::All) noexcept;

// Makes the process non-dumpable (no core file, no ptrace by other users, /proc/<pid>/mem and
// the like closed to them) and sets the core-file limit to 0. Both programs call it first thing
// in main, before any secret exists. Best effort: there is nothing to do about a refusal.
void KeepProcessOutOfCoreDumps() noexcept;

// Memory for secrets, 16-byte aligned, on pages that hold only such memory: excluded from core
// dumps (MADV_DONTDUMP) and locked against swapping (mlock) as far as RLIMIT_MEMLOCK allows; a
// refused lock is no error. Blocks up to 1 KiB come from a pool whose pages stay advised and
// locked for the process's life; larger ones get pages of their own, unmapped with the block
// (a few freed ones are kept, wiped, for the next block of about their size).
// FreeSecret wipes the n bytes first. AllocateSecret throws std::bad_alloc.
void* AllocateSecret(std::size_t n);
void FreeSecret(void* p, std::size_t n) noexcept;

// The bytes of secret memory currently locked (for tests and the limit's bookkeeping).
std::size_t LockedSecretBytes() noexcept;

// Allocator that wipes every block before giving it back, on secret memory (above).
// std::vector has no small-buffer optimisation, so with this allocator every byte the container
// ever held is wiped.
template <class T> struct WipingAllocator {
    static_assert(alignof(T) <= 16, "secret memory is 16-byte aligned");
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U> WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateSecret(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { FreeSecret(p, n * sizeof(T)); }
    template <class U> bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// A counted byte string for passwords, keys, salts and MACs; wiped when released or regrown.
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

inline SecureBytes ToSecureBytes(std::string_view s) {
    return SecureBytes(reinterpret_cast<const std::uint8_t*>(s.data()),
                       reinterpret_cast<const std::uint8_t*>(s.data()) + s.size());
}

// A buffer for data that must be wiped, allocated only when first used: a worker that never
// needs its transfer buffer (most do not) then neither allocates nor wipes it.
class TWipedBuffer {
  public:
    explicit TWipedBuffer(std::size_t size) : FSize(size) {}
    ~TWipedBuffer() {
        if (FData) FreeSecret(FData, FSize);
    }
    TWipedBuffer(const TWipedBuffer&) = delete;
    TWipedBuffer& operator=(const TWipedBuffer&) = delete;

    std::uint8_t* data() {
        if (!FData) FData = static_cast<std::uint8_t*>(AllocateSecret(FSize));
        return FData;
    }
    std::size_t size() const noexcept { return FSize; }
    // A smaller size before the first use; false (nothing changes) once the buffer has memory.
    bool Shrink(std::size_t size) noexcept {
        if (FData) return false;
        if (size < FSize) FSize = size;
        return true;
    }

  private:
    std::size_t FSize;
    std::uint8_t* FData = nullptr; // on secret memory
};

// Wipes a string's bytes in place, its spare capacity included (it may hold bytes of an
// earlier, longer content), and empties it.
void SecureWipeString(std::string& s) noexcept;
void SecureWipeString(SecureBytes& s) noexcept; // NOLINT(bugprone-exception-escape): see its definition

// Constant-time comparison of two byte ranges; false when the lengths differ.
bool ConstantTimeEqual(const std::uint8_t* a, std::size_t alen, const std::uint8_t* b,
                       std::size_t blen) noexcept;

} // namespace quarzel
