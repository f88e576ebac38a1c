#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages of this tree as a distribution's builder would: installs what the
# build needs (debian/control), makes the upstream tarball of the tree (without debian/) and the
# source package from it, builds the binary packages quarzel-cli and quarzel from that source with
# their tests (DEB_BUILD_OPTIONS=nocheck leaves them out), all under out/deb/, and runs lintian on
# the result with pedantic and informational tags shown. Fails on any lintian error or warning.
#   scripts/package-deb.sh   -> out/deb/quarzel_<version>.dsc, quarzel_<upstream>.orig.tar.xz,
#                               quarzel-cli_<version>_<arch>.deb, quarzel_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

need=(dpkg-dev debhelper lintian)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  $SUDO apt-get update -qq
  [ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get build-dep -y -qq "$root"
fi

version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
out=$root/out/deb
src=$out/quarzel-$upstream
rm -rf "$out"
mkdir -p "$out/tree"
# The files of the tree as git sees them (tracked and new, not ignored), else the whole tree
# without its build folders.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    xargs -0 cp -P --parents -t "$out/tree" --
else
  tar -C "$root" --exclude='./build*' --exclude=./out --exclude=./.git -cf - . | tar -C "$out/tree" -xf -
fi
# The upstream tarball: the tree without debian/, the same bytes for the same tree (names sorted,
# owner, group and times fixed to the changelog's date).
date=$(dpkg-parsechangelog -S Timestamp)
tar -C "$out/tree" --exclude=./debian --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$date" \
  --transform "s|^\.|quarzel-$upstream|" -cf - . | xz -T1 -9 >"$out/quarzel_$upstream.orig.tar.xz"
mv "$out/tree" "$src"

export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)}
(cd "$src" && dpkg-buildpackage -us -uc)

changes=$(ls "$out"/quarzel_"${version}"_*.changes)
# Every tag from warning up fails the build; pedantic and informational ones are shown (each one
# that stays is explained in debian/README.source).
lintian --fail-on error,warning --pedantic --display-info "$changes"
ls -1 "$out"/*.dsc "$out"/*.orig.tar.* "$out"/*.deb
