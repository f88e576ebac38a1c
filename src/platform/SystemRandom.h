// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes of the operating system's secure random generator.
#pragma once

#include <cstddef>

namespace quarzel {

// Fills the buffer from getrandom (blocking only until the kernel's pool is first seeded).
// Returns 0, or the system's error number when the generator fails.
int SystemRandomFill(void* Buffer, std::size_t Size) noexcept;

} // namespace quarzel
