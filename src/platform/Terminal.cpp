// SPDX-License-Identifier: GPL-3.0-or-later
// Terminals, by the terminal interface of the system.
#include "platform/Terminal.h"

#include <unistd.h>

namespace quarzel {

bool IsTerminal(int Fd) noexcept {
    return ::isatty(Fd) != 0;
}

} // namespace quarzel
