#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole job under Wayland compositors (weston with a seat inside Xvfb, and one without a
# seat), with the checks of wayland_check.py. Skips (77) when a tool is missing.
set -u
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop_session.sh"
require_tools weston
plugins=$(ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so 2>/dev/null | head -1)
[ -n "$plugins" ] || { echo "SKIP: qt6-wayland is not installed"; exit 77; }
run_in_session "$here/wayland_check.py" "$program"
