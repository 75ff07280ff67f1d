# shellcheck shell=bash
# Sourced by scripts/run.sh and the tool tests (tests/tools/wine_test_lib.sh): waiting for a
# condition with a deadline, never a bare sleep, and a private X display. Times are in seconds.

# The process exists and has not ended (a zombie has ended).
alive() {
  local pid=$1
  [ -n "$pid" ] && [ -e "/proc/$pid" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]
}

process_ended() {
  ! alive "$1"
}

# Polls `$@` every tenth of a second until it succeeds, for at most $1 seconds.
await() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# As await, but gives up at once when the process $2, which is to make `$@` hold, has ended.
await_while_alive() {
  local seconds=$1 pid=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    alive "$pid" || return 1
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# Waits at most $2 seconds for the process $1 to end, then reaps it if it is a child.
await_exit() {
  local pid=$1 seconds=$2
  await "$seconds" process_ended "$pid" || return 1
  wait "$pid" 2>/dev/null || true
}

# A private X display (Xvfb in a session of its own, so that a terminal's Ctrl-C does not reach
# it): writes its number to the file $1, its messages to $2; sets DISPLAY and xvfb_pid. Fails if
# it does not come up within 20 seconds.
start_xvfb() {
  local display_file=$1 log=$2
  : >"$display_file"
  setsid Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$display_file" \
    </dev/null >"$log" 2>&1 &
  xvfb_pid=$!
  await_while_alive 20 "$xvfb_pid" test -s "$display_file" || return 1
  DISPLAY=:$(head -n1 "$display_file")
  export DISPLAY
}
