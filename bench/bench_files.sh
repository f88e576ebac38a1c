#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times quarzel-cli against openssl on one large file (page cache warm), encrypting and
# decrypting, with and without compression, and reports the wall-time ratio and the peak
# resident memory of each. The peer for compression is "gzip -6 | openssl enc" (gzip's level 6
# is zlib's default level, the one quarzel uses).
#
#   bench/bench_files.sh [SIZE_MIB] [QUARZEL_CLI]
#     SIZE_MIB      size of the test file in MiB (default 1024)
#     QUARZEL_CLI   the program to time (default: build/quarzel-cli beside this script's tree)
# Needs GNU time (/usr/bin/time), openssl and gzip. Work files go to $TMPDIR (default /tmp).
set -euo pipefail

SIZE_MIB=${1:-1024}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$ROOT/bench/lib.sh"
CLI=${2:-$ROOT/build/quarzel-cli}
[ -x "$CLI" ] || { echo "no program at $CLI (build it, or pass its path)" >&2; exit 2; }
bench_need time openssl gzip

bench_workdir quarzel-bench
mkdir -p "$WORK/src" "$WORK/enc" "$WORK/dec" "$WORK/peer"
bench_password_file

echo "making a ${SIZE_MIB} MiB file ..." >&2
bench_mixed_file "$WORK/src/data.bin" "$SIZE_MIB"
bench_warm "$WORK/src/data.bin"

# run NAME CMD... : milliseconds and peak RSS in KiB of one command.
run() {
    bench_measure "$@" | awk '{printf "%s %d %s\n", $1, $2 * 1000, $3}'
}

results=()
for mode in plain compress; do
    rm -f "$WORK"/enc/* "$WORK"/dec/* "$WORK"/peer/*
    flag=""; [ "$mode" = compress ] && flag="-compress"
    bench_warm "$WORK/src/data.bin"
    results+=("$(run "quarzel-encrypt-$mode" "$CLI" -passfile:"$WORK/pass" -encrypt -methode:aes $flag -source:"$WORK/src" -output:"$WORK/enc" data.bin)")
    bench_warm "$WORK/enc/data.bin.cry"
    results+=("$(run "quarzel-decrypt-$mode" "$CLI" -passfile:"$WORK/pass" -decrypt -source:"$WORK/enc" -output:"$WORK/dec" data.bin.cry)")
    cmp -s "$WORK/src/data.bin" "$WORK/dec/data.bin" || { echo "quarzel round trip ($mode) differs" >&2; exit 1; }

    bench_warm "$WORK/src/data.bin"
    if [ "$mode" = plain ]; then
        results+=("$(run "openssl-encrypt-$mode" openssl enc -aes-256-cbc -pbkdf2 -pass file:"$WORK/pass" \
            -in "$WORK/src/data.bin" -out "$WORK/peer/data.enc")")
        bench_warm "$WORK/peer/data.enc"
        results+=("$(run "openssl-decrypt-$mode" openssl enc -d -aes-256-cbc -pbkdf2 -pass file:"$WORK/pass" \
            -in "$WORK/peer/data.enc" -out "$WORK/peer/data.out")")
    else
        results+=("$(run "openssl-encrypt-$mode" sh -c 'gzip -6 -c "$1" | openssl enc -aes-256-cbc -pbkdf2 -pass file:"$3" -out "$2"' \
            sh "$WORK/src/data.bin" "$WORK/peer/data.enc" "$WORK/pass")")
        bench_warm "$WORK/peer/data.enc"
        results+=("$(run "openssl-decrypt-$mode" sh -c 'openssl enc -d -aes-256-cbc -pbkdf2 -pass file:"$3" -in "$1" | gzip -d -c > "$2"' \
            sh "$WORK/peer/data.enc" "$WORK/peer/data.out" "$WORK/pass")")
    fi
    cmp -s "$WORK/src/data.bin" "$WORK/peer/data.out" || { echo "openssl round trip ($mode) differs" >&2; exit 1; }
done

printf '%s\n' "${results[@]}" | awk -v size="$SIZE_MIB" '
    { split($1, p, "-"); tool = p[1]; key = p[2] "-" p[3]; ms[tool, key] = $2; rss[tool, key] = $3; keys[key] = 1 }
    END {
        printf "file: %d MiB\n", size
        printf "%-18s %12s %12s %8s %14s %14s\n", "job", "quarzel ms", "openssl ms", "ratio", "quarzel KiB", "openssl KiB"
        n = split("encrypt-plain decrypt-plain encrypt-compress decrypt-compress", order, " ")
        for (i = 1; i <= n; ++i) {
            k = order[i]
            ratio = ms["openssl", k] > 0 ? ms["quarzel", k] / ms["openssl", k] : 0
            printf "%-18s %12d %12d %8.2f %14d %14d\n", k, ms["quarzel", k], ms["openssl", k], ratio, rss["quarzel", k], rss["openssl", k]
        }
    }'
