// SPDX-License-Identifier: GPL-3.0-or-later
// Bounded reads of whole files and of first lines, on the kinds of file someone may put there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/BoundedFile.h"
#include "support/TempDir.h"

using namespace quarzel;

namespace {

// The tests run the bounded readers against real files, pipes and devices, and check the result
// code together with the bytes handed back. Put writes an input into the test's own folder and
// returns its path, so a table row or an open call can make its file in place; Str turns the
// secret buffer into a string to compare. Whole files are read by path, first lines through a
// descriptor the test opened, which lets it see what the reader left unread. Most cases use a
// bound of ten bytes, with inputs at the bound and one byte over it.
class BoundedFileTest : public quarzel::testing::TempDirTest {
  protected:
    std::string Put(const std::string& name, const std::string& text) {
        // The stream is a temporary that is closed at the end of this statement, so the text is in
        // the file before the caller gets the path. An existing file is truncated, which lets
        // FirstLines use one name for each of its rows.
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
};

std::string Str(const SecureBytes& b) {
    return {b.begin(), b.end()};
}

} // namespace

TEST_F(BoundedFileTest, WholeFilesWithinTheBoundAndOfTheRightKind) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct TCase {
        std::string Path;
        TFileKinds Kinds;
        TBoundedRead Result;
        std::string Text;
    } cases[] = {
        {Put("ten", "0123456789"), TFileKinds::RegularOnly, TBoundedRead::brOk, "0123456789"},
        {Put("empty", ""), TFileKinds::RegularOnly, TBoundedRead::brOk, ""},
        {Put("eleven", "0123456789a"), TFileKinds::RegularOnly, TBoundedRead::brTooLarge, ""},
        {Path("missing"), TFileKinds::RegularOnly, TBoundedRead::brMissing, ""},
        {Path("missing/below"), TFileKinds::RegularOrPipe, TBoundedRead::brMissing, ""},
        {Dir, TFileKinds::RegularOrPipe, TBoundedRead::brNotAllowed, ""},
        // Without a writer: refused at once where only regular files count, never waited for.
        {fifo, TFileKinds::RegularOnly, TBoundedRead::brNotAllowed, ""},
        // Devices are refused before they are opened: these would never end.
        {"/dev/zero", TFileKinds::RegularOrPipe, TBoundedRead::brNotAllowed, ""},
        {"/dev/urandom", TFileKinds::RegularOrPipe, TBoundedRead::brNotAllowed, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        // Starts non-empty so that a refused read has to clear it: the rows that fail expect an
        // empty text, not the old one.
        std::string out = "stale";
        int error = -1;
        EXPECT_EQ(ReadBoundedFile(c.Path, 10, c.Kinds, out, error), c.Result);
        EXPECT_EQ(out, c.Text);
        SecureBytes secret;
        EXPECT_EQ(ReadBoundedFile(c.Path, 10, c.Kinds, secret, error), c.Result);
        EXPECT_EQ(Str(secret), c.Text);
    }
}

// A pipe has no size to check first: what it gives beyond the bound is refused too.
TEST_F(BoundedFileTest, APipeIsReadToItsEndOrToTheBound) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& text : {std::string("fits"), std::string(100, 'x')}) {
        SCOPED_TRACE(text.size());
        // Opening a pipe for writing blocks until someone opens it for reading, so the writer
        // needs a thread of its own while this one reads.
        std::thread writer([&] {
            const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            (void)!write(fd, text.data(), text.size());
            // Closing the only writing end is what gives the reader its end of file; without it
            // the short text would never be known to be complete.
            close(fd);
        });
        SecureBytes out;
        int error = 0;
        const TBoundedRead r = ReadBoundedFile(fifo, 10, TFileKinds::RegularOrPipe, out, error);
        writer.join();
        EXPECT_EQ(r, text.size() <= 10 ? TBoundedRead::brOk : TBoundedRead::brTooLarge);
        EXPECT_EQ(Str(out), text.size() <= 10 ? text : "");
    }
}

TEST_F(BoundedFileTest, FirstLines) {
    struct TCase {
        std::string Text;
        TLineRead Result;
        std::string Line;
        std::string Left; // what a later read of the descriptor gets
    } cases[] = {
        {"one\ntwo\n", TLineRead::lrLine, "one", "two\n"},
        {"one\r\ntwo", TLineRead::lrLine, "one", "two"},
        {"\n", TLineRead::lrLine, "", ""},
        {"no end", TLineRead::lrLine, "no end", ""},
        {"", TLineRead::lrNoInput, "", ""},
        {"123456789\n", TLineRead::lrLine, "123456789", ""}, // ten bytes with its end
        {"1234567890\n", TLineRead::lrTooLong, "", "\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const int fd = open(Put("line", c.Text).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        SecureBytes out;
        int error = -1;
        // The line end counts towards the bound: 1234567890 uses up all ten bytes, so its newline
        // is never read and is still there for the next read.
        EXPECT_EQ(ReadFirstLine(fd, 10, out, error), c.Result);
        EXPECT_EQ(Str(out), c.Line);
        std::string left(100, '\0');
        // A failed read gives -1, which would turn into a huge size here; it counts as nothing
        // left instead.
        left.resize(static_cast<std::size_t>(std::max<ssize_t>(0, read(fd, left.data(), left.size()))));
        EXPECT_EQ(left, c.Left) << "read past the line";
        close(fd);
    }
    // This device gives neither a newline nor an end, so only the bound can stop the read.
    const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    SecureBytes out;
    int error = 0;
    EXPECT_EQ(ReadFirstLine(zero, 64 * 1024, out, error), TLineRead::lrTooLong);
    close(zero);
    EXPECT_EQ(ReadFirstLine(-1, 10, out, error), TLineRead::lrFailed);
    EXPECT_EQ(error, EBADF);
}
