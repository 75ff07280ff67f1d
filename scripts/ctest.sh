#!/usr/bin/env bash
# ctest with the given arguments, held to what a test run must show. A run that finds no tests
# fails (a preset or filter that matches nothing has tested nothing). Under CI (CI set and not
# "false" or "0", as CI services set it) a run in which any test skipped fails too: a
# suite that could not run, for want of Wine, Xvfb or the Windows build, guards nothing, and a run
# that quietly skipped the Wine suites would land faults only they catch. Outside CI a skip stays
# a skip, listed as one in ctest's summary, so a developer without Wine can still run the rest.
set -uo pipefail

under_ci() {
  case "${CI:-}" in
    "" | false | 0) return 1 ;;
    *) return 0 ;;
  esac
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT

ctest --no-tests=error "$@" | tee "$log"
status=${PIPESTATUS[0]}

# ctest lists the tests it did not run after "The following tests did not run:", one a line, each
# with its reason in parentheses; a skip reads "(Skipped)".
skipped=$(awk '/^The following tests did not run:/ { listing = 1; next }
               listing && /^[[:space:]]*$/ { listing = 0 }
               listing && /\(Skipped\)[[:space:]]*$/ { print }' "$log")
if [ -n "$skipped" ] && under_ci; then
  echo "ctest $*: under CI a skipped test fails the run; skipped:" >&2
  echo "$skipped" >&2
  status=1
fi
exit "$status"
