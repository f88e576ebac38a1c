// SPDX-License-Identifier: GPL-3.0-or-later
// A pipe inside the process, by pipe2.
#include "platform/BytePipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quarzel {

int TBytePipe::Open() noexcept {
    return ::pipe2(FFd, O_CLOEXEC) == 0 ? 0 : errno;
}

bool TBytePipe::Put(unsigned char Byte) noexcept {
    for (;;) {
        const ssize_t n = ::write(FFd[1], &Byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

bool TBytePipe::Take(unsigned char& Byte) noexcept {
    for (;;) {
        const ssize_t n = ::read(FFd[0], &Byte, 1);
        if (n == 1) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

} // namespace quarzel
