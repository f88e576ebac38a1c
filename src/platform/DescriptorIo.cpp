// SPDX-License-Identifier: GPL-3.0-or-later
// Whole writes to a descriptor.
#include "platform/DescriptorIo.h"

#include <unistd.h>

#include <cerrno>

#include "platform/Interrupted.h"

namespace quarzel {

// Repeats the write from where the last one stopped: 10 bytes taken as 6 and then 4 need two
// rounds, and size 0 succeeds without a call.
int WriteAllTo(int Fd, const void* Data, std::size_t Size) noexcept {
    const auto* p = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t n = RetryInterrupted([&] { return ::write(Fd, p, Size); });
        if (n < 0) return errno;
        // Going on here could loop forever without progress.
        if (n == 0) return EIO;
        p += n;
        Size -= static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace quarzel
