# SPDX-License-Identifier: GPL-3.0-or-later
# Shell helpers of the benchmark scripts, sourced by them (bash): the program and tools, the work
# folder, the data, timing, and the median of a list of times.
# shellcheck shell=bash

# bench_cli BUILD: the absolute path of quarzel-cli in the folder BUILD; a missing program ends
# the script with status 2.
bench_cli() {
    local cli
    cli="$(cd "$1" 2> /dev/null && pwd)/quarzel-cli"
    [ -x "$cli" ] || { echo "no quarzel-cli in $1 (build it, or name its folder)" >&2; exit 2; }
    echo "$cli"
}

# bench_need TOOL...: ends the script with status 2 naming the first tool that is missing (GNU
# time is /usr/bin/time, not the shell's keyword).
bench_need() {
    local tool
    for tool in "$@"; do
        if [ "$tool" = time ]; then
            [ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }
        else
            command -v "$tool" > /dev/null || { echo "$tool is needed" >&2; exit 2; }
        fi
    done
}

# bench_workdir NAME: sets WORK to a new folder NAME.XXXXXX under $TMPDIR (default /tmp), removed
# when the script ends; the user's settings stay out of the runs (XDG_CONFIG_HOME inside it).
# Not in a subshell: the variable and the exit trap belong to the script.
bench_workdir() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    # shellcheck disable=SC2064 # the folder is fixed now
    trap "rm -rf '$WORK'" EXIT
    export XDG_CONFIG_HOME="$WORK/config"
}

# bench_password_file: writes the fixed benchmark password (not secret) to $WORK/pass.
bench_password_file() {
    printf 'benchmark-password-0123\n' > "$WORK/pass"
}

# bench_random_file PATH MIB: MIB MiB of random bytes.
bench_random_file() {
    head -c $(($2 * 1048576)) /dev/urandom > "$1"
}

# bench_mixed_file PATH MIB: half random, half base64 text, so that deflate shrinks it, but not
# to nothing.
bench_mixed_file() {
    local half=$(($2 * 1048576 / 2))
    set +o pipefail # head ends the text generator early
    { head -c "$half" /dev/urandom; openssl rand -base64 $((half * 3 / 4 + 64)) | head -c "$half"; } > "$1"
    set -o pipefail
}

# bench_small_tree DIR: 10,000 random files of 1 KiB in 100 folders d0..d99 (f000..f099 each).
bench_small_tree() {
    local d
    for ((d = 0; d < 100; d++)); do
        mkdir -p "$1/d$d"
        head -c $((100 * 1024)) /dev/urandom | split -b 1024 -d -a 3 - "$1/d$d/f"
    done
}

# bench_warm FILE...: reads the files, so that a run finds them in the page cache.
bench_warm() {
    cat "$@" > /dev/null
}

# bench_time CMD...: the wall seconds CMD takes, its output discarded; a failing command ends
# the script.
bench_time() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" > /dev/null || exit 1
    t1=$(date +%s%N)
    bench_seconds $((t1 - t0))
}

# bench_seconds NS: nanoseconds as seconds with nine decimals.
bench_seconds() {
    printf '%d.%09d\n' $(($1 / 1000000000)) $(($1 % 1000000000))
}

# bench_timed FORMAT NAME CMD...: runs CMD under GNU time (output discarded) and prints "NAME
# seconds" and what GNU time's FORMAT gives; a failing command shows its errors and ends the
# script with status 1.
bench_timed() {
    local format=$1 name=$2 t0 t1
    shift 2
    t0=$(date +%s%N)
    /usr/bin/time -f "$format" -o "$WORK/time.txt" "$@" > /dev/null 2> "$WORK/err.txt" || {
        echo "$name failed:" >&2
        cat "$WORK/err.txt" >&2
        exit 1
    }
    t1=$(date +%s%N)
    echo "$name $(bench_seconds $((t1 - t0))) $(tail -n 1 "$WORK/time.txt")"
}

# bench_measure NAME CMD...: "NAME seconds peak-KiB" of CMD (see bench_timed).
bench_measure() {
    bench_timed '%M' "$@"
}

# bench_median T...: the median of the numbers.
bench_median() {
    printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}
