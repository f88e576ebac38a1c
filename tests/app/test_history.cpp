// SPDX-License-Identifier: GPL-3.0-or-later
// History lists: order, duplicates, limits and the INI round trip with the "?" rule.
#include <gtest/gtest.h>

#include "app/HistoryList.h"
#include "platform/IniFile.h"
#include "support/TempDir.h"

using namespace quarzel;
using quarzel::testing::TTempDir;

namespace {
// Each AddString puts its text in front, so the highest number ends up at index 0: Filled(3) reads
// /data/2, /data/1, /data/0.
THistoryList Filled(int n) {
    THistoryList h;
    for (int i = 0; i < n; ++i)
        h.AddString("/data/" + std::to_string(i));
    return h;
}
} // namespace

TEST(HistoryList, AddMovesCaseInsensitiveDuplicateToFront) {
    THistoryList h;
    for (const char* s : {"/e", "/d", "/data/mixed", "/c", "/b"})
        h.AddString(s);
    ASSERT_EQ(h.IndexOf("/DATA/MIXED"), 2);
    // The match at index 2 moves to the front and takes the new spelling, so the count stays at
    // five.
    h.AddString("/Data/Mixed");
    EXPECT_EQ(h.Items(), (std::vector<std::string>{"/Data/Mixed", "/b", "/c", "/d", "/e"}));
    h.AddString(""); // an empty text is never added
    EXPECT_EQ(h.Count(), 5u);
    h.AddString("/ÄRGER");
    h.AddString("/ärger"); // non-ASCII letters fold too
    EXPECT_EQ(h.Count(), 6u);
    EXPECT_EQ(h.Strings(0), "/ärger");
}

TEST(HistoryList, SixteenthEntryDropsOldest) {
    // Fifteen entries fill the default limit exactly, so one more add must push out /data/0, the
    // first one added.
    THistoryList h = Filled(15);
    h.AddString("/new");
    ASSERT_EQ(h.Count(), 15u);
    EXPECT_EQ(h.Strings(0), "/new");
    EXPECT_EQ(h.IndexOf("/data/0"), -1);
    EXPECT_EQ(h.Strings(14), "/data/1");
}

TEST(HistoryList, MaxLenAcceptsOnlyOneToHundredAndTruncates) {
    THistoryList h = Filled(10);
    // 0 and 101 lie just outside the accepted range; a refused value changes neither the limit nor
    // the entries.
    for (int bad : {0, 101, -1}) {
        h.SetMaxLen(bad);
        EXPECT_EQ(h.MaxLen(), 15) << bad;
        EXPECT_EQ(h.Count(), 10u) << bad;
    }
    // Lowering the limit cuts from the end at once, so the newest entries survive.
    h.SetMaxLen(3);
    EXPECT_EQ(h.Items(), (std::vector<std::string>{"/data/9", "/data/8", "/data/7"}));
    h.SetMaxLen(100);
    EXPECT_EQ(h.MaxLen(), 100);
}

TEST(HistoryList, RemoveAssignAndObjects) {
    THistoryList h = Filled(3);
    int tag = 0;
    h.AddStringObject("/obj", &tag);
    EXPECT_EQ(h.Objects(0), &tag);
    h.RemString("/DATA/1");
    h.RemString("/absent");
    EXPECT_EQ(h.Items(), (std::vector<std::string>{"/obj", "/data/2", "/data/0"}));
    h.SetMaxLen(2);
    // The given order is kept, not reversed as repeated AddString calls would do, and the limit of
    // 2 drops "z".
    h.AssignList({"x", "y", "z"});
    EXPECT_EQ(h.Items(), (std::vector<std::string>{"x", "y"}));
    h.ClearAll();
    EXPECT_TRUE(h.Empty());
}

TEST(HistoryListIni, BlankAndQuestionMarkRoundTrip) {
    TTempDir dir;
    const std::string ini = dir / "h.ini";
    THistoryList h;
    h.AddString("?");
    h.AddString(" ");
    h.AddString("/a b");
    // The list is "/a b", " ", "?" here; saving writes the blank at index 1 as "?".
    h.SaveToIni(ini, "Files", false);
    EXPECT_EQ(h.Strings(1), "?") << "the blank is replaced in the list as well";
    TIniFile f(ini);
    EXPECT_EQ(f.ReadString("Files", "History1", ""), "?");

    THistoryList back;
    back.LoadFromIni(ini, "Files");
    // Loading turns every "?" into a blank, so the entry that really was "?" comes back as a blank
    // too.
    EXPECT_EQ(back.Items(), (std::vector<std::string>{"/a b", " ", " "}));
}

TEST(HistoryListIni, GapsSkippedOrderAndDuplicatesKept) {
    TTempDir dir;
    const std::string ini = dir.Write("h.ini", "[Source]\nHistory5=/five\nHistory0=/zero\nHistory2=/ZERO\n"
                                               "History3=\nHistory15=/beyond\n");
    THistoryList h;
    // Loading replaces the list, so this entry must be gone afterwards.
    h.AddString("/stale");
    h.LoadFromIni(ini, "source");
    EXPECT_EQ(h.Items(), (std::vector<std::string>{"/zero", "/ZERO", "/five"}));

    THistoryList small;
    // The limit bounds the key numbers read, not the entries found: History5 stays out although
    // only two entries were loaded.
    small.SetMaxLen(3);
    small.LoadFromIni(ini, "Source");
    EXPECT_EQ(small.Items(), (std::vector<std::string>{"/zero", "/ZERO"})) << "reads History0..2 only";

    THistoryList none;
    none.LoadFromIni(dir / "missing.ini", "Source");
    EXPECT_TRUE(none.Empty());
}

TEST(HistoryListIni, SaveKeepsOrEraseRemovesKeysBeyondTheList) {
    TTempDir dir;
    const std::string ini =
        dir.Write("h.ini", "[Dest]\nHistory0=/old0\nHistory1=/old1\nHistory2=/old2\n[Other]\nk=v\n");
    THistoryList h;
    h.AddString("/new");
    h.SaveToIni(ini, "Dest", false);
    TIniFile f(ini);
    EXPECT_EQ(f.ReadString("Dest", "History0", ""), "/new");
    EXPECT_EQ(f.ReadString("Dest", "History2", ""), "/old2");
    // With true, History1 and History2 go because the list has one entry; f, opened earlier, must
    // see the change.
    h.SaveToIni(ini, "Dest", true);
    EXPECT_EQ(f.ReadSection("Dest"), (std::vector<std::string>{"History0"}));
    EXPECT_EQ(f.ReadString("Other", "k", ""), "v");
}
