// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes of the operating system's secure random generator.
#include "platform/SystemRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "platform/Interrupted.h"

namespace quarzel {

int SystemRandomFill(void* Buffer, std::size_t Size) noexcept {
    auto* p = static_cast<std::uint8_t*>(Buffer);
    while (Size > 0) {
        const ssize_t got = RetryInterrupted([&] { return ::getrandom(p, Size, 0); });
        if (got < 0) return errno;
        p += got;
        Size -= static_cast<std::size_t>(got);
    }
    return 0;
}

} // namespace quarzel
