#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Entry point of the README: "run" builds and shows the main job, "test" builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
cmd=${1:-run}

configure_and_build() { # dir [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

case "$cmd" in
  run)
    scripts/install-deps.sh
    configure_and_build build -DQUARZEL_TESTS=OFF
    # With a desktop the window opens; without one (or in CI) the headless demo shows the job.
    if [ -z "${CI:-}" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
      build/quarzel
    else
      scripts/demo.sh build
    fi
    ;;
  test)
    scripts/install-deps.sh
    # ON whatever an earlier "run" left in the cache; no tests found is a failure, not a pass.
    configure_and_build build -DQUARZEL_TESTS=ON
    ctest --test-dir build --output-on-failure --no-tests=error -j "$JOBS" --timeout 600
    # Run as root (as CI does), the suite runs once more as an unprivileged user, as a package
    # build runs it: the permission checks then bind without the tests' own privilege drops.
    if [ "$(id -u)" -eq 0 ]; then
      echo "== The plain suite as the unprivileged user nobody"
      scripts/test-as-user.sh build
    fi
    if [ -x scripts/test-extra.sh ]; then scripts/test-extra.sh; fi
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
