// SPDX-License-Identifier: GPL-3.0-or-later
// Whole writes to a descriptor, resumed after a signal and after a short write.
#pragma once

#include <cstddef>

namespace quarzel {

// Writes all Size bytes to Fd. Returns 0, the system error number of the failed write, or EIO
// when the descriptor took nothing without saying why.
int WriteAllTo(int Fd, const void* Data, std::size_t Size) noexcept;

} // namespace quarzel
