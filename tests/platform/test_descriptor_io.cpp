// SPDX-License-Identifier: GPL-3.0-or-later
// Whole writes to a descriptor: everything arrives, in order, also through a pipe that takes it
// in pieces; a failed write says why, and a descriptor that takes nothing is an error too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/DescriptorIo.h"

namespace quarzel::testing {
namespace {

TEST(DescriptorIo, AWriteLargerThanThePipeArrivesWholeAndInOrder) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::vector<std::uint8_t> data(1 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    std::vector<std::uint8_t> got;
    std::thread reader([&] {
        std::uint8_t buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            got.insert(got.end(), buf, buf + n);
    });
    const int err = WriteAllTo(fds[1], data.data(), data.size());
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(got == data);
}

TEST(DescriptorIo, AFailedWriteGivesItsReason) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    const char text[] = "some bytes";
    const struct {
        const char* what;
        int fd;
        std::size_t size;
        int err;
    } cases[] = {
        {"a full device", full, sizeof text, ENOSPC},
        {"a descriptor open for reading", readOnly, sizeof text, EBADF},
        {"a closed descriptor", -1, sizeof text, EBADF},
        {"nothing to write", full, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WriteAllTo(c.fd, text, c.size), c.err);
    }
    ::close(full);
    ::close(readOnly);
}

} // namespace
} // namespace quarzel::testing
