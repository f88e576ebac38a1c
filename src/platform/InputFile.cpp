// SPDX-License-Identifier: GPL-3.0-or-later
// A file opened for reading alone.
#include "platform/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quarzel {

int TInputFile::Open(const std::string& Path) noexcept {
    Close();
    int fd;
    do
        fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    FFd = fd;
    return 0;
}

void TInputFile::Close() noexcept {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

} // namespace quarzel
