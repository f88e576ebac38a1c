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
CLI=${2:-$ROOT/build/quarzel-cli}
[ -x "$CLI" ] || { echo "no program at $CLI (build it, or pass its path)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }
command -v openssl >/dev/null || { echo "openssl is needed" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quarzel-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src" "$WORK/enc" "$WORK/dec" "$WORK/peer"

# Not secret: a fixed benchmark password, passed through the environment.
export QUARZEL_PASSWORD='bench-password-0123'
export PEER_PASSWORD="$QUARZEL_PASSWORD"

# Half random, half text: deflate shrinks it, but not to nothing.
echo "making a ${SIZE_MIB} MiB file ..." >&2
half=$((SIZE_MIB * 1048576 / 2))
set +o pipefail # head ends the text generator early
{ openssl rand "$half"; openssl rand -base64 $((half * 3 / 4)) | head -c "$half"; } > "$WORK/src/data.bin"
set -o pipefail
cat "$WORK/src/data.bin" > /dev/null

# run NAME CMD... : wall seconds and peak RSS in KiB of one command, after warming its input.
run() {
    local name=$1; shift
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -v -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/err.txt" || {
        echo "$name failed:" >&2; cat "$WORK/err.txt" >&2; exit 1; }
    t1=$(date +%s%N)
    local rss
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time.txt")
    echo "$name $(( (t1 - t0) / 1000000 )) $rss"
}

results=()
for mode in plain compress; do
    rm -f "$WORK"/enc/* "$WORK"/dec/* "$WORK"/peer/*
    flag=""; [ "$mode" = compress ] && flag="-compress"
    cat "$WORK/src/data.bin" > /dev/null
    results+=("$(run "quarzel-encrypt-$mode" "$CLI" -encrypt -methode:aes $flag -source:"$WORK/src" -output:"$WORK/enc" data.bin)")
    cat "$WORK/enc/data.bin.cry" > /dev/null
    results+=("$(run "quarzel-decrypt-$mode" "$CLI" -decrypt -source:"$WORK/enc" -output:"$WORK/dec" data.bin.cry)")
    cmp -s "$WORK/src/data.bin" "$WORK/dec/data.bin" || { echo "quarzel round trip ($mode) differs" >&2; exit 1; }

    cat "$WORK/src/data.bin" > /dev/null
    if [ "$mode" = plain ]; then
        results+=("$(run "openssl-encrypt-$mode" openssl enc -aes-256-cbc -pbkdf2 -pass env:PEER_PASSWORD \
            -in "$WORK/src/data.bin" -out "$WORK/peer/data.enc")")
        cat "$WORK/peer/data.enc" > /dev/null
        results+=("$(run "openssl-decrypt-$mode" openssl enc -d -aes-256-cbc -pbkdf2 -pass env:PEER_PASSWORD \
            -in "$WORK/peer/data.enc" -out "$WORK/peer/data.out")")
    else
        results+=("$(run "openssl-encrypt-$mode" sh -c 'gzip -6 -c "$1" | openssl enc -aes-256-cbc -pbkdf2 -pass env:PEER_PASSWORD -out "$2"' \
            sh "$WORK/src/data.bin" "$WORK/peer/data.enc")")
        cat "$WORK/peer/data.enc" > /dev/null
        results+=("$(run "openssl-decrypt-$mode" sh -c 'openssl enc -d -aes-256-cbc -pbkdf2 -pass env:PEER_PASSWORD -in "$1" | gzip -d -c > "$2"' \
            sh "$WORK/peer/data.enc" "$WORK/peer/data.out")")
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
