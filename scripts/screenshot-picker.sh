#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the directory picker in English and German into docs/directory-picker.png and
# docs/directory-picker-de.png. Needs no display: the window tests run on Qt's offscreen platform
# and draw with QWidget::grab.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target test_gui catalogs -j4
QUARZEL_SCREENSHOT_DIR="$root/docs" "$build/test_gui" --gtest_filter='PickerScreenshots.*'
ls -l "$root/docs/directory-picker.png" "$root/docs/directory-picker-de.png"
