#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of this tree: installs what the build needs (debian/control), builds
# the binary package with its tests (DEB_BUILD_OPTIONS=nocheck leaves them out) in a copy of the
# tree under out/deb/, and runs lintian on the result. Fails on any lintian error or warning.
#   scripts/package-deb.sh            -> out/deb/quarzel_<version>_<arch>.deb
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
mkdir -p "$src"
# The files of the tree as git sees them (tracked and new, not ignored), else the whole tree
# without its build folders.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    xargs -0 cp -P --parents -t "$src" --
else
  tar -C "$root" --exclude='./build*' --exclude=./out --exclude=./.git -cf - . | tar -C "$src" -xf -
fi

export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)}
(cd "$src" && dpkg-buildpackage -us -uc -b)

changes=$(ls "$out"/quarzel_"${version}"_*.changes)
# Every tag from warning up fails the build; informational ones are shown.
lintian --fail-on error,warning --display-info "$changes"
ls -1 "$out"/*.deb
