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
xvfb_pid=""

# The prefix is made anew by each run: kept only to look into after a failure.
cleanup() {
  [ -z "$radio_pid" ] || kill "$radio_pid" 2>/dev/null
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
"$kavu_root/scripts/wine-com-port.sh" COM5 "$work/radio" --prefix "$WINEPREFIX" >/dev/null || {
  echo "FAIL cannot map COM5 to the radio"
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

[ $failures -eq 0 ] || {
  echo "---- radio"
  tail -n 20 "$work/radio.out"
  echo "---- last setup output"
  cat "$work/setup.out"
}
finish
