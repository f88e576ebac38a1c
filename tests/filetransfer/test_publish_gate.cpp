// SPDX-License-Identifier: GPL-3.0-or-later
// The run's publish gate: an output is found again by its name, and by its file where the folder
// may take two names for one (a hard link stands in for such a second name here); the same
// source may give its output again, another one may not.
#include <gtest/gtest.h>
#include <unistd.h>

#include "filetransfer/PublishGate.h"
#include "support/FileFixtures.h"
#include "support/FileIds.h"

namespace quarzel::testing {
namespace {

class PublishGateTest : public TempDirTest {
  protected:
    void TearDown() override {
        TPublishGate::TestFoldsCase = false;
        TempDirTest::TearDown();
    }
    // The gate asks an existing file for its identity alone.
    TFileStatus StatOf(const std::string& Name) const {
        TFileStatus st;
        st.Id = IdOf(Path(Name));
        return st;
    }
};

TEST_F(PublishGateTest, AnOutputIsFoundByItsNameAndWhereNamesMayMeetByItsFile) {
    WriteFile(Path("out.cry"), {1});
    WriteFile(Path("unrelated.cry"), {2});
    ASSERT_EQ(::link(Path("out.cry").c_str(), Path("second-name.cry").c_str()), 0);
    TFolderHandle folder;
    ASSERT_EQ(TFolderHandle::Open(Dir, folder), 0);
    const TFolderId first{1, 100}, second{1, 200};
    const TFileStatus out = StatOf("out.cry"), unrelated = StatOf("unrelated.cry");
    struct {
        const char* name;
        const TFileStatus* existing;
        TFolderId source;
        bool foldingFolder;
        std::string earlier;
    } cases[] = {
        {"out.cry", &out, second, false, "first.txt"},        // the same name
        {"out.cry", &out, first, false, ""},                  // the same source again
        {"second-name.cry", &out, second, false, ""},         // a folder that keeps names apart
        {"second-name.cry", &out, second, true, "first.txt"}, // one that may not: by its file
        {"second-name.cry", &out, first, true, ""},
        {"unrelated.cry", &unrelated, second, true, ""},
        {"SECOND-NAME.CRY", nullptr, second, true, ""}, // a free name is free
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.foldingFolder ? " (folding)" : ""));
        // The gate learns about the folder once: a fresh one for each case.
        TPublishGate gate;
        TPublishGate::TestFoldsCase = c.foldingFolder;
        TPublishGate::TFolder& f = gate.Enter(folder.Id());
        const auto lock = TPublishGate::LockFolder(f);
        gate.Record(f, "out.cry", first, "first.txt");
        EXPECT_EQ(gate.Earlier(f, folder, c.name, c.existing, c.source), c.earlier);
    }
}

} // namespace
} // namespace quarzel::testing
