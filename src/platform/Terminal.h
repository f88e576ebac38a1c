// SPDX-License-Identifier: GPL-3.0-or-later
// Terminals: whether a descriptor is one.
#pragma once

namespace quarzel {

// The standard descriptors.
constexpr int kStdInputFd = 0;
constexpr int kStdOutputFd = 1;
constexpr int kStdErrorFd = 2;

// Whether Fd is open on a terminal.
bool IsTerminal(int Fd) noexcept;

} // namespace quarzel
