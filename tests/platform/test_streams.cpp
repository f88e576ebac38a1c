// SPDX-License-Identifier: GPL-3.0-or-later
// Streams: exact reads and writes raise on short data, positions and sizes behave as files do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Stream.h"
#include "support/TempDir.h"

using namespace quarzel;

namespace {
std::string TempPath(const char* name) {
    return quarzel::testing::TempBase() + "/quarzel-stream-" + std::to_string(::getpid()) + "-" + name;
}
} // namespace

TEST(MemoryStream, ReadBufferRaisesOnShortData) {
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    EXPECT_EQ(m.Size(), 6);
    m.SetPosition(2);
    char buf[4];
    m.ReadBuffer(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "cdef");
    m.SetPosition(4);
    EXPECT_THROW(m.ReadBuffer(buf, 4), EReadError);
    EXPECT_THROW(m.Seek(-1, SeekOrigin::Beginning), EStreamError);
}

TEST(MemoryStream, WriteBeyondEndGrowsAndSetSizeClampsPosition) {
    TMemoryStream m;
    m.SetPosition(3);
    m.WriteBuffer("x", 1);
    ASSERT_EQ(m.Size(), 4);
    EXPECT_EQ(m.Memory()[0], 0);
    EXPECT_EQ(m.Memory()[3], 'x');
    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2);
}

TEST(FileStream, CreateWriteReopenRead) {
    const std::string p = TempPath("rw");
    {
        TFileStream f(p, FileMode::Create);
        f.WriteBuffer("hello world", 11);
        EXPECT_EQ(f.Size(), 11);
        f.SetSize(5);
        EXPECT_EQ(f.Position(), 5);
        f.Close();
        EXPECT_NO_THROW(f.Close());
    }
    TFileStream r(p, FileMode::OpenRead);
    char buf[5];
    r.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_THROW(r.ReadBuffer(buf, 1), EReadError);
    EXPECT_THROW(r.WriteBuffer("x", 1), EWriteError);
    ::unlink(p.c_str());
}

TEST(FileStream, OpenErrorsCarryErrno) {
    try {
        TFileStream f("/nonexistent-dir/x", FileMode::OpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Code(), ENOENT);
    }
    const std::string p = TempPath("excl");
    { TFileStream f(p, FileMode::CreateExclusive); }
    EXPECT_THROW(TFileStream(p, FileMode::CreateExclusive), EFCreateError);
    ::unlink(p.c_str());
}

TEST(FileStream, FullDiskRaisesWriteErrorWithEnospc) {
    TFileStream f(::open("/dev/full", O_WRONLY | O_CLOEXEC), "/dev/full");
    try {
        f.WriteBuffer("abc", 3);
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Code(), ENOSPC);
    }
}

TEST(SecureMemory, ConstantTimeEqualComparesLengthAndBytes) {
    const std::uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
    EXPECT_TRUE(ConstantTimeEqual(a, 3, a, 3));
    EXPECT_FALSE(ConstantTimeEqual(a, 3, b, 3));
    EXPECT_FALSE(ConstantTimeEqual(a, 3, a, 2));
}

TEST(SecureMemory, WipeEndsWithZeros) {
    std::uint8_t buf[7] = {9, 9, 9, 9, 9, 9, 9};
    SecureWipe(buf, sizeof buf);
    for (auto c : buf)
        EXPECT_EQ(c, 0);
}
