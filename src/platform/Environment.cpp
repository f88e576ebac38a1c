// SPDX-License-Identifier: GPL-3.0-or-later
// The process's environment, by setenv.
#include "platform/Environment.h"

#include <cstdlib>

namespace quarzel {

void SetEnvironmentVariable(const char* Name, const char* Value) noexcept {
    (void)::setenv(Name, Value, 1);
}

} // namespace quarzel
