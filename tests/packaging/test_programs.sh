#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The programs answer -help and -version as command-line tools do: on standard output, exit
# status 0, no window and no display needed (the environment here has none); a usage error or an
# output that cannot be written is reported with its own status.
#   test_programs.sh BINARY_DIR VERSION
set -uo pipefail
bin=$1
version=$2
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No display of any kind, and no toolkit platform that would do without one.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work" HOME="$work" LANGUAGE= LC_ALL=C.UTF-8 \
    "$@" >"$work/out" 2>"$work/err"
}
# program|arguments|exit status|text expected on stdout (a regular expression)|stderr empty
while IFS='|' read -r prog args status pattern quiet; do
  [ -n "$prog" ] || continue
  # shellcheck disable=SC2086 # the arguments are words
  run "$bin/$prog" $args
  rc=$?
  what="$prog $args"
  [ "$rc" -eq "$status" ] || { echo "FAIL: $what: exit status $rc instead of $status"; cat "$work/err"; fail=1; }
  if [ -n "$pattern" ] && ! grep -Eq -- "$pattern" "$work/out"; then
    echo "FAIL: $what: no line matching '$pattern' in:"
    cat "$work/out"
    fail=1
  fi
  if [ "$quiet" = quiet ] && [ -s "$work/err" ]; then
    echo "FAIL: $what wrote to stderr:"
    cat "$work/err"
    fail=1
  fi
done <<EOF2
quarzel|--version|0|^quarzel \(Quarzel\) ${version//./\\.}\$|quiet
quarzel|-version|0|^Copyright \(C\) 2026 the Quarzel developers\$|quiet
quarzel|-v|0|^License GPLv3\+: GNU GPL version 3 or later|quiet
quarzel|--help|0|^Usage: quarzel \[options\]|quiet
quarzel|-h -lang:de|0|^Aufruf: quarzel \[Optionen\]|quiet
quarzel|-help -version|0|^Usage: quarzel|quiet
quarzel|-jobs:99 -help|2||
quarzel|-generate|2||
quarzel|-g:words|2||
quarzel-cli|-generate|0|^[A-Za-z0-9.-]{22}\$|quiet
quarzel-cli|--version|0|^quarzel-cli \(Quarzel\) ${version//./\\.}\$|quiet
quarzel-cli|-version -lang:de|0|^Lizenz GPLv3\+: GNU GPL Version 3 oder neuer|quiet
quarzel-cli|--help|0|^Usage: quarzel-cli|quiet
EOF2

# The version text in full: five lines, the version after the last blank of the first.
run "$bin/quarzel-cli" -version
[ "$(wc -l <"$work/out")" -eq 5 ] || { echo "FAIL: the version text has not five lines"; fail=1; }
[ "$(head -n 1 "$work/out" | awk '{print $NF}')" = "$version" ] || { echo "FAIL: version is not last"; fail=1; }

# A usage error with -help is named on stderr.
run "$bin/quarzel" -jobs:99 -help
grep -q '"99"' "$work/err" || { echo "FAIL: the bad value is not named:"; cat "$work/err"; fail=1; }

# An output that cannot be written is a failure, not a silent success.
if [ -w /dev/full ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY "$bin/quarzel" --version >/dev/full 2>"$work/err"
  rc=$?
  [ "$rc" -eq 6 ] || { echo "FAIL: quarzel --version into a full disk: exit status $rc instead of 6"; fail=1; }
  grep -q 'standard output' "$work/err" || { echo "FAIL: no message for the full disk"; fail=1; }
fi
[ "$fail" -eq 0 ] && echo "program checks passed"
exit "$fail"
