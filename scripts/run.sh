#!/usr/bin/env bash
# Runs kavu under Wine in the project's own prefix, with a simulated radio on COM1 or with a real
# radio's serial device, on the user's display or on a private Xvfb. Installs and builds what is
# missing first. Everything it starts ends with it: on Ctrl-C, when kavu's window closes, or when
# the simulated radio stops.
set -euo pipefail
# Paths the user gives (--device, KAVU_SIM_RADIO, KAVU_WINEPREFIX, KAVU_RUN_DIR) are the caller's:
# they are resolved against the directory run.sh was started in.
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD
me=run.sh

from_caller() {
  case $1 in
    /*) echo "$1" ;;
    *) echo "$caller/$1" ;;
  esac
}
for variable in KAVU_SIM_RADIO KAVU_WINEPREFIX KAVU_RUN_DIR; do
  if [ -n "${!variable:-}" ]; then export "$variable=$(from_caller "${!variable}")"; fi
done

readonly kCaption='MORLIX ICOM PTT V3'

usage() {
  cat <<'EOF'
usage: scripts/run.sh [--device PATH] [--com N] [--no-build] [-- SIM-RADIO OPTIONS]

Runs kavu.exe under Wine (prefix build/wineprefix) and wires its COM port:
  (no --device)    to a simulated radio (tools/sim-radio), which prints every CI-V
                   frame kavu sends, e.g. "TX ON   to 00 from E0   FE FE 00 E0 1C 00 01 FD"
  --device PATH    to a real radio's serial device instead, e.g. /dev/ttyUSB0
  --com N          the COM port kavu uses, 1 to 255 (default 1); kavu's stored port is set to it
  --no-build       do not build; use what build/ holds
  -- OPTIONS       passed to sim-radio, e.g. -- --echo --answer (see its --help)

With DISPLAY set kavu opens on that display; without it kavu runs on a private Xvfb,
and a screenshot is saved to build/run/kavu-screenshot.png.
Drive kavu like a host program does:  scripts/kavu-send.sh on | off | exit
Ctrl-C (or closing kavu's window) ends kavu and everything this script started.
EOF
}

say() { echo "$me: $*"; }
fail() {
  echo "$me: $*" >&2
  exit 1
}
usage_error() {
  echo "$me: $* (scripts/run.sh --help for usage)" >&2
  exit 2
}

device=""
com=1
build=yes
sim_args=()
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help)
      usage
      exit 0
      ;;
    --device)
      [ $# -ge 2 ] && [[ $2 != -* ]] ||
        usage_error "--device needs a path, e.g. --device /dev/ttyUSB0${2:+: '$2'}"
      device=$(from_caller "$2")
      shift
      ;;
    --com)
      [ $# -ge 2 ] || usage_error "--com needs a port number, 1 to 255"
      com=$2
      shift
      ;;
    --no-build) build=no ;;
    --)
      shift
      sim_args=("$@")
      break
      ;;
    *) usage_error "unknown argument: '$1'" ;;
  esac
  shift
done
# kavu's own selector offers COM1 to COM4.
[[ $com =~ ^[1-9][0-9]{0,2}$ ]] && ((com <= 255)) ||
  usage_error "--com takes a port number from 1 to 255 (as kavu opens them): '$com'"
[ -z "$device" ] || [ ${#sim_args[@]} -eq 0 ] || usage_error "sim-radio options need no --device"

# wine-com-port's findings, told as this command's own.
com_port() {
  local errors status=0
  errors=$(scripts/wine-com-port.sh "$@" 2>&1 >/dev/null) || status=$?
  [ $status -eq 0 ] && return 0
  sed -e "s/^wine-com-port: /$me: /" \
    -e 's|(scripts/wine-com-port.sh --help for usage)|(scripts/run.sh --help for usage)|' \
    <<<"$errors" >&2
  exit $status
}

[ -z "$device" ] || com_port --check "COM$com" "$device"

kavu_exe=$root/build/windows/kavu.exe
kavu_send_exe=$root/build/windows/kavu-send.exe
# KAVU_SIM_RADIO, KAVU_WINEPREFIX and KAVU_RUN_DIR let tests run this script beside other builds.
sim_radio=${KAVU_SIM_RADIO:-$root/build/native/tools/sim-radio/sim-radio}

# Running needs no tests: without GoogleTest (scripts/setup.sh run leaves it out) the builds are
# configured without them; scripts/test.sh turns them on again.
configure_flags=()
[ -f /usr/src/googletest/CMakeLists.txt ] || configure_flags=(-DBUILD_TESTING=OFF)

build_programs() {
  [ -f build/windows/CMakeCache.txt ] || cmake --preset windows "${configure_flags[@]}" >/dev/null ||
    fail "configuring the Windows build failed (above)"
  cmake --build --preset windows --target kavu kavu-send || fail "the Windows build failed (above)"
  if [ -z "$device" ]; then
    [ -f build/native/CMakeCache.txt ] || cmake --preset native "${configure_flags[@]}" >/dev/null ||
      fail "configuring the native build failed (above)"
    cmake --build --preset native --target sim-radio || fail "building sim-radio failed (above)"
  fi
}

scripts/setup.sh run
[ $build = no ] || build_programs
for program in "$kavu_exe" "$kavu_send_exe"; do
  [ -f "$program" ] || fail "$program is not built (run without --no-build)"
done
[ -n "$device" ] || [ -x "$sim_radio" ] || fail "$sim_radio is not built (run without --no-build)"

source scripts/lib.sh
source scripts/wine-env.sh
source scripts/wine-server.sh

run_dir=${KAVU_RUN_DIR:-$root/build/run}
mkdir -p "$run_dir"
exec 8>"$run_dir/lock"
flock -n 8 || fail "another scripts/run.sh is running (it holds $run_dir/lock)"

# What this run started, for the clean-up; each is ended only if it is set.
kavu_pid=""
sim_pid=""
xvfb_pid=""
owns_wine_server=no
wine_server_running "$WINEPREFIX" || owns_wine_server=yes

stop_process() {
  local pid=$1
  alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null || true
  await_exit "$pid" 5 || {
    kill -KILL "$pid" 2>/dev/null || true
    await_exit "$pid" 5 || true
  }
}

# kavu closes on the host's exit request, and sends the receive frame first when it is
# transmitting: a radio is never left keyed by Ctrl-C.
stop_kavu() {
  alive "$kavu_pid" || return 0
  say "closing kavu"
  wine "$kavu_send_exe" --timeout 3000 exit >/dev/null 2>&1 || true
  await_exit "$kavu_pid" 10 || stop_process "$kavu_pid"
}

wine_server_gone() {
  ! wine_server_running "$WINEPREFIX"
}

# A server with no programs left ends by itself; one that does not is told to.
stop_wine_server() {
  [ $owns_wine_server = yes ] || return 0
  if ! await 10 wine_server_gone; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
}

cleanup() {
  local status=$?
  trap '' INT TERM HUP
  stop_kavu
  stop_process "$sim_pid"
  stop_wine_server
  stop_process "$xvfb_pid"
  [ -z "$kavu_pid$sim_pid$xvfb_pid" ] || say "stopped"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

start_sim_radio() {
  local link=$run_dir/radio
  rm -f -- "$link"
  # Its own session keeps the terminal's Ctrl-C away: the clean-up ends it in order.
  setsid "$sim_radio" --link "$link" --log "$run_dir/sim-radio.log" "${sim_args[@]}" </dev/null &
  sim_pid=$!
  await_while_alive 10 "$sim_pid" test -c "$link" || fail "sim-radio did not come up (see its lines above)"
  device=$link
}

start_private_display() {
  start_xvfb "$run_dir/xvfb-display" "$run_dir/xvfb.log" ||
    fail "Xvfb did not start (see $run_dir/xvfb.log)"
  say "no DISPLAY: kavu runs on a private Xvfb display $DISPLAY (nothing shows on your screen)"
}

kavu_window_shown() {
  xdotool search --onlyvisible --name "^$kCaption\$" >/dev/null 2>&1
}

store_kavu_port() {
  wine_registry_file_has "$WINEPREFIX/user.reg" 'Software\KAVU\Com' ComPort "$com" && return 0
  wine reg add 'HKCU\Software\KAVU\Com' /v ComPort /t REG_SZ /d "$com" /f >/dev/null 2>&1 ||
    fail "could not store COM$com as kavu's port in $WINEPREFIX"
}

# Before the first Wine program: the prefix's desktop takes the display its server starts with.
headless=no
if [ -z "${DISPLAY:-}" ]; then
  headless=yes
  start_private_display
fi
if [ -z "$device" ]; then
  start_sim_radio
  say "simulated radio on COM$com ($device -> $(readlink -- "$device")); its frames show below"
fi
com_port "COM$com" "$device" --prefix "$WINEPREFIX"
store_kavu_port
say "COM$com -> $device; kavu's stored port is COM$com"

setsid wine "$kavu_exe" </dev/null >"$run_dir/kavu.log" 2>&1 &
kavu_pid=$!
if ! await_while_alive 60 "$kavu_pid" kavu_window_shown; then
  alive "$kavu_pid" || fail "kavu ended at start (its output: $run_dir/kavu.log)"
  fail "kavu's window did not appear within a minute"
fi
say "kavu is up (window \"$kCaption\" on $DISPLAY)"

if [ $headless = yes ]; then
  # The window is mapped; give Wine a moment to paint it before the picture is taken.
  sleep 1
  if import -window root "$run_dir/kavu-screenshot.png" 2>/dev/null; then
    say "screenshot: $run_dir/kavu-screenshot.png"
  else
    say "no screenshot (ImageMagick's import failed)"
  fi
fi
say "drive it as the host does: scripts/kavu-send.sh on | off | exit   (Ctrl-C ends everything)"

set +e
if [ -n "$sim_pid" ]; then
  wait -n "$kavu_pid" "$sim_pid"
else
  wait -n "$kavu_pid"
fi
set -e
if ! alive "$kavu_pid"; then
  say "kavu has closed"
else
  say "the simulated radio has stopped"
fi
exit 0
