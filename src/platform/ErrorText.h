// SPDX-License-Identifier: GPL-3.0-or-later
// The system's texts for its error numbers.
#pragma once

#include <string>

namespace quarzel {

// The system's text for the error number Error, in the messages locale ("" when it has none).
// Safe on any thread.
std::string SystemErrorText(int Error);

} // namespace quarzel
