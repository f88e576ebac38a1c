// SPDX-License-Identifier: GPL-3.0-or-later
// Reads and writes that a signal cuts short: with a handler installed without SA_RESTART, a
// read waiting for a pipe and a write waiting for room in it return early with EINTR, nothing
// done. Each reader and writer the program waits in (the byte pipe between its threads too)
// makes the call again and delivers the whole count, the bytes in order; a write to a pipe
// without a reader still gives its error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/BoundedFile.h"
#include "platform/BytePipe.h"
#include "platform/DescriptorIo.h"
#include "platform/Interrupted.h"
#include "platform/SecureMemory.h"
#include "platform/Stream.h"

namespace quarzel::testing {
namespace {

std::atomic<int> gCaught{0};

void CountSignal(int) {
    gCaught.fetch_add(1);
}

// Both ends of a pipe, closed at the end of the scope.
struct TPipe {
    TPipe() { EXPECT_EQ(::pipe2(Fd, O_CLOEXEC), 0); }
    ~TPipe() {
        for (const int fd : Fd)
            if (fd >= 0) ::close(fd);
    }
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;
    int Fd[2] = {-1, -1};
};

// A SIGUSR1 handler without SA_RESTART for the test's life.
class InterruptedCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        struct sigaction sa {};
        sa.sa_handler = CountSignal;
        sa.sa_flags = 0; // no SA_RESTART: a waiting read or write ends with EINTR
        sigemptyset(&sa.sa_mask);
        ASSERT_EQ(::sigaction(SIGUSR1, &sa, &FOld), 0);
    }
    void TearDown() override { ::sigaction(SIGUSR1, &FOld, nullptr); }

    // Runs Call on a thread of its own, and once that thread waits in the system call Syscall
    // sends it the signal and waits until its handler ran; then Feed (on this thread) gives the
    // call what it waits for.
    static void InterruptWhileWaiting(long Syscall, const std::function<void()>& Call,
                                      const std::function<void()>& Feed) {
        gCaught = 0;
        std::atomic<pid_t> tid{0};
        std::thread t([&] {
            tid = static_cast<pid_t>(::syscall(SYS_gettid));
            Call();
        });
        while (tid.load() == 0)
            std::this_thread::yield();
        WaitUntilWaitingIn(tid, Syscall);
        EXPECT_EQ(::pthread_kill(t.native_handle(), SIGUSR1), 0);
        while (gCaught.load() == 0)
            std::this_thread::yield();
        Feed();
        t.join();
    }

    // Until the thread Tid is inside the system call Syscall (the first field of its syscall
    // record is the call's number while it is in one).
    static void WaitUntilWaitingIn(pid_t Tid, long Syscall) {
        const std::string record = "/proc/self/task/" + std::to_string(Tid) + "/syscall";
        for (;;) {
            std::ifstream in(record);
            long nr = -1;
            if (in >> nr && nr == Syscall) return;
            std::this_thread::yield();
        }
    }

    // Fills the pipe through its end Fd until a write would wait.
    static void FillPipe(int Fd, std::vector<std::uint8_t>& Filler) {
        const int flags = ::fcntl(Fd, F_GETFL);
        ASSERT_EQ(::fcntl(Fd, F_SETFL, flags | O_NONBLOCK), 0);
        const std::uint8_t chunk[4096] = {0xEE};
        for (ssize_t n; (n = ::write(Fd, chunk, sizeof chunk)) > 0;)
            Filler.insert(Filler.end(), chunk, chunk + n);
        ASSERT_EQ(errno, EAGAIN);
        ASSERT_EQ(::fcntl(Fd, F_SETFL, flags), 0);
    }

    struct sigaction FOld {};
};

TEST_F(InterruptedCalls, AReadWaitingForAPipeIsMadeAgainAndGetsEverything) {
    const std::string sent = "0123456789\nrest";
    const struct {
        const char* reader;
        std::function<std::string(int Fd)> read;
        std::string got; // of sent
    } cases[] = {
        {"the retry itself (a short read is a success)",
         [](int Fd) {
             char buf[64];
             const ssize_t n = RetryInterrupted([&] { return ::read(Fd, buf, sizeof buf); });
             return n < 0 ? "error " + std::to_string(errno) : std::string(buf, static_cast<std::size_t>(n));
         },
         sent},
        {"a file stream, to the count",
         [](int Fd) {
             TFileStream stream(::dup(Fd), "pipe");
             std::string buf(11, '\0');
             try {
                 buf.resize(stream.Read(buf.data(), buf.size()));
             } catch (const EStreamError& e) {
                 return std::string("error ") + e.what();
             }
             return buf;
         },
         "0123456789\n"},
        {"the first line",
         [](int Fd) {
             SecureBytes line;
             int err = 0;
             if (ReadFirstLine(Fd, 100, line, err) != TLineRead::lrLine)
                 return "error " + std::to_string(err);
             return std::string(line.begin(), line.end());
         },
         "0123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reader);
        TPipe pipe;
        std::string got;
        InterruptWhileWaiting(
            SYS_read, [&] { got = c.read(pipe.Fd[0]); },
            [&] { ASSERT_EQ(WriteAllTo(pipe.Fd[1], sent.data(), sent.size()), 0); });
        EXPECT_EQ(gCaught.load(), 1);
        EXPECT_EQ(got, c.got);
    }
}

TEST_F(InterruptedCalls, TheBytePipeWaitsOnForItsByteThroughASignal) {
    TBytePipe pipe; // its ends stay open for the life of the process, as they do in the programs
    ASSERT_EQ(pipe.Open(), 0);
    unsigned char got = 0;
    bool took = false;
    InterruptWhileWaiting(
        SYS_read, [&] { took = pipe.Take(got); }, [&] { ASSERT_TRUE(pipe.Put(42)); });
    EXPECT_EQ(gCaught.load(), 1);
    EXPECT_TRUE(took);
    EXPECT_EQ(got, 42);
}

TEST_F(InterruptedCalls, AWriteWaitingForRoomIsMadeAgainAndDeliversEverythingInOrder) {
    std::vector<std::uint8_t> data(100000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + i / 253);
    const struct {
        const char* writer;
        // Writes Data to Fd and closes it; empty when everything was written.
        std::function<std::string(int Fd, const std::vector<std::uint8_t>& Data)> write;
    } cases[] = {
        {"the whole-write helper",
         [](int Fd, const std::vector<std::uint8_t>& Data) {
             const int err = WriteAllTo(Fd, Data.data(), Data.size());
             ::close(Fd);
             return err == 0 ? std::string() : "error " + std::to_string(err);
         }},
        {"a file stream",
         [](int Fd, const std::vector<std::uint8_t>& Data) {
             TFileStream stream(Fd, "pipe");
             try {
                 const std::size_t n = stream.Write(Data.data(), Data.size());
                 return n == Data.size() ? std::string() : "wrote " + std::to_string(n);
             } catch (const EStreamError& e) {
                 return std::string("error ") + e.what();
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        TPipe pipe;
        std::vector<std::uint8_t> want;
        FillPipe(pipe.Fd[1], want);
        want.insert(want.end(), data.begin(), data.end());
        std::string outcome = "not run";
        std::vector<std::uint8_t> got;
        const int writeEnd =
            std::exchange(pipe.Fd[1], -1); // the writer's alone: the end of the pipe says it is done
        InterruptWhileWaiting(
            SYS_write, [&] { outcome = c.write(writeEnd, data); },
            [&] {
                std::uint8_t buf[8192];
                for (ssize_t n; (n = ::read(pipe.Fd[0], buf, sizeof buf)) > 0;)
                    got.insert(got.end(), buf, buf + n);
            });
        EXPECT_EQ(gCaught.load(), 1);
        EXPECT_EQ(outcome, "");
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want); // in order, nothing twice
    }
}

TEST_F(InterruptedCalls, AWriteToAPipeWithoutAReaderGivesItsError) {
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0); // the write fails instead of ending the test
    TPipe pipe;
    ::close(pipe.Fd[0]);
    pipe.Fd[0] = -1;
    const char text[] = "gone";
    EXPECT_EQ(WriteAllTo(pipe.Fd[1], text, sizeof text), EPIPE);
    TFileStream stream(::dup(pipe.Fd[1]), "pipe");
    try {
        stream.Write(text, sizeof text);
        ADD_FAILURE() << "the write succeeded";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Code(), EPIPE);
    }
    ::sigaction(SIGPIPE, &old, nullptr);
}

} // namespace
} // namespace quarzel::testing
