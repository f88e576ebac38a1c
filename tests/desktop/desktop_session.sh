# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the desktop checks that run a Python check of the window under Xvfb in a private
# D-Bus session: skips (77) when a tool is missing, and runs the check with a runtime folder of
# its own (the accessibility bus keeps its socket there).
#   require_tools TOOL...                 the commands the check needs besides the common ones
#   run_in_session CHECK.py PROGRAM       the check, under dbus-run-session and xvfb-run
require_tools() {
  local tool
  for tool in xvfb-run xauth dbus-run-session xdotool "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  [ -e /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
  # The system's Python has the Debian modules (python3-pyatspi); a private one may not.
  python=/usr/bin/python3
  [ -x "$python" ] || python=$(command -v python3) || { echo "SKIP: python3 is not installed"; exit 77; }
}
run_in_session() {
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quarzel-desktop-run.XXXXXX") || exit 1
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  # No byte-code beside the checks: the source tree may be read-only, and is not ours to litter.
  PYTHONDONTWRITEBYTECODE=1 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$python" "$1" "$2"
}
