// SPDX-License-Identifier: GPL-3.0-or-later
// One step of a short busy wait.
#pragma once

#include <thread>

namespace quarzel {

// Lets the other hardware thread of the core run while this one watches a flag.
inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace quarzel
