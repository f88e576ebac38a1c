#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Several large files: seconds of quarzel-cli encrypting and decrypting COUNT random files of SIZE
# MiB with each job count (-jobs:N), next to cp -r of the same folder, run alternately REPEATS
# times; medians and MiB per second. Put the work folder in memory (TMPDIR=/dev/shm) so that the
# disk does not set the pace.
#   TMPDIR=/dev/shm bench/bench_jobs_large.sh [build-folder] [count] [MiB] [repeats] [job counts]
set -euo pipefail
BUILD=${1:-build}
COUNT=${2:-8}
SIZE=${3:-128}
REPEATS=${4:-3}
read -r -a JOBS <<< "${5:-1 4}"
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
CLI=$(bench_cli "$BUILD")
bench_need bc
bench_workdir quarzel-bench

echo "Writing $COUNT files of $SIZE MiB under $WORK"
mkdir -p "$WORK/src"
for ((i = 0; i < COUNT; i++)); do
    bench_random_file "$WORK/src/f$i" "$SIZE"
done
bench_password_file

run_cp() {
    rm -rf "$WORK/copy"
    bench_time cp -r "$WORK/src" "$WORK/copy"
}
run_cli() { # direction jobs source output pattern
    rm -rf "$4"
    bench_time "$CLI" "$1" -jobs:"$2" -passfile:"$WORK/pass" -source:"$3" -output:"$4" "$5"
}

declare -a T_CP
declare -A T_ENC T_DEC
for ((r = 1; r <= REPEATS; r++)); do
    T_CP+=("$(run_cp)")
    rm -rf "$WORK/copy"
    line=$(printf 'run %d: cp -r %.2f s' "$r" "${T_CP[-1]}")
    for j in "${JOBS[@]}"; do
        e=$(run_cli -e "$j" "$WORK/src" "$WORK/enc" '*')
        d=$(run_cli -d "$j" "$WORK/enc" "$WORK/dec" '*.cry')
        diff -r "$WORK/src" "$WORK/dec" > /dev/null || { echo "decrypted files differ (-jobs:$j)" >&2; exit 1; }
        rm -rf "$WORK/dec"
        T_ENC[$j]+=" $e"
        T_DEC[$j]+=" $d"
        line+=$(printf ', -jobs:%s encrypt %.2f s decrypt %.2f s' "$j" "$e" "$d")
    done
    echo "$line"
done

mibs() { echo "$COUNT * $SIZE / $1" | bc -l; }
M_CP=$(bench_median "${T_CP[@]}")
echo
printf 'medians of %d runs, %d x %d MiB:\n' "$REPEATS" "$COUNT" "$SIZE"
printf '  cp -r                     %6.2f s %8.0f MiB/s\n' "$M_CP" "$(mibs "$M_CP")"
for j in "${JOBS[@]}"; do
    # shellcheck disable=SC2086 # the lists are meant to split
    M_ENC=$(bench_median ${T_ENC[$j]})
    # shellcheck disable=SC2086
    M_DEC=$(bench_median ${T_DEC[$j]})
    printf '  quarzel -jobs:%-2s encrypt  %6.2f s %8.0f MiB/s\n' "$j" "$M_ENC" "$(mibs "$M_ENC")"
    printf '  quarzel -jobs:%-2s decrypt  %6.2f s %8.0f MiB/s\n' "$j" "$M_DEC" "$(mibs "$M_DEC")"
done
