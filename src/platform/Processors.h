// SPDX-License-Identifier: GPL-3.0-or-later
// The number of processors this process may run on.
#pragma once

namespace quarzel {

// The processors of the process's affinity mask (at least 1), asked each time: the mask may
// change while the program runs (taskset -p).
int ProcessorCount() noexcept;

// Tests only: while an instance lives, ProcessorCount answers Count on every thread, so that the
// paths for one processor and for several can both be run on any machine. One at a time.
class TScopedProcessorCount {
  public:
    explicit TScopedProcessorCount(int Count) noexcept;
    ~TScopedProcessorCount();
    TScopedProcessorCount(const TScopedProcessorCount&) = delete;
    TScopedProcessorCount& operator=(const TScopedProcessorCount&) = delete;
};

} // namespace quarzel
