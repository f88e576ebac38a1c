#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A validator for the file managers' menu files, which desktop-file-validate does not take:
# Dolphin's service menus (share/kio/servicemenus/*.desktop) and Nemo's actions
# (share/nemo/actions/*.nemo_action). Prints one line per problem; exit status 1 when there is any.
#   menu_validator.sh FILE...
# Beyond the formats' rules, it holds the files to this program's promise: the command starts the
# window with the chosen files after "--" and never with an option that runs at once.
set -uo pipefail

# The key file as "group<TAB>key<TAB>value" lines (a group with an empty key where it starts);
# its syntax errors as "error: ..." lines.
keyfile() {
  awk '
    /^[ \t]*(#|$)/ { next }
    /^\[[^][]+\]$/ {
      group = substr($0, 2, length($0) - 2)
      if (group in groups) print "error: line " NR ": group [" group "] twice"
      groups[group] = 1
      print group "\t\t" # an empty group is a group too
      next
    }
    /^[A-Za-z0-9-]+(\[[A-Za-z_@.]+\])?[ ]*=/ {
      if (group == "") { print "error: line " NR ": key before the first group"; next }
      key = $0; sub(/[ ]*=.*/, "", key)
      value = $0; sub(/^[^=]*=[ ]*/, "", value)
      if ((group SUBSEP key) in seen) print "error: line " NR ": key " key " twice in [" group "]"
      seen[group SUBSEP key] = 1
      print group "\t" key "\t" value
      next
    }
    { print "error: line " NR ": neither a group, a key nor a comment: " $0 }
  ' "$1"
}

problems=0
say() { # file message
  echo "$1: $2"
  problems=1
}

# Value of group/key in the parsed file ($parsed), empty when missing.
get() { awk -F'\t' -v g="$1" -v k="$2" '$1 == g && $2 == k { print $3; exit }' <<<"$parsed"; }
has() { awk -F'\t' -v g="$1" -v k="$2" '$1 == g && $2 == k { found = 1 } END { exit !found }' <<<"$parsed"; }

# A list value: items ending in ";".
check_list() { # file what value
  [[ -n $3 && $3 == *";" ]] || say "$1" "$2 must be a list ending in \";\": '$3'"
}

# A MIME type as the formats take it (all/all and all/allfiles are Dolphin's own).
check_mime_types() { # file value
  local t
  IFS=';' read -ra types <<<"$2"
  for t in "${types[@]}"; do
    [[ $t =~ ^[a-z0-9][a-z0-9.+-]*/[a-z0-9][a-z0-9.+-]*$ ]] || say "$1" "not a MIME type: '$t'"
  done
}

# The command: quarzel, options that only preset the window, then "--" and the files.
check_exec() { # file group exec files-code
  local file=$1 where=$2 exec=$3 code=$4 w name
  read -ra words <<<"$exec"
  [ "${words[0]:-}" = quarzel ] || say "$file" "[$where] Exec does not start quarzel: '$exec'"
  local n=${#words[@]}
  if [ "$n" -lt 3 ] || [ "${words[n - 2]}" != "--" ] || [ "${words[n - 1]}" != "$code" ]; then
    say "$file" "[$where] Exec must end with \"-- $code\" (the files, never taken for options): '$exec'"
  fi
  for w in "${words[@]:1:n-3}"; do
    [[ $w == -* ]] || { say "$file" "[$where] Exec has a word before \"--\" that is no option: '$w'"; continue; }
    name=${w#-}; name=${name#-}; name=${name%%[:=]*}
    # A plain leading part of "encrypt" or "decrypt" starts the run at once.
    if [[ $w != *[:=]* && -n $name && ( encrypt == "$name"* || decrypt == "$name"* ) ]]; then
      say "$file" "[$where] Exec runs at once ('$w'): the window must wait for Start"
    fi
  done
  [[ $exec != *\"* && $exec != *\'* ]] || say "$file" "[$where] Exec quotes: the file manager quotes the files itself"
}

check_translated() { # file group key
  has "$2" "$3[de]" || say "$1" "[$2] $3 has no German translation ($3[de])"
}

service_menu() { # file
  local f=$1 a
  [ "$(get 'Desktop Entry' Type)" = Service ] || say "$f" "Type must be Service"
  check_list "$f" MimeType "$(get 'Desktop Entry' MimeType)"
  check_mime_types "$f" "$(get 'Desktop Entry' MimeType)"
  local actions
  actions=$(get 'Desktop Entry' Actions)
  check_list "$f" Actions "$actions"
  IFS=';' read -ra list <<<"$actions"
  for a in "${list[@]}"; do
    local g="Desktop Action $a"
    [ -n "$(get "$g" Name)" ] || say "$f" "[$g] has no Name (or the action is not there)"
    check_translated "$f" "$g" Name
    check_exec "$f" "$g" "$(get "$g" Exec)" %F
  done
  # Every group is the entry or a listed action.
  while IFS= read -r g; do
    [ "$g" = "Desktop Entry" ] && continue
    [[ $g == "Desktop Action "* && ";$actions" == *";${g#Desktop Action };"* ]] ||
      say "$f" "group [$g] is no listed action"
  done < <(cut -f1 <<<"$parsed" | sort -u)
}

nemo_action() { # file
  local f=$1 g="Nemo Action" key
  while IFS= read -r key; do
    case ${key%%\[*} in
      Active | Name | Comment | Exec | Icon-Name | Stock-Id | Selection | Extensions | Mimetypes | \
        Separator | Quote | Dependencies | Conditions | EscapeSpaces | Terminal | UriScheme) ;;
      *) say "$f" "unknown key $key" ;;
    esac
  done < <(awk -F'\t' -v g="$g" '$1 == g && $2 != "" { print $2 }' <<<"$parsed")
  [ "$(cut -f1 <<<"$parsed" | sort -u)" = "$g" ] || say "$f" "the only group must be [$g]"
  [ -n "$(get "$g" Name)" ] || say "$f" "no Name"
  check_translated "$f" "$g" Name
  local sel
  sel=$(get "$g" Selection)
  [[ $sel =~ ^(s|m|any|notnone|none|[0-9]+)$ ]] || say "$f" "Selection must be s, m, any, notnone, none or a number: '$sel'"
  if has "$g" Mimetypes; then
    check_list "$f" Mimetypes "$(get "$g" Mimetypes)"
    check_mime_types "$f" "$(get "$g" Mimetypes)"
  fi
  if has "$g" Extensions; then check_list "$f" Extensions "$(get "$g" Extensions)"; fi
  has "$g" Mimetypes || has "$g" Extensions || say "$f" "needs Extensions or Mimetypes"
  # Nemo escapes each path of %F itself; an added Quote would quote it a second time.
  has "$g" Quote && say "$f" "Quote set: Nemo escapes the paths itself"
  check_exec "$f" "$g" "$(get "$g" Exec)" %F
}

for file in "$@"; do
  parsed=$(keyfile "$file")
  if ! iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1; then say "$file" "not UTF-8"; fi
  while IFS= read -r e; do say "$file" "${e#error: }"; done < <(grep '^error: ' <<<"$parsed")
  parsed=$(grep -v '^error: ' <<<"$parsed")
  case $file in
    *.desktop) service_menu "$file" ;;
    *.nemo_action) nemo_action "$file" ;;
    *) say "$file" "neither a service menu (.desktop) nor a Nemo action (.nemo_action)" ;;
  esac
done
exit "$problems"
