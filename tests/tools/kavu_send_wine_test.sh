#!/usr/bin/env bash
# kavu-send.exe under Wine against real windows captioned like kavu's: one that handles the host
# message, prints what arrived and tells the state of a working port (kavu-test-window listen),
# one whose port is missing (missing), one that does not know the question for the state (mute),
# and one that has stopped handling messages (frozen); then against kavu itself, on a simulated
# radio that answers OK, on one at another address that never answers (and the broadcast address,
# which none answers), on one that answers NG, and on a missing port: each outcome its own exit
# status, and --json one object on every path. A
# private prefix and display keep other tests' windows out of reach of --broadcast and of the
# search by caption.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"

require_programs wine wineserver Xvfb
require_windows_build kavu-send.exe kavu-test-window.exe kavu.exe probe.exe
sim_radio=${KAVU_SIM_RADIO:-$kavu_root/build/native/tools/sim-radio/sim-radio}
[ -x "$sim_radio" ] || skip "$sim_radio is not built"

work=${KAVU_TEST_DIR:-$kavu_root/build/native/tests/tools/kavu-send}
mkdir -p "$work"
export KAVU_WINEPREFIX=$work/wineprefix
window_pid=""
xvfb_pid=""
kavu_pid=""
radio_pid=""

cleanup() {
  [ -z "$window_pid" ] || kill -KILL "$window_pid" 2>/dev/null
  [ -z "$kavu_pid" ] || kill -KILL "$kavu_pid" 2>/dev/null
  [ -z "$radio_pid" ] || kill -TERM "$radio_pid" 2>/dev/null
  WINEPREFIX=$KAVU_WINEPREFIX wineserver -k 2>/dev/null
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

# The display comes first: the prefix's desktop takes the display its server starts with.
start_test_display "$work/display"
source "$kavu_root/scripts/wine-env.sh"

send() {
  wine "$windows_dir/kavu-send.exe" "$@" >"$work/send.out" 2>"$work/send.err"
}

# kavu-send's status, and its one-line reason on stderr.
sends() {
  local status=$1 reason=$2
  shift 2
  send "$@"
  local actual=$?
  [ $actual -eq "$status" ] || {
    echo "     kavu-send $*: status $actual, expected $status; stderr: $(cat "$work/send.err"); stdout: $(cat "$work/send.out")"
    return 1
  }
  [ -z "$reason" ] || { grep -qF -- "$reason" "$work/send.err" && [ "$(wc -l <"$work/send.err")" -eq 1 ]; } || {
    echo "     kavu-send $*: stderr '$(cat "$work/send.err")' lacks '$reason' on one line"
    return 1
  }
}

start_window() {
  local mode=$1
  : >"$work/window.out"
  wine "$windows_dir/kavu-test-window.exe" "$mode" 120000 >"$work/window.out" 2>&1 </dev/null &
  window_pid=$!
  await 60 has_line "$work/window.out" '^READY' || {
    echo "FAIL the $mode window did not come up: $(cat "$work/window.out")"
    exit 1
  }
}

stop_window() {
  kill -KILL "$window_pid" 2>/dev/null
  wait "$window_pid" 2>/dev/null
  window_pid=""
}

# --- bad arguments and no window ----------------------------------------------------------------
check "bad arguments: status 2 and a reason" sends 2 "raw takes two values" raw 1
check "unknown option: status 2" sends 2 "unknown option" --wait on
check "help: status 0" sends 0 "" --help
check "help lists the exit statuses" grep -q '^  9  ' "$work/send.out"
check "/? is the help too" sends 0 "" '/?'
check "/? prints the usage" grep -q '^usage: kavu-send' "$work/send.out"
check "--version: status 0" sends 0 "" --version
check "--version prints the project's version" bash -c \
  "tr -d '\r' <'$work/send.out' | grep -qxE 'kavu [0-9]+\.[0-9]+\.[0-9]+'"
for args in "on" "--post off" "--broadcast on" "--broadcast --post exit"; do
  # shellcheck disable=SC2086  # the options are meant to split
  check "no window ($args): status 3" sends 3 "no kavu window is open" $args
done
# --json prints one object on every path, the usage errors and "no kavu" among them.
json_is() { tr -d '\r' <"$work/send.out" | grep -qx -- "$1"; }
check "no window, status --json: status 3" sends 3 "no kavu window is open" status --json
check "... and one object that says so" json_is '{"outcome":"no kavu","exitStatus":3,"reason":"no kavu window is open.*"}'
check "no window, on --json: status 3" sends 3 "" --json on
check "... and one object" json_is '{"outcome":"no kavu","exitStatus":3,.*}'
check "bad arguments with --json: status 2" sends 2 "raw takes two values" --json raw 1
check "... and one object" json_is '{"outcome":"bad arguments","exitStatus":2,"reason":"raw takes two values.*"}'
check "--version --json" sends 0 "" --version --json
check "... one object" json_is '{"outcome":"done","exitStatus":0,"reason":"","version":"kavu [0-9.]*"}'

# --- delivery to a window that handles the message ---------------------------------------------
start_window listen
# A sent message has been handled when kavu-send returns, so its line is there at once; a posted
# one is handled later.
delivery_cases=(
  # arguments                        | line the window prints
  "on                                | GOT 0 1 sent"
  "off                               | GOT 0 0 sent"
  "ON                                | GOT 0 1 sent"
  "Off                               | GOT 0 0 sent"
  "raw 0 2                           | GOT 0 2 sent"
  "raw -1 0x80000000                 | GOT -1 -2147483648 sent"
  "raw 0xFFFFFFFF 2147483647         | GOT -1 2147483647 sent"
  "--broadcast on                    | GOT 0 1 sent"
  "--post off                        | GOT 0 0 posted"
  "--broadcast --post raw 7 -7       | GOT 7 -7 posted"
  "--timeout 500 raw 3 4             | GOT 3 4 sent"
)
for row in "${delivery_cases[@]}"; do
  args=$(sed 's/ *|.*//' <<<"$row")
  line=$(sed 's/.*| *//' <<<"$row")
  before=$(wc -l <"$work/window.out")
  # shellcheck disable=SC2086
  check "delivered ($args): status 0" sends 0 "" $args
  new_lines() { tail -n +"$((before + 1))" "$work/window.out" | tr -d '\r' | grep -qxF -- "$line"; }
  if [[ $line == *sent ]]; then
    check "sent ($args) was handled before kavu-send returned: $line" new_lines
  else
    check "posted ($args) arrives: $line" await 10 new_lines
  fi
done
check "status of a working port: status 0" sends 0 "" status
check "status is one line naming the port and the last frame" bash -c \
  "tr -d '\r' <'$work/send.out' | grep -qx 'COM3 working; last frame: receive, written;.*'"
check "status --json" sends 0 "" status --json
check "status --json is one object" bash -c \
  "tr -d '\r' <'$work/send.out' | grep -qx '{\"port\":3,.*\"lastFrame\":\"receive\",\"lastFrameWritten\":true,.*,\"outcome\":\"done\",\"exitStatus\":0,\"reason\":\"\"}'"
check "on --json: status 0" sends 0 "" on --json
check "on --json is the outcome object" json_is \
  '{"outcome":"done","exitStatus":0,"reason":"","request":{"number":[0-9]*,"frame":"transmit","written":true,"radioAnswer":"OK"},"station":{"port":3,.*}}'
check "--post on --json: its own request" sends 0 "" --post on --json
check "... written and OK" json_is '{"outcome":"done",.*"frame":"transmit","written":true,"radioAnswer":"OK"}.*}' 
check "exit is delivered" sends 0 "" exit
check "the window got the exit request" has_line "$work/window.out" '^GOT 1 0 sent$'
check "the window closed on it" await 20 process_ended "$window_pid"
window_pid=""
check "after it closed: status 3" sends 3 "no kavu window is open" on

# --- a window whose port is missing, and one that does not tell its state --------------------
start_window missing
for args in "on" "off" "--post on" "--broadcast off" "raw 0 1"; do
  # shellcheck disable=SC2086
  check "port missing ($args): status 5, the port named" \
    sends 5 "COM3 could not be written: the port is missing (is the cable plugged in?)" $args
done
check "port missing (raw 0 2): no frame asked for, status 0" sends 0 "" raw 0 2
check "port missing: status fails, status 5" sends 5 "kavu cannot key now: COM3: the port is missing" status
check "port missing: the status line" bash -c \
  "tr -d '\r' <'$work/send.out' | grep -q '^COM3 not open: the port is missing (is the cable plugged in?); last frame: transmit, not written'"
stop_window
start_window mute
check "a window that does not tell its state (on): status 6" sends 6 "does not answer the KAVU_STATUS" on
check "the request still reached it" has_line "$work/window.out" '^GOT 0 1 sent$'
check "a window that does not tell its state (status): status 6" sends 6 "KAVU_STATUS" status
check "a window that does not tell its state (exit): delivered, status 0" sends 0 "" exit
window_pid=""

# --- a window that does not answer -------------------------------------------------------------
start_window frozen
check "frozen window, sent: status 4, time-out reason" sends 4 "did not handle the message within 300 ms" \
  --timeout 300 on
check "frozen window, sent again: still status 4" sends 4 "not responding" --timeout 300 off
check "frozen window, posted: queued, but whether it was written is not learnt: status 4" \
  sends 4 "not responding" --post --timeout 300 on
check "frozen window, posted exit: queued, status 0" sends 0 "" --post exit
check "frozen window, status: status 4" sends 4 "did not answer within 300 ms" --timeout 300 status
stop_window

# --- kavu itself -------------------------------------------------------------------------------
# COM5 leads to sim-radio at CI-V address 04, which echoes and answers like a radio on a one-wire
# bus; nothing else is mapped, so COM30 is missing.
"$sim_radio" --link "$work/radio" --address 4 --answer --echo --quiet --log "$work/radio.log" \
  >"$work/radio.out" 2>&1 &
radio_pid=$!
await 10 test -e "$work/radio" || {
  echo "FAIL sim-radio did not come up: $(cat "$work/radio.out")"
  exit 1
}
"$kavu_root/scripts/wine-com-port.sh" COM5 "$work/radio" --prefix "$KAVU_WINEPREFIX" >/dev/null ||
  { echo "FAIL COM5 could not be mapped"; exit 1; }
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
store_clear

store() { store_set "$1" "$2" "$3"; }
# kavu answers the question for its state, whether it can key or not.
kavu_answers() {
  send status
  local status=$?
  [ $status -eq 0 ] || [ $status -eq 5 ]
}
start_kavu() {
  wine "$windows_dir/kavu.exe" >"$work/kavu.out" 2>&1 </dev/null &
  kavu_pid=$!
  await 60 kavu_answers || {
    echo "FAIL kavu did not come up: $(cat "$work/send.err")"
    exit 1
  }
}
stop_kavu() {
  send exit
  await 30 process_ended "$kavu_pid"
  kavu_pid=""
}
status_has() {
  kavu_answers && tr -d '\r' <"$work/send.out" | grep -qF -- "$1"
}
# The status is asked for again and again for a while; none of the answers may show $1.
never_status_has() {
  local until=$(($(date +%s%N) / 1000000 + $2)) asked=0
  while [ $(($(date +%s%N) / 1000000)) -lt "$until" ] || [ $asked -lt 3 ]; do
    send status || return 1
    asked=$((asked + 1))
    if tr -d '\r' <"$work/send.out" | grep -qF -- "$1"; then
      echo "     seen after $asked questions: $(tr -d '\r' <"$work/send.out")"
      return 1
    fi
  done
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

store Com ComPort 5
store Icom code 4
start_kavu
check "kavu on COM5: on is written and answered OK, status 0" sends 0 "" on
check "the radio answers OK" status_has "radio answer: OK"
check "an answering radio is never 'no answer'" never_status_has "no answer" 1500
check "kavu: off is written, status 0" sends 0 "" off
check "an answering radio is never 'no answer' after off either" never_status_has "no answer" 1500
check "the radio got both frames" bash -c \
  "grep -c 'answered FB' '$work/radio.log' | grep -qx 2"

# A radio at another address never answers: the frame is written, and the radio's silence shows
# in the exit status once the answer's time is up.
store Icom code 148
started=$(now_ms)
check "to a radio that is not there: on is written but unanswered, status 8" \
  sends 8 "COM5: the frame was written, but no radio answered it in time" on
no_answer_after=$(($(now_ms) - started))
check "not before the time the answer was given (323 ms at 9600 baud): ${no_answer_after} ms" \
  test "$no_answer_after" -ge 323
echo "     figure: kavu-send on ended with 'no answer' ${no_answer_after} ms after it started"
check "no answer shows" status_has "radio answer: no answer; icon: no answer"
check "off: no answer again, status 8" sends 8 "no radio answered" --post off
check "--json says so" sends 8 "" --json on
check "... in the outcome object" json_is '{"outcome":"no answer","exitStatus":8,.*"radioAnswer":"no answer"}.*}'
# An interface that carries no answer back: --one-way counts the written frame as done.
started=$(now_ms)
check "--one-way: a written frame is done, status 0" sends 0 "" --one-way off
echo "     figure: kavu-send --one-way off took $(($(now_ms) - started)) ms"
check "--timeout shorter than the answer's time: status 4" sends 4 "the radio's answer was still awaited" \
  --timeout 100 on
check "nothing was answered to 148" bash -c "! grep -q 'to 94.*answered' '$work/radio.log'"
# The broadcast address: no answer can come, and none is waited for.
store Icom code 0
check "to the broadcast address: written, status 0" sends 0 "" on
check "the radio heard it" await 10 grep -q 'FE FE 00 E0 1C 00 01 FD' "$work/radio.log"
stop_kavu

# A radio without the transmit command answers NG.
kill -TERM "$radio_pid" 2>/dev/null
wait "$radio_pid" 2>/dev/null
"$sim_radio" --link "$work/radio" --address 4 --answer --echo --no-transmit-command --quiet \
  --log "$work/radio.log" >"$work/radio.out" 2>&1 &
radio_pid=$!
await 10 test -e "$work/radio" || {
  echo "FAIL sim-radio did not come up again: $(cat "$work/radio.out")"
  exit 1
}
store Icom code 4
start_kavu
check "a radio that refuses: status 7, NG named" sends 7 "the radio refused the frame (NG)" on
check "... --json too" sends 7 "" --json --post off
check "... in the outcome object" json_is '{"outcome":"refused","exitStatus":7,.*"radioAnswer":"NG"}.*}'
check "status still works: the port does" sends 0 "" status
stop_kavu

store Com ComPort 30
start_kavu
check "kavu with its port missing: on is not written, status 5, the port named" \
  sends 5 "COM30 could not be written: the port is missing (is the cable plugged in?)" on
check "the state says why, and status fails: status 5" sends 5 "kavu cannot key now: COM30" status
check "the state line" bash -c "tr -d '\r' <'$work/send.out' | grep -q '^COM30 not open: the port is missing'"
stop_kavu

finish
