#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the seed corpora of the fuzz targets into BUILD/fuzz-seeds/<target>/ from scratch: real
# containers made by the build's seed maker (fuzz/make_seeds.cpp), and small settings files and
# command lines written here. Nothing of it is committed; every run makes it anew.
#
#   scripts/make-seeds.sh BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD}
out=$build/fuzz-seeds
rm -rf "$out"
mkdir -p "$out"

# fuzz_inifile: section, key and value for the write (each ended by "\" and one more character,
# as FuzzedDataProvider reads them), then the file.
ini=$out/fuzz_inifile
mkdir -p "$ini"
printf 'Config\\xTop\\x120\\x[Config]\nTop=296\nLeft=355\nDirection=1\n' > "$ini/config"
printf 'Files\\xHistory0\\x*.txt\\x[Files]\nHistory0=*.doc\nHistory1=a;b\n[Source]\nHistory0=/home/u\n' > "$ini/history"
printf 'a\\xb\\xc\\x\xef\xbb\xbf; comment\r\n[A]\r\nk = v \r\nK=w\r\n[a]\r\nx=$FFFFFFFF\r\n' > "$ini/bom-crlf-duplicates"
printf 'S\\xk\\xv\\x[S\nk\n=v\n[]\n=\n[T]]\nk==v\n' > "$ini/malformed"

# fuzz_cmdline: the response file (ended by "\" and one more character), then one argument per
# line, "@" standing for the response file.
cl=$out/fuzz_cmdline
mkdir -p "$cl"
printf -- '-e\n; a comment line\n-s:/data ; and a comment\n\\x-d\n-m:TWO\n@\n' > "$cl/design-example"
printf -- '-password:\xe4\xf6\xfc|-o:/out|*.txt;*.doc\n\\x-m:b\n--source=/a:b\n-meth\n-wait\n--\n-compress\n' > "$cl/forms"
printf -- '\xef\xbb\xbf-decrypt\r\n-recurse\r\n-info\r\n\\x@\n-lang:de\n-portable\n-ini:/x.ini\n' > "$cl/bom-crlf"

# fuzz_inflate: one byte that chooses how the stream is cut into pieces, then raw deflate streams
# made by the seed maker (of text, of random bytes, of nothing, stored blocks).
if [ -x "$build/quarzel-fuzz-seeds" ]; then
  mkdir -p "$out/fuzz_inflate"
  "$build/quarzel-fuzz-seeds" --deflate "$out/fuzz_inflate" >/dev/null
fi

# fuzz_container: containers of every cipher, chaining mode and flag combination under the fuzz
# password, made by the build's seed maker.
if [ -x "$build/quarzel-fuzz-seeds" ]; then
  mkdir -p "$out/fuzz_container"
  "$build/quarzel-fuzz-seeds" "$out/fuzz_container" >/dev/null
  cp -r "$out/fuzz_container" "$out/fuzz_worker" # the same containers, through the whole worker
else
  echo "make-seeds: no $build/quarzel-fuzz-seeds, container seeds skipped" >&2
fi

echo "seeds in $out: $(find "$out" -type f | wc -l) files"
