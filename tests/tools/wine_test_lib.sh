# shellcheck shell=bash
# Sourced by the tool tests that drive Windows programs under Wine from the native build.
# Conditions are awaited with a deadline, never with bare sleeps; a failed check ends the test.

readonly kSkip=77
kavu_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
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

# Polls `$@` until it succeeds, for at most $1 seconds.
await() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# Windows programs end their lines with CR LF.
has_line() {
  [ -f "$1" ] && tr -d '\r' <"$1" | grep -qE -- "$2"
}

process_ended() {
  [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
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
start_xvfb() {
  local display_file=$1
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$display_file" </dev/null >/dev/null 2>&1 &
  xvfb_pid=$!
  await 20 test -s "$display_file" || {
    echo "FAIL Xvfb did not start"
    exit 1
  }
  DISPLAY=:$(head -n1 "$display_file")
  export DISPLAY
}
