#!/usr/bin/env bash
# Many small files: files per second of quarzel-cli encrypting and decrypting a tree of 10,000
# files of 1 KiB in 100 folders, next to cp -r of the same tree and a shell loop of openssl enc
# over the same files. The four are run alternately, REPEATS times, and the medians compared.
# Targets: quarzel-cli at least half the files per second of cp -r, at least 20 x the openssl loop.
#   bench/bench_many_files.sh [build-folder] [repeats]
set -euo pipefail
BUILD=${1:-build}
REPEATS=${2:-3}
CLI="$(cd "$BUILD" && pwd)/quarzel-cli"
FOLDERS=100
PER_FOLDER=100
FILES=$((FOLDERS * PER_FOLDER))
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quarzel-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME="$WORK/config" # the user's settings stay out of it

echo "Building the tree: $FILES files of 1 KiB in $FOLDERS folders under $WORK"
for ((d = 0; d < FOLDERS; d++)); do
    mkdir -p "$WORK/tree/d$d"
    head -c $((PER_FOLDER * 1024)) /dev/urandom | split -b 1024 -d -a 3 - "$WORK/tree/d$d/f"
done
printf 'benchmark-password\n' > "$WORK/pass"
KEY=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
IV=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
mapfile -t LIST < <(cd "$WORK/tree" && find . -type f | sort)

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }

run_cp() {
    rm -rf "$WORK/copy"
    local t0; t0=$(now)
    cp -r "$WORK/tree" "$WORK/copy"
    elapsed "$t0" "$(now)"
}
run_encrypt() {
    rm -rf "$WORK/enc"
    local t0; t0=$(now)
    "$CLI" -e -r -passfile:"$WORK/pass" -source:"$WORK/tree" -output:"$WORK/enc" '*.*' > /dev/null
    elapsed "$t0" "$(now)"
}
run_decrypt() {
    rm -rf "$WORK/dec"
    local t0; t0=$(now)
    "$CLI" -d -r -passfile:"$WORK/pass" -source:"$WORK/enc" -output:"$WORK/dec" '*.cry' > /dev/null
    elapsed "$t0" "$(now)"
}
run_openssl() {
    rm -rf "$WORK/ossl"
    local t0; t0=$(now)
    (
        cd "$WORK/tree"
        for f in "${LIST[@]}"; do
            mkdir -p "$WORK/ossl/${f%/*}"
            openssl enc -aes-256-cbc -K "$KEY" -iv "$IV" -in "$f" -out "$WORK/ossl/$f.enc"
        done
    )
    elapsed "$t0" "$(now)"
}

declare -a T_CP T_ENC T_DEC T_OSSL
for ((r = 1; r <= REPEATS; r++)); do
    T_CP+=("$(run_cp)")
    T_ENC+=("$(run_encrypt)")
    T_DEC+=("$(run_decrypt)")
    T_OSSL+=("$(run_openssl)")
    printf 'run %d: cp -r %.2f s, encrypt %.2f s, decrypt %.2f s, openssl loop %.2f s\n' \
        "$r" "${T_CP[-1]}" "${T_ENC[-1]}" "${T_DEC[-1]}" "${T_OSSL[-1]}"
done
diff -r "$WORK/tree" "$WORK/dec" > /dev/null || { echo "decrypted tree differs from the original" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
M_CP=$(median "${T_CP[@]}")
M_ENC=$(median "${T_ENC[@]}")
M_DEC=$(median "${T_DEC[@]}")
M_OSSL=$(median "${T_OSSL[@]}")
rate() { echo "$FILES / $1" | bc -l; }
R_CP=$(rate "$M_CP")
R_ENC=$(rate "$M_ENC")
R_DEC=$(rate "$M_DEC")
R_OSSL=$(rate "$M_OSSL")
echo
printf 'medians of %d runs (files per second):\n' "$REPEATS"
printf '  cp -r            %10.0f files/s (%.2f s)\n' "$R_CP" "$M_CP"
printf '  quarzel encrypt  %10.0f files/s (%.2f s)\n' "$R_ENC" "$M_ENC"
printf '  quarzel decrypt  %10.0f files/s (%.2f s)\n' "$R_DEC" "$M_DEC"
printf '  openssl enc loop %10.0f files/s (%.2f s)\n' "$R_OSSL" "$M_OSSL"
printf 'ratios: encrypt / cp -r %.3f, decrypt / cp -r %.3f (target >= 0.5)\n' \
    "$(echo "$R_ENC / $R_CP" | bc -l)" "$(echo "$R_DEC / $R_CP" | bc -l)"
printf '        encrypt / openssl loop %.1f, decrypt / openssl loop %.1f (target >= 20)\n' \
    "$(echo "$R_ENC / $R_OSSL" | bc -l)" "$(echo "$R_DEC / $R_OSSL" | bc -l)"
