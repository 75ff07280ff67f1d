#!/usr/bin/env bash
# Compiles kavu's installer (installer/kavu.nsi) with makensis from the folder a release zip is
# packed from; scripts/pack-release.sh runs it. See installer/kavu.nsi for what it installs.
#
#   scripts/pack-installer.sh MAKENSIS FILES-DIR VERSION win64|win32 OUT.exe
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

[ $# -eq 5 ] || {
  echo "usage: scripts/pack-installer.sh MAKENSIS FILES-DIR VERSION win64|win32 OUT.exe" >&2
  exit 2
}
makensis=$1 files=$2 version=$3 platform=$4 out=$5
command -v "$makensis" >/dev/null 2>&1 || {
  echo "pack-installer: makensis not found ('$makensis'): scripts/setup.sh installs it (nsis)" >&2
  exit 1
}
case $platform in
  win64 | win32) ;;
  *)
    echo "pack-installer: the platform is win64 or win32, not '$platform'" >&2
    exit 2
    ;;
esac

copyright=$(grep -m1 '^Copyright ' "$root/LICENSE")
rm -f -- "$out"
# -NOCD: paths are taken from here, not from the script's folder; -V2: warnings and errors only.
"$makensis" -V2 -NOCD -INPUTCHARSET UTF8 \
  "-DKAVU_VERSION=$version" "-DKAVU_PLATFORM=$platform" "-DKAVU_FILES=$files" \
  "-DKAVU_ICON=$root/src/program/kavu.ico" "-DKAVU_COPYRIGHT=$copyright" "-DKAVU_OUTFILE=$out" \
  "$root/installer/kavu.nsi"
