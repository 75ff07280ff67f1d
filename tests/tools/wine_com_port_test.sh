#!/usr/bin/env bash
# scripts/wine-com-port.sh: what it refuses, and a mapping made, listed and removed in a private
# prefix (with /dev/null, a character device anyone may open, standing in for the radio's).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"
source "$kavu_root/scripts/wine-server.sh"

require_programs wine wineserver
tool=$kavu_root/scripts/wine-com-port.sh
work=${KAVU_TEST_DIR:-$kavu_root/build/native/tests/tools/wine-com-port}
mkdir -p "$work"

# Status and a part of the one message on stderr.
refuses() {
  local status=$1 reason=$2
  shift 2
  "$tool" "$@" >"$work/out" 2>"$work/err"
  local actual=$?
  [ $actual -eq "$status" ] && grep -qF -- "$reason" "$work/err" || {
    echo "     $*: status $actual (expected $status), stderr: $(cat "$work/err")"
    return 1
  }
}

refusal_cases=(
  # status | reason                              | arguments
  "2 | give a COM port and a device           | "
  "2 | give a COM port and a device           | COM3"
  "2 | not a COM port name                    | COM0 /dev/null"
  "2 | not a COM port name                    | COM257 /dev/null"
  "2 | not a COM port name                    | COM03 /dev/null"
  "2 | not a COM port name                    | LPT1 /dev/null"
  "2 | not a COM port name                    | COM /dev/null"
  "2 | unknown option                         | COM3 /dev/null --force"
  "2 | --remove takes one COM port            | --remove"
  "2 | --list takes no other argument         | --list COM3"
  "2 | contains a quote                       | COM3 /dev/a\"b"
  "2 | contains a quote                       | COM3 /dev/a\\b"
  "1 | no such device: /dev/kavu-no-such-tty  | COM3 /dev/kavu-no-such-tty"
  "1 | not a serial device                    | COM3 /tmp"
  "1 | not a serial device                    | COM3 /etc/hostname"
  "1 | not a Wine prefix                      | COM3 /dev/null --prefix $work/not-a-prefix"
  "2 | give a COM port and a device           | COM3 /dev/null COM4"
  "2 | COM3 is given twice                    | COM3 /dev/null com3 /dev/zero"
  "2 | not a COM port name                    | COM3 /dev/null COM0 /dev/zero"
  "1 | no such device: /dev/kavu-no-such-tty  | COM3 /dev/null COM4 /dev/kavu-no-such-tty"
  "1 | not a serial device                    | --unplugged COM3 /etc/hostname"
)
for row in "${refusal_cases[@]}"; do
  IFS='|' read -r status reason arguments <<<"$row"
  status=${status// /}
  reason=$(sed 's/^ *//; s/ *$//' <<<"$reason")
  read -r -a args <<<"$arguments"
  check "refuses (${arguments# }): $reason" refuses "$status" "$reason" "${args[@]}"
done
check "COM256 and lower case are accepted (check only)" "$tool" --check com256 /dev/null
check "--unplugged accepts a device that is not there (check only)" \
  "$tool" --check --unplugged COM3 /dev/kavu-no-such-tty

export KAVU_WINEPREFIX=$work/wineprefix
source "$kavu_root/scripts/wine-env.sh"
prefix=$WINEPREFIX

check "maps COM7 to the device" "$tool" COM7 /dev/null --prefix "$prefix"
check "the mapping is in effect at once (dosdevices/com7)" test "$(readlink "$prefix/dosdevices/com7")" = /dev/null
"$tool" --list --prefix "$prefix" >"$work/list"
check "--list, after a fresh start of the server, shows it in the registry and in effect" test "$(grep -c '^  COM7 -> /dev/null$' "$work/list")" -eq 2
check "it left no Wine server running in the prefix" await 20 bash -c \
  "source '$kavu_root/scripts/wine-server.sh'; ! wine_server_running '$prefix'"
check "a relative device path is made absolute" bash -c "cd /dev && '$tool' COM8 null --prefix '$prefix'"
check "  ... and mapped as such" test "$(readlink "$prefix/dosdevices/com8")" = /dev/null
check "maps COM11 and COM12 in one call, COM12 to a device not there yet" \
  "$tool" COM11 /dev/null COM12 "$work/unplugged" --unplugged --prefix "$prefix"
check "  ... both in effect" test "$(readlink "$prefix/dosdevices/com11")" = /dev/null -a \
  "$(readlink "$prefix/dosdevices/com12")" = "$work/unplugged"
"$tool" --list --prefix "$prefix" >"$work/list"
check "  ... and both in the registry" grep -qxF "  COM12 -> $work/unplugged" "$work/list"
# A stand-in wine before the real one notes every start.
mkdir -p "$work/noting-wine"
printf '#!/bin/sh\ntouch "%s"\nexit 1\n' "$work/wine-started" >"$work/noting-wine/wine"
chmod +x "$work/noting-wine/wine"
rm -f "$work/wine-started"
check "the same call again succeeds ..." env PATH="$work/noting-wine:$PATH" \
  "$tool" COM11 /dev/null COM12 "$work/unplugged" --unplugged --prefix "$prefix"
check "  ... and starts no Wine" test ! -e "$work/wine-started"
check "removes COM11" "$tool" --remove COM11 --prefix "$prefix"
check "removes COM12" "$tool" --remove COM12 --prefix "$prefix"
check "removes COM7" "$tool" --remove COM7 --prefix "$prefix"
check "removes COM8" "$tool" --remove COM8 --prefix "$prefix"
"$tool" --list --prefix "$prefix" >"$work/list"
check "after removal neither is listed" bash -c "! grep -q 'COM[78] ' '$work/list'"
check "and the links are gone" test ! -e "$prefix/dosdevices/com7" -a ! -e "$prefix/dosdevices/com8"

# Programs that run meanwhile learn the present ports from SERIALCOMM, which the server keeps.
# Through a file: Wine services that the query starts would hold a pipe open while the server runs.
serial_comm_lists() {
  WINEPREFIX=$prefix WINEDEBUG=-all wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' \
    >"$work/serialcomm" 2>/dev/null
  tr -d '\r' <"$work/serialcomm" | grep -Eq "Serial$1 +REG_SZ +$2\$"
}
serial_comm_omits() { ! serial_comm_lists "$@"; }
# A server of the steps above that is still on its way out would take the new one's place.
WINEPREFIX=$prefix wineserver -w
WINEPREFIX=$prefix wineserver -p 120
# `wineserver -p` returns before the server it forks is up; the script must find it running (else
# it waits for that server to end, two minutes of persistence).
check "the server runs" await 60 wine_server_running "$prefix"
check "maps COM9 while the server runs" "$tool" COM9 /dev/null --prefix "$prefix"
check "  ... and SERIALCOMM lists it as present" serial_comm_lists 8 COM9
check "maps COM13 and COM14 in one call while the server runs" \
  "$tool" COM13 /dev/null COM14 /dev/zero --prefix "$prefix"
check "  ... and SERIALCOMM lists both" bash -c "$(declare -f serial_comm_lists); \
  work='$work' prefix='$prefix'; serial_comm_lists 12 COM13 && serial_comm_lists 13 COM14"
check "removes COM9 while the server runs" "$tool" --remove COM9 --prefix "$prefix"
check "  ... and SERIALCOMM no longer lists it" serial_comm_omits 8 COM9
WINEPREFIX=$prefix wineserver -k
finish
