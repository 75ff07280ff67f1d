#!/usr/bin/env bash
# Maps a Windows COM port to a serial device in a Wine prefix, so that kavu (or the host program)
# running under Wine reaches the radio. This is the one script that works in the user's own prefix
# (~/.wine, $WINEPREFIX or --prefix); it changes nothing there but the port mapping, and gives a
# prefix that lacks them the fonts Wine ships.
#
# Wine keeps the mapping in two places: the value COMn under HKLM\Software\Wine\Ports, which its
# mount manager reads when the prefix's Wine server starts, and the link dosdevices/comn that the
# mount manager makes from it and that an open of COMn follows. Writing both takes effect at once,
# also for programs already running, and survives restarts.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/wine-server.sh"

readonly kPortsKey='HKLM\Software\Wine\Ports'
# Where Windows programs (kavu's COM port list among them) learn which ports are present. Wine's
# mount manager fills it from the mapping when the server starts, as \Device\Serial<n-1> = COMn;
# the same entry is written here, so that a running program sees the port at once.
readonly kSerialCommKey='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
me=wine-com-port

usage() {
  cat <<'EOF'
usage: scripts/wine-com-port.sh COMn DEVICE [--prefix DIR]   map COMn to DEVICE
       scripts/wine-com-port.sh --list [--prefix DIR]        show the mappings
       scripts/wine-com-port.sh --remove COMn [--prefix DIR] remove a mapping
       scripts/wine-com-port.sh --check COMn DEVICE          only check name and device

Maps a Windows COM port (COM1 to COM256) to a serial device, e.g. /dev/ttyUSB0 or a stable
/dev/serial/by-id/... name, in a Wine prefix: --prefix DIR, else $WINEPREFIX, else ~/.wine.
The device must exist and you must be allowed to open it (usually: be in the dialout group).
Programs in the prefix see the new mapping from their next open of the port.
More pairs (COM3 /dev/ttyUSB0 COM4 /dev/ttyUSB1 ...) map several ports at once.
--unplugged maps a device that is not there now (an adapter plugged in later); the port
then fails to open until it is there. A device that is there is checked as always.
A prefix without the fonts Wine ships (Tahoma, Marlett, ...) gets them, so that window
captions are not cut; fonts it has are left alone.

exit status: 0 done, 1 the device, the prefix or Wine is not usable (the reason is printed),
             2 bad arguments
EOF
}

fail() {
  echo "$me: $*" >&2
  exit 1
}

usage_error() {
  echo "$me: $* (scripts/wine-com-port.sh --help for usage)" >&2
  exit 2
}

# COM1 to COM256, any case; prints the canonical upper-case name.
com_name() {
  local name=${1^^}
  [[ $name =~ ^COM([1-9][0-9]{0,2})$ ]] && ((BASH_REMATCH[1] <= 256)) ||
    usage_error "not a COM port name (COM1 to COM256): '$1'"
  echo "$name"
}

# Wine hands the path to its registry tool as part of a Windows command line, where quotes and
# backslashes have meanings of their own; device paths never need them.
check_device_path() {
  local path=$1
  [[ $path == /* ]] || usage_error "the device must be an absolute path: '$path'"
  [[ $path != *[\"\\]* && $path != *[[:cntrl:]]* ]] ||
    usage_error "the device path contains a quote, a backslash or a control character: '$path'"
}

check_device() {
  local device=$1
  [ ! -e "$device" ] && [ $unplugged_ok = yes ] && return 0
  if [ ! -e "$device" ]; then
    fail "no such device: $device (is the radio or its USB cable connected? serial devices here:" \
      "$(list_serial_devices))"
  fi
  [ -c "$device" ] || fail "not a serial device (not a character device): $device"
  if [ ! -r "$device" ] || [ ! -w "$device" ]; then
    explain_device_access "$device"
    exit 1
  fi
}

list_serial_devices() {
  local found=()
  local path
  for path in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*; do
    [ -e "$path" ] && found+=("$path")
  done
  [ ${#found[@]} -gt 0 ] && echo "${found[*]}" || echo "none"
}

# Serial devices belong to a group (dialout on Debian and Ubuntu) whose members may open them.
explain_device_access() {
  local device=$1
  local group owner mode
  group=$(stat -L -c %G -- "$device")
  owner=$(stat -L -c %U -- "$device")
  mode=$(stat -L -c %a -- "$device")
  local user=${USER:-$(id -un)}
  echo "$me: you may not open $device (owner $owner, group $group, mode $mode)." >&2
  if (((8#$mode >> 3 & 6) != 6)); then
    echo "$me: only its owner may read and write it; serial devices normally belong to the" \
      "dialout group with mode 660 (for a test: sudo chgrp dialout $device && sudo chmod 660 $device)." >&2
  elif in_group "$group" "$user"; then
    echo "$me: you are in the $group group, but this session started before you were added:" \
      "log out and in again (or run: newgrp $group)." >&2
  else
    echo "$me: add yourself to the $group group, then log out and in again:" >&2
    echo "    sudo usermod -aG $group $user" >&2
  fi
}

# Whether the group database lists the user in the group (the current session may not know yet).
in_group() {
  id -nG -- "$2" 2>/dev/null | tr ' ' '\n' | grep -qx -- "$1"
}

require_wine() {
  command -v wine >/dev/null || fail "wine is not installed (sudo apt-get install wine wine64)"
}

resolve_prefix() {
  local prefix=${1:-${WINEPREFIX:-$HOME/.wine}}
  [ -f "$prefix/system.reg" ] ||
    fail "not a Wine prefix (no system.reg): $prefix (create it by running a Wine program once," \
      "e.g. WINEPREFIX=$prefix wineboot)"
  (cd "$prefix" && pwd)
}

in_prefix() {
  WINEPREFIX=$prefix WINEDEBUG=-all "$@"
}

# `wine reg` with its output in a file, never in a pipe: the Wine services a call starts (when the
# prefix's server has none yet) inherit its output and hold it open for as long as the server
# runs, so a pipe or $(...) around the call would wait for them, with a persistent server for
# minutes.
wine_reg_output() {
  local file status
  file=$(mktemp) || return 1
  in_prefix wine reg "$@" >"$file" 2>&1
  status=$?
  cat -- "$file"
  rm -f -- "$file"
  return $status
}

# When this script is what started the prefix's server, let it finish, so that its mount manager,
# which read the old mapping at start, has written all its links before ours replaces one.
settle_server() {
  local was_running=$1
  [ "$was_running" = yes ] || in_prefix wineserver -w
}

# Already so when the link points at the device and the registry, as last saved, says the same:
# then nothing is written and no Wine program (and no server start) is needed.
port_mapped_already() {
  local com=$1 device=$2
  [ "$(readlink -- "$prefix/dosdevices/${com,,}" 2>/dev/null)" = "$device" ] &&
    wine_registry_file_has "$prefix/system.reg" 'Software\Wine\Ports' "$com" "$device"
}

# Debian's Wine looks for its own fonts (Tahoma for the texts, Marlett for the caption buttons)
# in the prefix only; a prefix without them draws with stand-ins, cuts captions and shows the
# caption buttons as letters. Fonts the prefix has already are left as they are.
give_prefix_wine_fonts() {
  local shipped=/usr/share/wine/fonts fonts=$prefix/drive_c/windows/Fonts
  [ -d "$shipped" ] || return 0
  local font added=()
  for font in "$shipped"/*.ttf; do
    [ -e "$font" ] || continue
    [ -e "$fonts/${font##*/}" ] && continue
    mkdir -p -- "$fonts"
    cp -- "$font" "$fonts/" && added+=("${font##*/}")
  done
  [ ${#added[@]} -eq 0 ] || echo "added the fonts Wine ships to $prefix: ${added[*]}"
}

# One registry import for every pair (COM DEVICE ...), then the links: a Wine program is what a
# mapping costs, so several ports cost no more than one.
map_ports() {
  give_prefix_wine_fonts
  local pending=()
  while [ $# -gt 0 ]; do
    port_mapped_already "$1" "$2" || pending+=("$1" "$2")
    shift 2
  done
  if [ ${#pending[@]} -gt 0 ]; then
    local was_running=no
    wine_server_running "$prefix" && was_running=yes
    import_port_values "${pending[@]}"
    settle_server "$was_running"
    mkdir -p "$prefix/dosdevices"
    local i
    for ((i = 0; i < ${#pending[@]}; i += 2)); do
      ln -sfn -- "${pending[i + 1]}" "$prefix/dosdevices/${pending[i],,}"
    done
  fi
}

# The mapping (Ports) and the present port (SERIALCOMM) of each pair, as one .reg file in UTF-16,
# so that a device path in any script survives. The paths hold no quote or backslash.
import_port_values() {
  local file status=0
  file=$(mktemp --suffix=.reg) || fail "cannot make a temporary file"
  {
    printf '\xff\xfe'
    {
      printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n' "HKEY_LOCAL_MACHINE${kPortsKey#HKLM}"
      local i
      for ((i = 1; i <= $#; i += 2)); do
        local com=${!i} next=$((i + 1))
        printf '"%s"="%s"\r\n' "$com" "${!next}"
      done
      printf '\r\n[%s]\r\n' "HKEY_LOCAL_MACHINE${kSerialCommKey#HKLM}"
      for ((i = 1; i <= $#; i += 2)); do
        local com=${!i} name
        name=$(serial_device_name "$com")
        printf '"%s"="%s"\r\n' "${name//\\/\\\\}" "$com"
      done
    } | iconv -f UTF-8 -t UTF-16LE
  } >"$file" || status=$?
  local output=""
  [ $status -ne 0 ] || output=$(wine_reg_output import "$(windows_path "$file")") || status=$?
  rm -f -- "$file"
  [ $status -eq 0 ] || fail "wine reg import failed in $prefix: $output"
}

# The path as a Windows program under Wine names it (the Z: drive is the root).
windows_path() {
  local path=${1//\//\\}
  echo "Z:$path"
}

# \Device\Serial<n-1> for COMn, the name Wine's mount manager gives it.
serial_device_name() {
  echo "\\Device\\Serial$((${1#COM} - 1))"
}

remove_port() {
  local com=$1
  local was_running=no
  wine_server_running "$prefix" && was_running=yes
  if in_prefix wine reg delete "$kPortsKey" /v "$com" /f >/dev/null 2>&1; then
    echo "$com: mapping removed from $prefix"
  else
    echo "$com: no mapping in the registry of $prefix"
  fi
  settle_server "$was_running"
  in_prefix wine reg delete "$kSerialCommKey" /v "$(serial_device_name "$com")" /f >/dev/null 2>&1 ||
    true
  local link="$prefix/dosdevices/${com,,}"
  [ -L "$link" ] && rm -f -- "$link"
  # Wine may give the name to a serial port it finds itself at its next start.
  return 0
}

list_ports() {
  local was_running=no
  wine_server_running "$prefix" && was_running=yes
  echo "Mappings in $prefix (registry $kPortsKey):"
  local line any=no
  while IFS= read -r line; do
    line=${line%$'\r'}
    if [[ $line =~ ^[[:space:]]+(COM[0-9]+)[[:space:]]+REG_SZ[[:space:]]+(.*)$ ]]; then
      echo "  ${BASH_REMATCH[1]} -> ${BASH_REMATCH[2]}"
      any=yes
    fi
  done < <(wine_reg_output query "$kPortsKey" 2>/dev/null || true)
  [ $any = yes ] || echo "  none"
  settle_server "$was_running"
  echo "In effect now (dosdevices):"
  any=no
  local link
  for link in "$prefix"/dosdevices/com*; do
    [ -L "$link" ] || continue
    local name=${link##*/}
    echo "  ${name^^} -> $(readlink -- "$link")"
    any=yes
  done
  [ $any = yes ] || echo "  none"
}

main() {
  local action=map prefix_arg="" positionals=()
  unplugged_ok=no
  while [ $# -gt 0 ]; do
    case $1 in
      -h | --help)
        usage
        exit 0
        ;;
      --prefix)
        [ $# -ge 2 ] || usage_error "--prefix needs a directory"
        prefix_arg=$2
        shift
        ;;
      --prefix=*) prefix_arg=${1#--prefix=} ;;
      --list) action=list ;;
      --remove) action=remove ;;
      --check) action=check ;;
      --unplugged) unplugged_ok=yes ;;
      -*) usage_error "unknown option: '$1'" ;;
      *) positionals+=("$1") ;;
    esac
    shift
  done
  case $action in
    map | check)
      local count=${#positionals[@]}
      ((count >= 2 && count % 2 == 0)) ||
        usage_error "give a COM port and a device, e.g. COM3 /dev/ttyUSB0"
      local pairs=() seen=" " i
      for ((i = 0; i < count; i += 2)); do
        local com device=${positionals[i + 1]}
        com=$(com_name "${positionals[i]}")
        [[ $seen != *" $com "* ]] || usage_error "$com is given twice"
        seen+="$com "
        [[ $device == /* ]] || device=$PWD/$device
        check_device_path "$device"
        check_device "$device"
        pairs+=("$com" "$device")
      done
      [ $action = map ] || exit 0
      require_wine
      prefix=$(resolve_prefix "$prefix_arg")
      map_ports "${pairs[@]}"
      for ((i = 0; i < ${#pairs[@]}; i += 2)); do
        echo "${pairs[i]} -> ${pairs[i + 1]} in $prefix"
      done
      ;;
    remove)
      [ ${#positionals[@]} -eq 1 ] || usage_error "--remove takes one COM port, e.g. --remove COM3"
      local com
      com=$(com_name "${positionals[0]}")
      require_wine
      prefix=$(resolve_prefix "$prefix_arg")
      remove_port "$com"
      ;;
    list)
      [ ${#positionals[@]} -eq 0 ] || usage_error "--list takes no other argument"
      require_wine
      prefix=$(resolve_prefix "$prefix_arg")
      list_ports
      ;;
  esac
}

prefix=""
unplugged_ok=no
main "$@"
