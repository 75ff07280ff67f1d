#!/usr/bin/env bash
# The scripts' argument handling, without starting Wine: run.sh resolves a device path against the
# caller's directory and reports under its own name; fuzz.sh takes only its known targets;
# wine-env.sh marks a prefix ready only when wineboot succeeded (a stand-in wine here).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"

work=${KAVU_TEST_DIR:-$kavu_root/build/native/tests/tools/script-arguments}
rm -rf "$work"
mkdir -p "$work/caller" "$work/bin"

# Prints the exit status of a command, its stderr in $work/err.
status_of() {
  "$@" >/dev/null 2>"$work/err"
  echo $?
}
err_has() { grep -qF -- "$1" "$work/err"; }
err_lacks() { ! grep -qF -- "$1" "$work/err"; }

cd "$work/caller" || exit 1
check "run.sh: a relative device is the caller's" \
  test "$(status_of "$kavu_root/scripts/run.sh" --device ./ttyUSB9 --no-build)" = 1
check "  and the message names the caller's path" err_has "run.sh: no such device: $work/caller/"
check "  not one under the repository" err_lacks "$kavu_root/ttyUSB9"

check "run.sh: --device -x is a usage error" \
  test "$(status_of "$kavu_root/scripts/run.sh" --device -x)" = 2
check "  reported by run.sh" err_has "run.sh: --device needs a path"
check "  not by the script run.sh uses" err_lacks "wine-com-port"

check "run.sh: a bad device path is reported by run.sh" \
  test "$(status_of "$kavu_root/scripts/run.sh" --device '/dev/x"y')" = 2
check "  under its name and with its help" err_has "run.sh: the device path contains a quote"
check "  and its own --help" err_has "(scripts/run.sh --help for usage)"

for port in 0 256 3x; do
  check "run.sh: --com $port is a usage error" \
    test "$(status_of "$kavu_root/scripts/run.sh" --com "$port")" = 2
  check "  that says the ports kavu opens" err_has "from 1 to 255"
done
check "run.sh: --com 7 (above the old COM4) is taken" \
  test "$(status_of "$kavu_root/scripts/run.sh" --com 7 --device ./ttyUSB9 --no-build)" = 1
check "  and gets as far as the device" err_has "run.sh: no such device"

for target in ../.. "" conversions/../..; do
  check "fuzz.sh refuses the target '$target'" \
    test "$(status_of "$kavu_root/scripts/fuzz.sh" 1 "$target")" = 2
  check "  as an unknown target" err_has "fuzz.sh: unknown target"
done

# wine-env.sh with wineboot and wineserver standing in; `wineboot` fails while $work/fail exists.
# Like a real one that fails part-way, it leaves the prefix directory behind.
cat >"$work/bin/wineboot" <<STUB
#!/bin/sh
mkdir -p "\$WINEPREFIX"
[ ! -e "$work/fail" ]
STUB
printf '#!/bin/sh\nexit 0\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wineboot" "$work/bin/wineserver"
prefix_ready() {
  (export PATH="$work/bin:$PATH" KAVU_WINEPREFIX="$work/prefix" &&
    source "$kavu_root/scripts/wine-env.sh") 2>/dev/null
  test -f "$work/prefix/.kavu-ready"
}
not() { ! "$@"; }
touch "$work/fail"
check "wine-env.sh: a prefix whose wineboot failed is not marked ready" not prefix_ready
rm "$work/fail"
check "wine-env.sh: the next source initialises it and marks it ready" prefix_ready
finish
