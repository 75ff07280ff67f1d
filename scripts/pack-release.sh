#!/usr/bin/env bash
# Packs one release zip from built programs, with --installer also the installer of the same files,
# and lists the SHA-256 of every release zip and installer in its folder in SHA256SUMS. The build's
# package target runs it; see cmake/package.cmake.
#
#   scripts/pack-release.sh [--installer MAKENSIS] NAME OUT-DIR WORK-DIR PROGRAM.exe...
#
# NAME is kavu-<version>-<win64|win32>. OUT-DIR/NAME.zip holds one folder NAME with the programs,
# README.txt (from README.md) and LICENSE.txt, both with CRLF line ends; the installer,
# OUT-DIR/kavu-<version>-setup-<win64|win32>.exe (scripts/pack-installer.sh), installs that folder. The zip is the same, byte for byte, for the same sources:
# entries in a fixed order, fixed permissions, no extra fields (no owner, no access times), and
# every file dated at the commit's time (SOURCE_DATE_EPOCH, if set, takes precedence).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/pack-release.sh [--installer MAKENSIS] NAME OUT-DIR WORK-DIR PROGRAM.exe..." >&2
  exit 2
}
makensis=""
if [ "${1:-}" = --installer ]; then
  [ $# -ge 2 ] || usage
  makensis=$2
  shift 2
fi
[ $# -ge 4 ] || usage
name=$1 out=$2 work=$3
shift 3

# The commit's time when the sources are a git checkout; else 1980-01-01, the earliest a zip holds.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)}
epoch=${epoch:-315532800}

rm -rf -- "$work"
mkdir -p -- "$work/$name" "$out"
out=$(cd "$out" && pwd)
work=$(cd "$work" && pwd)
stage=$work/$name
for program in "$@"; do
  cp -- "$program" "$stage/"
done
"$root/scripts/readme-txt.sh" "$root/README.md" "$stage/README.txt"
sed 's/\r*$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
chmod 0644 -- "$stage"/*
find "$stage" -exec touch -h -d "@$epoch" {} +

zip_file=$out/$name.zip
rm -f -- "$zip_file"
(
  cd "$work"
  find "$name" -type f | LC_ALL=C sort | TZ=UTC0 zip -q -X -D -9 "$zip_file" -@
)

if [ -n "$makensis" ]; then
  version=${name#kavu-} platform=${name##*-}
  version=${version%-*}
  installer=$out/kavu-$version-setup-$platform.exe
  "$root/scripts/pack-installer.sh" "$makensis" "$stage" "$version" "$platform" "$installer"
fi

(
  flock 9
  cd "$out"
  find . -maxdepth 1 \( -name 'kavu-*.zip' -o -name 'kavu-*-setup-*.exe' \) -printf '%f\n' |
    LC_ALL=C sort | xargs -r sha256sum >SHA256SUMS.tmp
  mv -f SHA256SUMS.tmp SHA256SUMS
) 9<"$out"  # the folder is the lock: the two builds may pack at once
echo "$zip_file"
[ -z "$makensis" ] || echo "$installer"
