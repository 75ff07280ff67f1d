#!/usr/bin/env bash
# The run command as CI starts it: headless, with the simulated radio. It comes up (window and
# screenshot), `kavu-send on` reaches the radio as a TX ON frame, and Ctrl-C, sent to its process
# group as a terminal does, unkeys the radio and ends everything the run started.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"

require_programs wine wineserver Xvfb xdotool import setsid
require_windows_build kavu.exe kavu-send.exe
export KAVU_SIM_RADIO=${KAVU_SIM_RADIO:-$kavu_root/build/native/tools/sim-radio/sim-radio}
[ -x "$KAVU_SIM_RADIO" ] || skip "$KAVU_SIM_RADIO is not built"

work=${KAVU_TEST_DIR:-$kavu_root/build/native/tests/tools/run-command}
rm -rf "$work/run"
mkdir -p "$work/run"
export KAVU_WINEPREFIX=$work/wineprefix KAVU_RUN_DIR=$work/run
unset DISPLAY
# Every process the run starts inherits this; none may carry it once the run has ended.
marker=KAVU_RUN_COMMAND_TEST=$$-$RANDOM
export "${marker?}"
out=$work/run.out
# Emptied here: the run's own redirection happens in its process, after the checks below may
# already have read the file, and they must not find the last run's lines there.
: >"$out"

# Job control: the run gets its own process group, and Ctrl-C is not ignored in it.
set -m
"$kavu_root/scripts/run.sh" --no-build >"$out" 2>&1 &
run_pid=$!
set +m

leftovers() {
  local pid
  for pid in $(processes_marked "$marker"); do
    echo "     left running: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done
}

cleanup() {
  kill -TERM "$run_pid" 2>/dev/null
  local pid
  for pid in $(processes_marked "$marker"); do kill -KILL "$pid" 2>/dev/null; done
}
trap cleanup EXIT

# The first run creates the prefix, which takes a while.
check "it comes up and says how to drive kavu" await 240 has_line "$out" 'drive it as the host does'
check "it says it runs on a private Xvfb" has_line "$out" 'no DISPLAY: kavu runs on a private Xvfb'
check "the screenshot is a PNG" bash -c \
  "head -c 8 '$KAVU_RUN_DIR/kavu-screenshot.png' | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a'"

check "kavu-send on is delivered" "$kavu_root/scripts/kavu-send.sh" on
check "the radio printed the TX ON frame" await 10 has_line "$out" '^TX ON .* FE FE [0-9A-F]{2} E0 1C 00 01 FD$'

kill -INT -- "-$run_pid"
check "Ctrl-C ends the run" await 60 process_ended "$run_pid"
wait "$run_pid"
check "its status is the one of an interrupted program (130)" test $? -eq 130
check "kavu unkeyed the radio as it closed" has_line "$out" '^TX OFF .* 1C 00 00 FD$'
check "nothing it started is left (kavu, sim-radio, Xvfb, the prefix's wineserver)" \
  await 30 no_process_marked "$marker"
no_process_marked "$marker" || leftovers
[ $failures -eq 0 ] || {
  echo "---- run output"
  cat "$out"
}
finish
