// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes written as lower-case hexadecimal text.
#pragma once

#include <cstddef>
#include <string>

namespace quarzel {

// Two lower-case hex digits per byte, the high nibble first.
std::string HexText(const void* Data, std::size_t Size);

} // namespace quarzel
