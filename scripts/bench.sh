#!/usr/bin/env bash
# Runs the benchmark of docs/PERFORMANCE.md: builds kavu.exe, the benchmark's Windows programs and
# its native driver, then prints the table of figures. --short is the smoke test that CI runs as
# a CTest test (it checks that every part runs and every frame arrives, never a time). Further
# arguments go to the driver (build/native/bench/kavu-bench --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake --preset windows >/dev/null
cmake --build --preset windows --target kavu probe kavu-bench-keyer kavu-bench-window
cmake --preset native >/dev/null
cmake --build --preset native --target kavu-bench

# The driver runs everything in a Wine prefix of its own (build/wineprefix-bench) unless
# KAVU_WINEPREFIX names one. Figure 1's distributions are drawn in build/request-to-frame.svg
# (docs/request-to-frame.svg is a full run's).
exec build/native/bench/kavu-bench --plot build/request-to-frame.svg "$@"
