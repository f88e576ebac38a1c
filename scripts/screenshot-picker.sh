#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the directory picker in English and German into docs/directory-picker.png and
# docs/directory-picker-de.png, drawn as a Debian desktop draws it: by Qt's X11 platform with the
# system's style and icon theme, on an X server of its own (xvfb-run, Debian package xvfb). Without
# xvfb-run the offscreen platform draws it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target test_gui catalogs -j4
if command -v xvfb-run >/dev/null; then
  QUARZEL_TEST_PLATFORM=xcb QUARZEL_SCREENSHOT_DIR="$root/docs" \
    xvfb-run -a -s '-screen 0 1280x800x24' "$build/test_gui" --gtest_filter='PickerScreenshots.*'
else
  QUARZEL_SCREENSHOT_DIR="$root/docs" "$build/test_gui" --gtest_filter='PickerScreenshots.*'
fi
ls -l "$root/docs/directory-picker.png" "$root/docs/directory-picker-de.png"
