#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The file managers' menus: Dolphin's service menus and Nemo's actions pass our validator (and
# broken copies of them fail it), the menu entry's launcher actions preset a direction without a
# run, the per-user script sets up Nautilus and Thunar in a scratch home and takes them away
# again, and every action's command, expanded as its file manager expands it, hands the window a
# file whose name holds spaces, ";" and quotes as one whole argument after "--".
#   test_menus.sh SOURCE_DIR
set -uo pipefail
src=$1
here=$(cd "$(dirname "$0")" && pwd)
validate="bash $here/menu_validator.sh"
menus=$src/data/menus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() {
  echo "FAIL: $*"
  fail=1
}

# 1. The shipped files validate.
out=$($validate "$menus"/*.desktop "$menus"/*.nemo_action 2>&1) || bad "shipped menus: $out"

# 2. Broken copies fail, each for its own reason: file|sed expression|words of the message.
cases=(
  "quarzel-encrypt.desktop|s/-direction:encrypt/-encrypt/|runs at once"
  "quarzel-decrypt.nemo_action|s/-direction:decrypt/-d/|runs at once"
  "quarzel-encrypt.desktop|s/ -- %F/ %F/|must end with \"-- %F\""
  "quarzel-encrypt.nemo_action|s/-- %F/-- \"%F\"/|must end with"
  "quarzel-encrypt.desktop|s/^Actions=encrypt;/Actions=encrypt;other;/|[Desktop Action other] has no Name"
  "quarzel-decrypt.desktop|/^Name\\[de\\]/d|no German translation"
  "quarzel-encrypt.desktop|s#^MimeType=all/all;#MimeType=all;#|not a MIME type: 'all'"
  "quarzel-decrypt.desktop|s#^MimeType=.*#MimeType=application/x-quarzel-container#|must be a list"
  "quarzel-encrypt.nemo_action|s/^Selection=.*/Selection=many/|Selection must be"
  "quarzel-encrypt.nemo_action|/^Extensions=/d|needs Extensions or Mimetypes"
  "quarzel-decrypt.nemo_action|\$a Quote=double|Quote set"
  "quarzel-decrypt.nemo_action|\$a Exec=quarzel|key Exec twice"
  "quarzel-encrypt.nemo_action|\$a Icon=quarzel|unknown key Icon"
  "quarzel-encrypt.desktop|\$a [Desktop Action spare]|group [Desktop Action spare] is no listed action"
  "quarzel-decrypt.desktop|s/^Type=Service/Type=Application/|Type must be Service"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file expr words <<<"$c"
  mkdir -p "$work/broken"
  sed "$expr" "$menus/$file" >"$work/broken/$file"
  if out=$($validate "$work/broken/$file" 2>&1); then
    bad "the validator takes $file changed by '$expr'"
  elif ! grep -qF -- "$words" <<<"$out"; then
    bad "$file changed by '$expr': expected \"$words\", got: $out"
  fi
done

# 3. The menu entry's launcher actions: listed, translated, a direction each and no run.
entry=$src/data/quarzel.desktop
grep -qx 'Actions=encrypt;decrypt;' "$entry" || bad "the menu entry lists no Actions=encrypt;decrypt;"
for a in encrypt decrypt; do
  group=$(awk -v g="[Desktop Action $a]" '/^\[/ { on = ($0 == g) } on' "$entry")
  grep -q '^Name=.*…$' <<<"$group" || bad "[Desktop Action $a] has no Name ending in …"
  grep -q '^Name\[de\]=' <<<"$group" || bad "[Desktop Action $a] has no German name"
  grep -qx "Exec=quarzel -direction:$a" <<<"$group" || bad "[Desktop Action $a] does not open the window to $a"
done

# 4. The per-user script in a scratch home: Nautilus scripts and Thunar actions, kept apart from
# the user's own, added once however often it runs, and taken away again.
home=$work/home
mkdir -p "$home/.config/Thunar"
cat >"$home/.config/Thunar/uca.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
	<name>The user's own</name>
	<unique-id>own-1</unique-id>
	<command>xterm</command>
</action>
</actions>
XML
cp "$home/.config/Thunar/uca.xml" "$work/uca.before"
user() { env -i HOME="$home" PATH="$PATH" LANG=C.UTF-8 "$@"; }
installer=$menus/install-user-menus
user sh "$installer" || bad "install-user-menus fails"
user sh "$installer" || bad "install-user-menus fails the second time"
scripts=$home/.local/share/nautilus/scripts
for s in "Encrypt with Quarzel" "Decrypt with Quarzel"; do
  [ -x "$scripts/$s" ] || bad "no Nautilus script \"$s\""
done
[ "$(find "$scripts" -type f | wc -l)" -eq 2 ] || bad "Nautilus scripts: $(ls "$scripts")"
uca=$home/.config/Thunar/uca.xml
out=$(xmllint --noout "$uca" 2>&1) || bad "uca.xml is no XML after the install: $out"
[ "$(grep -c '<unique-id>quarzel-' "$uca")" -eq 2 ] || bad "uca.xml holds Quarzel's actions $(grep -c '<unique-id>quarzel-' "$uca") times"
grep -q '<unique-id>own-1</unique-id>' "$uca" || bad "the user's own Thunar action is gone"
user env LANG=de_DE.UTF-8 sh "$installer" || bad "install-user-menus fails in German"
[ -x "$scripts/Mit Quarzel verschlüsseln" ] && [ "$(find "$scripts" -type f | wc -l)" -eq 2 ] ||
  bad "German Nautilus scripts: $(ls "$scripts")"
user env LANG=de_DE.UTF-8 sh "$installer" --remove || bad "install-user-menus --remove fails"
[ -z "$(ls -A "$scripts")" ] || bad "Nautilus scripts left after --remove: $(ls "$scripts")"
cmp -s "$uca" "$work/uca.before" || bad "uca.xml differs from the user's after --remove: $(diff "$work/uca.before" "$uca")"
user sh "$installer" || bad "install-user-menus fails after --remove"

# 5. Each action's command as its file manager expands it. A stand-in quarzel records what it is
# given; the window's handling of those arguments is a window test.
mkdir -p "$work/bin" "$work/files"
cat >"$work/bin/quarzel" <<'SH'
#!/bin/sh
printf '%s\n' "$@" >"$QZ_ARGS"
SH
chmod 755 "$work/bin/quarzel"
name="a b;c 'd' \"e\" \$f.txt"
file=$work/files/$name
: >"$file"
export QZ_ARGS=$work/args
expect() { # what direction
  printf '%s\n' "-direction:$2" -- "$file" >"$work/expected"
  cmp -s "$work/expected" "$QZ_ARGS" || bad "$1: the window gets $(cat "$QZ_ARGS" 2>/dev/null) instead of $(cat "$work/expected")"
  rm -f "$QZ_ARGS"
}
exec_of() { # file group
  awk -v g="[$2]" '/^\[/ { on = ($0 == g) } on && /^Exec=/ { sub(/^Exec=/, ""); print; exit }' "$1"
}
for a in encrypt decrypt; do
  # Dolphin runs the command without a shell, %F as one argument a file.
  read -ra words <<<"$(exec_of "$menus/quarzel-$a.desktop" "Desktop Action $a")"
  args=()
  for w in "${words[@]}"; do
    if [ "$w" = %F ]; then args+=("$file"); else args+=("$w"); fi
  done
  PATH=$work/bin:$PATH "${args[@]}"
  expect "Dolphin's $a" "$a"
  # Nemo escapes each path's shell characters and splits the line as a shell would.
  line=$(exec_of "$menus/quarzel-$a.nemo_action" "Nemo Action")
  printf -v quoted '%q' "$file"
  (PATH=$work/bin:$PATH eval "${line//%F/$quoted}")
  expect "Nemo's $a" "$a"
  # Thunar quotes each path of %F in single quotes and splits the line as a shell would.
  line=$(awk -v id="quarzel-$a" '/<unique-id>/ { on = index($0, id) } on && /<command>/ {
    sub(/.*<command>/, ""); sub(/<\/command>.*/, ""); print; exit }' "$uca")
  squoted="'${file//\'/\'\\\'\'}'"
  (PATH=$work/bin:$PATH eval "${line//%F/$squoted}")
  expect "Thunar's $a" "$a"
  # Nautilus runs the script in the shown folder with the chosen names.
  script=$scripts/$([ $a = encrypt ] && echo Encrypt || echo Decrypt)" with Quarzel"
  (cd "$work/files" && PATH=$work/bin:$PATH "$script" "$name")
  expect "Nautilus's $a" "$a"
done

[ "$fail" -eq 0 ] && echo "menus validate, install per user and hand the window whole names"
exit "$fail"
