// SPDX-License-Identifier: GPL-3.0-or-later
// 32-bit words read from and written to bytes in a fixed byte order, at any alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quarzel {

inline std::uint32_t LoadBE(const std::uint8_t* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}

inline std::uint32_t LoadLE(const std::uint8_t* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline void StoreBE(std::uint32_t v, std::uint8_t* p) noexcept {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
}

inline void StoreLE(std::uint32_t v, std::uint8_t* p) noexcept {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
}

} // namespace quarzel
