// SPDX-License-Identifier: GPL-3.0-or-later
// The process's signals: a file-size limit that fails a write instead of ending the program, and
// the stop signals (Ctrl+C, a termination request) taken by a thread that waits for them.
#pragma once

namespace quarzel {

// A write past a file-size limit then fails with EFBIG instead of ending the process.
void IgnoreFileSizeSignal() noexcept;

enum class TStopSignal { None, Interrupt, Terminate };

// Blocks both stop signals in the calling thread, and so in every thread it starts afterwards:
// they then reach the program only through WaitForStopSignal. Called before any thread exists.
void BlockStopSignals() noexcept;

// Waits for the next stop signal.
TStopSignal WaitForStopSignal() noexcept;
// The same for at most Seconds; None when the time ran out first.
TStopSignal WaitForStopSignal(int Seconds) noexcept;

// Ends the process with Status at once: no exit handlers, no buffers flushed.
[[noreturn]] void EndProcessNow(int Status) noexcept;

} // namespace quarzel
