#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Many small files: files per second of quarzel-cli encrypting and decrypting a tree of 10,000
# files of 1 KiB in 100 folders, next to cp -r of the same tree and a shell loop of openssl enc
# over the same files. They are run alternately, REPEATS times, and the medians compared; with
# several job counts (quarzel-cli -jobs:N) each count's encrypt and decrypt join the rotation.
# Targets: quarzel-cli at least half the files per second of cp -r, at least 20 x the openssl loop.
#   bench/bench_many_files.sh [build-folder] [repeats] [job counts, e.g. "1 2 4 8"]
# OPENSSL=0 leaves the openssl loop out (it takes longer than all the rest together).
set -euo pipefail
BUILD=${1:-build}
REPEATS=${2:-3}
read -r -a JOBS <<< "${3:-1}"
OPENSSL=${OPENSSL:-1}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
CLI=$(bench_cli "$BUILD")
bench_need bc openssl
FOLDERS=100
FILES=$((FOLDERS * 100))
bench_workdir quarzel-bench

echo "Building the tree: $FILES files of 1 KiB in $FOLDERS folders under $WORK"
bench_small_tree "$WORK/tree"
bench_password_file
KEY=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
IV=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
mapfile -t LIST < <(cd "$WORK/tree" && find . -type f | sort)

run_cp() {
    rm -rf "$WORK/copy"
    bench_time cp -r "$WORK/tree" "$WORK/copy"
}
run_encrypt() { # jobs
    rm -rf "$WORK/enc"
    bench_time "$CLI" -e -r -jobs:"$1" -passfile:"$WORK/pass" -source:"$WORK/tree" -output:"$WORK/enc" '*.*'
}
run_decrypt() { # jobs
    rm -rf "$WORK/dec"
    bench_time "$CLI" -d -r -jobs:"$1" -passfile:"$WORK/pass" -source:"$WORK/enc" -output:"$WORK/dec" '*.cry'
    diff -r "$WORK/tree" "$WORK/dec" > /dev/null || { echo "decrypted tree differs from the original (-jobs:$1)" >&2; exit 1; }
}
openssl_loop() {
    cd "$WORK/tree"
    for f in "${LIST[@]}"; do
        mkdir -p "$WORK/ossl/${f%/*}"
        openssl enc -aes-256-cbc -K "$KEY" -iv "$IV" -in "$f" -out "$WORK/ossl/$f.enc"
    done
}
run_openssl() {
    rm -rf "$WORK/ossl"
    bench_time openssl_loop
}

declare -a T_CP T_OSSL
declare -A T_ENC T_DEC # job count -> times, space-separated
for ((r = 1; r <= REPEATS; r++)); do
    T_CP+=("$(run_cp)")
    line=$(printf 'run %d: cp -r %.2f s' "$r" "${T_CP[-1]}")
    for j in "${JOBS[@]}"; do
        e=$(run_encrypt "$j")
        d=$(run_decrypt "$j")
        T_ENC[$j]+=" $e"
        T_DEC[$j]+=" $d"
        line+=$(printf ', -jobs:%s encrypt %.2f s decrypt %.2f s' "$j" "$e" "$d")
    done
    if [ "$OPENSSL" != 0 ]; then
        T_OSSL+=("$(run_openssl)")
        line+=$(printf ', openssl loop %.2f s' "${T_OSSL[-1]}")
    fi
    echo "$line"
done

rate() { echo "$FILES / $1" | bc -l; }
M_CP=$(bench_median "${T_CP[@]}")
R_CP=$(rate "$M_CP")
echo
printf 'medians of %d runs (files per second):\n' "$REPEATS"
printf '  cp -r                     %10.0f files/s (%.2f s)\n' "$R_CP" "$M_CP"
if [ "$OPENSSL" != 0 ]; then
    M_OSSL=$(bench_median "${T_OSSL[@]}")
    R_OSSL=$(rate "$M_OSSL")
    printf '  openssl enc loop          %10.0f files/s (%.2f s)\n' "$R_OSSL" "$M_OSSL"
fi
for j in "${JOBS[@]}"; do
    # shellcheck disable=SC2086 # the lists are meant to split
    M_ENC=$(bench_median ${T_ENC[$j]})
    # shellcheck disable=SC2086
    M_DEC=$(bench_median ${T_DEC[$j]})
    R_ENC=$(rate "$M_ENC")
    R_DEC=$(rate "$M_DEC")
    printf '  quarzel -jobs:%-2s encrypt  %10.0f files/s (%.2f s), / cp -r %.3f\n' "$j" "$R_ENC" "$M_ENC" \
        "$(echo "$R_ENC / $R_CP" | bc -l)"
    printf '  quarzel -jobs:%-2s decrypt  %10.0f files/s (%.2f s), / cp -r %.3f\n' "$j" "$R_DEC" "$M_DEC" \
        "$(echo "$R_DEC / $R_CP" | bc -l)"
    if [ "$OPENSSL" != 0 ]; then
        printf '                             / openssl loop: encrypt %.1f, decrypt %.1f\n' \
            "$(echo "$R_ENC / $R_OSSL" | bc -l)" "$(echo "$R_DEC / $R_OSSL" | bc -l)"
    fi
done
echo "targets: / cp -r >= 0.5, / openssl loop >= 20"
