// SPDX-License-Identifier: GPL-3.0-or-later
// The process's environment.
#pragma once

namespace quarzel {

// Sets the variable Name to Value, replacing an earlier value. Not safe while another thread
// reads the environment: for the start-up only.
void SetEnvironmentVariable(const char* Name, const char* Value) noexcept;

} // namespace quarzel
