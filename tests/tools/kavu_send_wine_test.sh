#!/usr/bin/env bash
# kavu-send.exe under Wine against real windows captioned like kavu's: one that handles the host
# message and prints what arrived (kavu-test-window listen), and one that has stopped handling
# messages (kavu-test-window frozen). A private prefix and display keep other tests' windows out
# of reach of --broadcast and of the search by caption.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"

require_programs wine wineserver Xvfb
require_windows_build kavu-send.exe kavu-test-window.exe

work=${KAVU_TEST_DIR:-$kavu_root/build/native/tests/tools/kavu-send}
mkdir -p "$work"
export KAVU_WINEPREFIX=$work/wineprefix
window_pid=""
xvfb_pid=""

cleanup() {
  [ -z "$window_pid" ] || kill -KILL "$window_pid" 2>/dev/null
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
    echo "     kavu-send $*: status $actual, expected $status; stderr: $(cat "$work/send.err")"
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
check "help lists the exit statuses" grep -q '^  4  ' "$work/send.out"
for args in "on" "--post off" "--broadcast on" "--broadcast --post exit"; do
  # shellcheck disable=SC2086  # the options are meant to split
  check "no window ($args): status 3" sends 3 "no kavu window is open" $args
done

# --- delivery to a window that handles the message ---------------------------------------------
start_window listen
# A sent message has been handled when kavu-send returns, so its line is there at once; a posted
# one is handled later.
delivery_cases=(
  # arguments                        | line the window prints
  "on                                | GOT 0 1 sent"
  "off                               | GOT 0 0 sent"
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
check "exit is delivered" sends 0 "" exit
check "the window got the exit request" has_line "$work/window.out" '^GOT 1 0 sent$'
check "the window closed on it" await 20 process_ended "$window_pid"
window_pid=""
check "after it closed: status 3" sends 3 "no kavu window is open" on

# --- a window that does not answer -------------------------------------------------------------
start_window frozen
check "frozen window, sent: status 4, time-out reason" sends 4 "did not handle the message within 300 ms" \
  --timeout 300 on
check "frozen window, sent again: still status 4" sends 4 "not responding" --timeout 300 off
check "frozen window, posted: queued, status 0" sends 0 "" --post on
stop_window

finish
