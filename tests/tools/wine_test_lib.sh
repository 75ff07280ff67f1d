# shellcheck shell=bash
# Sourced by the tool tests that drive Windows programs under Wine from the native build.
# Conditions are awaited with a deadline, never with bare sleeps; a failed check ends the test.

readonly kSkip=77
kavu_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$kavu_root/scripts/lib.sh"
windows_dir=${KAVU_WINDOWS_BUILD_DIR:-$kavu_root/build/windows}
failures=0

skip() {
  echo "SKIP: $*"
  exit $kSkip
}

check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}

finish() {
  [ $failures -eq 0 ] || {
    echo "$failures check(s) failed"
    exit 1
  }
  echo "all checks passed"
}

require_programs() {
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null || skip "$program is not installed (scripts/setup.sh)"
  done
}

require_windows_build() {
  local exe
  for exe in "$@"; do
    [ -f "$windows_dir/$exe" ] || skip "$windows_dir/$exe is not built (cmake --build --preset windows)"
  done
}

# kavu's store (HKCU\Software\KAVU) through the Wine suites' probe.exe, which reads one command a
# line and answers one line (probe.exe --help lists them). Needs probe.exe in the Windows build.
store_command() {
  printf '%s\n' "$1" | wine "$windows_dir/probe.exe" 2>/dev/null | tr -d '\r'
}
store_clear() { [ "$(store_command reg-clear)" = ok ]; }
store_set() { [ "$(store_command "reg-set $1 $2 $3")" = ok ]; }  # section, key, text
# How many text values the store holds; "unreadable" when the probe gives no digest.
store_text_values() {
  local dump
  dump=$(store_command reg-dump)
  [[ $dump == ok* ]] || { echo unreadable; return 1; }
  tr ' ' '\n' <<<"$dump" | grep -c '=1:' || true
}

# Windows programs end their lines with CR LF.
has_line() {
  [ -f "$1" ] && tr -d '\r' <"$1" | grep -qE -- "$2"
}

# Processes of this user whose environment carries the marker given (NAME=VALUE).
processes_marked() {
  local marker=$1 dir
  for dir in /proc/[0-9]*; do
    { tr "\0" "\n" <"$dir/environ"; } 2>/dev/null | grep -qxF -- "$marker" && echo "${dir#/proc/}"
  done
  return 0
}

no_process_marked() {
  [ -z "$(processes_marked "$1")" ]
}

# A private X display for the test's Wine programs; sets DISPLAY and xvfb_pid.
start_test_display() {
  start_xvfb "$1" /dev/null || {
    echo "FAIL Xvfb did not start"
    exit 1
  }
}
