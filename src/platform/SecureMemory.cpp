// Wiping of secrets and constant-time comparison.
#include "platform/SecureMemory.h"

#include <cstring>

namespace quarzel {

void SecureWipe(void* p, std::size_t n) noexcept {
    if (p == nullptr || n == 0) return;
    for (int pattern : {0x55, 0xAA, 0xFF, 0x00}) {
        std::memset(p, pattern, n);
        // Tells the compiler the memory is observed after each pass, so no pass is dropped.
        __asm__ __volatile__("" : : "r"(p) : "memory");
    }
}

void SecureWipeString(std::string& s) noexcept {
    s.resize(s.capacity());
    SecureWipe(s.data(), s.size());
    s.clear();
}

bool ConstantTimeEqual(const std::uint8_t* a, std::size_t alen, const std::uint8_t* b, std::size_t blen) noexcept {
    if (alen != blen) return false;
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < alen; ++i) diff = static_cast<std::uint8_t>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

} // namespace quarzel
