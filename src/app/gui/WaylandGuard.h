// SPDX-License-Identifier: GPL-3.0-or-later
// A guard for Qt 6.4 on Wayland compositors without a seat: its Wayland input context reads the
// default seat's text input whenever a text field paints its cursor, and there is no seat to
// read (a null pointer: the password dialog crashed on a headless compositor).
#pragma once

#include <string>
#include <vector>

namespace quarzel {

// What decides whether the toolkit may use its Wayland input context.
struct TWaylandStart {
    std::string ImModule;       // QT_IM_MODULE
    std::string PlatformArg;    // Qt's own -platform option, when given
    std::string PlatformEnv;    // QT_QPA_PLATFORM
    std::string WaylandDisplay; // WAYLAND_DISPLAY
    std::string SessionType;    // XDG_SESSION_TYPE
};

// The environment and the arguments of this start.
TWaylandStart CurrentWaylandStart(const std::vector<std::string>& Args);

// Whether the window may open on a Wayland compositor with the toolkit's Wayland input context:
// no input method is chosen, and the platform is Wayland or left to the toolkit in a Wayland
// session. Only then is the compositor asked for its seat.
bool MayUseWaylandInputContext(const TWaylandStart& Start);

// Called before the toolkit starts: on a compositor that answers without a seat, and only when
// the user chose no input method, the compose input method is chosen instead. It needs no seat
// and changes nothing for typing (there is no keyboard to type with anyway).
void GuardWaylandTextInput(const std::vector<std::string>& Args);

} // namespace quarzel
