#!/usr/bin/env bash
# Takes the README's pictures: starts build/labmap on an X server of its own
# (Xvfb), adds three computers, drags one, and saves what the screen shows
# into docs/. Run from anywhere after scripts/build; needs Xvfb, xdotool and
# ImageMagick (scripts/setup installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/docs
BUILT=$ROOT/build/labmap
[ -x "$BUILT" ] || scripts/build

WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
finish() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap finish EXIT

# A copy, so that nothing the program writes lands in build/.
cp "$BUILT" "$ROOT/build/AddPc.bmp" "$WORK/"
mkdir -m 700 "$WORK/runtime"

# -displayfd: the server picks a free display and names it once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start; see $WORK/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")"
unset WAYLAND_DISPLAY

(cd "$WORK" && QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$WORK/runtime" \
   DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/runtime/no-bus" exec ./labmap) &
APP_PID=$!

# Prints the id of the program's visible window titled $1, waiting for it.
window() {
  local id
  for _ in $(seq 100); do
    for id in $(xdotool search --onlyvisible --pid "$APP_PID" --name ".*" 2>/dev/null); do
      if [ "$(xdotool getwindowname "$id")" = "$1" ]; then echo "$id"; return; fi
    done
    sleep 0.1
  done
  echo "no window titled $1" >&2
  exit 1
}

wait_focus() {
  for _ in $(seq 100); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return
    sleep 0.1
  done
  echo "window $1 never got the keyboard" >&2
  exit 1
}

wait_gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --pid "$APP_PID" --name ".*" 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  echo "window $1 stayed open" >&2
  exit 1
}

MAIN=$(window Form1)
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
CROP="${WIDTH}x${HEIGHT}+${X}+${Y}"

# Saves the main window's area of the screen (dialogs open over it) as $1.
shot() {
  sleep 0.5  # lets the last repaint reach the screen
  import -window root -crop "$CROP" +repage "$OUT/$1"
  echo "wrote docs/$1"
}

click() { xdotool mousemove --window "$MAIN" "$1" "$2" click 1; }

# Answers the dialog titled $1 with the text $2.
answer() {
  local id
  id=$(window "$1")
  wait_focus "$id"
  xdotool key ctrl+a
  xdotool type --delay 30 -- "$2"
  [ -z "${3:-}" ] || shot "$3"
  xdotool key Return
  wait_gone "$id"
}

add() {
  click 69 444  # Add
  answer 新增 "$1" "${4:-}"
  answer X "$2"
  answer Y "$3"
}

mkdir -p "$OUT"
add PC01 120 90 add-dialog.png
add PC02 260 90
add 電腦03 400 90
shot window.png

# Pressed inside PC01's icon, moved in small steps with the button held.
xdotool mousemove --window "$MAIN" 136 106 mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --window "$MAIN" $((136 + step * 10)) $((106 + step * 20))
  sleep 0.05
done
shot drag.png
xdotool mouseup 1
shot after-drop.png

click 549 444  # Close
wait "$APP_PID"
APP_PID=""
