#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tries built packages on this machine: installs them with apt, runs the package's own test
# (debian/tests/installed-programs: encrypts and decrypts with the installed quarzel-cli, asks the
# installed quarzel for its version without a display, reads both manual pages, finds the menus),
# then purges them and checks that none of their files is left. Needs root (or sudo); the packages
# must not be installed before.
#   scripts/try-deb.sh out/deb/quarzel-cli_<version>_<arch>.deb out/deb/quarzel_<version>_<arch>.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
debs=()
for d in "$@"; do debs+=("$(realpath "$d")"); done
[ ${#debs[@]} -gt 0 ] || { echo "usage: $0 PACKAGE.deb..." >&2; exit 2; }
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
names=()
for d in "${debs[@]}"; do names+=("$(dpkg-deb -f "$d" Package)"); done
for n in "${names[@]}"; do
  if dpkg-query -W -f='${Status}' "$n" 2>/dev/null | grep -q 'install ok installed'; then
    echo "$n is installed already; purge it first" >&2
    exit 1
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for d in "${debs[@]}"; do
  dpkg-deb -c "$d" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' >>"$work/files"
done

DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${debs[@]}" >/dev/null
fail=0
AUTOPKGTEST_TMP=$work/test && mkdir -p "$AUTOPKGTEST_TMP" && export AUTOPKGTEST_TMP
sh "$root/debian/tests/installed-programs" || fail=1

DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq "${names[@]}" >/dev/null
for n in "${names[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$n" 2>/dev/null || true)
  case $status in
    "" | *not-installed) ;;
    *) echo "FAIL: dpkg still lists $n: $status"; fail=1 ;;
  esac
done
while IFS= read -r f; do
  [ ! -e "$f" ] || { echo "FAIL: $f is left after the purge"; fail=1; }
done <"$work/files"
if grep -q 'application/x-quarzel-container' /usr/share/mime/types 2>/dev/null; then
  echo "FAIL: the MIME database still knows the type"
  fail=1
fi
[ "$fail" -eq 0 ] && echo "packages install, run and purge cleanly"
exit "$fail"
