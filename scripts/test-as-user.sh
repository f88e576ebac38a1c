#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The plain suite once more as an unprivileged user, as a distribution's package build runs it.
# Started as root, it runs the tests as nobody: the build folder is that user's for the run and
# its owner's again afterwards, and a folder above the tree that nobody could not pass gets the
# search bit for the run only.
#   scripts/test-as-user.sh [BUILD-FOLDER]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
BUILD=$(cd "${1:-build}" && pwd)
JOBS=$(nproc)
CTEST=(ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j "$JOBS" --timeout 600)
if [ "$(id -u)" -ne 0 ]; then
  exec "${CTEST[@]}"
fi

AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
owner=$(stat -c %u:%g "$BUILD")
opened=()
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarzel-user-tests.XXXXXX")
restore() {
  chown -R "$owner" "$BUILD"
  for d in "${opened[@]}"; do chmod o-x "$d"; done
  rm -rf "$scratch"
}
trap restore EXIT

for top in "$SRC" "$BUILD"; do
  up=$top
  while [ "$up" != / ]; do
    up=$(dirname "$up")
    if ! "${AS_USER[@]}" test -x "$up"; then
      chmod o+x "$up"
      opened+=("$up")
    fi
  done
done
if ! "${AS_USER[@]}" test -r "$SRC/CMakeLists.txt"; then
  echo "$0: the source tree $SRC is not readable by others (a umask of 077 at the clone?)" >&2
  exit 1
fi
chown -R 65534:65534 "$BUILD" "$scratch"
# The user's own places: no home (as in a package build), a temporary folder of its own, and a
# compiler cache there for the tests that configure a tree (when a launcher is set).
"${AS_USER[@]}" env -u XDG_RUNTIME_DIR -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME \
  HOME=/nonexistent USER=nobody LOGNAME=nobody TMPDIR="$scratch" CCACHE_DIR="$scratch/ccache" \
  "${CTEST[@]}"
