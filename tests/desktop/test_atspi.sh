#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window read over AT-SPI: an X server (Xvfb), a private D-Bus session (which starts the
# accessibility bus on demand) and the checks of atspi_check.py. Skips (77) when a tool is missing.
set -u
program=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xauth dbus-run-session xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -e /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
# The system's Python has the Debian modules (python3-pyatspi); a private one may not.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3) || { echo "SKIP: python3 is not installed"; exit 77; }
# A runtime folder of its own: the accessibility bus keeps its socket there.
XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quarzel-desktop-run.XXXXXX") || exit 1
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$python" "$here/atspi_check.py" "$program"
