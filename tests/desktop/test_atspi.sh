#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window read over AT-SPI: an X server (Xvfb), a private D-Bus session (which starts the
# accessibility bus on demand) and the checks of atspi_check.py. Skips (77) when a tool is missing.
set -u
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop_session.sh"
require_tools
run_in_session "$here/atspi_check.py" "$program"
