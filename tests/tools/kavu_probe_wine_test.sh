#!/usr/bin/env bash
# kavu-probe.exe under Wine against sim-radio on pseudo-terminal COM ports, in a prefix of its own:
# two radios at different addresses and baud rates on two ports are both found with the right
# port, rate and address; --save saves nothing while both are found; --save asks whether to use
# the one radio found, stores it, and starts kavu on it at its rate; a running kavu lets go of the
# port searched (switching a keyed radio to receive first) and takes it back at its own rate (Wine
# itself would let the probe change the rate under kavu); a second COM name for kavu's device is
# left alone, and so is kavu's device while it comes back with the probe trying it in a loop; a
# claim name another program made first keeps the probe away; --json names the rig server that
# answers on its usual port (a real rigctld) and its radio; in a console of its own, with real
# keys, kavu-probe moves a running kavu to the radio found in two presses of Enter; a port whose
# device is missing is told as such; no port stays open afterwards. The time a radio takes to be
# found and
# the time a search of an empty port takes are printed, not checked.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"

require_programs wine wineserver Xvfb perl script
require_windows_build kavu.exe kavu-probe.exe kavu-send.exe console_text_probe.exe probe.exe
sim_radio=${KAVU_SIM_RADIO:-$kavu_root/build/native/tools/sim-radio/sim-radio}
[ -x "$sim_radio" ] || skip "$sim_radio is not built"

work=${KAVU_TEST_DIR:-$kavu_root/build/native/tests/tools/kavu-probe}
mkdir -p "$work"
rm -f "$work"/radio-* "$work"/probe.* "$work"/holder.* "$work/race.on"
export KAVU_WINEPREFIX=$work/wineprefix
# kavu-probe asks the rig servers on their usual ports (rigctld 4532, flrig 12345), and this suite
# starts a rigctld on 4532: the ports are held machine-wide, as the C++ suites hold flrig's, so
# that another test run on this machine neither answers nor loses the probe's questions.
locks=${TMPDIR:-/tmp}
exec {rigctld_lock}>"$locks/kavu-tests-rigctld-4532.lock" {flrig_lock}>"$locks/kavu-tests-flrig-12345.lock"
flock "$rigctld_lock" && flock "$flrig_lock" || {
  echo "FAIL the rig servers' ports cannot be locked for this run"
  exit 1
}
radio_pids=()
radio_names=()
kavu_pid=""
xvfb_pid=""
holder_pid=""
race_pid=""
rigctld_pid=""

cleanup() {
  rm -f "$work/race.on"
  [ -z "$race_pid" ] || kill -TERM "$race_pid" 2>/dev/null
  [ -z "$holder_pid" ] || kill -KILL "$holder_pid" 2>/dev/null
  [ -z "$rigctld_pid" ] || kill -TERM "$rigctld_pid" 2>/dev/null
  [ -z "$kavu_pid" ] || kill -KILL "$kavu_pid" 2>/dev/null
  local pid
  for pid in "${radio_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  WINEPREFIX=$KAVU_WINEPREFIX wineserver -k 2>/dev/null
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

start_test_display "$work/display"
source "$kavu_root/scripts/wine-env.sh"

# radio NAME ADDRESS BAUD [OPTIONS]: sim-radio behind $work/radio-NAME, at that CI-V baud rate
# only, answering and echoing like a radio on a one-wire bus unless OPTIONS say otherwise.
radio() {
  local options=${4---answer --echo}
  # shellcheck disable=SC2086 # the options are words
  "$sim_radio" --link "$work/radio-$1" --address "$2" --baud "$3" $options --quiet \
    --log "$work/radio-$1.log" >"$work/radio-$1.out" 2>&1 &
  radio_pids+=($!)
  radio_names+=("$1")
  await 10 test -e "$work/radio-$1" || {
    echo "FAIL sim-radio $1 did not come up: $(cat "$work/radio-$1.out")"
    exit 1
  }
}

# The prefix's ports: COM5 and COM6 lead to the radios; COM8 to a device that is not there (an
# unplugged adapter). Wine also gives serial ports of this
# machine a number of its own (/dev/ttyS0 as the next free COM port) each time its server starts:
# the server is kept running for the whole test, and those links are removed once it is up, so that
# no serial port of this machine is searched. COM7, a one-wire line where nothing answers at the
# rates asked (every request comes back as its echo), and COM9, a line where nothing comes back at
# all, are linked later, for the figures of a search of such lines only.
radio a 0x94 19200
radio b 0xA4 9600
radio quiet 0x70 300
radio empty 0x70 300 ""
wine reg delete 'HKLM\Software\Wine\Ports' /f >/dev/null 2>&1
# Saved, so that the mapper sees the ports unmapped.
wineserver -w 2>/dev/null
"$kavu_root/scripts/wine-com-port.sh" --unplugged --prefix "$WINEPREFIX" COM5 "$work/radio-a" \
  COM6 "$work/radio-b" COM8 "$work/unplugged" >/dev/null || {
  echo "FAIL COM5, COM6 and COM8 could not be mapped"
  exit 1
}
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
rm -f "$WINEPREFIX"/dosdevices/com*
wineserver -p >/dev/null 2>&1
wine cmd /c exit 0 >/dev/null 2>&1
for link in "$WINEPREFIX"/dosdevices/com*; do
  case "$(readlink "$link")" in /dev/*) rm -f "$link" ;; esac
done
ln -sfn "$work/radio-a" "$WINEPREFIX/dosdevices/com5"
ln -sfn "$work/radio-b" "$WINEPREFIX/dosdevices/com6"
rm -f "$WINEPREFIX/dosdevices/com7" "$WINEPREFIX/dosdevices/com9"
store_clear

probe() {
  wine "$windows_dir/kavu-probe.exe" "$@" >"$work/probe.out" 2>"$work/probe.err" </dev/null
}

# probe_status STATUS ARGS...: kavu-probe's exit status.
probe_status() {
  local status=$1
  shift
  probe "$@"
  local actual=$?
  [ $actual -eq "$status" ] || {
    echo "     kavu-probe $*: status $actual, expected $status"
    sed 's/^/     | /' "$work/probe.out" "$work/probe.err" | tr -d '\r' | tail -20
    return 1
  }
}

out_has() { has_line "$work/probe.out" "$1"; }
# A text the probe breaks across lines to fit the console, read as one line again.
out_says() { tr -d '\r' <"$work/probe.out" | tr '\n' ' ' | tr -s ' ' | grep -qF -- "$1"; }

# Processes other than the radios that have the pty behind a radio's link open.
# One find over every process's descriptors: a readlink per descriptor costs a process each, and
# on a busy machine with thousands of descriptors that took minutes.
port_holders() {
  local device pid fd others=""
  device=$(readlink "$work/radio-$1")
  while IFS= read -r fd; do
    pid=${fd#/proc/}
    pid=${pid%%/*}
    [[ " ${radio_pids[*]} " == *" $pid "* ]] || others+=" $pid"
  done < <(find /proc/[0-9]*/fd -maxdepth 1 -lname "$device" 2>/dev/null)
  echo "$others"
}
no_port_open() {
  local name
  for name in "${radio_names[@]}"; do
    [ -z "$(port_holders "$name")" ] || {
      echo "     $name is held by:$(port_holders "$name")"
      return 1
    }
  done
}

elapsed_since() { echo "$(($(date +%s%N) / 1000000 - $1)) ms"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# --- every present port: both radios, each with its port, rate and address --------------------
check "wine starts in the test's prefix" wine cmd /c exit 0
started=$(now_ms)
check "all ports: status 0" probe_status 0
all_ports_time=$(elapsed_since "$started")
check "the IC-7300 on COM5 at 19200 baud, address 0x94" \
  out_has '^COM5   19200 baud   address 0x94 \(148\)   IC-7300   transmit command: yes$'
check "the IC-705 on COM6 at 9600 baud, address 0xA4" \
  out_has '^COM6   9600 baud   address 0xA4 \(164\)   IC-705   transmit command: yes$'
check "exactly two radios" test "$(tr -d '\r' <"$work/probe.out" | grep -c ' baud   address ')" -eq 2
check "the next step names both ports" out_says \
  "To store one of them in kavu's settings, run kavu-probe --save --port 5 or kavu-probe --save --port 6."
check "every line fits the console" bash -c "tr -d '\r' <'$work/probe.out' | awk 'length > 79 { exit 1 }'"
check "progress counts the ports" has_line "$work/probe.err" '^kavu-probe: COM6 \([0-9] of [0-9]\): done, 1 radio found$'
check "the missing device is told as such" \
  out_has "^COM8's device is missing: is the radio on and the cable plugged in\?$"
check "the echo is recognised" out_has '^COM5 echoes every request back'
check "progress on standard error" has_line "$work/probe.err" '^kavu-probe: COM6 at 9600 baud: asking'
check "nothing went out but read requests" bash -c \
  "! grep -hE '^(TX ON|TX OFF|TX BAD|CMD)' '$work'/radio-*.log"
check "no port is left open" no_port_open

check "two radios and --save: status 4" probe_status 4 --save
check "... nothing saved" out_has '^--save: nothing saved, 2 radios were found$'
check "... and the store is untouched" test "$(store_text_values)" -eq 0
check "--version" probe_status 0 --version
check "... prints the project's version" out_has "^kavu $(sed -n 's/^project(kavu VERSION \([0-9.]*\).*/\1/p' "$kavu_root/CMakeLists.txt")$"

# --- figures ---------------------------------------------------------------------------------------
started=$(now_ms)
probe_status 0 --port 5
found_time=$(elapsed_since "$started")
check "one radio found: the next step is --save for its port" out_has \
  "^Run kavu-probe --save --port 5 to store this in kavu's settings\.$"
ln -sfn "$work/radio-quiet" "$WINEPREFIX/dosdevices/com7"
ln -sfn "$work/radio-empty" "$WINEPREFIX/dosdevices/com9"
started=$(now_ms)
check "an empty port: status 1" probe_status 1 --port 9
empty_time=$(elapsed_since "$started")
check "nothing found says what to check" out_has 'CI-V USB Echo Back'
started=$(now_ms)
check "an echoing line with no radio: status 1" probe_status 1 --port 7
echoing_time=$(elapsed_since "$started")
echo "figures: all ports $all_ports_time; IC-7300 at 19200 on one port $found_time" \
  "(Wine's start included); an empty port $empty_time; an echoing line with no radio" \
  "$echoing_time"

# --- Ctrl+C ----------------------------------------------------------------------------------------
# Wine turns the terminal's interrupt into the console's Ctrl+C event only for a program on a
# terminal: script(1) gives it one. Wine draws blanks as cursor moves there, so the words run
# together in the record.
typescript=$work/ctrl-c.typescript
rm -f "$typescript" "$work/ctrl-c.fifo"
mkfifo "$work/ctrl-c.fifo"
script -qfec "wine '$windows_dir/kavu-probe.exe' --port 7 --all" "$typescript" <"$work/ctrl-c.fifo" \
  >/dev/null 2>&1 &
script_pid=$!
exec 8>"$work/ctrl-c.fifo"
typescript_has() { [ -f "$typescript" ] && sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$typescript" | grep -aq "$1"; }
check "Ctrl+C: the search is under way" await 60 typescript_has 'asking'
started=$(now_ms)
printf '\003' >&8
check "Ctrl+C stops it at once" await 10 process_ended "$script_pid"
stop_time=$(elapsed_since "$started")
exec 8>&-
wait "$script_pid"
check "... with status 1 (nothing found)" test $? -eq 1
check "... and says the search was stopped" typescript_has 'Thesearchwasstopped(Ctrl+C)'
check "... and leaves the port closed" await 10 no_port_open
echo "figures: Ctrl+C to the end of kavu-probe $stop_time"

# --- started in a console of its own, as Explorer starts it --------------------------------------
# Shared with a shell (every run above), it ends at once; alone in its console, it waits.
wine wineconsole "$(winepath -w "$windows_dir/kavu-probe.exe")" --version >/dev/null 2>&1 &
console_pid=$!
console_shows() {
  wine "$windows_dir/console_text_probe.exe" kavu-probe.exe >"$work/console.txt" 2>/dev/null &&
    has_line "$work/console.txt" "$1"
}
check "a console of its own: the result, then it waits for Enter" \
  await 60 console_shows '^Press Enter to close this window\.$'
check "... below the result" has_line "$work/console.txt" '^kavu [0-9]'
press_enter() { wine "$windows_dir/console_text_probe.exe" kavu-probe.exe --enter >/dev/null 2>&1; }
check "Enter in its console" press_enter
check "... closes it" await 30 process_ended "$console_pid"

# --- a claim name another program made first -------------------------------------------------------
# kavu names its claim after the device (for a pty, its path); an object of that name that is not
# kavu's claim, made by any program, keeps the probe away rather than letting it retune the line.
mkfifo "$work/holder.fifo"
wine "$windows_dir/probe.exe" <"$work/holder.fifo" >"$work/holder.out" 2>/dev/null &
holder_pid=$!
exec 7>"$work/holder.fifo"
radio_a_lines=$(wc -l <"$work/radio-a.log")
printf 'make-object mutex Local\\kavu.port.%s\n' "$(readlink -f "$work/radio-a")" >&7
check "another program makes the claim name of COM5's device" await 60 has_line "$work/holder.out" '^ok$'
check "a port whose claim name is taken: status 3" probe_status 3 --port 5
check "... reported as held" out_has '^COM5 was not searched: kavu kept it open'
check "... and nothing reached its line" test "$(wc -l <"$work/radio-a.log")" -eq "$radio_a_lines"
exec 7>&-
await 30 process_ended "$holder_pid"
holder_pid=""
check "once that program has ended the port is searched again" probe_status 0 --port 5

# --- JSON ------------------------------------------------------------------------------------------
check "--json --port 6: status 0" probe_status 0 --json --port 6
check "JSON names the radio" out_has '"port": "COM6", "baud": 9600, "address": 164'

# A rig server on its usual port, Hamlib's rigctld with its dummy rig on 127.0.0.1:4532: the JSON
# tells which server answered and the radio it serves, as the text report does. Skipped when
# something else holds the port already (another test run on this machine).
listens() { bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }
if ! command -v rigctld >/dev/null; then
  echo "note rigctld is not installed (scripts/setup.sh): no rig server checks"
elif listens 4532; then
  echo "note something listens on 127.0.0.1:4532 already: no rig server checks"
else
  rigctld -m 1 -T 127.0.0.1 -t 4532 >"$work/rigctld.out" 2>&1 &
  rigctld_pid=$!
  check "rigctld takes connections on 4532" await 20 listens 4532
  check "--json --port 6 with rigctld: status 0" probe_status 0 --json --port 6
  check "JSON names the server and the radio it serves" out_has \
    '^    \{"server": "rigctld", "host": "127.0.0.1", "port": 4532, "link": "rigctld:127.0.0.1:4532", "radio": "Hamlib Dummy"}'
  check "... in the text report's words" out_has \
    '^  "serverMessages": \["rigctld 127.0.0.1:4532 answers: it serves Hamlib Dummy"'
  check "... and still names the radio on COM6" out_has '"port": "COM6", "baud": 9600, "address": 164'
  kill -TERM "$rigctld_pid" 2>/dev/null
  await 10 process_ended "$rigctld_pid"
  rigctld_pid=""
fi

# --- --save with kavu not running: kavu-probe stores the radio and starts kavu on it -------------
check "--save with no answer (end of input): status 6" probe_status 6 --save --port 6
check "... says so and how scripts answer" out_has '^No answer came \(end of input\): nothing was stored\. --yes answers'
check "... and stores nothing" test "$(store_text_values)" -eq 0
check "--save --yes --port 6: status 0" probe_status 0 --save --yes --port 6
check "--save says what it wrote" out_has \
  '^Saved for kavu: Com\\ComPort = 6, Com\\Settings = 9600,n,8,1, Icom\\code = 164\.$'
check "--save wrote exactly the three entries" test "$(store_text_values)" -eq 3
check "kavu was not running: kavu-probe started it on the radio" \
  out_has '^kavu started and uses COM6 at 9600 baud, radio address 164\.$'
kavu_send() { wine "$windows_dir/kavu-send.exe" "$@" >/dev/null 2>&1; }
check "kavu takes the host's request" await 120 kavu_send on
check "the IC-705 got kavu's frame at its own rate and acknowledged it" await 10 has_line \
  "$work/radio-b.log" '^TX ON   to A4 from E0   FE FE A4 E0 1C 00 01 FD   answered FB$'
check "kavu holds COM6" test -n "$(port_holders b)"

# --- kavu's port searched while kavu keys the radio -------------------------------------------
# At another rate than kavu's: kavu lets go of the port (switching the radio to receive first),
# the search changes the line's rate, and kavu takes the port back at its own rate.
tx_off_before=$(grep -c '^TX OFF  to A4' "$work/radio-b.log")
check "kavu's port, searched at 19200 while kavu transmits: status 1" probe_status 1 --port 6 --baud 19200
check "kavu was asked to let go of its port" has_line "$work/probe.err" '^kavu-probe: kavu let go of COM6$'
check "... and switched the radio to receive first" \
  test "$(grep -c '^TX OFF  to A4' "$work/radio-b.log")" -gt "$tx_off_before"
check "the port was searched, so nothing found is said as such" out_has '^No radio found\. Check:$'
check "no word of the port being in use" bash -c "! grep -q 'in use\|not searched' '$work/probe.out'"
check "kavu is back on its port" out_has '^kavu is back on COM6\.$'
check "kavu keys the radio at its own rate again" kavu_send on
check "... and the radio got it" await 10 has_line "$work/radio-b.log" '^TX ON   to A4 from E0.*answered FB$'
check "kavu unkeys" kavu_send off

# A second COM name for the device kavu holds, as when Wine maps a device by itself beside the
# user's mapping (COM1 to /dev/ttyS0): the claim is the device's, so the probe leaves it alone, and
# kavu, which knows only its own name for it, is not asked to step aside.
radio_b_lines=$(wc -l <"$work/radio-b.log")
ln -sfn "$work/radio-b" "$WINEPREFIX/dosdevices/com13"
check "a second COM name for the device kavu holds: status 3" probe_status 3 --port 13 --baud 19200
check "... reported as kavu's" out_has '^COM13 was not searched: kavu kept it open'
check "... and nothing reached its line" test "$(wc -l <"$work/radio-b.log")" -eq "$radio_b_lines"
rm -f "$WINEPREFIX/dosdevices/com13"

# --- Find my radio in a console of its own, kavu running on another port, with real keys --------
wine wineconsole "$(winepath -w "$windows_dir/kavu-probe.exe")" --save --port 5 >/dev/null 2>&1 &
console_pid=$!
check "a console of its own: it finds the radio and asks whether to use it" \
  await 90 console_shows '^Use this radio for kavu\? Press Enter for yes'
check "... after the radio's line" has_line "$work/console.txt" '^COM5   19200 baud   address 0x94'
check "Enter (the first key)" press_enter
check "... kavu now uses the radio found" \
  await 60 console_shows '^kavu now uses COM5 at 19200 baud, radio address 148\.$'
check "... then it waits for Enter" await 30 console_shows '^Press Enter to close this window\.$'
check "Enter (the second key)" press_enter
check "... closes it" await 30 process_ended "$console_pid"
check "kavu keys the radio found" kavu_send on
check "... on COM5 at 19200 baud" await 10 has_line \
  "$work/radio-a.log" '^TX ON   to 94 from E0   FE FE 94 E0 1C 00 01 FD   answered FB$'
check "kavu has let go of COM6" await 10 test -z "$(port_holders b)"
check "kavu closes" kavu_send exit
check "no port is left open once it has gone" await 30 no_port_open

# --- the claim race: kavu's device comes back while the probe tries its port in a loop ------------
# The radio's line goes away and comes back again and again (sim-radio on SIGUSR1); kavu's next
# frame then finds the device on a thread of its own, while kavu-probe, started again and again
# at another rate, may open the device first. Whoever comes second must see the other: no frame
# of kavu's may go out at the probe's rate.
radio race 0xA4 9600
ln -sfn "$work/radio-race" "$WINEPREFIX/dosdevices/com14"
# The probe tries the device under a second COM name: under kavu's own, kavu would step aside.
ln -sfn "$work/radio-race" "$WINEPREFIX/dosdevices/com15"
race_radio_pid=${radio_pids[-1]}
store_set Com ComPort 14
store_set Com Settings 9600,n,8,1
store_set Icom code 164
wine "$windows_dir/kavu.exe" >"$work/kavu.log" 2>&1 </dev/null &
kavu_pid=$!
check "kavu comes up on the racing port" await 120 kavu_send on
touch "$work/race.on"
(
  runs=0
  while [ -e "$work/race.on" ]; do
    wine "$windows_dir/kavu-probe.exe" --port 15 --baud 19200 >/dev/null 2>&1 </dev/null
    runs=$((runs + 1))
  done
  echo "$runs" >"$work/race.runs"
) &
race_pid=$!
rounds=${KAVU_RACE_ROUNDS:-20}
for ((round = 0; round < rounds; round++)); do
  kill -USR1 "$race_radio_pid"
  for request in on off on off on off; do kavu_send "$request"; done
done
rm -f "$work/race.on"
await 60 process_ended "$race_pid"
race_pid=""
kavu_frames=$(tr -d '\r' <"$work/radio-race.log" | grep -cE '^TX (ON|OFF)')
wrong_rate=$(tr -d '\r' <"$work/radio-race.log" | grep -E '^TX (ON|OFF)' | grep -c 'not understood')
check "no frame of kavu's went out at the probe's rate" test "$wrong_rate" -eq 0
check "... of frames that did go out" test "$kavu_frames" -gt "$rounds"
echo "figures: claim race: $kavu_frames frames of kavu's, $wrong_rate at another rate, over" \
  "$rounds returns of the device and $(cat "$work/race.runs" 2>/dev/null) runs of the probe"
check "kavu closes after the race" kavu_send exit
check "kavu has ended after the race" await 30 process_ended "$kavu_pid"
kavu_pid=""
rm -f "$WINEPREFIX/dosdevices/com14" "$WINEPREFIX/dosdevices/com15"
check "no port is left open at the end" await 10 no_port_open

finish
