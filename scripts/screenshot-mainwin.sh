#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the main window in English and German into docs/main-window-en.png and -de.png.
# Needs no display: the window tests run on Qt's offscreen platform and draw with QWidget::grab.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target test_gui catalogs -j4
QUARZEL_SCREENSHOT_DIR="$root/docs" "$build/test_gui" --gtest_filter='MainWindowScreenshots.*'
ls -l "$root/docs/main-window-en.png" "$root/docs/main-window-de.png" "$root/docs/main-window-dark.png"
