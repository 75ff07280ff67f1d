#!/usr/bin/env bash
# README.md's Linux steps as a Linux user follows them: the commands of each block marked
# "<!-- linux step -->", in the order written, in a shell of their own with a home folder of its
# own (so ~/.wine is a prefix that does not exist yet), the release zip in ~/Downloads, and
# sim-radio on a pseudo-terminal for the radio's serial device. The only change made to the
# commands: the device name of the guide becomes the pseudo-terminal's. kavu then keys the radio.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"

require_programs wine wineserver Xvfb unzip
version=$(sed -n 's/^project(kavu VERSION \([0-9.]*\).*/\1/p' "$kavu_root/CMakeLists.txt")
zip_file=${KAVU_RELEASE_ZIP:-$kavu_root/build/release/kavu-$version-win64.zip}
[ -f "$zip_file" ] || skip "$zip_file is not built (cmake --build --preset windows --target package)"
sim_radio=${KAVU_SIM_RADIO:-$kavu_root/build/native/tools/sim-radio/sim-radio}
[ -x "$sim_radio" ] || skip "$sim_radio is not built"

work=${KAVU_TEST_DIR:-$kavu_root/build/native/tests/tools/readme-linux-steps}
rm -rf -- "$work"
mkdir -p "$work/home/Downloads"
readonly kGuideDevice=/dev/ttyUSB0
radio_pid=""
xvfb_pid=""

cleanup() {
  [ -z "$radio_pid" ] || kill "$radio_pid" 2>/dev/null
  HOME=$work/home WINEPREFIX=$work/home/.wine wineserver -k 2>/dev/null
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
start_test_display "$work/display"

# The steps: the lines of each marked block, one file each, in the guide's order.
awk -v dir="$work" '
  /^<!-- linux step -->$/ { marked = 1; next }
  marked && /^```sh$/ { step++; inside = 1; marked = 0; next }
  inside && /^```$/ { inside = 0; next }
  inside { print > (dir "/step-" step ".sh") }
  { marked = 0 }
' "$kavu_root/README.md"
steps=$(ls "$work"/step-*.sh 2>/dev/null | wc -l)
check "README marks its Linux steps" test "$steps" -ge 5
check "the steps name the zip as it is released" grep -qF "$(basename "$zip_file")" "$work/step-1.sh"
check "... and its folder" grep -qF "kavu-$version-win64/" "$work/step-$steps.sh"
check "the steps use the guide's device name" bash -c "grep -qF '$kGuideDevice' '$work'/step-*.sh"

cp -- "$zip_file" "$work/home/Downloads/"
"$sim_radio" --link "$work/radio" --address 0x94 --baud 19200 --answer --quiet \
  --log "$work/radio.log" >"$work/radio.out" 2>&1 </dev/null &
radio_pid=$!
await 20 test -e "$work/radio" || {
  echo "FAIL sim-radio did not come up: $(cat "$work/radio.out")"
  exit 1
}
device=$(readlink "$work/radio")

# A user's shell: no Wine variables of the project's. Wine's offer of Mono and Gecko (step 2 says
# to cancel it) would wait for a click; WINEDEBUG only keeps Wine's own messages out of the log.
as_user() {
  env -i HOME="$work/home" PATH="$PATH" DISPLAY="$DISPLAY" USER="$(id -un)" \
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
}
# The last step asks whether to use the radio found: Enter.
run_step() {
  printf '\n' | as_user timeout 300 bash -e "$1" >"$1.out" 2>&1 || {
    sed 's/^/     | /' "$1.out" | tr -d '\r' | tail -n 15
    return 1
  }
}
for ((step = 1; step <= steps; ++step)); do
  sed -i "s|$kGuideDevice|$device|g" "$work/step-$step.sh"
  check "step $step as written: $(head -n1 "$work/step-$step.sh")" run_step "$work/step-$step.sh"
done
check "the radio was found and kavu started on it" has_line "$work/step-$steps.sh.out" \
  "^kavu started and uses COM3 at 19200 baud, radio address 148\.$"
kavu_send() { as_user wine "$work/home/kavu-$version-win64/kavu-send.exe" "$@" >/dev/null 2>&1; }
check "kavu keys the radio" await 60 kavu_send on
check "... and the radio got the frame" await 10 has_line "$work/radio.log" \
  '^TX ON   to 94 from E0   FE FE 94 E0 1C 00 01 FD   answered FB$'
check "kavu closes" kavu_send exit
finish
