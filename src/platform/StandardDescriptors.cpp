// SPDX-License-Identifier: GPL-3.0-or-later
// Closed standard descriptors opened on /dev/null.
#include "platform/StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quarzel {

bool OpenClosedStandardDescriptors() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, as those below it are open by now. Not close-on-
        // exec: a child the program starts gets the same quiet descriptors.
        const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got < 0) return false;
        if (got != fd) { // nothing else opens descriptors this early; still never leave one astray
            const int moved = ::dup2(got, fd);
            ::close(got);
            if (moved != fd) return false;
        }
    }
    return true;
}

} // namespace quarzel
