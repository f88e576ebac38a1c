// SPDX-License-Identifier: GPL-3.0-or-later
// Names and priorities of threads.
#pragma once

#include <thread>

namespace quarzel {

// Names the thread (at most 15 bytes are kept); a name the system refuses changes nothing.
void NameThread(std::thread& Thread, const char* Name) noexcept;

// Lowers the calling thread's priority by Steps nice levels (at most to the lowest); a lowering
// the system refuses changes nothing. Raising it again is not for an unprivileged process.
void LowerThreadPriority(int Steps) noexcept;

} // namespace quarzel
