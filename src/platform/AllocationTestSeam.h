// SPDX-License-Identifier: GPL-3.0-or-later
// Tests only: large buffers that cannot be had, as on a machine short of memory, where a limit
// cannot make it happen (root, a sanitizer's own address space).
#pragma once

#include <cstddef>

namespace quarzel::allocation_test_seam {

// Called where the program takes its large buffers (secret memory, the slots of the coding
// threads' rings): raises std::bad_alloc for a block of Bytes while a test asks for it.
void Check(std::size_t Bytes);

// While an instance lives, every such block of at least MinBytes, on any thread, cannot be had.
// Smaller ones (passwords, keys) still can. One at a time.
class TScopedAllocationFailure {
  public:
    explicit TScopedAllocationFailure(std::size_t MinBytes) noexcept;
    ~TScopedAllocationFailure();
    TScopedAllocationFailure(const TScopedAllocationFailure&) = delete;
    TScopedAllocationFailure& operator=(const TScopedAllocationFailure&) = delete;
};

} // namespace quarzel::allocation_test_seam
