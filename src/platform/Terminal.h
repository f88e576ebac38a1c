// SPDX-License-Identifier: GPL-3.0-or-later
// Terminals: whether a descriptor is one, and their echo while a secret is typed.
#pragma once

namespace quarzel {

// The standard descriptors.
constexpr int kStdInputFd = 0;
constexpr int kStdOutputFd = 1;
constexpr int kStdErrorFd = 2;

// Whether Fd is open on a terminal.
bool IsTerminal(int Fd) noexcept;

// Switches the echo of the terminal Fd off (the line end is still echoed) and drops what was
// typed but not read: so it comes before the prompt shows, or a quick typist's input would go.
// One terminal at a time: its settings are kept so that an interrupt on another thread can put
// them back. False when Fd is no terminal; nothing changed then.
bool SwitchEchoOff(int Fd) noexcept;
// Puts back the settings of the terminal whose echo is off. Returns its descriptor, or -1 when
// no echo is off (it was put back already).
int RestoreEcho() noexcept;

} // namespace quarzel
