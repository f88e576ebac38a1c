// SPDX-License-Identifier: GPL-3.0-or-later
// Terminals, by the terminal interface of the system.
#include "platform/Terminal.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace quarzel {

namespace {

// The terminal whose echo is off, and its settings from before.
std::atomic<int> gEchoOffFd{-1};
termios gSavedTermios{};

} // namespace

bool IsTerminal(int Fd) noexcept {
    return ::isatty(Fd) != 0;
}

bool SwitchEchoOff(int Fd) noexcept {
    termios t{};
    if (::tcgetattr(Fd, &t) != 0) return false;
    gSavedTermios = t;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_lflag |= ECHONL;
    (void)::tcsetattr(Fd, TCSAFLUSH, &t);
    gEchoOffFd.store(Fd);
    return true;
}

int RestoreEcho() noexcept {
    const int fd = gEchoOffFd.exchange(-1);
    if (fd >= 0) (void)::tcsetattr(fd, TCSAFLUSH, &gSavedTermios);
    return fd;
}

} // namespace quarzel
