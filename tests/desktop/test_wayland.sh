#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole job under Wayland compositors (weston with a seat inside Xvfb, and one without a
# seat), with the checks of wayland_check.py. Skips (77) when a tool is missing.
set -u
program=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xauth dbus-run-session xdotool weston; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -e /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
plugins=$(ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so 2>/dev/null | head -1)
[ -n "$plugins" ] || { echo "SKIP: qt6-wayland is not installed"; exit 77; }
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3) || { echo "SKIP: python3 is not installed"; exit 77; }
# A runtime folder of its own: the accessibility bus keeps its socket there.
XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quarzel-desktop-run.XXXXXX") || exit 1
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$python" "$here/wayland_check.py" "$program"
