#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The MIME type finds containers by their first bytes: containers of every method written by the
# real quarzel-cli, renamed so that no glob applies, are recognised; other files are not.
#   test_mime_magic.sh SOURCE_DIR BINARY_DIR
set -uo pipefail
src=$1
bin=$2
for t in update-mime-database gio; do
  command -v "$t" >/dev/null || { echo "missing $t (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/mime/packages" "$work/plain" "$work/enc" "$work/cfg" "$work/probe"
cp "$src/data/quarzel-mime.xml" "$work/share/mime/packages/quarzel.xml"
update-mime-database "$work/share/mime" >/dev/null 2>&1 || { echo "update-mime-database failed" >&2; exit 1; }

printf 'some text to encrypt\n' >"$work/plain/a.txt"
head -c 70000 /dev/urandom >"$work/plain/b.bin"
fail=0
for method in aes blowfish 3des twofish; do
  for flags in "" "-compress -info"; do
    rm -rf "$work/enc"/*
    # shellcheck disable=SC2086 # the flags are words
    if ! XDG_CONFIG_HOME=$work/cfg "$bin/quarzel-cli" -encrypt "-methode:$method" $flags -password:magic-test \
      "-source:$work/plain" "-output:$work/enc" '*.*' >/dev/null 2>&1; then
      echo "FAIL: quarzel-cli could not encrypt with $method"
      fail=1
      continue
    fi
    for c in "$work/enc"/*.cry; do
      name="$method${flags:+-flags}-$(basename "$c" .cry).data"
      cp "$c" "$work/probe/$name"
    done
  done
done
# Neither a text nor random bytes nor a file that only starts like a container.
printf 'plain text\n' >"$work/probe/text.other"
head -c 4096 /dev/urandom >"$work/probe/random.other"
cp "$work/probe/aes-a.txt.data" "$work/probe/halfheader.other"
printf '\x00\x00\x00\x00' | dd of="$work/probe/halfheader.other" bs=1 seek=5 conv=notrunc status=none

count=0
for f in "$work/probe"/*; do
  type=$(XDG_DATA_HOME=$work/none XDG_DATA_DIRS=$work/share:/usr/share \
    gio info -a standard::content-type "$f" 2>&1 | sed -n 's/^ *standard::content-type: //p')
  want=application/x-quarzel-container
  [[ $f == *.other ]] && want=other
  if [ "$want" = other ] && [ "$type" = application/x-quarzel-container ]; then
    echo "FAIL: $(basename "$f") taken for a container"
    fail=1
  elif [ "$want" != other ] && [ "$type" != "$want" ]; then
    echo "FAIL: $(basename "$f"): '$type' instead of $want"
    fail=1
  fi
  count=$((count + 1))
done
[ "$count" -eq 19 ] || { echo "FAIL: $count probes instead of 19"; fail=1; }
[ "$fail" -eq 0 ] && echo "MIME magic recognised every method"
exit "$fail"
