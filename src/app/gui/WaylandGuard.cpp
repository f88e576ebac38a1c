// SPDX-License-Identifier: GPL-3.0-or-later
// The seatless-compositor guard, decided before the window toolkit starts.
#include "app/gui/WaylandGuard.h"

#include <cstdlib>

#include "platform/Environment.h"
#include "platform/WaylandSeat.h"

namespace quarzel {

namespace {

std::string Env(const char* Name) {
    const char* v = std::getenv(Name);
    return v ? v : "";
}

bool StartsWith(const std::string& Text, const char* Prefix) {
    return Text.rfind(Prefix, 0) == 0;
}

} // namespace

TWaylandStart CurrentWaylandStart(const std::vector<std::string>& Args) {
    TWaylandStart s{
        Env("QT_IM_MODULE"), {}, Env("QT_QPA_PLATFORM"), Env("WAYLAND_DISPLAY"), Env("XDG_SESSION_TYPE")};
    // Qt reads "-platform NAME" (also with two dashes) before anything else.
    for (std::size_t i = 0; i + 1 < Args.size(); ++i)
        if (Args[i] == "-platform" || Args[i] == "--platform") s.PlatformArg = Args[i + 1];
    return s;
}

bool MayUseWaylandInputContext(const TWaylandStart& Start) {
    if (!Start.ImModule.empty()) return false; // the user's choice stands
    const std::string& platform = Start.PlatformArg.empty() ? Start.PlatformEnv : Start.PlatformArg;
    if (!platform.empty()) return StartsWith(platform, "wayland");
    return Start.SessionType == "wayland" || !Start.WaylandDisplay.empty();
}

void GuardWaylandTextInput(const std::vector<std::string>& Args) {
    if (!MayUseWaylandInputContext(CurrentWaylandStart(Args))) return;
    if (WaylandHasSeat(WaylandSocketPath(), 3000) == false) SetEnvironmentVariable("QT_IM_MODULE", "compose");
}

} // namespace quarzel
