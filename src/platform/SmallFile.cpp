// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a small data file whole.
#include "platform/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Interrupted.h"

namespace quarzel {

int ReadSmallRegularFile(const std::string& Path, std::size_t Limit, std::string& Out) {
    Out.clear();
    // Without blocking: a FIFO put in the file's place must not hang the program.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (static_cast<unsigned long long>(st.st_size) > Limit)
        err = EFBIG;
    char buffer[16384];
    while (err == 0) {
        const ssize_t n = RetryInterrupted([&] { return ::read(fd, buffer, sizeof buffer); });
        if (n < 0) err = errno;
        if (n <= 0) break;
        if (Out.size() + static_cast<std::size_t>(n) > Limit)
            err = EFBIG; // it grew meanwhile
        else
            Out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (err != 0) Out.clear();
    return err;
}

} // namespace quarzel
