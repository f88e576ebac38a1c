// SPDX-License-Identifier: GPL-3.0-or-later
// The number of processors this process may run on.
#include "platform/Processors.h"

#include <sched.h>

#include <atomic>
#include <thread>

namespace quarzel {

namespace {
std::atomic<int> gForcedCount{0}; // 0: ask the system
} // namespace

int ProcessorCount() noexcept {
    if (const int forced = gForcedCount.load(std::memory_order_relaxed); forced > 0) return forced;
    int n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    return n > 0 ? n : 1;
}

TScopedProcessorCount::TScopedProcessorCount(int Count) noexcept {
    gForcedCount.store(Count > 0 ? Count : 1, std::memory_order_relaxed);
}

TScopedProcessorCount::~TScopedProcessorCount() {
    gForcedCount.store(0, std::memory_order_relaxed);
}

} // namespace quarzel
