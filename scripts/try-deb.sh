#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tries a built package on this machine: installs it with apt, encrypts and decrypts with the
# installed quarzel-cli, asks the installed quarzel for its version without a display, reads both
# manual pages, then purges the package and checks that none of its files is left. Needs root
# (or sudo); the package must not be installed before.
#   scripts/try-deb.sh out/deb/quarzel_<version>_<arch>.deb
set -euo pipefail
deb=$(realpath "$1")
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if dpkg-query -W -f='${Status}' quarzel 2>/dev/null | grep -q 'install ok installed'; then
  echo "quarzel is installed already; purge it first" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' >"$work/files"

DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
fail=0
check() { # description, command...
  local what=$1
  shift
  if ! "$@" >"$work/out" 2>&1; then
    echo "FAIL: $what"
    cat "$work/out"
    fail=1
  fi
}
mkdir -p "$work/home/plain/sub" && printf 'a file to protect\n' >"$work/home/plain/sub/a.txt"
head -c 300000 /dev/urandom >"$work/home/plain/b.bin"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
check "quarzel-cli encrypts" /usr/bin/quarzel-cli -encrypt -recurse -compress -methode:twofish -password:try-the-package \
  "-source:$work/home/plain" "-output:$work/home/enc" '*.*'
check "quarzel-cli decrypts" /usr/bin/quarzel-cli -decrypt -recurse -password:try-the-package \
  "-source:$work/home/enc" "-output:$work/home/dec" '*.cry'
check "the files come back" diff -r "$work/home/plain" "$work/home/dec"
check "quarzel-cli speaks German" env LANGUAGE=de /usr/bin/quarzel-cli -help
grep -q '^Aufruf: quarzel-cli' "$work/out" || { echo "FAIL: no German usage text"; fail=1; }
check "quarzel --version without a display" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/quarzel --version
grep -q '^quarzel (Quarzel) ' "$work/out" || { echo "FAIL: no version line"; fail=1; }
check "manual page quarzel(1)" man -w quarzel
check "manual page quarzel-cli(1)" man -w quarzel-cli
check "the MIME type is known" grep -q 'application/x-quarzel-container' /usr/share/mime/types

DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq quarzel >/dev/null
status=$(dpkg-query -W -f='${Status}' quarzel 2>/dev/null || true)
case $status in
  "" | *not-installed) ;;
  *) echo "FAIL: dpkg still lists quarzel: $status"; fail=1 ;;
esac
while IFS= read -r f; do
  [ ! -e "$f" ] || { echo "FAIL: $f is left after the purge"; fail=1; }
done <"$work/files"
if grep -q 'application/x-quarzel-container' /usr/share/mime/types 2>/dev/null; then
  echo "FAIL: the MIME database still knows the type"
  fail=1
fi
[ "$fail" -eq 0 ] && echo "package installs, runs and purges cleanly"
exit "$fail"
