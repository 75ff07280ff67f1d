#!/usr/bin/env bash
# Builds every preset and runs every test: the portable core natively, the Windows programs and
# their adapters under Wine (64- and 32-bit builds, 64- and 32-bit prefixes), the release zips
# (contents and reproducibility) and the workflow's syntax. Installs what it needs on a fresh
# Debian machine first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# The tests make Wine prefixes of their own under build/ and never use build/wineprefix, where
# scripts/run.sh keeps the user's settings and COM ports; a prefix named for run.sh stays its own.
unset KAVU_WINEPREFIX WINEPREFIX

# The tests are on even where scripts/run.sh configured a build without them.
cmake --preset windows -DBUILD_TESTING=ON >/dev/null
cmake --build --preset windows
# Every Windows source once more with the SDK's min and max macros, as MSVC may meet them.
cmake --build --preset windows --target kavu_minmax_check
cmake --preset windows-x86 -DBUILD_TESTING=ON >/dev/null
cmake --build --preset windows-x86
cmake --preset native -DBUILD_TESTING=ON >/dev/null
cmake --build --preset native
cmake --preset native-sanitize >/dev/null
cmake --build --preset native-sanitize
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# scripts/ctest.sh fails a run that finds no tests, and under CI (CI=true) one that skipped any.
status=0
scripts/ctest.sh --preset windows || status=1
scripts/ctest.sh --preset windows-x86 || status=1
# Under the sanitizers: the portable core and the native tools (the Wine suites run once, below).
scripts/ctest.sh --preset native-sanitize --label-exclude "wine|bench" || status=1
scripts/ctest.sh --preset native || status=1
# The 32-bit kavu.exe end to end: in a 64-bit prefix, and in a 32-bit one.
scripts/ctest.sh --preset wine-x86 || status=1
scripts/ctest.sh --preset wine-x86-win32-prefix || status=1
scripts/ctest.sh --preset fuzz || status=1
scripts/check-reproducible.sh windows || status=1
scripts/check-reproducible.sh windows-x86 || status=1
yamllint -s .github/workflows/ || status=1
exit $status
