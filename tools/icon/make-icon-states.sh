#!/usr/bin/env bash
# Writes docs/icon-states.png, the picture of the window's icon states in README.md, from the
# icons kavu itself draws (tools/icon/icon_states.cpp, built by the native preset), with
# ImageMagick. The picture is committed; run this again when the icons change.
set -euo pipefail
cd "$(dirname "$0")/../.."
program=${1:-build/native/tools/icon/icon-states}
[ -x "$program" ] || {
  echo "make-icon-states.sh: $program is not built (cmake --build --preset native)" >&2
  exit 1
}
"$program" | convert pam:- -strip png32:docs/icon-states.png
echo "wrote docs/icon-states.png"
