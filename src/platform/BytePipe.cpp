// SPDX-License-Identifier: GPL-3.0-or-later
// A pipe inside the process, by pipe2.
#include "platform/BytePipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Interrupted.h"

namespace quarzel {

int TBytePipe::Open() noexcept {
    return ::pipe2(FFd, O_CLOEXEC) == 0 ? 0 : errno;
}

bool TBytePipe::Put(unsigned char Byte) noexcept {
    // A write of one byte to a pipe writes it or fails: it never writes nothing.
    return RetryInterrupted([&] { return ::write(FFd[1], &Byte, 1); }) == 1;
}

bool TBytePipe::Take(unsigned char& Byte) noexcept {
    return RetryInterrupted([&] { return ::read(FFd[0], &Byte, 1); }) == 1; // 0: the writer is gone
}

} // namespace quarzel
