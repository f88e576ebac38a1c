#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-program comparison in one run: quarzel-cli against cp, openssl enc, age (one large file,
# AES, page cache warm), against a raw-deflate-only run of the same zlib level and against
# `pigz -6 | openssl enc -aes-256-cbc` (compression, one job and -jobs:auto), a compressed
# container decrypted against that pipeline's output undone by `openssl enc -d | pigz -d`, and
# against cp -r (10,000 files of 1 KiB in 100 folders, one job, -jobs:SMALL_JOBS and -jobs:auto);
# peak resident memory of every quarzel run, and of encrypting MANY_FILES empty files (default
# 100000; 0 leaves that row out), the one row with a memory goal (MEMORY_GOAL_KIB). Each job runs
# REPEATS times, the tools alternating; the table gives the median of each and the range
# (lowest-highest) of the ratio quarzel / peer over the rounds (< 1: quarzel is faster), with the
# goal of each row.
#
# FORMAT=markdown prints the table as Markdown (bench/update-readme.sh puts it into the README).
# SMALL_JOBS=1 leaves the -jobs:SMALL_JOBS rows out (default 4).
#
#   bench/compare.sh [build-folder] [size-MiB] [repeats]
#     build-folder  holds quarzel-cli (default: build)
#     size-MiB      the large random file (default 1024); the compression file is COMPRESS_MIB
#                   (default 256) of half random, half text data
#     repeats       runs per job (default 3)
# Work files go to $TMPDIR (default /tmp); TMPDIR=/dev/shm takes the disk out of the figures.
# Needs GNU time, openssl, pigz, python3 (its zlib for the deflate-only run) and age (the Debian
# package is installed when missing and this runs as root or with sudo).
set -euo pipefail

BUILD=${1:-build}
SIZE_MIB=${2:-1024}
REPEATS=${3:-3}
COMPRESS_MIB=${COMPRESS_MIB:-256}
SMALL_JOBS=${SMALL_JOBS:-4}
MANY_FILES=${MANY_FILES:-100000}
# The memory goal: the many-files run stays within 24 MiB, at 100,000 files and at fewer.
MEMORY_GOAL_KIB=24576
FORMAT=${FORMAT:-text}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
CLI=$(bench_cli "$BUILD")
bench_need time openssl python3 pigz
if ! command -v age > /dev/null; then
    echo "installing age ..." >&2
    if [ "$(id -u)" = 0 ]; then
        apt-get install -y age > /dev/null 2>&1 || true
    elif command -v sudo > /dev/null; then
        sudo apt-get install -y age > /dev/null 2>&1 || true
    fi
fi
HAVE_AGE=0
command -v age > /dev/null && command -v age-keygen > /dev/null && HAVE_AGE=1
[ "$HAVE_AGE" = 1 ] || echo "age is not available: its rows are left out" >&2

LOAD_START=$(cut -d' ' -f1 /proc/loadavg)
bench_workdir quarzel-compare
mkdir -p "$WORK/in" "$WORK/z" "$WORK/out"
bench_password_file

echo "making ${SIZE_MIB} MiB of random data and ${COMPRESS_MIB} MiB of mixed data in $WORK ..." >&2
bench_random_file "$WORK/in/big.bin" "$SIZE_MIB"
bench_mixed_file "$WORK/z/mixed.bin" "$COMPRESS_MIB"
bench_small_tree "$WORK/tree"
# The many-files tree for the memory row: empty files, 1,000 to a folder.
if [ "$MANY_FILES" -gt 0 ]; then
    echo "making $MANY_FILES empty files ..." >&2
    python3 - "$WORK/many" "$MANY_FILES" << 'EOF'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(d)
    open(os.path.join(d, "f%05d" % i), "w").close()
EOF
fi
if [ "$HAVE_AGE" = 1 ]; then
    age-keygen -o "$WORK/age.key" 2> /dev/null
    AGE_RECIPIENT=$(age-keygen -y "$WORK/age.key")
fi

# The deflate-only peer: raw deflate (window bits -15, memory level 8) at zlib's default level,
# the settings quarzel uses, in 1 MiB reads, output written to a file.
cat > "$WORK/deflate.py" << 'EOF'
import sys, zlib
c = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15, 8)
with open(sys.argv[1], "rb") as i, open(sys.argv[2], "wb") as o:
    while True:
        b = i.read(1 << 20)
        if not b:
            break
        o.write(c.compress(b))
    o.write(c.flush())
EOF

# measure NAME CMD...: appends "NAME seconds peak-KiB" to the results.
RESULTS="$WORK/results.txt"
: > "$RESULTS"
measure() { bench_measure "$@" >> "$RESULTS"; }

for ((r = 1; r <= REPEATS; r++)); do
    echo "round $r of $REPEATS ..." >&2
    rm -rf "$WORK/out"/*
    mkdir -p "$WORK/out/enc" "$WORK/out/dec"
    bench_warm "$WORK/in/big.bin"
    measure cp cp "$WORK/in/big.bin" "$WORK/out/copy.bin"
    rm -f "$WORK/out/copy.bin"
    measure q-enc "$CLI" -passfile:"$WORK/pass" -e -methode:aes -source:"$WORK/in" -output:"$WORK/out/enc" big.bin
    measure ossl-enc openssl enc -aes-256-cbc -pbkdf2 -pass file:"$WORK/pass" -in "$WORK/in/big.bin" -out "$WORK/out/o.enc"
    if [ "$HAVE_AGE" = 1 ]; then
        measure age-enc age -r "$AGE_RECIPIENT" -o "$WORK/out/a.age" "$WORK/in/big.bin"
    fi
    bench_warm "$WORK/out/enc/big.bin.cry"
    measure q-dec "$CLI" -passfile:"$WORK/pass" -d -source:"$WORK/out/enc" -output:"$WORK/out/dec" big.bin.cry
    cmp -s "$WORK/in/big.bin" "$WORK/out/dec/big.bin" || { echo "quarzel round trip differs" >&2; exit 1; }
    rm -f "$WORK/out/dec/big.bin" "$WORK/out/enc/big.bin.cry"
    bench_warm "$WORK/out/o.enc"
    measure ossl-dec openssl enc -d -aes-256-cbc -pbkdf2 -pass file:"$WORK/pass" -in "$WORK/out/o.enc" -out "$WORK/out/o.out"
    rm -f "$WORK/out/o.enc" "$WORK/out/o.out"
    if [ "$HAVE_AGE" = 1 ]; then
        bench_warm "$WORK/out/a.age"
        measure age-dec age -d -i "$WORK/age.key" -o "$WORK/out/a.out" "$WORK/out/a.age"
        rm -f "$WORK/out/a.age" "$WORK/out/a.out"
    fi

    bench_warm "$WORK/z/mixed.bin"
    measure deflate python3 "$WORK/deflate.py" "$WORK/z/mixed.bin" "$WORK/out/mixed.deflate"
    rm -f "$WORK/out/mixed.deflate"
    measure qz-enc "$CLI" -passfile:"$WORK/pass" -e -methode:aes -compress -source:"$WORK/z" -output:"$WORK/out/enc" mixed.bin
    measure qz-dec "$CLI" -passfile:"$WORK/pass" -d -source:"$WORK/out/enc" -output:"$WORK/out/dec" mixed.bin.cry
    cmp -s "$WORK/z/mixed.bin" "$WORK/out/dec/mixed.bin" || { echo "quarzel compressed round trip differs" >&2; exit 1; }
    rm -f "$WORK/out/enc/mixed.bin.cry" "$WORK/out/dec/mixed.bin"
    measure pigz-enc sh -c 'pigz -6 -c "$1" | openssl enc -aes-256-cbc -pbkdf2 -pass file:"$2" -out "$3"' sh \
        "$WORK/z/mixed.bin" "$WORK/pass" "$WORK/out/mixed.pz"
    # The same pipeline undone: the peer of decrypting a compressed container.
    bench_warm "$WORK/out/mixed.pz"
    measure pigz-dec sh -c 'openssl enc -d -aes-256-cbc -pbkdf2 -pass file:"$2" -in "$1" | pigz -d -c > "$3"' sh \
        "$WORK/out/mixed.pz" "$WORK/pass" "$WORK/out/mixed.unpz"
    cmp -s "$WORK/z/mixed.bin" "$WORK/out/mixed.unpz" || { echo "openssl enc -d | pigz -d round trip differs" >&2; exit 1; }
    rm -f "$WORK/out/mixed.pz" "$WORK/out/mixed.unpz"
    measure qza-enc "$CLI" -passfile:"$WORK/pass" -e -methode:aes -compress -jobs:auto -source:"$WORK/z" -output:"$WORK/out/enc" mixed.bin
    measure qza-dec "$CLI" -passfile:"$WORK/pass" -d -source:"$WORK/out/enc" -output:"$WORK/out/dec" mixed.bin.cry
    cmp -s "$WORK/z/mixed.bin" "$WORK/out/dec/mixed.bin" || { echo "quarzel compressed round trip with -jobs:auto differs" >&2; exit 1; }
    rm -rf "$WORK/out/enc" "$WORK/out/dec"

    measure cp-r cp -r "$WORK/tree" "$WORK/out/copy"
    measure qs-enc "$CLI" -passfile:"$WORK/pass" -e -r -source:"$WORK/tree" -output:"$WORK/out/stree" '*.*'
    measure qs-dec "$CLI" -passfile:"$WORK/pass" -d -r -source:"$WORK/out/stree" -output:"$WORK/out/dtree" '*.cry'
    diff -r "$WORK/tree" "$WORK/out/dtree" > /dev/null || { echo "small-files round trip differs" >&2; exit 1; }
    if [ "$SMALL_JOBS" != 1 ]; then
        rm -rf "$WORK/out/stree" "$WORK/out/dtree"
        measure qj-enc "$CLI" -passfile:"$WORK/pass" -e -r -jobs:"$SMALL_JOBS" -source:"$WORK/tree" -output:"$WORK/out/stree" '*.*'
        measure qj-dec "$CLI" -passfile:"$WORK/pass" -d -r -jobs:"$SMALL_JOBS" -source:"$WORK/out/stree" -output:"$WORK/out/dtree" '*.cry'
        diff -r "$WORK/tree" "$WORK/out/dtree" > /dev/null || { echo "small-files round trip with jobs differs" >&2; exit 1; }
    fi
    rm -rf "$WORK/out/stree" "$WORK/out/dtree"
    measure qa-enc "$CLI" -passfile:"$WORK/pass" -e -r -jobs:auto -source:"$WORK/tree" -output:"$WORK/out/stree" '*.*'
    measure qa-dec "$CLI" -passfile:"$WORK/pass" -d -r -jobs:auto -source:"$WORK/out/stree" -output:"$WORK/out/dtree" '*.cry'
    diff -r "$WORK/tree" "$WORK/out/dtree" > /dev/null || { echo "small-files round trip with -jobs:auto differs" >&2; exit 1; }
    if [ "$MANY_FILES" -gt 0 ]; then
        rm -rf "$WORK/out/many"
        measure qm-enc "$CLI" -passfile:"$WORK/pass" -e -r -jobs:auto -source:"$WORK/many" -output:"$WORK/out/many" '*'
        rm -rf "$WORK/out/many"
    fi
done

echo
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) threads;" \
    "work folder on $(df -T "$WORK" | awk 'NR == 2 {print $2}'); medians of $REPEATS runs, $(date -u '+%d %b %Y');" \
    "load average $LOAD_START at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
echo
awk -v big="$SIZE_MIB" -v z="$COMPRESS_MIB" -v jobs="$SMALL_JOBS" -v many="$MANY_FILES" -v memgoal="$MEMORY_GOAL_KIB" \
    -v fmt="$FORMAT" '
    function sorted(list, v,    n, i, j, t) {
        n = split(list, v, " ")
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return n
    }
    function median(name,    n, v) {
        n = sorted(times[name], v)
        return n == 0 ? -1 : (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
    }
    function peak(name,    n, i, v, m) {
        n = split(rss[name], v, " "); m = 0
        for (i = 1; i <= n; ++i) if (v[i] + 0 > m) m = v[i] + 0
        return m
    }
    # The ratio of each round (quarzel time / peer time of the same round): lowest-highest.
    function range(q, p,    nq, np, vq, vp, i, r, lo, hi) {
        nq = split(times[q], vq, " "); np = split(times[p], vp, " ")
        lo = -1; hi = -1
        for (i = 1; i <= nq && i <= np; ++i) {
            if (vp[i] + 0 <= 0) continue
            r = vq[i] / vp[i]
            if (lo < 0 || r < lo) lo = r
            if (hi < 0 || r > hi) hi = r
        }
        return lo < 0 ? "-" : sprintf("%.2f-%.2f", lo, hi)
    }
    function line(job, tq, peer, tp, ratio, goal, kib) {
        if (fmt == "markdown") gsub(/\|/, "\\|", peer)
        if (fmt == "markdown") printf "| %s | %s | %s | %s | %s | %s | %s |\n", job, tq, peer, tp, ratio, goal, kib
        else printf "%-38s %9s  %-24s %9s %11s  %-9s %10s\n", job, tq, peer, tp, ratio, goal, kib
    }
    function row(job, q, peer, p, goal,    tq, tp) {
        tq = median(q); tp = median(p)
        if (tq < 0 || tp < 0) return
        line(job, sprintf("%.2f", tq), peer, sprintf("%.2f", tp), range(q, p), goal, peak(q))
    }
    { times[$1] = times[$1] " " $2; rss[$1] = rss[$1] " " $3 }
    END {
        line("job", "quarzel s", "peer", "peer s", "ratio", "goal", "peak KiB")
        if (fmt == "markdown") print "|---|---:|---|---:|---:|---|---:|"
        row("encrypt " big " MiB, AES", "q-enc", "age", "age-enc", "<= 1")
        row("encrypt " big " MiB, AES", "q-enc", "openssl enc", "ossl-enc", "< 0.5")
        row("encrypt " big " MiB, AES", "q-enc", "cp", "cp", "")
        row("decrypt " big " MiB, AES", "q-dec", "age -d", "age-dec", "<= 1")
        row("decrypt " big " MiB, AES", "q-dec", "openssl enc -d", "ossl-dec", "< 0.5")
        row("decrypt " big " MiB, AES", "q-dec", "cp", "cp", "<= 1.1")
        row("encrypt " z " MiB compressed", "qz-enc", "raw deflate only", "deflate", "<= 1.05")
        row("encrypt " z " MiB compressed, -jobs:auto", "qza-enc", "pigz -6 | openssl enc", "pigz-enc", "<= 1")
        row("decrypt " z " MiB compressed", "qz-dec", "openssl enc -d | pigz -d", "pigz-dec", "")
        row("encrypt 10,000 x 1 KiB", "qs-enc", "cp -r", "cp-r", "<= 2")
        row("decrypt 10,000 x 1 KiB", "qs-dec", "cp -r", "cp-r", "<= 2")
        row("encrypt 10,000 x 1 KiB, -jobs:" jobs, "qj-enc", "cp -r", "cp-r", "<= 2")
        row("decrypt 10,000 x 1 KiB, -jobs:" jobs, "qj-dec", "cp -r", "cp-r", "<= 2")
        row("encrypt 10,000 x 1 KiB, -jobs:auto", "qa-enc", "cp -r", "cp-r", "<= 1")
        row("decrypt 10,000 x 1 KiB, -jobs:auto", "qa-dec", "cp -r", "cp-r", "")
        if (median("qm-enc") >= 0)
            line("encrypt " many " empty files, -jobs:auto", sprintf("%.2f", median("qm-enc")), "", "", "", "<= " memgoal " KiB", peak("qm-enc"))
        if (fmt != "markdown")
            print "ratio: lowest-highest over the rounds of quarzel time / peer time; peak KiB: quarzel-cli peak resident memory," \
                " highest over the rounds" (many > 0 ? " (goal of the " many " empty files: <= " memgoal " KiB)" : "")
    }' "$RESULTS"
