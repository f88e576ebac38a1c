// SPDX-License-Identifier: GPL-3.0-or-later
// The gate that keeps files sharing a name from being coded at once, alone.
#include <gtest/gtest.h>

#include "app/NameGate.h"

using namespace quarzel;

namespace {

struct TGateCase {
    const char* Name;
    const char *FirstSource, *FirstDest;
    const char *SecondSource, *SecondDest;
    bool Together; // the second may pass while the first is inside
};

const TGateCase kGateCases[] = {
    {"unrelated files", "/s/a", "/d/a.cry", "/s/b", "/d/b.cry", true},
    {"one source read twice", "/s/a", "/d/a.cry", "/s/a", "/e/a.cry", true},
    {"the same destination", "/s/a", "/d/x.cry", "/t/a", "/d/x.cry", false},
    {"its destination is the other's source", "/s/a", "/d/a.cry", "/d/x", "/s/a", false},
    {"its source is the other's destination", "/s/a", "/d/a.cry", "/d/a.cry", "/e/a", false},
    {"destinations equal but for case", "/s/a", "/d/Report.cry", "/s/b", "/d/report.CRY", false},
    {"one destination spelled two ways", "/s/a", "/d/./sub//x.cry", "/s/b", "/d/sub/x.cry", false},
    {"a relative name below the folder", "/s/a", "/cwd/out/x.cry", "/s/b", "out/x.cry", false},
};

} // namespace

TEST(NameGate, KeepsFilesThatShareANameApartUntilTheFirstLeaves) {
    for (const TGateCase& c : kGateCases) {
        SCOPED_TRACE(c.Name);
        TNameGate gate("/cwd");
        TNameGate::TTicket first, second;
        ASSERT_TRUE(gate.Enter(c.FirstSource, c.FirstDest, first));
        EXPECT_EQ(gate.Enter(c.SecondSource, c.SecondDest, second), c.Together);
        EXPECT_EQ(second.Held, c.Together) << "a refused file holds nothing";
        // Each order of leaving lets the other pass again.
        gate.Leave(first);
        if (!c.Together) {
            EXPECT_TRUE(gate.Enter(c.SecondSource, c.SecondDest, second)) << "the first one has left";
        }
        EXPECT_TRUE(second.Held);
        gate.Leave(second);
        EXPECT_TRUE(gate.Empty());
    }
}

TEST(NameGate, ANameInsideTwiceStaysUntilBothLeave) {
    TNameGate gate("/cwd");
    TNameGate::TTicket a, b, writer;
    // Two files read one source (a list that names it twice); a third would write it.
    ASSERT_TRUE(gate.Enter("/s/x", "/d/x1.cry", a));
    ASSERT_TRUE(gate.Enter("/s/x", "/d/x2.cry", b));
    EXPECT_FALSE(gate.Enter("/s/y", "/s/x", writer));
    gate.Leave(a);
    EXPECT_FALSE(gate.Enter("/s/y", "/s/x", writer)) << "the second reader is still inside";
    gate.Leave(a); // a ticket left once is not counted again
    EXPECT_FALSE(gate.Enter("/s/y", "/s/x", writer));
    gate.Leave(b);
    EXPECT_TRUE(gate.Enter("/s/y", "/s/x", writer));
    gate.Leave(writer);
    EXPECT_TRUE(gate.Empty());
}
