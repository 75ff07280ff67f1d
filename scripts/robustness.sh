#!/usr/bin/env bash
# The robustness campaign in full: kavu.exe under Wine against the simulated radio, with 100,000
# random host messages, bursts of 10,000 requests, odd stored values, a missing, busy, unplugged
# and stuck port and a 1 MiB flood. Prints the figures for docs/RELIABILITY.md.
#
#   scripts/robustness.sh                  the full campaign
#   scripts/robustness.sh --seed 7         another draw of the random messages
#   scripts/robustness.sh --short          what CTest runs (fewer messages, no figures to quote)
#
# Any other option goes to the campaign (build/native/tests/wine/kavu_robustness_campaign --help).
# It runs in a Wine prefix of its own (build/wineprefix-robustness, or KAVU_WINEPREFIX), so that
# no other test's kavu window or stored settings are in its way, and so that the prefix's
# wineserver is one the campaign starts itself, without CAP_SYS_ADMIN (the busy port needs that).
# The logs of kavu, the probe and the radio go to build/robustness/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
export KAVU_WINEPREFIX=${KAVU_WINEPREFIX:-$PWD/build/wineprefix-robustness}

cmake --preset windows >/dev/null
cmake --build --preset windows --target kavu probe
cmake --preset native >/dev/null
cmake --build --preset native --target kavu_robustness_campaign

work=build/robustness
rm -rf "$work"
exec build/native/tests/wine/kavu_robustness_campaign --work-dir "$work" "$@"
