#!/usr/bin/env bash
# kavu's installer under Wine, in a fresh prefix (a 32-bit one for the win32 installer), as a user
# meets it: a silent install puts the zip's files, the Start menu shortcuts and the Settings > Apps
# entry in place, and the installed kavu keys a radio on a pseudo-terminal. Installing again, the
# same version and then a newer build, while kavu runs with the radio keyed, closes kavu through
# its exit command (the radio goes to receive), replaces the files and starts kavu again with its
# settings. The silent uninstall then leaves nothing of the installer's and keeps the settings.
#
#   installer_test.sh INSTALLER ZIP VERSION win64|win32
# Environment: KAVU_TEST_DIR (scratch), KAVU_MAKENSIS (builds the newer installer), KAVU_SIM_RADIO,
# KAVU_RESOURCE_PROBE (reads the installer's version resource under Wine).
set -uo pipefail
source "$(dirname "$0")/../tools/wine_test_lib.sh"

installer=$1 zip_file=$2 version=$3 platform=$4
work=${KAVU_TEST_DIR:?}
require_programs wine wineserver Xvfb xdotool unzip
makensis=${KAVU_MAKENSIS:-makensis}
command -v "$makensis" >/dev/null || skip "makensis is not installed (scripts/setup.sh)"
sim_radio=${KAVU_SIM_RADIO:-$kavu_root/build/native/tools/sim-radio/sim-radio}
[ -x "$sim_radio" ] || skip "$sim_radio is not built (cmake --build --preset native)"

rm -rf -- "$work"
mkdir -p -- "$work"
export KAVU_WINEPREFIX=$work/wineprefix
[ "$platform" = win64 ] || export KAVU_WINEARCH=win32
radio_pid=""
ic705_pid=""
xvfb_pid=""

# The prefix is made anew by each run: kept only to look into after a failure.
cleanup() {
  [ -z "$radio_pid" ] || kill "$radio_pid" 2>/dev/null
  [ -z "$ic705_pid" ] || kill "$ic705_pid" 2>/dev/null
  WINEPREFIX=$KAVU_WINEPREFIX wineserver -k 2>/dev/null
  WINEPREFIX=$KAVU_WINEPREFIX wineserver -w 2>/dev/null
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
  [ "$failures" -ne 0 ] || rm -rf -- "$KAVU_WINEPREFIX"
}
trap cleanup EXIT

start_test_display "$work/display"
source "$kavu_root/scripts/wine-env.sh"
# No menu entries of the test's shortcuts on the desktop of whoever runs it.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

user=$(id -un)
install_dir=$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/kavu
install_dir_windows="C:\\users\\$user\\AppData\\Local\\Programs\\kavu"
menu_dir="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/kavu"
readonly kUninstallKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kavu'
readonly kRunKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
readonly kStartupApprovedKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'
readonly kSettingsKey='HKCU\Software\KAVU'

unzip -q "$zip_file" -d "$work/zip" || {
  echo "FAIL cannot unpack $zip_file"
  exit 1
}
shipped=$work/zip/$(basename "$zip_file" .zip)

# `wine reg` with its output in a file: Wine services it may start hold a pipe open.
reg() {
  wine reg "$@" >"$work/reg.out" 2>&1
  local status=$?
  tr -d '\r' <"$work/reg.out"
  return $status
}

# The data of a registry value as `reg query` prints it (a DWORD as 0x...), or nothing.
reg_value() {  # key, name
  reg query "$1" /v "$2" 2>/dev/null | awk -v name="$2" '
    $1 == name && $2 ~ /^REG_/ { sub(/^[ \t]*[^ \t]+[ \t]+REG_[A-Z_]+[ \t]+/, ""); print; exit }'
}

reg_key_exists() {
  reg query "$1" >/dev/null 2>&1
}

reg_value_is() {  # key, name, data
  local actual
  actual=$(reg_value "$1" "$2")
  [ "$actual" = "$3" ] || {
    echo "     $1\\$2 is '$actual', expected '$3'"
    return 1
  }
}

# Runs an installer (or the uninstaller) and gives its exit status.
run_setup() {
  wine "$@" >"$work/setup.out" 2>&1
}

# --- the radio and kavu's settings --------------------------------------------------------------
"$sim_radio" --link "$work/radio" --answer >"$work/radio.out" 2>&1 </dev/null &
radio_pid=$!
await 20 has_line "$work/radio.out" '^PTY ' || {
  echo "FAIL sim-radio did not come up: $(cat "$work/radio.out")"
  exit 1
}
# A radio that answers, for Find my radio: an IC-705 at its factory address, at 9600 baud only.
"$sim_radio" --link "$work/ic705" --address 0xA4 --baud 9600 --answer --quiet \
  --log "$work/ic705.log" >"$work/ic705.out" 2>&1 </dev/null &
ic705_pid=$!
await 20 test -e "$work/ic705" || {
  echo "FAIL the second sim-radio did not come up: $(cat "$work/ic705.out")"
  exit 1
}
"$kavu_root/scripts/wine-com-port.sh" COM5 "$work/radio" COM6 "$work/ic705" --prefix "$WINEPREFIX" \
  >/dev/null || {
  echo "FAIL cannot map COM5 and COM6 to the radios"
  exit 1
}
# The settings kavu keeps: the installer must never change them.
settings=(
  # key | name | data
  "Com|ComPort|5"
  "Com|Settings|9600,n,8,1"
  "Icom|code|4"
)
for row in "${settings[@]}"; do
  IFS='|' read -r key name data <<<"$row"
  reg add "$kSettingsKey\\$key" /v "$name" /t REG_SZ /d "$data" /f >/dev/null
done
settings_kept() {
  local row key name data
  for row in "${settings[@]}"; do
    IFS='|' read -r key name data <<<"$row"
    reg_value_is "$kSettingsKey\\$key" "$name" "$data" || return 1
  done
}

frames() {  # TX ON or TX OFF: how many the radio has received
  tr -d '\r' <"$work/radio.out" | grep -c "^$1 " || true
}

more_frames_than() {  # TX ON or TX OFF, a count
  [ "$(frames "$1")" -gt "$2" ]
}

send() {
  wine "$install_dir_windows\\kavu-send.exe" "$@" >/dev/null 2>&1
}

# kavu's window takes the host's commands: keys the radio and waits for its frame.
keys_the_radio() {
  local before
  before=$(frames "TX ON")
  await 90 send on || {
    echo "     no kavu window took 'on'"
    return 1
  }
  await 20 more_frames_than "TX ON" "$before" || {
    echo "     the radio got no TX ON frame: $(tail -n 3 "$work/radio.out")"
    return 1
  }
}

kavu_processes() {
  local pid
  for pid in $(processes_marked "WINEPREFIX=$WINEPREFIX"); do
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qi 'kavu\.exe' && echo "$pid"
  done
  return 0
}

no_kavu_running() {
  [ -z "$(kavu_processes)" ]
}

# Exactly the zip's files and the uninstaller, byte for byte as in the zip.
installed_as_shipped() {
  local expected actual file
  expected=$( (ls "$shipped" && echo uninstall.exe) | LC_ALL=C sort)
  actual=$(ls "$install_dir" 2>/dev/null | LC_ALL=C sort)
  [ "$actual" = "$expected" ] || {
    echo "     installed: $(tr '\n' ' ' <<<"$actual"); expected: $(tr '\n' ' ' <<<"$expected")"
    return 1
  }
  for file in "$shipped"/*; do
    cmp -s -- "$file" "$install_dir/${file##*/}" || {
      echo "     ${file##*/} differs from the zip's"
      return 1
    }
  done
}

# A shortcut names its target's path; Wine writes it in the link as UTF-16 and as ANSI text.
shortcut_to() {  # shortcut name, target file name
  local link="$menu_dir/$1.lnk"
  [ -f "$link" ] || {
    echo "     no shortcut '$1'"
    return 1
  }
  LC_ALL=C grep -qaF "Programs\\kavu\\$2" "$link" ||
    iconv -f UTF-16LE -t UTF-8 <"$link" 2>/dev/null | grep -qaF "Programs\\kavu\\$2" || {
    echo "     '$1' does not point at $2"
    return 1
  }
}

# --- what Windows reads from the installer ------------------------------------------------------
resources=$(wine "${KAVU_RESOURCE_PROBE:?}" "Z:${installer//\//\\}" 2>/dev/null | tr -d '\r')
resource() {
  awk -v name="$1" -F= '$1 == name { sub(/^[^=]*=/, ""); print; exit }' <<<"$resources"
}
installer_resources=(
  # name | value
  "fixed|$version.0"
  "ProductVersion|$version"
  "ProductName|kavu"
  "LegalCopyright|$(grep -m1 '^Copyright ' "$kavu_root/LICENSE")"
  "OriginalFilename|kavu-$version-setup-$platform.exe"
)
for row in "${installer_resources[@]}"; do
  IFS='|' read -r name value <<<"$row"
  check "the installer's $name is '$value'" test "$(resource "$name")" = "$value"
done
check "the installer asks for no administrator rights" grep -qF 'level="asInvoker"' <<<"$(resource manifest)"

# --- a silent install into the fresh prefix ------------------------------------------------------
run_setup "$installer" /S
check "silent install: status 0" test $? -eq 0
check "the files are installed as shipped, in LOCALAPPDATA\\Programs\\kavu" installed_as_shipped
shortcuts=(
  # shortcut | target
  "kavu|kavu.exe"
  "Find my radio (kavu-probe)|kavu-probe.exe"
  "kavu guide|README.txt"
)
for row in "${shortcuts[@]}"; do
  IFS='|' read -r link target <<<"$row"
  check "Start menu: '$link' starts $target" shortcut_to "$link" "$target"
done
shortcut_arguments() {  # shortcut name: its arguments, as the shell reads them
  wine "${KAVU_SHORTCUT_PROBE:?}" "$(winepath -w "$menu_dir/$1.lnk")" 2>/dev/null | tr -d '\r' | sed -n 2p
}
check "Start menu: Find my radio stores what it finds (--save)" \
  test "$(shortcut_arguments 'Find my radio (kavu-probe)')" = "--save"
check "Start menu: the folder holds these three only" test "$(ls "$menu_dir" | wc -l)" -eq 3

uninstall_values=(
  # name | data
  "DisplayName|kavu"
  "DisplayVersion|$version"
  "Publisher|the kavu authors"
  "DisplayIcon|$install_dir_windows\\kavu.exe,0"
  "UninstallString|\"$install_dir_windows\\uninstall.exe\""
  "QuietUninstallString|\"$install_dir_windows\\uninstall.exe\" /S"
  "InstallLocation|$install_dir_windows"
  "NoModify|0x1"
  "NoRepair|0x1"
)
for row in "${uninstall_values[@]}"; do
  IFS='|' read -r name data <<<"$row"
  check "Settings > Apps: $name" reg_value_is "$kUninstallKey" "$name" "$data"
done
# In KiB: at least what was installed, and not more than that and a cluster per file.
installed_kib=$(du -s --apparent-size -k "$install_dir" | cut -f1)
estimated_size_fits() {
  local size
  size=$(($(reg_value "$kUninstallKey" EstimatedSize)))
  ((size >= installed_kib - 8 && size <= installed_kib + 64)) || {
    echo "     EstimatedSize $size KiB for $installed_kib KiB installed"
    return 1
  }
}
check "Settings > Apps: EstimatedSize is the installed size" estimated_size_fits
check "no start with Windows unless chosen" test -z "$(reg_value "$kRunKey" kavu)"
check "the settings are untouched" settings_kept

# --- the installed kavu keys the radio ----------------------------------------------------------
wine "$install_dir_windows\\kavu.exe" >"$work/kavu.out" 2>&1 </dev/null &
check "the installed kavu keys the radio on COM5" keys_the_radio

# --- the same version again, over the running kavu with the radio keyed --------------------------
echo "changed by the user" >"$install_dir/README.txt"
off_before=$(frames "TX OFF")
old_kavu=$(kavu_processes)
run_setup "$installer" /S
check "install again over a running kavu: status 0" test $? -eq 0
check "the running kavu was closed, switching the radio to receive" await 20 more_frames_than "TX OFF" "$off_before"
check "the old kavu has ended" await 30 bash -c 'for p in $1; do [ ! -e /proc/$p ] || exit 1; done' _ "$old_kavu"
check "the files are replaced in place" installed_as_shipped
check "the settings are kept" settings_kept
check "kavu runs again and keys the radio, with its settings" keys_the_radio

# --- a newer build over it, with the start with Windows chosen -----------------------------------
newer_version=${version%.*}.$((${version##*.} + 1))
newer=$work/kavu-$newer_version-setup-$platform.exe
"$kavu_root/scripts/pack-installer.sh" "$makensis" "$shipped" "$newer_version" "$platform" "$newer" >"$work/newer.out" 2>&1 || {
  echo "FAIL cannot build the newer installer: $(cat "$work/newer.out")"
  exit 1
}
# As Task Manager marks a start the user switched off there.
reg add "$kStartupApprovedKey" /v kavu /t REG_BINARY /d 030000000000000000000000 /f >/dev/null
off_before=$(frames "TX OFF")
run_setup "$newer" /S /AUTOSTART=1
check "newer build: status 0" test $? -eq 0
check "newer build: kavu was closed, the radio switched to receive" await 20 more_frames_than "TX OFF" "$off_before"
check "newer build: DisplayVersion $newer_version" reg_value_is "$kUninstallKey" DisplayVersion "$newer_version"
check "newer build: the files are installed" installed_as_shipped
check "newer build: the settings are kept" settings_kept
check "newer build: kavu starts with Windows" reg_value_is "$kRunKey" kavu "\"$install_dir_windows\\kavu.exe\""
check "newer build: a start switched off in Task Manager is on again" \
  test -z "$(reg_value "$kStartupApprovedKey" kavu)"
run_setup "$newer" /S
check "once more without /AUTOSTART: the start with Windows stays" \
  reg_value_is "$kRunKey" kavu "\"$install_dir_windows\\kavu.exe\""
check "kavu runs again and keys the radio" keys_the_radio

# --- the silent uninstall, with kavu running ----------------------------------------------------
reg add "$kStartupApprovedKey" /v kavu /t REG_BINARY /d 030000000000000000000000 /f >/dev/null
quiet=$(reg_value "$kUninstallKey" QuietUninstallString)
off_before=$(frames "TX OFF")
# As Settings > Apps runs it: the program in quotes, then its arguments.
uninstaller=${quiet#\"} uninstaller=${uninstaller%%\"*}
run_setup "$uninstaller" ${quiet##*\" }
check "silent uninstall: status 0" test $? -eq 0
# The uninstaller works from a copy of itself, which goes on after the one started has returned.
check "uninstall: the Settings > Apps entry is gone" await 60 bash -c '! WINEDEBUG=-all wine reg query "$1" >/dev/null 2>&1' _ "$kUninstallKey"
check "uninstall: the program folder is gone" await 60 test ! -e "$install_dir"
check "uninstall: the Start menu folder is gone" test ! -e "$menu_dir"
check "uninstall: no start with Windows" test -z "$(reg_value "$kRunKey" kavu)"
check "uninstall: nor Task Manager's mark of it" test -z "$(reg_value "$kStartupApprovedKey" kavu)"
check "uninstall: kavu was closed, the radio switched to receive" await 20 more_frames_than "TX OFF" "$off_before"
check "uninstall: no kavu left running" await 30 no_kavu_running
check "uninstall: the settings are kept" settings_kept

# --- the uninstaller's question, answered Yes ----------------------------------------------------
run_setup "$installer" /S
check "installed once more" reg_key_exists "$kUninstallKey"
uninstall_windows() {
  xdotool search --onlyvisible --name '^kavu Uninstall' 2>/dev/null
}
# Its first page, then the question over it: a window of the same title.
window_count_is_at_least() {
  [ "$(uninstall_windows | wc -l)" -ge "$1" ]
}
wine "$install_dir_windows\\uninstall.exe" >"$work/uninstall-gui.out" 2>&1 </dev/null &
if check "the uninstaller shows its first page" await 60 window_count_is_at_least 1; then
  page=$(uninstall_windows | head -n1)
  xdotool key --window "$page" Return 2>/dev/null  # Uninstall
  if check "it asks whether to remove the settings" await 60 window_count_is_at_least 2; then
    question=$(uninstall_windows | grep -vx "$page" | head -n1)
    xdotool key --window "$question" y 2>/dev/null
    check "Yes removes the settings" await 30 bash -c '! WINEDEBUG=-all wine reg query "$1" >/dev/null 2>&1' _ "$kSettingsKey"
    check "and kavu is uninstalled" await 30 test ! -e "$install_dir"
    xdotool key --window "$page" Return 2>/dev/null  # Close
  fi
fi

# --- a first install through the installer's pages: Finish starts kavu and finds the radio -------
# No settings stored: the uninstall above removed them. Wine gives this machine's serial ports a COM
# number of its own at each start of its server; the server is kept running from here on and those
# links are removed, so that Find my radio searches the test's two radios only.
wineserver -p >/dev/null 2>&1
wine cmd /c exit 0 >/dev/null 2>&1
for link in "$WINEPREFIX"/dosdevices/com*; do
  case "$(readlink "$link")" in /dev/*) rm -f "$link" ;; esac
done
console_text() {  # what kavu-probe's console shows
  wine "${KAVU_CONSOLE_TEXT_PROBE:?}" kavu-probe.exe >"$work/console.txt" 2>/dev/null
}
console_shows() { console_text && has_line "$work/console.txt" "$1"; }
press_enter() { wine "$KAVU_CONSOLE_TEXT_PROBE" kavu-probe.exe --enter >/dev/null 2>&1; }
probe_running() {
  for pid in $(processes_marked "WINEPREFIX=$WINEPREFIX"); do
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qi 'kavu-probe\.exe' && return 0
  done
  return 1
}
probe_ended() { ! probe_running; }
setup_windows() { xdotool search --onlyvisible --name "^kavu $version Setup" 2>/dev/null; }
# Return on each page (Next, Next, Install, and Finish once the files are in), until the installer
# has gone: the Finish page's boxes as they are, Start kavu now and, for a first install, Find my
# radio now.
through_the_pages() {
  local window
  window=$(setup_windows | head -n1)
  [ -n "$window" ] || return 0
  xdotool key --window "$window" Return 2>/dev/null
  return 1
}
# Find my radio is to find one radio, the IC-705: the radio on COM5, which answers for kavu-send's
# sake above, is switched off first.
kill "$radio_pid" 2>/dev/null
wait "$radio_pid" 2>/dev/null
radio_pid=""
wine "$installer" >"$work/setup-gui.out" 2>&1 </dev/null &
check "a first install: the installer shows its pages" await 60 bash -c '[ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]' _ "^kavu $version Setup"
check "Return through its pages and Finish" await 180 through_the_pages
check "Finish started kavu" await 60 test -n "$(kavu_processes)"
check "... and Find my radio in a console of its own" await 60 probe_running
check "it finds the IC-705 and asks whether to use it" \
  await 120 console_shows '^Use this radio for kavu\? Press Enter for yes'
check "Enter (the first key)" press_enter
check "... kavu now uses the radio found" \
  await 60 console_shows '^kavu now uses COM6 at 9600 baud, radio address 164\.$'
check "... and no word of a port in use, nor that no radio was found" \
  bash -c "! grep -qE 'in use|kavu kept|^No radio found' '$work/console.txt'"
check "... then it waits for Enter" await 30 console_shows '^Press Enter to close this window\.$'
check "Enter (the second key) closes it" press_enter
check "... and it ends" await 30 probe_ended
ic705_frames() { grep -c "^$1 *to A4 from E0" "$work/ic705.log" || true; }
ic705_keyed() {
  local before
  before=$(ic705_frames "TX ON")
  send on && await 20 bash -c '[ "$(grep -c "^TX ON *to A4 from E0" "$1")" -gt "$2" ]' _ "$work/ic705.log" "$before"
}
check "kavu keys the IC-705 at its rate" ic705_keyed
kavu_shows() {  # the probe's command and the answer expected
  [ "$(printf 'wait-window 5000\n%s\n' "$1" | wine "${KAVU_WINE_PROBE:?}" 2>/dev/null | tr -d '\r' | tail -n1)" = "$2" ]
}
check "kavu's port list shows COM6" kavu_shows "combo-index 1001" "ok 5"
check "kavu's settings field shows 9600,n,8,1" kavu_shows "text 1002" "ok 9600,n,8,1"

# --- Find my radio from the Start menu, as the shell starts it, while kavu keys that radio ---------
off_before=$(ic705_frames "TX OFF")
check "the radio is keyed" send on
wine "$KAVU_SHORTCUT_PROBE" --start "$(winepath -w "$menu_dir/Find my radio (kavu-probe).lnk")" \
  >/dev/null 2>&1
check "Find my radio: it asks whether to use the radio found" \
  await 120 console_shows '^Use this radio for kavu\? Press Enter for yes'
check "... on kavu's own port, which kavu let go of for the search" \
  has_line "$work/console.txt" '^COM6   9600 baud   address 0xA4 \(164\)   IC-705'
check "... switching the radio to receive first" \
  test "$(ic705_frames "TX OFF")" -gt "$off_before"
check "Enter" press_enter
check "... kavu uses the radio again" \
  await 60 console_shows '^kavu now uses COM6 at 9600 baud, radio address 164\.$'
check "Enter closes it" press_enter
check "... and it ends" await 30 probe_ended
check "kavu keys the IC-705" ic705_keyed
check "kavu closes" send exit

[ $failures -eq 0 ] || {
  echo "---- radio"
  tail -n 20 "$work/radio.out"
  echo "---- last setup output"
  cat "$work/setup.out"
}
finish
