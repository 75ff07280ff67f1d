#!/usr/bin/env bash
# Checks that the release zip and the installer are reproducible: packs them in the preset's build,
# then builds them once more from nothing in a second build folder, and compares each pair byte for
# byte.
#
#   scripts/check-reproducible.sh windows|windows-x86
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: scripts/check-reproducible.sh windows|windows-x86}
again=$PWD/build/$preset-again

cmake --build --preset "$preset" --target package >/dev/null
rm -rf -- "$again"
cmake --preset "$preset" -B "$again" -DBUILD_TESTING=OFF -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$again" \
  -DKAVU_RELEASE_DIR="$again/release" >/dev/null
cmake --build "$again" --target package -j6 >/dev/null

status=0
for file in "$again"/release/kavu-*.zip "$again"/release/kavu-*-setup-*.exe; do
  name=${file##*/}
  if cmp -s -- "$file" "build/release/$name"; then
    echo "reproducible: $name $(sha256sum <"$file" | cut -c1-16)..."
  else
    echo "NOT reproducible: $name differs between build/release and $again/release" >&2
    status=1
  fi
done
[ $status -ne 0 ] || rm -rf -- "$again"  # kept when different, to look into
exit $status
