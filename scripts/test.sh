#!/usr/bin/env bash
# Builds both presets and runs every test: the portable core natively, the Windows program and
# its adapters under Wine. Installs what it needs on a fresh Debian machine first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# The tests make Wine prefixes of their own under build/ and never use build/wineprefix, where
# scripts/run.sh keeps the user's settings and COM ports; a prefix named for run.sh stays its own.
unset KAVU_WINEPREFIX WINEPREFIX

cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset native-sanitize >/dev/null
cmake --build --preset native-sanitize
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

status=0
ctest --preset windows || status=1
# Under the sanitizers: the portable core and the native tools (the Wine suites run once, below).
ctest --preset native-sanitize --label-exclude "wine|bench" || status=1
ctest --preset native || status=1
ctest --preset fuzz || status=1
exit $status
