// SPDX-License-Identifier: GPL-3.0-or-later
// A file opened by name, held by its descriptor.
#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Interrupted.h"

namespace quarzel {

int TFileDescriptor::Open(const std::string& Path, TOpenFor For) noexcept {
    Close();
    const int mode = For == TOpenFor::Reading ? O_RDONLY : O_RDWR;
    const int fd = RetryInterrupted([&] { return ::open(Path.c_str(), mode | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) return errno;
    FFd = fd;
    return 0;
}

void TFileDescriptor::Close() noexcept {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

} // namespace quarzel
