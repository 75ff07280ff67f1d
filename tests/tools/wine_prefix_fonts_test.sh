#!/usr/bin/env bash
# A user's own prefix as Wine makes it, without the fonts Wine ships: scripts/wine-com-port.sh
# gives it them, and kavu's window then shows every control caption in full,
# measured by text extent against the room each has (text_fit_probe.exe).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"

require_programs wine wineserver wineboot Xvfb
require_windows_build kavu.exe text_fit_probe.exe
[ -d /usr/share/wine/fonts ] || skip "/usr/share/wine/fonts is missing (fonts-wine)"

work=${KAVU_TEST_DIR:-$kavu_root/build/native/tests/tools/wine-prefix-fonts}
prefix=$work/prefix
xvfb_pid=""
in_prefix() {
  WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
}
# The prefix is made anew each run; the >1 GB it takes is given back at the end.
cleanup() {
  in_prefix wineserver -k 2>/dev/null
  in_prefix wineserver -w 2>/dev/null
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
  rm -rf -- "$prefix"
}
trap cleanup EXIT

rm -rf -- "$work"
mkdir -p -- "$work"
start_test_display "$work/display"
in_prefix wineboot -i >/dev/null 2>&1
in_prefix wineserver -w

probe() {
  in_prefix wine "$windows_dir/text_fit_probe.exe" "$@" 2>/dev/null | tr -d '\r' >"$work/probe.out"
}
probe
check "a fresh prefix lacks Tahoma (so the test can tell)" grep -qx 'face Tahoma missing' "$work/probe.out"

"$kavu_root/scripts/wine-com-port.sh" COM5 /dev/null --prefix "$prefix" >"$work/map.out" 2>&1
check "wine-com-port.sh says it added the fonts" grep -q "added the fonts Wine ships" "$work/map.out"
for font in tahoma.ttf tahomabd.ttf marlett.ttf; do
  check "the prefix has $font" test -s "$prefix/drive_c/windows/Fonts/$font"
done
"$kavu_root/scripts/wine-com-port.sh" COM5 /dev/null --prefix "$prefix" >"$work/map-again.out" 2>&1
check "a second mapping adds nothing" bash -c '! grep -q "added" "$1"' _ "$work/map-again.out"

in_prefix wine "$windows_dir/kavu.exe" </dev/null >"$work/kavu.log" 2>&1 &
window_shown() { probe && grep -q '^fits\|^cut' "$work/probe.out"; }
check "kavu's window comes up in the prefix" await 90 window_shown
probe expand  # the options shown, in the widened window
sed 's/^/     /' "$work/probe.out"
check "Tahoma and Marlett are there" test "$(grep -c '^face .* present$' "$work/probe.out")" -eq 2
check "the message font is the face asked for" \
  bash -c 'read -r _ asked got < <(grep "^message-font " "$1") && [ "$asked" = "$got" ]' _ "$work/probe.out"
check "the control captions were measured" test "$(grep -c '^fits\|^cut' "$work/probe.out")" -ge 5
check "the texts of the lists and edits were measured" grep -q '^fits [0-9/]* Universal$' "$work/probe.out"
check "the dialog fonts of Windows were measured" grep -q ' in Segoe UI 9 (estimate)$' "$work/probe.out"
check "no text is cut" bash -c '! grep -q "^cut" "$1"' _ "$work/probe.out"
finish
