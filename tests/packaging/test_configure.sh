#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A configure that lacks something the build needs stops and says what to install, instead of
# failing later in the compile or quietly building less (no catalogs, no window).
#   test_configure.sh SOURCE_DIR C_COMPILER CXX_COMPILER
set -uo pipefail
src=$1
cc=$2
cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# Each case: what is hidden from the configure, the cmake options that hide it, and the words the
# message must hold (the missing piece and the Debian package to install).
cases=(
  "gettext|-DQUARZEL_GUI=OFF -DMSGFMT=$work/no/msgfmt|gettext's msgfmt not found|Debian: gettext"
  "SimpleIni|-DQUARZEL_GUI=OFF -DSIMPLEINI_INCLUDE_DIR=$work/no|SimpleIni (SimpleIni.h) not found|libsimpleini-dev"
  "Qt|-DQUARZEL_GUI=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON|Qt 6 Widgets (for the window program quarzel) not found|qt6-base-dev"
)
run() { # dir options...
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DQUARZEL_TESTS=OFF \
    "$@" >"$dir.log" 2>&1
}
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r what opts piece package <<<"$c"
  n=$((n + 1))
  # shellcheck disable=SC2086 # the options are words
  if run "$work/$n" $opts; then
    echo "FAIL: without $what the configure succeeds"
    fail=1
  fi
  for words in "$piece" "$package"; do
    grep -qF -- "$words" "$work/$n.log" || { echo "FAIL: without $what the configure does not say \"$words\":"; cat "$work/$n.log"; fail=1; }
  done
done
# ...and with everything there, the same configure goes through (so the cases above fail for
# the piece they hide, not for something else).
run "$work/full" -DQUARZEL_GUI=ON || { echo "FAIL: the full configure fails:"; cat "$work/full.log"; fail=1; }
[ "$fail" -eq 0 ] && echo "a configure without gettext, SimpleIni or Qt says what to install"
exit "$fail"
