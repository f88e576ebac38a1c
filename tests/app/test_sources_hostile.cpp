// SPDX-License-Identifier: GPL-3.0-or-later
// Sources that someone else changes under a run, through the real workers: a listed name that
// becomes a link to a FIFO, a file rewritten in place while it is read with its old time put
// back, a file longer than the size it reports. Each fails with a read or open error and leaves
// no output, never a container of something else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/BatchRun.h"
#include "app/Cli.h"
#include "FakeBatch.h"
#include "support/TempDir.h"

using namespace quarzel;
using namespace quarzel::test;
using namespace quarzel::testing;
namespace fs = std::filesystem;

namespace {

// A host that lets a test act at the first progress of a file, on the worker's thread, while the
// worker is in the middle of reading it.
class TProgressHost : public TRecordingHost {
  public:
    std::function<void()> AtFirstProgress;
    bool WantsProgress() const override { return true; }
    void Progress(const TRunProgress&) override {
        if (!FActed.exchange(true) && AtFirstProgress) AtFirstProgress();
    }

  private:
    std::atomic<bool> FActed{false};
};

bool OutIsEmpty(const std::string& Folder) {
    std::error_code ec;
    return !fs::exists(Folder, ec) || fs::is_empty(Folder, ec);
}

} // namespace

// The listing saw a.txt as a plain file; before its worker opens it, the name becomes a link to
// a FIFO that a writer waits on. The open must not follow the link: the FIFO is never opened
// (its writer stays blocked), and the file fails.
TEST(ListedSource, ANameThatBecameALinkToAFifoIsNotOpened) {
    TTempDir tmp;
    const std::string listed = tmp.Write("src/a.txt", "plain data");
    const std::string fifo = tmp / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    std::atomic<bool> writerOpened{false};
    std::thread writer([&] { // blocks in its open until the FIFO has a reader
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        writerOpened = true;
        if (fd >= 0) close(fd);
    });

    TRecordingHost host;
    host.Answers = {"password1"};
    const TWorkerFactory real = DefaultWorkerFactory();
    TBatchRun run(host, [&](const TWorkerRequest& R) {
        EXPECT_TRUE(R.SourceListed);
        fs::remove(listed);
        fs::create_symlink(fifo, listed);
        return real(R);
    });
    TBatchInputs in;
    in.FileField = "a.txt";
    in.SourceDir = tmp / "src";
    in.DestDir = tmp / "out";
    const TBatchOutcome o = run.Run(in);

    // The kernel queues the open event before an open of the FIFO returns.
    inotify_event ev{};
    EXPECT_LT(read(watch, &ev, sizeof ev), 0) << "the FIFO behind the link was opened";
    EXPECT_FALSE(writerOpened.load()) << "the FIFO's writer was let go";
    EXPECT_EQ(o.Result, TRunResult::rrFailed);
    EXPECT_EQ(o.Failure.Code() & fcFailureMask, fcOpenFile);
    EXPECT_TRUE(OutIsEmpty(tmp / "out"));
    // Let the writer go.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (reader >= 0) close(reader);
    close(watch);
}

// While the worker reads, the file is rewritten in place with bytes of the same length, and its
// old modification time is put back: only its change time tells. The file fails with a read
// error (status 6) instead of giving a container of half the old and half the new content.
TEST(ChangedSource, AnInPlaceRewriteWithItsOldTimeRestoredFails) {
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        TTempDir tmp;
        const std::string src = tmp.Write("src/big.bin", std::string(3 << 20, 'a'));
        struct stat before {};
        ASSERT_EQ(stat(src.c_str(), &before), 0);
        TProgressHost host;
        host.Answers = {"password1"};
        bool rewritten = false;
        host.AtFirstProgress = [&] {
            const int fd = open(src.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            const std::string other(3 << 20, 'b');
            const timespec times[2] = {before.st_atim, before.st_mtim};
            struct stat now {};
            // Until the change time moves on (it counts in ticks of the coarse clock).
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            do {
                rewritten = pwrite(fd, other.data(), other.size(), 0) == static_cast<ssize_t>(other.size()) &&
                            futimens(fd, times) == 0 && fstat(fd, &now) == 0;
            } while (rewritten && now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                     now.st_ctim.tv_nsec == before.st_ctim.tv_nsec &&
                     std::chrono::steady_clock::now() < until);
            rewritten = rewritten && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                        now.st_mtim.tv_nsec == before.st_mtim.tv_nsec && now.st_size == before.st_size &&
                        (now.st_ctim.tv_sec != before.st_ctim.tv_sec ||
                         now.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
            close(fd);
        };
        TBatchRun run(host);
        TBatchInputs in;
        in.FileField = "big.bin";
        in.Compress = compress;
        in.SourceDir = tmp / "src";
        in.DestDir = tmp / "out";
        const TBatchOutcome o = run.Run(in);
        ASSERT_TRUE(rewritten)
            << "the file could not be rewritten with its old time in the middle of the run";
        EXPECT_EQ(o.Result, TRunResult::rrFailed);
        EXPECT_EQ(ExitCodeOf(o), 6) << o.Detail;
        EXPECT_NE(o.Detail.find("changed while it was read"), std::string::npos) << o.Detail;
        EXPECT_TRUE(OutIsEmpty(tmp / "out"));
    }
}

// A file whose size understates its content (a /proc file reports 0) is not stored short with
// success: coding reads past the size it was given, and the file fails with a read error.
TEST(ChangedSource, AFileLongerThanItsReportedSizeFails) {
    struct stat st {};
    ASSERT_EQ(stat("/proc/self/status", &st), 0);
    ASSERT_EQ(st.st_size, 0) << "the kernel reports a size for /proc files now";
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        TTempDir tmp;
        TRecordingHost host;
        host.Answers = {"password1"};
        TBatchRun run(host);
        TBatchInputs in;
        in.FileField = "status";
        in.Compress = compress;
        in.SourceDir = "/proc/self";
        in.DestDir = tmp / "out";
        const TBatchOutcome o = run.Run(in);
        EXPECT_EQ(o.Result, TRunResult::rrFailed);
        EXPECT_EQ(ExitCodeOf(o), 6) << o.Detail;
        EXPECT_TRUE(OutIsEmpty(tmp / "out"));
    }
}
