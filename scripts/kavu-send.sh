#!/usr/bin/env bash
# Runs kavu-send.exe (the host's side of the link) under the project's Wine, to drive a kavu that
# scripts/run.sh started: scripts/kavu-send.sh on | off | exit | raw C S | status | --help
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
exe=$kavu_root/build/windows/kavu-send.exe
if [ ! -f "$exe" ]; then
  echo "kavu-send.sh: $exe is not built yet (scripts/run.sh builds it)" >&2
  exit 1
fi
exec wine "$exe" "$@"
