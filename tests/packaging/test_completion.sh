#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion of quarzel-cli, driven as bash drives it: the command line is split into
# words at blanks and at ":" and "=", and each case compares what readline would insert.
#   test_completion.sh SOURCE_DIR
set -uo pipefail
src=$1
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -r "$bash_completion" ]; then
  echo "missing $bash_completion (Debian package bash-completion)" >&2
  exit 1
fi
# shellcheck source=/dev/null
. "$bash_completion"
# shellcheck source=/dev/null
. "$src/data/completion/quarzel-cli.bash"
# Outside a real completion compopt refuses to run; what it would set does not change COMPREPLY.
# shellcheck disable=SC2317 # called by the completion function
compopt() { :; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub sub2 && touch a.txt secret.pass -- -dash.txt sub/inner.txt
export QZTEST_SECRET=x

# Replies for the line, as readline inserts them, sorted and joined by blanks.
complete_line() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMP_WORDS=()
  local w rest
  read -ra parts <<<"$line"
  [[ $line == *" " ]] && parts+=("")
  for w in "${parts[@]}"; do
    # ":" and "=" are words of their own, as with the default COMP_WORDBREAKS.
    rest=$w
    while [[ $rest == *[:=]* ]]; do
      local head=${rest%%[:=]*}
      [ -n "$head" ] && COMP_WORDS+=("$head")
      COMP_WORDS+=("${rest:${#head}:1}")
      rest=${rest:${#head}+1}
    done
    COMP_WORDS+=("$rest")
  done
  [[ ${COMP_WORDS[-1]} == [:=] ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _quarzel_cli quarzel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' '
}

fail=0
while IFS='|' read -r line expected; do
  [ -n "$line" ] || continue
  got=$(complete_line "$line")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$line': expected '$expected', got '$got'"
    fail=1
  fi
done <<'EOF'
quarzel-cli -meth|-methode:
quarzel-cli -de|-decrypt
quarzel-cli -p|-passenv: -passfile: -password: -portable
quarzel-cli --ver|--version
quarzel-cli -methode:|3des aes blowfish twofish
quarzel-cli -m:t|twofish
quarzel-cli --methode=b|blowfish
quarzel-cli -co:|1252 utf8
quarzel-cli -l:|de en
quarzel-cli -p:|
quarzel-cli -pas:|
quarzel-cli -passf:sec|secret.pass
quarzel-cli -i:se|secret.pass
quarzel-cli -jobs:a|auto
quarzel-cli -lang:|de en
quarzel-cli -passenv:QZTEST_|QZTEST_SECRET
quarzel-cli -source:sub|sub/ sub2/
quarzel-cli -e -o:sub2|sub2/
quarzel-cli -passfile:se|secret.pass
quarzel-cli -password:se|
quarzel-cli @se|@secret.pass
quarzel-cli -e a|a.txt
quarzel-cli -e sub/|sub/inner.txt
quarzel-cli -e -- -da|-dash.txt
quarzel-cli -x:|
quarzel-cli -g|-generate -generate:
quarzel-cli -generate:w|words
quarzel-cli -gen:|22 24 32 56 words
EOF
[ "$fail" -eq 0 ] && echo "completion cases passed"
exit "$fail"
