#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/spdx.sh on a small tree: the licence line goes first, or after a "#!" line, in the
# comment syntax of each type; test data and other files stay as they are; a second run changes
# nothing; --check lists what lacks the line and fails until nothing does.
#   test_spdx_script.sh SOURCE_DIR
set -uo pipefail
script=$1/scripts/spdx.sh
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/src/a" "$t/tests/data" "$t/scripts" "$t/.ci" "$t/docs" "$t/locale"
printf '// A header.\n#pragma once\n' >"$t/src/a/X.h"
printf 'int main() {}\n' >"$t/src/a/main.cpp"
printf '#!/usr/bin/env bash\necho hi\n' >"$t/scripts/run.sh"
chmod 755 "$t/scripts/run.sh"
printf '#!/usr/bin/env python3\n"""Doc."""\n' >"$t/tests/gen.py"
printf '#!/bin/sh\nexit 0\n' >"$t/.ci/run"
printf 'project(x)\n' >"$t/CMakeLists.txt"
printf 'add_subdirectory(a)\n' >"$t/locale/CMakeLists.txt"
printf '// SPDX-License-Identifier: MIT\nint kept;\n' >"$t/src/a/Kept.cpp"
printf '# vectors\nKey = 00\n' >"$t/tests/data/x.vec"
printf 'int data;\n' >"$t/tests/data/gen.cpp"
printf 'text\n' >"$t/docs/notes.txt"
printf 'no newline at the end' >"$t/src/a/Last.cpp"
cp -a "$t" "$t.orig"
trap 'rm -rf "$t" "$t.orig"' EXIT

fail=0
expect() { # file, expected content
  if [ "$(cat "$t/$1")" != "$2" ]; then
    echo "FAIL: $1:"
    cat "$t/$1"
    fail=1
  fi
}
out=$(bash "$script" --check "$t" 2>&1)
[ $? -eq 1 ] || { echo "FAIL: --check passed on files without the line"; fail=1; }
for f in src/a/X.h src/a/main.cpp scripts/run.sh tests/gen.py .ci/run CMakeLists.txt locale/CMakeLists.txt; do
  grep -qx "  $f" <<<"$out" || { echo "FAIL: --check does not list $f"; fail=1; }
done
grep -q -e "Kept.cpp" -e "tests/data" -e notes.txt <<<"$out" && { echo "FAIL: --check lists too much: $out"; fail=1; }
diff -r "$t" "$t.orig" >/dev/null || { echo "FAIL: --check changed files"; fail=1; }

bash "$script" "$t" >/dev/null || { echo "FAIL: the script failed"; fail=1; }
L='SPDX-License-Identifier: GPL-3.0-or-later'
expect src/a/X.h "// $L"$'\n// A header.\n#pragma once'
expect src/a/main.cpp "// $L"$'\nint main() {}'
expect scripts/run.sh $'#!/usr/bin/env bash\n'"# $L"$'\necho hi'
expect tests/gen.py $'#!/usr/bin/env python3\n'"# $L"$'\n"""Doc."""'
expect .ci/run $'#!/bin/sh\n'"# $L"$'\nexit 0'
expect CMakeLists.txt "# $L"$'\nproject(x)'
expect src/a/Last.cpp "// $L"$'\nno newline at the end'
[ -x "$t/scripts/run.sh" ] || { echo "FAIL: run.sh lost its mode"; fail=1; }
for f in src/a/Kept.cpp tests/data/x.vec tests/data/gen.cpp docs/notes.txt; do
  cmp -s "$t/$f" "$t.orig/$f" || { echo "FAIL: $f was changed"; fail=1; }
done
[ -z "$(find "$t" -name '*.spdx.*')" ] || { echo "FAIL: temporary files left"; fail=1; }

cp -a "$t" "$t.once"
bash "$script" "$t" >/dev/null
diff -r "$t" "$t.once" >/dev/null || { echo "FAIL: a second run changed files"; fail=1; }
rm -rf "$t.once"
bash "$script" --check "$t" || { echo "FAIL: --check fails after the run"; fail=1; }
[ "$fail" -eq 0 ] && echo "licence script checks passed"
exit "$fail"
