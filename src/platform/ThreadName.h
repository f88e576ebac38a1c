// SPDX-License-Identifier: GPL-3.0-or-later
// Names of threads, as tools that list a process's threads show them.
#pragma once

#include <thread>

namespace quarzel {

// Names the thread (at most 15 bytes are kept); a name the system refuses changes nothing.
void NameThread(std::thread& Thread, const char* Name) noexcept;

} // namespace quarzel
