// Wiping of secrets: a wipe the optimiser cannot drop, and byte containers that wipe themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarzel {

// Overwrites n bytes with 0x55, 0xAA, 0xFF and finally 0x00. The stores go through a volatile
// pointer followed by a compiler barrier, so they survive optimisation even right before a free.
void SecureWipe(void* p, std::size_t n) noexcept;

// Allocator that wipes every block before giving it back. std::vector has no small-buffer
// optimisation, so with this allocator every byte the container ever held is wiped.
template <class T> struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U> WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        SecureWipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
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
    ~TWipedBuffer() { SecureWipe(FData.get(), FData ? FSize : 0); }
    TWipedBuffer(const TWipedBuffer&) = delete;
    TWipedBuffer& operator=(const TWipedBuffer&) = delete;

    std::uint8_t* data() {
        if (!FData) FData.reset(new std::uint8_t[FSize]);
        return FData.get();
    }
    std::size_t size() const noexcept { return FSize; }

private:
    std::size_t FSize;
    std::unique_ptr<std::uint8_t[]> FData;
};

// Wipes a std::string's bytes in place (its capacity included) and empties it.
void SecureWipeString(std::string& s) noexcept;

// Constant-time comparison of two byte ranges; false when the lengths differ.
bool ConstantTimeEqual(const std::uint8_t* a, std::size_t alen, const std::uint8_t* b, std::size_t blen) noexcept;

} // namespace quarzel
