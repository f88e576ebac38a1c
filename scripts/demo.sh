#!/usr/bin/env bash
# The main job, shown on a small sample folder: encrypt every file, decrypt it back, compare.
set -euo pipefail
BUILD=${1:-build}
CLI="$BUILD/quarzel-cli"
DEMO="$BUILD/demo"
rm -rf "$DEMO"
mkdir -p "$DEMO/sample"
printf 'Hello, Quarzel.\n' > "$DEMO/sample/hello.txt"
head -c 100000 /dev/urandom > "$DEMO/sample/random.bin"
: > "$DEMO/sample/empty.dat"
seq 1 20000 > "$DEMO/sample/numbers.txt"
mkdir -p "$DEMO/original"
cp -p "$DEMO/sample/"* "$DEMO/original/"

echo "== Encrypting $DEMO/sample"
"$CLI" -e -p:demo-password "$DEMO"/sample/*.txt "$DEMO"/sample/*.bin "$DEMO"/sample/*.dat
for f in "$DEMO"/sample/*; do case "$f" in *.cry) ;; *) rm "$f" ;; esac; done
ls -l "$DEMO/sample"
echo "== Decrypting"
"$CLI" -d -p:demo-password "$DEMO"/sample/*.cry
rm "$DEMO"/sample/*.cry
echo "== Comparing with the originals"
diff -r "$DEMO/original" "$DEMO/sample" && echo "All files restored byte for byte."
