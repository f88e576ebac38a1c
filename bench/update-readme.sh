#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the whole-program table of the README's "Performance" section in one command: runs
# bench/compare.sh (Markdown) and puts its machine line and table between the README's markers.
#
#   bench/update-readme.sh [build-folder] [size-MiB] [repeats]    (defaults: build-bench 1024 5)
# The environment of compare.sh applies (TMPDIR, COMPRESS_MIB, SMALL_JOBS, MANY_FILES).
set -euo pipefail

BUILD=${1:-build-bench}
SIZE_MIB=${2:-1024}
REPEATS=${3:-5}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TABLE=$(mktemp)
trap 'rm -f "$TABLE"' EXIT

FORMAT=markdown "$ROOT/bench/compare.sh" "$BUILD" "$SIZE_MIB" "$REPEATS" > "$TABLE"
python3 - "$ROOT/README.md" "$TABLE" << 'PY'
import sys
readme, table = sys.argv[1], open(sys.argv[2]).read().strip()
begin, end = "<!-- compare.sh table: begin -->", "<!-- compare.sh table: end -->"
text = open(readme).read()
if text.count(begin) != 1 or text.count(end) != 1 or text.index(begin) > text.index(end):
    sys.exit("README.md: the markers of the table are missing or out of order")
head, rest = text.split(begin)
_, tail = rest.split(end)
open(readme, "w").write(head + begin + "\n" + table + "\n" + end + tail)
PY
echo "README.md: table replaced" >&2
