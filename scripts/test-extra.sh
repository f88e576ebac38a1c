#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The checks after the plain test run: a licence line in every source file, clang-tidy over src/
# and the clang-format layout check, the whole suite built with clang (the second compiler) under
# AddressSanitizer + UndefinedBehaviorSanitizer, the thread primitives, the stream coder's threads and the worker and
# batch tests under ThreadSanitizer, and short fuzz runs. Each stage is bounded.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
FUZZ_SECONDS=${QUARZEL_FUZZ_SECONDS:-45}
# QUARZEL_LINT_FORMAT=0 skips the layout check (for a tree in the middle of a large edit).
LINT_FORMAT=${QUARZEL_LINT_FORMAT:-1}

# Each stage says when it starts (seconds since the script began), so a slow machine shows where
# the time goes.
stage() { echo; echo "== $* (at ${SECONDS} s)"; }

stage "Licence lines"
scripts/spdx.sh --check

# The compile database comes from the plain build that ran before this script.
stage "Static checks: clang-tidy, clang-format (QUARZEL_LINT_FORMAT=$LINT_FORMAT)"
QUARZEL_LINT_FORMAT=$LINT_FORMAT scripts/lint.sh build

stage "clang, AddressSanitizer + UndefinedBehaviorSanitizer: whole suite"
cmake --preset asan >/dev/null
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
  scripts/run-test-shards.sh build-asan

stage "ThreadSanitizer: thread primitives, stream coding, worker and batch tests"
cmake --preset tsan >/dev/null
tsan_targets=()
for t in test_platform test_filetransfer test_container test_app test_reliability; do
  [ -n "$(ls tests/${t#test_}/*.cpp 2>/dev/null)" ] && tsan_targets+=("$t")
done
if [ ${#tsan_targets[@]} -gt 0 ]; then
  cmake --build build-tsan -j "$JOBS" --target "${tsan_targets[@]}" quarzel-cli
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    scripts/run-test-shards.sh build-tsan "${tsan_targets[@]}"
  # Of the cipher tests only the stream coder's reader, coder and writer threads.
  if [ -n "$(ls tests/cipher/*.cpp 2>/dev/null)" ]; then
    cmake --build build-tsan -j "$JOBS" --target test_cipher
    GTEST_FILTER='*StreamPipeline.*' TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      scripts/run-test-shards.sh build-tsan test_cipher
  fi
fi

if [ -f fuzz/CMakeLists.txt ]; then
  stage "Fuzzing: ${FUZZ_SECONDS}s per target"
  cmake --preset fuzz >/dev/null
  cmake --build build-fuzz -j "$JOBS"
  scripts/fuzz.sh build-fuzz "$FUZZ_SECONDS"
fi
echo
echo "extra checks passed"
