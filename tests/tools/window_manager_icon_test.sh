#!/usr/bin/env bash
# kavu's title-bar icon under the window managers of common Linux desktops, as their users see
# it: openbox (LXDE, LXQt and many light desktops) and IceWM draw the title bar themselves,
# from the _NET_WM_ICON that Wine publishes. kavu keys and unkeys a radio on a pseudo-terminal,
# and the title bar's icon, read off the screen, turns red and green again with it.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"

require_programs wine wineserver Xvfb xdotool xwininfo import convert
require_windows_build kavu.exe kavu-send.exe probe.exe
sim_radio=${KAVU_SIM_RADIO:-$kavu_root/build/native/tools/sim-radio/sim-radio}
[ -x "$sim_radio" ] || skip "$sim_radio is not built"
window_managers=(openbox icewm)
for wm in "${window_managers[@]}"; do
  command -v "$wm" >/dev/null || skip "$wm is not installed (scripts/setup.sh)"
done

work=${KAVU_TEST_DIR:-$kavu_root/build/native/tests/tools/window-manager-icon}
mkdir -p "$work"
export KAVU_WINEPREFIX=$work/wineprefix
radio_pid=""
wm_pid=""
xvfb_pid=""

cleanup() {
  [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null
  [ -z "$radio_pid" ] || kill "$radio_pid" 2>/dev/null
  WINEPREFIX=$KAVU_WINEPREFIX wineserver -k 2>/dev/null
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

start_test_display "$work/display"
source "$kavu_root/scripts/wine-env.sh"

"$sim_radio" --link "$work/radio" --address 4 --answer --quiet >"$work/radio.out" 2>&1 </dev/null &
radio_pid=$!
await 20 test -e "$work/radio" || {
  echo "FAIL sim-radio did not come up: $(cat "$work/radio.out")"
  exit 1
}
"$kavu_root/scripts/wine-com-port.sh" COM1 "$work/radio" --prefix "$WINEPREFIX" >/dev/null || {
  echo "FAIL cannot map COM1 to the radio"
  exit 1
}
store_clear
store_set Icom code 4

send() { wine "$windows_dir/kavu-send.exe" "$@" >/dev/null 2>&1; }
kavu_window() { xdotool search --name '^MORLIX ICOM PTT V3$' 2>/dev/null | head -n1; }
kavu_shown() { [ -n "$(kavu_window)" ]; }
kavu_gone() { ! kavu_shown; }
# kavu's window, reparented into the manager's frame: sets `window`.
framed() {
  window=$(kavu_window)
  [ -n "$window" ] || return 1
  local parent
  parent=$(xwininfo -id "$window" -tree 2>/dev/null | awk '/Parent window id/ {print $4}')
  [ -n "$parent" ] && [ "$parent" != "$(xwininfo -root | awk '/Window id/ {print $4}')" ]
}

# The title bar's left end: from the frame's top to the client's, as wide as it is high (the
# window's icon stands there in both managers' default themes). Prints "red green" of its mean.
title_icon_colour() {
  local client=$1 frame geometry x y top
  frame=$client
  while :; do
    local parent
    parent=$(xwininfo -id "$frame" -tree 2>/dev/null | awk '/Parent window id/ {print $4}')
    [ -n "$parent" ] || return 1
    [ "$parent" = "$(xwininfo -root | awk '/Window id/ {print $4}')" ] && break
    frame=$parent
  done
  top=$(xwininfo -id "$frame" | awk '/Absolute upper-left Y/ {print $4}')
  x=$(xwininfo -id "$frame" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$client" | awk '/Absolute upper-left Y/ {print $4}')
  local height=$((y - top))
  ((height > 4)) || return 1
  geometry="${height}x${height}+${x}+${top}"
  import -window root -crop "$geometry" +repage -resize 1x1\! -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),.*/\1 \2/p; s/.*#\([0-9A-F][0-9A-F]\)\([0-9A-F][0-9A-F]\).*/\1 \2/p' |
    head -n1
}
# The icon's colour leans to red (transmit) or green (receive).
icon_leans() {
  local colour red green
  colour=$(title_icon_colour "$window") || return 1
  read -r red green <<<"$colour"
  [[ $red =~ ^[0-9]+$ ]] || { red=$((16#$red)); green=$((16#$green)); }
  if [ "$1" = red ]; then ((red > green + 20)); else ((green > red + 20)); fi
}

for wm in "${window_managers[@]}"; do
  "$wm" >"$work/$wm.log" 2>&1 </dev/null &
  wm_pid=$!
  wine "$windows_dir/kavu.exe" >"$work/kavu-$wm.log" 2>&1 </dev/null &
  check "$wm: kavu's window comes up, framed by the manager" await 120 framed
  check "$wm: the icon is green at first" await 30 icon_leans green
  for round in 1 2; do
    check "$wm: keyed ($round)" send on
    check "$wm: ... the icon turns red" await 20 icon_leans red
    check "$wm: unkeyed ($round)" send off
    check "$wm: ... the icon turns green again" await 20 icon_leans green
  done
  send exit
  check "$wm: kavu closes" await 30 kavu_gone
  # Its process too: the next kavu's window may get the same X window number.
  wineserver -w
  kill "$wm_pid" 2>/dev/null
  wait "$wm_pid" 2>/dev/null
  wm_pid=""
done

finish
