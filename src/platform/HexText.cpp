// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes written as lower-case hexadecimal text.
#include "platform/HexText.h"

#include <cstdint>

namespace quarzel {

std::string HexText(const void* Data, std::size_t Size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const std::uint8_t*>(Data);
    std::string s;
    s.reserve(Size * 2);
    for (std::size_t i = 0; i < Size; ++i) {
        s.push_back(kDigits[p[i] >> 4]);
        s.push_back(kDigits[p[i] & 15]);
    }
    return s;
}

} // namespace quarzel
