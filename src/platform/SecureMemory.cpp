// Wiping of secrets and constant-time comparison.
#include "platform/SecureMemory.h"

namespace quarzel {

void SecureWipe(void* p, std::size_t n) noexcept {
    if (p == nullptr || n == 0) return;
    volatile std::uint8_t* v = static_cast<volatile std::uint8_t*>(p);
    for (std::uint8_t pattern : {std::uint8_t{0x55}, std::uint8_t{0xAA}, std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
        for (std::size_t i = 0; i < n; ++i) v[i] = pattern;
    }
    // Tells the compiler the memory is observed, so the stores are kept.
    __asm__ __volatile__("" : : "r"(p) : "memory");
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
