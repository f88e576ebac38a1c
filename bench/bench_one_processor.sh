#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One processor: quarzel-cli encrypting one large random file with AES, pinned to processor CPU
# (taskset -c), set against the serial CBC floor of that same processor, measured in the same
# rounds, alternating: bench_cbc_floor (the faster of our AES and OpenSSL's coding the same number
# of bytes in memory, no reading or writing), `openssl enc -aes-256-cbc -bufsize 1048576` from the
# same file into /dev/null (reading and coding) and into a file in the same folder (one thread
# that reads, codes and writes, as the program does there). Prints each round, then the ratios of
# quarzel to each as lowest-highest over the rounds, in wall time and in processor time (user +
# system: on a busy machine the wall time also counts the waits for the processor), and the load
# average.
#
#   TMPDIR=/dev/shm bench/bench_one_processor.sh [build-folder] [size-MiB] [rounds] [cpu]
#     build-folder  holds quarzel-cli and bench_cbc_floor (default: build-bench, from
#                   `cmake --preset bench && cmake --build build-bench --target bench_cbc_floor quarzel-cli`)
#     size-MiB      the file (default 1024)
#     rounds        default 5
#     cpu           the processor to pin to (default: the last one of this process's mask)
# Needs GNU time, openssl and taskset. Work files go to $TMPDIR (default /tmp).
set -euo pipefail
BUILD=${1:-build-bench}
SIZE_MIB=${2:-1024}
ROUNDS=${3:-5}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
CLI=$(bench_cli "$BUILD")
FLOOR="$(dirname "$CLI")/bench_cbc_floor"
[ -x "$FLOOR" ] || { echo "no bench_cbc_floor in $BUILD (cmake --preset bench, then build it)" >&2; exit 2; }
bench_need time openssl taskset
CPU=${4:-$(taskset -cp $$ | sed 's/.*: //; s/.*[,-]//')}
PIN=(taskset -c "$CPU")

bench_workdir quarzel-bench
mkdir -p "$WORK/src" "$WORK/enc"
bench_password_file
KEY=$(openssl rand -hex 32)
IV=$(openssl rand -hex 16)
echo "making a ${SIZE_MIB} MiB file ..." >&2
bench_random_file "$WORK/src/data.bin" "$SIZE_MIB"
LOAD_START=$(cut -d' ' -f1 /proc/loadavg)

# timed NAME CMD...: prints "NAME wall cpu" (cpu = user + system of CMD, from GNU time).
timed() {
    bench_timed '%U %S' "$@" | awk '{print $1, $2, $3 + $4}'
}
floor() { # the faster coder's "floor wall cpu"
    "${PIN[@]}" "$FLOOR" "$SIZE_MIB" | sort -k2 -g | awk 'NR == 1 {print "floor", $2, $3, $1}'
}
quarzel() {
    rm -f "$WORK/enc/"*
    bench_warm "$WORK/src/data.bin"
    timed quarzel "${PIN[@]}" "$CLI" -passfile:"$WORK/pass" -encrypt -methode:aes -source:"$WORK/src" \
        -output:"$WORK/enc" data.bin
}
null() {
    bench_warm "$WORK/src/data.bin"
    timed null "${PIN[@]}" openssl enc -aes-256-cbc -bufsize 1048576 -K "$KEY" -iv "$IV" \
        -in "$WORK/src/data.bin" -out /dev/null
}
peer() {
    rm -f "$WORK/peer.enc"
    bench_warm "$WORK/src/data.bin"
    timed openssl "${PIN[@]}" openssl enc -aes-256-cbc -bufsize 1048576 -K "$KEY" -iv "$IV" \
        -in "$WORK/src/data.bin" -out "$WORK/peer.enc"
}

echo "processor $CPU; ${SIZE_MIB} MiB; $ROUNDS rounds; seconds wall and processor" >&2
rows=()
for ((r = 1; r <= ROUNDS; r++)); do
    # The order turns each round, so that no tool always follows the same one.
    if ((r % 2)); then
        f=$(floor); q=$(quarzel); n=$(null); p=$(peer)
    else
        p=$(peer); n=$(null); q=$(quarzel); f=$(floor)
    fi
    echo "round $r: $f | $q | $n | $p" >&2
    rows+=("$f $q $n $p")
done
[ -s "$WORK/enc/data.bin.cry" ] || { echo "quarzel wrote no container" >&2; exit 1; }

printf '%s\n' "${rows[@]}" | awk -v cpu="$CPU" -v size="$SIZE_MIB" -v l0="$LOAD_START" \
    -v l1="$(cut -d' ' -f1 /proc/loadavg)" -v n="$(nproc --all)" '
    # fields: floor wall cpu coder | quarzel wall cpu | null wall cpu | openssl wall cpu
    function range(name, v,    i, lo, hi) {
        lo = hi = v[1]
        for (i = 2; i <= NR; ++i) { if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i] }
        printf "%-46s %.2f-%.2f\n", name, lo, hi
    }
    { fw[NR] = $2; qw[NR] = $6; nw[NR] = $9; pw[NR] = $12
      rfw[NR] = $6 / $2; rfc[NR] = $7 / $3; rnw[NR] = $6 / $9; rnc[NR] = $7 / $10
      rpw[NR] = $6 / $12; rpc[NR] = $7 / $13 }
    END {
        printf "encrypt %d MiB, AES, pinned to processor %d; %d rounds\n", size, cpu, NR
        range("floor s (wall)", fw); range("quarzel s (wall)", qw)
        range("openssl enc > /dev/null s (wall)", nw); range("openssl enc > file s (wall)", pw)
        range("quarzel / floor (wall)", rfw); range("quarzel / floor (processor)", rfc)
        range("quarzel / openssl enc > /dev/null (wall)", rnw)
        range("quarzel / openssl enc > /dev/null (processor)", rnc)
        range("quarzel / openssl enc > file (wall)", rpw)
        range("quarzel / openssl enc > file (processor)", rpc)
        printf "load average %s at the start, %s at the end (%d processors)\n", l0, l1, n
    }'
