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
