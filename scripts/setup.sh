#!/usr/bin/env bash
# Installs the Debian packages kavu needs, when they are missing:
#   scripts/setup.sh run    what scripts/run.sh needs: build the 64-bit kavu and sim-radio, run
#                           them under Wine on Xvfb
#   scripts/setup.sh [test] all of that, and what the tests, the 32-bit build, the release zips and installers,
#                           the fuzz targets and the benchmark need (the default)
set -euo pipefail

run_packages=(
  cmake make g++
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 fonts-wine
  xvfb xdotool imagemagick
)
test_packages=(
  googletest x11-utils
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine32:i386  # 32-bit programs under Wine; needs the i386 architecture (added below)
  zip unzip
  nsis  # makensis: the Windows installers, built on Linux
  clang-format yamllint
  fonts-dejavu-extra  # DejaVu Sans Condensed: the text-fit test's estimate of Windows' Segoe UI
  clang libclang-rt-14-dev
  libhamlib-utils  # rigctld, rigctl: the rig server of the link tests and the benchmark; never linked or shipped
  flrig  # the other rig server of the link tests (under Xvfb, on a simulated radio)
  stress-ng  # keeps every core busy for the benchmark's figure under load
  gnuplot-nox  # draws the benchmark's picture of the request -> frame distributions
  openbox icewm  # window managers that draw kavu's title-bar icon, for the icon's test
)

case ${1:-test} in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [run|test]" >&2
    exit 2
    ;;
esac

# One query for all: the ones not installed are the ones missing.
installed=$({ dpkg-query -W -f='${binary:Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  awk '$NF == "installed" { print $1 }')
missing=()
for p in "${packages[@]}"; do
  grep -qxF -- "$p" <<<"$installed" || grep -qxF -- "$p:$(dpkg --print-architecture)" <<<"$installed" ||
    missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]} " == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
