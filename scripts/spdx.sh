#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the licence line at the top of every source file that lacks it (after a "#!" line), in the
# comment syntax of the file's type. Running it again changes nothing.
#   scripts/spdx.sh [ROOT]           add the missing lines
#   scripts/spdx.sh --check [ROOT]   list the files without one; exit status 1 when there are any
# Test vectors and containers (tests/data) keep their own notice and are left alone.
set -euo pipefail

LICENSE_ID="GPL-3.0-or-later"
TAG="SPDX-License-Identifier:"

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# The comment that carries the line, by file type; empty for a file that is no source.
comment_of() {
  local path=$1 name=${1##*/}
  case "$name" in
    *.cpp | *.cc | *.c | *.h | *.hpp) echo "//"; return ;;
    *.sh | *.bash | *.py | *.cmake | CMakeLists.txt) echo "#"; return ;;
  esac
  # A script without a suffix (such as .ci/run) says what it is on its first line.
  if [[ "$name" != *.* ]] && [ -f "$path" ] && head -c 2 "$path" | grep -q '^#!'; then
    echo "#"
  fi
}

# Source files: those git knows of (tracked or new, not ignored) when the root is a work tree's
# top, else everything below the root.
list_files() {
  if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    git ls-files --cached --others --exclude-standard
  else
    find . -type f ! -path './.git/*' ! -path './build*' | sed 's|^\./||'
  fi
}

# The line is looked for where this script puts it: in the first two lines.
has_line() {
  head -n 2 "$1" | grep -q "$TAG"
}

missing=()
while IFS= read -r f; do
  if [ ! -f "$f" ] || [ -L "$f" ]; then continue; fi
  case "$f" in
    src/* | tests/* | fuzz/* | bench/* | scripts/* | .ci/* | CMakeLists.txt | */CMakeLists.txt | cmake/*) ;;
    *) continue ;;
  esac
  case "$f" in tests/data/*) continue ;; esac
  c=$(comment_of "$f")
  [ -n "$c" ] || continue
  has_line "$f" && continue
  missing+=("$f")
  [ "$check" -eq 1 ] && continue
  line="$c $TAG $LICENSE_ID"
  tmp=$(mktemp "$f.spdx.XXXXXX")
  if head -c 2 "$f" | grep -q '^#!'; then
    sed "1a\\$line" "$f" >"$tmp"
  else
    { echo "$line"; cat "$f"; } >"$tmp"
  fi
  chmod --reference="$f" "$tmp"
  mv "$tmp" "$f"
done < <(list_files | LC_ALL=C sort -u)

if [ "$check" -eq 1 ]; then
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Files without an $TAG line (scripts/spdx.sh adds them):" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
  fi
  exit 0
fi
[ ${#missing[@]} -eq 0 ] || echo "Licence line added to ${#missing[@]} file(s)."
