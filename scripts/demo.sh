#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main job, shown on a small sample folder: encrypt a tree into one folder, decrypt it into
# another, compare with the original.
set -euo pipefail
BUILD=${1:-build}
CLI="$BUILD/quarzel-cli"
DEMO="$BUILD/demo"
rm -rf "$DEMO"
mkdir -p "$DEMO/sample/sub"
printf 'Hello, Quarzel.\n' > "$DEMO/sample/hello.txt"
head -c 100000 /dev/urandom > "$DEMO/sample/random.bin"
: > "$DEMO/sample/empty.dat"
seq 1 20000 > "$DEMO/sample/sub/numbers.txt"
# A private settings folder, so the demo neither reads nor changes the user's settings.
export XDG_CONFIG_HOME="$DEMO/config"
PASSFILE="$DEMO/password"
printf 'demo-password\n' > "$PASSFILE"

echo "== Encrypting $DEMO/sample into $DEMO/encrypted"
"$CLI" -encrypt -recurse -compress -passfile:"$PASSFILE" -source:"$DEMO/sample" -output:"$DEMO/encrypted" '*.*'
find "$DEMO/encrypted" -type f | sort
echo "== Checking the containers"
"$CLI" -test -recurse -passfile:"$PASSFILE" -source:"$DEMO/encrypted" '*.cry'
echo "== Decrypting into $DEMO/restored"
"$CLI" -decrypt -recurse -passfile:"$PASSFILE" -source:"$DEMO/encrypted" -output:"$DEMO/restored" '*.cry'
echo "== Comparing with the originals"
diff -r "$DEMO/sample" "$DEMO/restored" && echo "All files restored byte for byte."
