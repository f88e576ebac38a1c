// SPDX-License-Identifier: GPL-3.0-or-later
// System calls made again when a signal cut them short.
#pragma once

#include <cerrno>

namespace quarzel {

// Makes the call Call until it fails with anything but EINTR or succeeds, and returns what it
// returned last. A signal whose handler was installed without SA_RESTART (and, whatever the
// handler, a call the kernel never restarts: poll, a timed wait) ends a slow call early with
// nothing done: the same call is then simply made again, so that a caught signal never reads as
// a failure. Call returns a negative value with errno set when it fails (read, write, open, poll,
// getrandom, syscall...); a short read or write is a success and left to the caller.
// Never for close: Linux releases the descriptor before close can report EINTR, and a second
// close could close a descriptor that another thread has been given meanwhile.
template <class TCall> auto RetryInterrupted(TCall&& Call) noexcept(noexcept(Call())) -> decltype(Call()) {
    for (;;) {
        const auto result = Call();
        if (!(result < 0 && errno == EINTR)) return result;
    }
}

} // namespace quarzel
