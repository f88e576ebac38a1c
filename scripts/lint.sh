#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Style and static checks: clang-format over the C++ sources (src, tests, bench, fuzz), the check
# that only src/platform includes system headers, the check of file and class sizes, and
# clang-tidy with the root .clang-tidy over the translation units of src/. Fails on any finding.
#   scripts/lint.sh [build-dir]     (default: build; configured here when it does not exist)
# QUARZEL_LINT_FORMAT=0 skips the format check, QUARZEL_LINT_TIDY=0 the clang-tidy run,
# QUARZEL_LINT_JOBS=N runs N clang-tidy processes (default: one per processor);
# QUARZEL_LINT_ANALYZER=1 adds the Clang static analyser's core checks (about twice the time).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-build}
JOBS=${QUARZEL_LINT_JOBS:-$(nproc)}
status=0

if [ "${QUARZEL_LINT_FORMAT:-1}" != 0 ]; then
  echo "clang-format: src tests bench fuzz"
  find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null |
    sort -z | xargs -0 -r clang-format --dry-run -Werror || status=1
fi

echo "system headers: only src/platform reaches the system"
cmake -DROOT="$ROOT" -P scripts/check-system-headers.cmake || status=1

echo "sizes: files in src/ within 600 lines, classes within 200"
cmake -DROOT="$ROOT" -P scripts/check-sizes.cmake || status=1

if [ "${QUARZEL_LINT_TIDY:-1}" != 0 ]; then
  # The compile database of a build; the Qt sources also need their generated moc/uic headers.
  if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
    cmake -S . -B "$BUILD" -G Ninja >/dev/null
  fi
  cmake -S . -B "$BUILD" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  autogen=()
  if [ -f "$BUILD/build.ninja" ]; then
    mapfile -t autogen < <(ninja -C "$BUILD" -t targets all | sed -n 's/^\([^ :]*_autogen\): phony$/\1/p')
  fi
  [ ${#autogen[@]} -eq 0 ] || cmake --build "$BUILD" -j "$JOBS" --target "${autogen[@]}" >/dev/null

  checks=()
  if [ "${QUARZEL_LINT_ANALYZER:-0}" != 0 ]; then
    # Qt's ownership schemes confuse the memory checks; AddressSanitizer covers those at run time.
    checks=(-checks='clang-analyzer-core.*,clang-analyzer-cplusplus.*,clang-analyzer-deadcode.*,clang-analyzer-security.*,clang-analyzer-unix.*,-clang-analyzer-cplusplus.NewDelete,-clang-analyzer-cplusplus.NewDeleteLeaks')
  fi
  echo "clang-tidy: src/ translation units (-j$JOBS)"
  log=$(mktemp)
  trap 'rm -f "$log" "$log.err"' EXIT
  # The cipher code relies on GCC's defaults that clang 14 lacks: sized deallocation and a
  # larger step budget for the tables built at compile time.
  tidy_rc=0
  run-clang-tidy -p "$BUILD" -j "$JOBS" -quiet "${checks[@]}" \
    -extra-arg=-fsized-deallocation -extra-arg=-fconstexpr-steps=100000000 \
    "^$ROOT/src/" >"$log" 2>"$log.err" || tidy_rc=$?
  sed -i 's/\x1b\[[0-9;]*m//g' "$log"
  # A header's finding shows once per translation unit that includes it: count each once.
  findings=$(grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error):' "$log" | sort -u || true)
  if [ -n "$findings" ] || [ "$tidy_rc" -ne 0 ]; then
    grep -v '^clang-tidy' "$log" || true
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$log.err" || true
    echo
    echo "clang-tidy: $(printf '%s\n' "$findings" | grep -c . || true) distinct findings:"
    printf '%s\n' "$findings"
    status=1
  fi
fi

[ "$status" -eq 0 ] && echo "lint passed"
exit "$status"
