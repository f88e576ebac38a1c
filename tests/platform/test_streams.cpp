// SPDX-License-Identifier: GPL-3.0-or-later
// Streams: exact reads and writes raise on short data, positions and sizes behave as files do.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/Stream.h"
#include "support/TempDir.h"

using namespace quarzel;

namespace {
// Small scripted sequences drive memory and file streams, and positions, sizes, bytes and
// exception types are compared with what was just written or with what the system reports for the
// descriptor. Regular files get their path from TempPath, whose process id keeps test processes
// running at the same time apart, and are unlinked by the test that made them. Pipes and /dev/full
// stand in for descriptors that cannot seek or cannot take data. Two short tests at the side check
// the constant-time comparison and the wiping of memory.
std::string TempPath(const char* name) {
    return quarzel::testing::TempBase() + "/quarzel-stream-" + std::to_string(::getpid()) + "-" + name;
}
} // namespace

TEST(MemoryStream, ReadBufferRaisesOnShortData) {
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    EXPECT_EQ(m.Size(), 6);
    // The write left the position at 6, so it has to go back first; from 2 exactly four bytes
    // remain.
    m.SetPosition(2);
    char buf[4];
    m.ReadBuffer(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "cdef");
    // From 4 only two bytes remain, so an exact read of four must raise instead of returning a
    // part.
    m.SetPosition(4);
    EXPECT_THROW(m.ReadBuffer(buf, 4), EReadError);
    EXPECT_THROW(m.Seek(-1, SeekOrigin::Beginning), EStreamError);
}

TEST(MemoryStream, WriteBeyondEndGrowsAndSetSizeClampsPosition) {
    TMemoryStream m;
    // A position beyond the end is allowed. The write at 3 then fills bytes 0 to 2 with zeros and
    // makes the size 3 + 1 = 4.
    m.SetPosition(3);
    m.WriteBuffer("x", 1);
    ASSERT_EQ(m.Size(), 4);
    EXPECT_EQ(m.Memory()[0], 0);
    EXPECT_EQ(m.Memory()[3], 'x');
    // The position is 4 after the write, so cutting the size to 2 must pull it back to the new
    // end.
    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2);
}

TEST(FileStream, CreateWriteReopenRead) {
    const std::string p = TempPath("rw");
    {
        TFileStream f(p, FileMode::Create);
        f.WriteBuffer("hello world", 11);
        EXPECT_EQ(f.Size(), 11);
        // The position stood at 11, beyond the new end, and moves to 5; the file keeps "hello" for
        // the second half of the test.
        f.SetSize(5);
        EXPECT_EQ(f.Position(), 5);
        f.Close();
        // Closing twice must do no harm.
        EXPECT_NO_THROW(f.Close());
    }
    TFileStream r(p, FileMode::OpenRead);
    char buf[5];
    r.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // All five bytes are consumed, so even one more is short data.
    EXPECT_THROW(r.ReadBuffer(buf, 1), EReadError);
    EXPECT_THROW(r.WriteBuffer("x", 1), EWriteError);
    ::unlink(p.c_str());
}

TEST(FileStream, OpenErrorsCarryErrno) {
    try {
        TFileStream f("/nonexistent-dir/x", FileMode::OpenRead);
        // Reached only when the constructor does not throw.
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Code(), ENOENT);
    }
    // The first exclusive create leaves the file in place, so the second one must find the name
    // taken.
    const std::string p = TempPath("excl");
    { TFileStream f(p, FileMode::CreateExclusive); }
    EXPECT_THROW(TFileStream(p, FileMode::CreateExclusive), EFCreateError);
    ::unlink(p.c_str());
}

TEST(FileStream, FullDiskRaisesWriteErrorWithEnospc) {
    // /dev/full opens normally and fails writes with ENOSPC, so the error comes from WriteBuffer
    // and not from opening.
    TFileStream f(::open("/dev/full", O_WRONLY | O_CLOEXEC), "/dev/full");
    try {
        f.WriteBuffer("abc", 3);
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Code(), ENOSPC);
    }
}

// The stream answers Position and Size without asking the system where it can; after every step
// they must still be what the descriptor says, for a stream opened by name and for one taking
// a freshly opened descriptor with its size.
TEST(FileStream, PositionAndSizeFollowTheDescriptor) {
    struct TStep {
        const char* What;
        // A plain function pointer takes only lambdas without captures, so a step can work on
        // nothing but the stream it is given.
        void (*Run)(TFileStream&);
    };
    // The order matters, as each step starts where the last one ended. Position and size run 3/10,
    // 10/10, 4/10, 2/10, 9/10, 3/10, 21/21, 21/30, 6/6, and the refused seek leaves 6/6.
    const TStep steps[] = {
        {"read 3",
         [](TFileStream& f) {
             char b[3];
             f.ReadBuffer(b, 3);
         }},
        {"read past the end",
         [](TFileStream& f) {
             char b[64];
             (void)f.Read(b, sizeof b);
         }},
        {"seek from the start", [](TFileStream& f) { f.SetPosition(4); }},
        {"seek from the current", [](TFileStream& f) { f.Seek(-2, SeekOrigin::Current); }},
        {"seek from the end", [](TFileStream& f) { f.Seek(-1, SeekOrigin::End); }},
        {"write inside",
         [](TFileStream& f) {
             f.SetPosition(1);
             f.WriteBuffer("xy", 2);
         }},
        {"write beyond the end",
         [](TFileStream& f) {
             f.SetPosition(20);
             f.WriteBuffer("z", 1);
         }},
        {"grow by SetSize", [](TFileStream& f) { f.SetSize(30); }},
        {"shrink below the position",
         [](TFileStream& f) {
             f.SetPosition(25);
             f.SetSize(6);
         }},
        {"a refused seek",
         [](TFileStream& f) { EXPECT_THROW(f.Seek(-100, SeekOrigin::Current), EStreamError); }},
    };
    const std::string p = TempPath("track");
    for (const bool opened : {false, true}) {
        {
            // Written anew for each pass, because the steps leave the file changed and the size of
            // 10 passed below must be true.
            TFileStream w(p, FileMode::Create);
            w.WriteBuffer("0123456789", 10);
        }
        std::unique_ptr<TFileStream> f;
        if (opened) {
            const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            f = std::make_unique<TFileStream>(fd, p, 10);
        } else {
            f = std::make_unique<TFileStream>(p, FileMode::OpenReadWrite);
        }
        for (const TStep& step : steps) {
            SCOPED_TRACE(std::string(opened ? "opened with its size: " : "opened by name: ") + step.What);
            step.Run(*f);
            struct stat st {};
            ASSERT_EQ(::fstat(f->Handle(), &st), 0);
            // A seek by 0 from the current place only asks for the offset, so the check does not
            // disturb the next step.
            EXPECT_EQ(f->Position(), ::lseek(f->Handle(), 0, SEEK_CUR));
            EXPECT_EQ(f->Size(), st.st_size);
        }
    }
    ::unlink(p.c_str());
}

// A source opened with its size keeps that size when someone else changes the file (callers
// compare the file's state afterwards); one opened by name asks the system each time. A pipe
// still refuses to tell a position.
TEST(FileStream, OpenedSizeStandsAgainstOutsideChangesAndPipesStillRefuseSeeking) {
    const std::string p = TempPath("outside");
    {
        TFileStream w(p, FileMode::Create);
        w.WriteBuffer("abcd", 4);
    }
    TFileStream opened(::open(p.c_str(), O_RDONLY | O_CLOEXEC), p, 4);
    TFileStream byName(p, FileMode::OpenRead);
    {
        // Another descriptor has its own offset; writing at 4, the old end, grows the file to 8
        // behind both readers.
        TFileStream other(p, FileMode::OpenReadWrite);
        other.SetPosition(4);
        other.WriteBuffer("efgh", 4);
    }
    EXPECT_EQ(opened.Size(), 4);
    EXPECT_EQ(byName.Size(), 8);
    ::unlink(p.c_str());

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    TFileStream reader(fds[0], "pipe");
    TFileStream writer(fds[1], "pipe");
    // Two bytes fit into the pipe's buffer, so writing and reading on one thread cannot block.
    writer.WriteBuffer("ab", 2);
    char b[2];
    reader.ReadBuffer(b, 2);
    EXPECT_THROW((void)reader.Position(), EStreamError);
    EXPECT_THROW((void)writer.Position(), EStreamError);
}

TEST(SecureMemory, ConstantTimeEqualComparesLengthAndBytes) {
    const std::uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
    EXPECT_TRUE(ConstantTimeEqual(a, 3, a, 3));
    // Only the last byte differs, so a comparison that stops early would miss it.
    EXPECT_FALSE(ConstantTimeEqual(a, 3, b, 3));
    EXPECT_FALSE(ConstantTimeEqual(a, 3, a, 2));
}

TEST(SecureMemory, WipeEndsWithZeros) {
    std::uint8_t buf[7] = {9, 9, 9, 9, 9, 9, 9};
    SecureWipe(buf, sizeof buf);
    for (auto c : buf)
        EXPECT_EQ(c, 0);
}

// A descriptor opened without blocking (so that its open could not hang) still reads all there
// is to come: the read waits instead of failing with EAGAIN.
TEST(FileStream, ADescriptorOpenedWithoutBlockingWaitsForItsData) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    TFileStream reader(fds[0], "pipe");
    // The delays make the reader meet an empty pipe before each part. Closing the write end marks
    // the end of the data; without it the read would go on waiting for the last three of its eight
    // bytes.
    std::thread late([w = fds[1]] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(w, "abc", 3), 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(w, "de", 2), 2);
        ::close(w);
    });
    char b[8] = {};
    const std::size_t got = reader.Read(b, sizeof b);
    // Joined before the check, since destroying a thread that is still joinable ends the process.
    late.join();
    EXPECT_EQ(std::string(b, got), "abcde");
}
