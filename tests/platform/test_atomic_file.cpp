// SPDX-License-Identifier: GPL-3.0-or-later
// The atomic write on its own: a file appears under its name whole, with the mode it was made
// with, never over a name it was to take fresh, and a discarded one leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/FolderHandle.h"
#include "support/FileFixtures.h"
#include "support/TempFileKinds.h"

using namespace quarzel;
using namespace quarzel::testing;

namespace {

class AtomicFileTest : public TTempKindTest {
  protected:
    std::shared_ptr<const TFolderHandle> Held(const std::string& Folder) const {
        auto h = std::make_shared<TFolderHandle>();
        EXPECT_EQ(TFolderHandle::Open(Folder, *h), 0) << Folder;
        return h;
    }
    static void Write(TAtomicFile& File, const std::string& Text) {
        File.Stream().WriteBuffer(Text.data(), Text.size());
    }
    // Puts the file in place as its callers do: a new name is taken by a link where the file
    // has none (which never replaces), anything else by a rename.
    static int Publish(TAtomicFile& File, const std::string& Name, bool IsNew) {
        if (IsNew && File.Unnamed()) {
            const int err = File.LinkAs(Name);
            return err != 0 ? err : File.CloseLinked();
        }
        if (const int err = File.PrepareRename(); err != 0) return err;
        return File.RenameOver(Name);
    }
};

std::vector<std::uint8_t> Text(const std::string& s) {
    return {s.begin(), s.end()};
}

// Before the last step the name holds what it held; after it the whole new file, with the mode
// the file was made with less the umask, and a replaced file is a new one (a second name of the
// old file still reads the old bytes), with nothing else left in the folder.
TEST_P(AtomicFileTest, TheNameTakesTheWholeFileInOneStep) {
    for (const bool isNew : {true, false}) {
        SCOPED_TRACE(isNew ? "a new name" : "a name that holds a file");
        const std::string name = isNew ? "new.txt" : "old.txt";
        if (!isNew) {
            WriteFile(Path(name), Text("old"), 0600);
            ASSERT_EQ(::link(Path(name).c_str(), Path("second").c_str()), 0);
        }
        const mode_t mask = ::umask(027);
        TAtomicFile file;
        const int created = file.Create(Held(Dir), Path(name), 0666);
        ::umask(mask);
        ASSERT_EQ(created, 0);
        EXPECT_EQ(file.Unnamed(), Unnamed());
        Write(file, "new content");
        ASSERT_EQ(file.Sync(), 0);
        EXPECT_EQ(ReadFile(Path(name)), isNew ? Text("") : Text("old"));
        ASSERT_EQ(Publish(file, name, isNew), 0);
        EXPECT_TRUE(file.Published());
        EXPECT_EQ(ReadFile(Path(name)), Text("new content"));
        EXPECT_EQ(ModeOf(Path(name)), mode_t{0640});
        std::vector<std::string> expected = {name};
        if (!isNew) {
            EXPECT_EQ(ReadFile(Path("second")), Text("old"));
            expected = {"old.txt", "second"};
        }
        EXPECT_EQ(ListNames(Dir), expected);
        for (const std::string& n : expected)
            ASSERT_EQ(::unlink(Path(n).c_str()), 0);
    }
}

// A link under a name never replaces what the name holds; only an unnamed file is linked, so a
// named one never gets a second name.
TEST_P(AtomicFileTest, ALinkNeverReplacesATakenName) {
    WriteFile(Path("taken"), Text("theirs"));
    TAtomicFile file;
    ASSERT_EQ(file.Create(Held(Dir), Path("taken"), 0600), 0);
    Write(file, "ours");
    EXPECT_EQ(file.LinkAs("taken"), Unnamed() ? EEXIST : EBADF);
    EXPECT_EQ(ReadFile(Path("taken")), Text("theirs"));
    EXPECT_FALSE(file.Published());
    // Replacing it is the rename's business.
    ASSERT_EQ(Publish(file, "taken", false), 0);
    EXPECT_EQ(ReadFile(Path("taken")), Text("ours"));
    EXPECT_EQ(ListNames(Dir), std::vector<std::string>{"taken"});
}

// Given up after any step (by Discard or by the destructor), the file leaves the folder exactly
// as it was: the old file untouched, no temporary name.
TEST_P(AtomicFileTest, GivenUpAfterAnyStepTheFolderIsAsItWas) {
    WriteFile(Path("keep.txt"), Text("old"), 0640);
    const DirSnapshot before = DirSnapshot::Take(Dir);
    enum TStep { Created, Written, Synced, Prepared };
    for (const TStep last : {Created, Written, Synced, Prepared}) {
        for (const bool byDestructor : {false, true}) {
            SCOPED_TRACE(std::to_string(last) + (byDestructor ? " destructor" : " Discard"));
            {
                TAtomicFile file;
                ASSERT_EQ(file.Create(Held(Dir), Path("keep.txt"), 0600), 0);
                if (last >= Written) Write(file, std::string(100000, 'x'));
                if (last >= Synced) {
                    ASSERT_EQ(file.Sync(), 0);
                }
                if (last >= Prepared) {
                    ASSERT_EQ(file.PrepareRename(), 0);
                    // Unnamed until now, a file has its hidden name only from here on.
                    EXPECT_FALSE(file.TempName().empty());
                }
                if (!byDestructor) file.Discard();
                EXPECT_FALSE(file.Published());
            }
            EXPECT_EQ(DirSnapshot::Take(Dir), before) << DirSnapshot::Take(Dir).Describe();
        }
    }
}

// The copy onto another file system: bytes (more than one buffer's worth), modification time
// and permissions go into a new temporary file in the other folder; the first folder keeps
// nothing.
TEST_P(AtomicFileTest, MoveToCarriesBytesTimeAndModeIntoTheOtherFolder) {
    ASSERT_EQ(::mkdir(Path("a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(Path("b").c_str(), 0700), 0);
    std::string data(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + i / 4096);
    TAtomicFile file;
    ASSERT_EQ(file.Create(Held(Path("a")), Path("a/out"), 0600), 0);
    Write(file, data);
    ASSERT_EQ(::fchmod(file.Stream().Handle(), 0640), 0);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 500}};
    ASSERT_EQ(::futimens(file.Stream().Handle(), times), 0);
    ASSERT_EQ(file.MoveTo(Held(Path("b")), Path("b/out")), 0);
    EXPECT_EQ(ListNames(Path("a")), std::vector<std::string>{});
    ASSERT_EQ(Publish(file, "out", true), 0);
    EXPECT_EQ(ReadFile(Path("b/out")), Text(data));
    EXPECT_EQ(ModeOf(Path("b/out")), mode_t{0640});
    EXPECT_EQ(MTimeOf(Path("b/out")), (std::pair<std::int64_t, long>{1000, 500}));
    EXPECT_EQ(ListNames(Path("b")), std::vector<std::string>{"out"});
    EXPECT_EQ(ListNames(Path("a")), std::vector<std::string>{});
}

// An unnamed file belongs to no folder until it is linked: it goes where Into says. A named one
// stays in the folder that holds its name.
TEST_P(AtomicFileTest, AnUnnamedFileIsLinkedIntoTheFolderItIsPutInto) {
    ASSERT_EQ(::mkdir(Path("made").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(Path("other").c_str(), 0700), 0);
    TAtomicFile file;
    ASSERT_EQ(file.Create(Held(Path("made")), Path("made/f"), 0600), 0);
    Write(file, "x");
    file.Into(Held(Path("other")), Path("other/f"));
    ASSERT_EQ(Publish(file, "f", true), 0);
    const std::string there = Unnamed() ? "other" : "made", notThere = Unnamed() ? "made" : "other";
    EXPECT_EQ(ListNames(Path(there)), std::vector<std::string>{"f"});
    EXPECT_EQ(ListNames(Path(notThere)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, AtomicFileTest, kAllTempKinds, TempKindName);

} // namespace
