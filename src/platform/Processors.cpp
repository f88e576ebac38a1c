// SPDX-License-Identifier: GPL-3.0-or-later
// The number of processors this process may run on.
#include "platform/Processors.h"

#include <sched.h>

#include <thread>

namespace quarzel {

int ProcessorCount() noexcept {
    int n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    return n > 0 ? n : 1;
}

} // namespace quarzel
