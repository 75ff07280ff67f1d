# Sourced: points Wine at the project's private prefix under the build tree (never ~/.wine)
# and creates that prefix once. Callers may set KAVU_WINEPREFIX to use another prefix.
# The one place that says how the project starts Wine: the shell tests and run.sh source it,
# CTest's emulator (wine-run.sh) and the C++ harness take it from here (kavu_wine_environment).
kavu_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${KAVU_WINEPREFIX:-$kavu_root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
# KAVU_WINEARCH=win32 makes (and uses) a 32-bit prefix, where only 32-bit programs run.
export WINEARCH=${KAVU_WINEARCH:-win64}
unset WINELOADERNOEXEC

# What a launcher that starts Wine without this shell gives it: NAME=value for each variable
# set above, a bare NAME for each it must not have.
kavu_wine_environment() {
  local name
  for name in WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEARCH; do
    printf '%s=%s\n' "$name" "${!name}"
  done
  echo WINELOADERNOEXEC
}

kavu_wine_init() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    # Marked ready only once wineboot has succeeded: a prefix that failed to initialise is
    # initialised again by the next caller.
    if [ ! -f "$WINEPREFIX/.kavu-ready" ]; then
      local booted=yes
      DISPLAY= wineboot -i >/dev/null 2>&1 || booted=no
      wineserver -w
      if [ $booted = yes ]; then
        touch "$WINEPREFIX/.kavu-ready"
      else
        echo "wine-env.sh: wineboot could not initialise the Wine prefix $WINEPREFIX" >&2
      fi
    fi
    # Debian's Wine does not find its own fonts (Tahoma; Marlett draws the caption buttons)
    # unless they are in the prefix.
    if [ ! -f "$WINEPREFIX/.kavu-fonts" ] && [ -d /usr/share/wine/fonts ]; then
      mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
      cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
      touch "$WINEPREFIX/.kavu-fonts"
    fi
  ) 9>"$WINEPREFIX.lock"
}
kavu_wine_init
