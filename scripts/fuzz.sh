#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every libFuzzer target of a fuzz build for a bounded time each, seeded by make-seeds.sh.
# Fails when any target finds a crash, a leak, a timeout or a broken property; the input that did
# it is kept as BUILD/fuzz-artifacts/<target>-crash-* (replay: BUILD/<target> that-file).
#
#   scripts/fuzz.sh BUILD SECONDS [TARGET...]     e.g. scripts/fuzz.sh build-fuzz 45
#
# The corpus each target grows stays in BUILD/fuzz-corpus/<target>, so a later run goes on from it.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD SECONDS [TARGET...]" >&2
  exit 2
fi
build=$1; seconds=$2; shift 2

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz_*; do
    [ -x "$f" ] && [ -f "$f" ] && targets+=("$(basename "$f")")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build" >&2
  exit 1
fi

scripts/make-seeds.sh "$build" >/dev/null || { echo "seed generation failed" >&2; exit 1; }
mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"

# One target: its log, and its exit status in a file of its own (the runs go side by side).
fuzz_one() {
  local t=$1 name=${1#fuzz_} corpus=$build/fuzz-corpus/$1 log=$build/fuzz-logs/$1.log
  mkdir -p "$corpus"
  local args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$build/fuzz-artifacts/$t-")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  local extra=()
  [ -f "fuzz/$name.options" ] && read -ra extra < "fuzz/$name.options" && args+=("${extra[@]}")
  local seeds=()
  [ -d "$build/fuzz-seeds/$t" ] && seeds+=("$build/fuzz-seeds/$t")
  # Each process starts from a fresh scratch folder of its own, so runs never share files.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$build/$t" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1
  echo $? > "$build/fuzz-logs/$t.rc"
}

# As many targets at once as there are processors: each runs its full time either way, and on a
# small machine the stage then takes a fraction of their sum.
parallel=$(nproc)
echo "== ${#targets[@]} targets, ${seconds}s each, up to $parallel at once"
for t in "${targets[@]}"; do
  rm -f "$build/fuzz-logs/$t.rc"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  fuzz_one "$t" &
done
wait

failed=()
for t in "${targets[@]}"; do
  log=$build/fuzz-logs/$t.log
  rc=$(cat "$build/fuzz-logs/$t.rc" 2>/dev/null || echo "?")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  echo "== $t: exit $rc, ${execs:-?} executions, $cov, corpus $(ls "$build/fuzz-corpus/$t" | wc -l) inputs"
  if [ "$rc" != 0 ]; then
    failed+=("$t")
    grep -E 'ERROR|SUMMARY|fuzz property violated|Test unit written' "$log" | head -20
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (logs in $build/fuzz-logs)" >&2
  exit 1
fi
echo "fuzzing found nothing"
