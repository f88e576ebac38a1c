// SPDX-License-Identifier: GPL-3.0-or-later
// When the seat question is asked before the toolkit starts: only where the window may go to a
// Wayland compositor with the toolkit's own input context, never against the user's choice.
#include <gtest/gtest.h>

#include "app/gui/WaylandGuard.h"

namespace quarzel::test {
namespace {

TEST(WaylandGuard, AsksOnlyWhereTheToolkitsWaylandInputContextMayRun) {
    struct TCase {
        const char* What;
        TWaylandStart Start;
        bool Asks;
    };
    const TCase cases[] = {
        {"wayland chosen", {"", "", "wayland", "wayland-0", ""}, true},
        {"wayland-egl chosen", {"", "", "wayland-egl", "", ""}, true},
        {"left to Qt in a Wayland session", {"", "", "", "wayland-0", "wayland"}, true},
        {"left to Qt with only a compositor socket", {"", "", "", "wayland-1", ""}, true},
        {"an input method chosen", {"ibus", "", "wayland", "wayland-0", "wayland"}, false},
        {"xcb chosen in a Wayland session", {"", "", "xcb", "wayland-0", "wayland"}, false},
        {"offscreen", {"", "", "offscreen", "", ""}, false},
        {"an X11 session", {"", "", "", "", "x11"}, false},
        {"-platform xcb beats the variable", {"", "xcb", "wayland", "wayland-0", ""}, false},
        {"-platform wayland beats the variable", {"", "wayland", "xcb", "", ""}, true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MayUseWaylandInputContext(c.Start), c.Asks) << c.What;
}

TEST(WaylandGuard, ReadsQtsPlatformOption) {
    EXPECT_EQ(CurrentWaylandStart({"-platform", "wayland", "-e"}).PlatformArg, "wayland");
    EXPECT_EQ(CurrentWaylandStart({"--platform", "xcb"}).PlatformArg, "xcb");
    EXPECT_EQ(CurrentWaylandStart({"-e", "-platform"}).PlatformArg, ""); // no value: not Qt's option
}

} // namespace
} // namespace quarzel::test
