#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What "cmake --install" puts into a prefix for a distribution: programs, manual pages, shell
# completion, documents, desktop files and the bitmap icons at the size their folder names.
#   test_install.sh BINARY_DIR ZSH_COMPLETION_DIR FISH_COMPLETION_DIR CONFIGURED_PREFIX README_PATH
#   (the completion folders below the prefix; README_PATH as the manual pages are to name it)
set -uo pipefail
build=$1
zsh_dir=$2
fish_dir=$3
configured=$4
readme=$5
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! env -u DESTDIR cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
  cat "$prefix/install.log"
  exit 1
fi
fail=0
for f in bin/quarzel bin/quarzel-cli \
  share/man/man1/quarzel.1 share/man/man1/quarzel-cli.1 \
  share/bash-completion/completions/quarzel-cli "$zsh_dir/_quarzel-cli" "$fish_dir/quarzel-cli.fish" \
  share/doc/quarzel/README.md share/doc/quarzel/LICENSE share/doc/quarzel/NEWS \
  share/applications/quarzel.desktop share/metainfo/org.example.quarzel.metainfo.xml \
  share/mime/packages/quarzel.xml share/icons/hicolor/scalable/apps/quarzel.svg \
  share/kio/servicemenus/quarzel-encrypt.desktop share/kio/servicemenus/quarzel-decrypt.desktop \
  share/nemo/actions/quarzel-encrypt.nemo_action share/nemo/actions/quarzel-decrypt.nemo_action \
  share/quarzel/file-manager/install-user-menus \
  share/quarzel/locale/de/LC_MESSAGES/default.mo share/quarzel/eff-long-wordlist.txt; do
  [ -f "$prefix/$f" ] || { echo "FAIL: $f not installed"; fail=1; }
done
for f in bin/quarzel-cli share/quarzel/file-manager/install-user-menus; do
  [ -x "$prefix/$f" ] || { echo "FAIL: $f is not executable"; fail=1; }
done
# The installed program finds its word list in its data folder.
words=$(HOME=$prefix XDG_CONFIG_HOME=$prefix "$prefix/bin/quarzel-cli" -generate:words 2>/dev/null) ||
  { echo "FAIL: quarzel-cli -generate:words in the install tree"; fail=1; }
[[ $words =~ ^[a-z]+(-[a-z]+){3}$ ]] || { echo "FAIL: passphrase '$words'"; fail=1; }

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'
}
for size in 16 22 24 32 48 64 128 256; do
  for f in apps/quarzel.png mimetypes/application-x-quarzel-container.png; do
    png=$prefix/share/icons/hicolor/${size}x${size}/$f
    if [ ! -f "$png" ]; then
      echo "FAIL: ${size}x${size}/$f not installed"
      fail=1
    elif [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
      echo "FAIL: ${size}x${size}/$f is no PNG"
      fail=1
    elif [ "$(png_size "$png")" != "${size}x${size}" ]; then
      echo "FAIL: ${size}x${size}/$f is $(png_size "$png")"
      fail=1
    fi
  done
done
# Each manual page names the README as configured: by default where this install puts it (found
# in the test's prefix); a package that moves it sets the path and checks it in its own test.
for page in quarzel.1 quarzel-cli.1; do
  if ! grep -qxF ".I $readme" "$prefix/share/man/man1/$page"; then
    echo "FAIL: $page does not name the README as $readme"
    fail=1
  elif [ "$readme" = "$configured/share/doc/quarzel/README.md" ] && [ ! -f "$prefix/share/doc/quarzel/README.md" ]; then
    echo "FAIL: $page names $readme, which the install does not hold"
    fail=1
  fi
done
# The installed completion is the one the tests drive, under the command's name.
cmp -s "$prefix/share/bash-completion/completions/quarzel-cli" \
  "$(dirname "$0")/../../data/completion/quarzel-cli.bash" || { echo "FAIL: bash completion differs"; fail=1; }
[ "$fail" -eq 0 ] && echo "install tree complete"
exit "$fail"
