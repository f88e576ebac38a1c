// SPDX-License-Identifier: GPL-3.0-or-later
// Tests only: the size from which large buffers are refused.
#include "platform/AllocationTestSeam.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace quarzel::allocation_test_seam {

namespace {
std::atomic<std::size_t> gFailFrom{SIZE_MAX};
} // namespace

void Check(std::size_t Bytes) {
    if (Bytes >= gFailFrom.load(std::memory_order_relaxed)) throw std::bad_alloc();
}

TScopedAllocationFailure::TScopedAllocationFailure(std::size_t MinBytes) noexcept {
    gFailFrom.store(MinBytes, std::memory_order_relaxed);
}

TScopedAllocationFailure::~TScopedAllocationFailure() {
    gFailFrom.store(SIZE_MAX, std::memory_order_relaxed);
}

} // namespace quarzel::allocation_test_seam
