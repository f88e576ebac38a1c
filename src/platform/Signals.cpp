// SPDX-License-Identifier: GPL-3.0-or-later
// The process's signals, by sigwait on a mask every thread inherits.
#include "platform/Signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/Interrupted.h"

namespace quarzel {

namespace {

// Takes SIGINT and SIGTERM by waiting for them rather than through handlers. Once BlockStopSignals
// has masked both, they stay pending until a WaitForStopSignal call removes one and StopOf
// translates it. The mask and the waits share StopSet, so they cover the same signals. Blocking
// must come first: an unblocked signal would take its usual action instead.
sigset_t StopSet() noexcept {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

TStopSignal StopOf(int Sig) noexcept {
    return Sig == SIGTERM ? TStopSignal::Terminate : TStopSignal::Interrupt;
}

} // namespace

void IgnoreFileSizeSignal() noexcept {
    (void)::signal(SIGXFSZ, SIG_IGN);
}

void BlockStopSignals() noexcept {
    const sigset_t set = StopSet();
    (void)::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TStopSignal WaitForStopSignal() noexcept {
    const sigset_t set = StopSet();
    for (;;) {
        int sig = 0;
        if (::sigwait(&set, &sig) == 0) return StopOf(sig);
    }
}

// With Seconds 0 this polls, returning a signal already pending or None at once.
TStopSignal WaitForStopSignal(int Seconds) noexcept {
    const sigset_t set = StopSet();
    const timespec grace{Seconds, 0};
    const int sig = RetryInterrupted([&] { return ::sigtimedwait(&set, nullptr, &grace); });
    return sig > 0 ? StopOf(sig) : TStopSignal::None; // else the time ran out
}

void EndProcessNow(int Status) noexcept {
    ::_exit(Status);
}

} // namespace quarzel
