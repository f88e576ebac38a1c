// SPDX-License-Identifier: GPL-3.0-or-later
// Environment variables that hold a secret: taken into wiped memory and erased from the
// environment block without a copy on the way.
#pragma once

#include <string_view>

#include "platform/SecureMemory.h"

namespace quarzel {

// Copies the value of the first variable Name into Value byte by byte, then overwrites the text
// of every such variable in the environment block and removes them all. The C library's string
// functions read 32 or 64 bytes at a time into vector registers, which are later spilled to the
// stack (by the lazy binding of a library call, for one), so none of them touches the value
// before it is wiped. Call it before anything that scans the environment (setlocale, setenv,
// getenv). False when the variable is not set.
bool TakeSecretEnvironment(std::string_view Name, SecureBytes& Value);

} // namespace quarzel
