#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets into BUILD/fuzz-seeds/<target>/ from scratch: real
# containers made by the build's own quarzel-cli, and small settings files and command lines
# written here. Nothing of it is committed; every run makes it anew.
#
#   scripts/make-seeds.sh BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD}
out=$build/fuzz-seeds
rm -rf "$out"
mkdir -p "$out"

# The password the container target decrypts with (fuzz/fuzz_container.cpp says the same).
FUZZ_PASSWORD=quarzel-fuzz

# fuzz_inifile: section, key and value for the write (each ended by "\" and one more character,
# as FuzzedDataProvider reads them), then the file.
ini=$out/fuzz_inifile
mkdir -p "$ini"
printf 'Config\\xTop\\x120\\x[Config]\nTop=296\nLeft=355\nDirection=1\n' > "$ini/config"
printf 'Files\\xHistory0\\x*.txt\\x[Files]\nHistory0=*.doc\nHistory1=a;b\n[Source]\nHistory0=/home/u\n' > "$ini/history"
printf 'a\\xb\\xc\\x\xef\xbb\xbf; comment\r\n[A]\r\nk = v \r\nK=w\r\n[a]\r\nx=$FFFFFFFF\r\n' > "$ini/bom-crlf-duplicates"
printf 'S\\xk\\xv\\x[S\nk\n=v\n[]\n=\n[T]]\nk==v\n' > "$ini/malformed"

# fuzz_container: one container per cipher, flag combination and payload size, all under the
# fuzz password.
cli=$build/quarzel-cli
if [ -x "$cli" ]; then
  box=$(mktemp -d)
  trap 'rm -rf "$box"' EXIT
  mkdir -p "$box/src" "$out/fuzz_container"
  for n in 0 1 7 8 15 16 37 100 5000; do
    head -c "$n" /dev/urandom > "$box/src/random-$n"
    yes 'Quarzel compresses this line well.' | head -c "$n" > "$box/src/text-$n" || true
  done
  for m in aes blowfish 3des twofish; do
    for flags in "" "-compress" "-info" "-compress -info"; do
      dest=$box/out-$m${flags// /}
      mkdir -p "$dest"
      # shellcheck disable=SC2086
      if ! "$cli" -encrypt -methode:"$m" -password:"$FUZZ_PASSWORD" -source:"$box/src" -output:"$dest" \
             $flags '*' >/dev/null 2>&1; then
        echo "make-seeds: quarzel-cli could not encrypt with $m $flags" >&2
        continue
      fi
      for f in "$dest"/*.cry; do
        [ -f "$f" ] && cp "$f" "$out/fuzz_container/$m${flags// /}-$(basename "$f")"
      done
    done
  done
else
  echo "make-seeds: no $cli, container seeds skipped" >&2
fi
echo "seeds in $out: $(find "$out" -type f | wc -l) files"
