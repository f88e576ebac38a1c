#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs test programs of a build folder, each split into shards that run in parallel. Far fewer
# process starts than one per test case, which is what makes a sanitizer run affordable.
#   scripts/run-test-shards.sh BUILD-FOLDER [test_program ...]   (default: every test_* there)
set -uo pipefail
BUILD=$(cd "$1" && pwd); shift
JOBS=$(nproc)
SHARDS=${QUARZEL_SHARDS:-$JOBS}
[ "$SHARDS" -ge 2 ] || SHARDS=2
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/quarzel-shards.XXXXXX")
trap 'rm -rf "$LOGS"' EXIT

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for p in "$BUILD"/test_*; do [ -x "$p" ] && programs+=("$(basename "$p")"); done
fi

jobs_list() {
  for p in "${programs[@]}"; do
    for ((i = 0; i < SHARDS; i++)); do echo "$p $i"; done
  done
}
# Each shard runs where CTest would run it (the tests' build folder), bounded in time.
export BUILD LOGS SHARDS
jobs_list | xargs -P "$JOBS" -L 1 bash -c '
  cd "$BUILD/tests" || exit 1
  GTEST_TOTAL_SHARDS=$SHARDS GTEST_SHARD_INDEX=$1 timeout 1500 "$BUILD/$0" --gtest_brief=1 \
    > "$LOGS/$0.$1.log" 2>&1
  echo $? > "$LOGS/$0.$1.rc"'

passed=0; failed=0; bad=0
for p in "${programs[@]}"; do
  for ((i = 0; i < SHARDS; i++)); do
    log="$LOGS/$p.$i.log"
    n=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -n 1)
    f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -n 1)
    passed=$((passed + ${n:-0})); failed=$((failed + ${f:-0}))
    if [ "$(cat "$LOGS/$p.$i.rc" 2>/dev/null)" != 0 ]; then
      bad=1
      echo "---- $p shard $i failed (exit $(cat "$LOGS/$p.$i.rc" 2>/dev/null)):"
      tail -n 80 "$log"
    fi
  done
done
[ "$bad" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
echo "$(basename "$BUILD"): $passed passed, $failed failed"
# A filter that matches nothing (tests renamed under it) is a failure, not a pass.
if [ "$passed" -eq 0 ] && [ "$failed" -eq 0 ]; then
  echo "$(basename "$BUILD"): no test ran (${GTEST_FILTER:+GTEST_FILTER=$GTEST_FILTER, }programs: ${programs[*]})" >&2
  exit 1
fi
[ "$bad" -eq 0 ]
