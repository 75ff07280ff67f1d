# shellcheck shell=bash
# Sourced by the scripts that must know whether a prefix's Wine server is up (to leave alone one
# they did not start). The server works in a directory named after the prefix's device and inode
# numbers, server-<dev>-<inode> in hex, which is how it is told apart from other prefixes' servers.
wine_server_running() {
  local prefix=$1
  local id
  id=$(printf 'server-%x-%x' "$(stat -c %d -- "$prefix")" "$(stat -c %i -- "$prefix")") || return 1
  local dir
  for dir in /proc/[0-9]*; do
    [[ $(cat "$dir/comm" 2>/dev/null) == wineserver* ]] || continue
    [[ $(readlink "$dir/cwd" 2>/dev/null) == */"$id" ]] && return 0
  done
  return 1
}

# Whether a prefix's registry file holds the string value NAME = VALUE under KEY, as the Wine
# server last saved it: a look that costs no Wine start, before changing what may already be so.
# KEY is relative to the file's root (HKLM for system.reg, HKCU for user.reg), with single
# backslashes; VALUE holds no backslash or quote. A server that is running may not have saved its
# latest changes yet: a miss then only means the change is made once more.
wine_registry_file_has() {
  local file=$1 key=$2 name=$3 value=$4
  [ -f "$file" ] || return 1
  KEY="[${key//\\/\\\\}]" NAME="\"$name\"" VALUE="\"$value\"" awk '
    BEGIN { key = tolower(ENVIRON["KEY"]); name = tolower(ENVIRON["NAME"]); value = ENVIRON["VALUE"] }
    /^\[/ { line = tolower($0); inside = line == key || index(line, key " ") == 1; next }
    inside {
      eq = index($0, "=")
      if (eq && tolower(substr($0, 1, eq - 1)) == name && substr($0, eq + 1) == value) { found = 1; exit }
    }
    END { exit !found }' "$file"
}
