#!/usr/bin/env bash
# Unpacks a release zip and checks what a user gets: exactly the programs and the two texts in one
# folder, the texts with CRLF line ends and README.txt made from README.md's user sections, and
# every program stripped, without a PE time stamp, with the project's version, the licence's
# copyright line and a manifest (visual styles for the programs that show a window).
#
#   package_contents_test.sh ZIP VERSION "PROGRAM;..." "WINDOWED.exe;..."
# Environment: KAVU_TEST_DIR (scratch), KAVU_OBJDUMP, KAVU_RESOURCE_PROBE (run under Wine).
set -uo pipefail
source "$(dirname "$0")/../tools/wine_test_lib.sh"

zip_file=$1 version=$2
IFS=';' read -r -a programs <<<"$3"
IFS=';' read -r -a windowed <<<"$4"
work=${KAVU_TEST_DIR:?}
require_programs unzip wine

rm -rf -- "$work"
mkdir -p -- "$work"
unzip -q "$zip_file" -d "$work" || {
  echo "FAIL cannot unpack $zip_file"
  exit 1
}
folder=$(basename "$zip_file" .zip)
unpacked=$work/$folder

expected=$(for p in "${programs[@]}"; do echo "$folder/$p.exe"; done
  echo "$folder/LICENSE.txt"
  echo "$folder/README.txt")
check "the zip holds exactly: $(echo $expected)" \
  test "$(unzip -Z1 "$zip_file" | LC_ALL=C sort)" = "$(LC_ALL=C sort <<<"$expected")"

every_line_ends_in_crlf() {
  [ -s "$1" ] && ! LC_ALL=C grep -q $'[^\r]$\|^$' "$1"
}
for text in README.txt LICENSE.txt; do
  check "$text has CRLF line ends only" every_line_ends_in_crlf "$unpacked/$text"
done
copyright=$(grep -m1 '^Copyright ' "$kavu_root/LICENSE")
check "LICENSE.txt is the licence" test "$(tr -d '\r' <"$unpacked/LICENSE.txt")" = "$(cat "$kavu_root/LICENSE")"

# The guide is README.md's user sections as text: each of their headings, none of the others,
# and no markdown left.
user_headings() {
  awk '/^## / { heading = substr($0, 4); next }
       heading != "" { if ($0 != "<!-- repository only -->") print heading; heading = "" }' \
    "$kavu_root/README.md" | sed 's/[`*]//g'
}
guide=$(tr -d '\r' <"$unpacked/README.txt" | sed '1s/^\xef\xbb\xbf//')
while IFS= read -r heading; do
  check "README.txt has the section '$heading'" grep -qxF -- "$heading" <<<"$guide"
done < <(user_headings)
check "README.txt leaves out the developers' quick start" bash -c '! grep -qx "Quick start" <<<"$1"' _ "$guide"
check "README.txt has no markdown marks" bash -c '! grep -qE "\`\`\`|\*\*|\]\(|<!--|^#|^\|" <<<"$1"' _ "$guide"
check "README.txt tells how to reset the settings" grep -qF 'reg delete HKCU\Software\KAVU /f' <<<"$guide"

objdump=${KAVU_OBJDUMP:?}
for p in "${programs[@]}"; do
  exe=$unpacked/$p.exe
  "$objdump" -h "$exe" >"$work/$p.sections"
  "$objdump" -p "$exe" >"$work/$p.headers"
  check "$p.exe has no debug sections" bash -c '! grep -qE "^ +[0-9]+ +\.debug" "$1"' _ "$work/$p.sections"
  check "$p.exe has no time stamp" grep -qE "^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970" "$work/$p.headers"
done

# What Windows reads from the resources: one block of name=value lines per program.
resources=$(KAVU_WINEPREFIX=${KAVU_WINEPREFIX:-$kavu_root/build/wineprefix-tests} "$kavu_root/scripts/wine-run.sh" "${KAVU_RESOURCE_PROBE:?}" \
  $(for p in "${programs[@]}"; do echo "Z:${unpacked//\//\\}\\$p.exe"; done) 2>/dev/null | tr -d '\r')
value_of() {  # program, name
  awk -v file="$1.exe" -v name="$2" -F= '
    $1 == "file" { current = $2; sub(/.*\\/, "", current); next }
    current == file && $1 == name { sub(/^[^=]*=/, ""); print; exit }' <<<"$resources"
}
for p in "${programs[@]}"; do
  check "$p.exe: fixed version $version.0" test "$(value_of "$p" fixed)" = "$version.0"
  check "$p.exe: FileVersion $version" test "$(value_of "$p" FileVersion)" = "$version"
  check "$p.exe: ProductVersion $version" test "$(value_of "$p" ProductVersion)" = "$version"
  check "$p.exe: LegalCopyright from LICENSE" test "$(value_of "$p" LegalCopyright)" = "$copyright"
  check "$p.exe: OriginalFilename" test "$(value_of "$p" OriginalFilename)" = "$p.exe"
  manifest=$(value_of "$p" manifest)
  check "$p.exe: manifest asks for no elevation" grep -qF 'level="asInvoker"' <<<"$manifest"
  check "$p.exe: manifest declares DPI awareness" grep -qF 'PerMonitorV2' <<<"$manifest"
  if [[ " ${windowed[*]} " == *" $p.exe "* ]]; then
    check "$p.exe: manifest asks for common controls 6" grep -qF 'Microsoft.Windows.Common-Controls' <<<"$manifest"
  fi
done
finish
