// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a Wayland compositor offers a seat (keyboard and pointer), asked over its socket before
// the window toolkit connects.
#pragma once

#include <optional>
#include <string>

namespace quarzel {

// The socket a Wayland client connects to: WAYLAND_DISPLAY (default "wayland-0"), below
// XDG_RUNTIME_DIR unless it is an absolute path. Empty when there is none to ask (no runtime
// folder, or the compositor passed its socket as WAYLAND_SOCKET).
std::string WaylandSocketPath();

// Connects to the socket, lists the compositor's globals and says whether one of them is a
// wl_seat; nothing when the socket cannot be reached or does not answer as a compositor does
// within the time (in milliseconds).
std::optional<bool> WaylandHasSeat(const std::string& SocketPath, int TimeoutMs = 2000);

} // namespace quarzel
