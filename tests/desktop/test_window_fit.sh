#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The windows fit the screen under a real window manager, frame included: for each screen size
# and scale the window program runs under Xvfb with openbox, and the frames of the main window,
# the directory picker and the about box are read with xwininfo.
# Usage: test_window_fit.sh PATH/TO/quarzel   (exit 77: Xvfb, openbox, xdotool or x11-utils missing)
set -euo pipefail
program=$1
for tool in Xvfb openbox xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps.sh)"; exit 77; }
done
[ -x "$program" ] || { echo "no $program"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
# The window's frame (window manager's decoration included) as x y w h in screen pixels.
frame_of() {
  local id=$1 x y w h l r t b
  read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /^ *Width:/{w=$2} /^ *Height:/{h=$2} END{print x, y, w, h}')
  read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
inside() { # id screen-w screen-h
  local fx fy fw fh
  read -r fx fy fw fh < <(frame_of "$1") || return 1
  [ -n "$fh" ] && [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ $((fx + fw)) -le "$2" ] && [ $((fy + fh)) -le "$3" ]
}
# The window manager places the window, then the program fits it with the frame it learns: wait
# up to 5 s for the frame to lie inside the screen.
check_inside() { # name id screen-w screen-h
  local fx fy fw fh
  for _ in $(seq 1 50); do inside "$2" "$3" "$4" && break; sleep 0.1; done
  read -r fx fy fw fh < <(frame_of "$2")
  if inside "$2" "$3" "$4"; then
    echo "ok   $case: $1 frame ${fw}x${fh}+${fx}+${fy} inside ${3}x${4}"
  else
    echo "FAIL $case: $1 frame ${fw}x${fh}+${fx}+${fy} is not inside ${3}x${4}"
    failures=$((failures + 1))
  fi
}
# Ends the program, the window manager and the server of one case.
end_case() {
  kill "$qpid" "$opid" "$xpid" 2>/dev/null || true
  wait "$qpid" "$opid" "$xpid" 2>/dev/null || true
}
# Waits until the window is gone.
wait_gone() { for _ in $(seq 1 50); do xwininfo -id "$1" >/dev/null 2>&1 || return 0; sleep 0.1; done; }
# Waits for a new window with that title (other than the ones given) and prints its id.
wait_window() { # title [ids to skip]
  local title=$1 id; shift
  for _ in $(seq 1 100); do
    for id in $(xdotool search --onlyvisible --name "$title" 2>/dev/null); do
      [[ " $* " == *" $id "* ]] || xprop -id "$id" _NET_FRAME_EXTENTS | grep -q = || continue
      [[ " $* " == *" $id "* ]] || { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

for case in 1024x600@1 1024x600@1.5 1280x800@1 1280x800@1.5 1280x800@2 1920x1080@2; do
  size=${case%@*} scale=${case#*@}
  sw=${size%x*} sh=${size#*x}
  # A free display number, told by the server once it listens.
  rm -f "$work/display"; mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xpid=$!; pids+=("$xpid")
  read -r display <"$work/display" || { echo "FAIL $case: Xvfb did not start"; failures=$((failures + 1)); continue; }
  export DISPLAY=":$display"
  # openbox runs its startup command once it manages windows; a window mapped before is lost.
  rm -f "$work/wm-ready"
  openbox --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
  opid=$!; pids+=("$opid")
  for _ in $(seq 1 100); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
  home="$work/home-${size}-${scale}"; mkdir -p "$home/.config" "$home/.local/share" "$home/run"; chmod 700 "$home/run"
  # No session bus: Qt would otherwise have one started for each display, which can take long.
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=xcb \
    DBUS_SESSION_BUS_ADDRESS=unix:path=$home/run/no-bus NO_AT_BRIDGE=1 \
    QT_SCALE_FACTOR=$scale LANGUAGE=en "$program" >"$work/quarzel.log" 2>&1 &
  qpid=$!; pids+=("$qpid")
  if ! main=$(wait_window "File encryption"); then
    echo "FAIL $case: no main window"; cat "$work/quarzel.log"; failures=$((failures + 1))
    end_case; continue
  fi
  check_inside "main window" "$main" "$sw" "$sh"
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  xdotool key F1 || true
  if about=$(wait_window 'Information' "$main"); then
    check_inside "about box" "$about" "$sw" "$sh"; xdotool key Escape || true; wait_gone "$about"
  else
    echo "FAIL $case: no about box"; failures=$((failures + 1))
  fi
  # Alt+O puts the focus into the source field, Tab on its button.
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  xdotool key alt+o Tab space || true
  if picker=$(wait_window 'Directory with files' "$main"); then
    check_inside "directory picker" "$picker" "$sw" "$sh"; xdotool key Escape || true; wait_gone "$picker"
  else
    echo "FAIL $case: no directory picker"; failures=$((failures + 1))
  fi
  end_case
done
[ "$failures" -eq 0 ] && echo "all windows fit" || { echo "$failures window(s) do not fit"; exit 1; }
