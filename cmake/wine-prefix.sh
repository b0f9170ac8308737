#!/usr/bin/env bash
# Sets up the project's own Wine prefix (once) and exports the variables that every Wine
# process of the build and the tests uses. Source it: . cmake/wine-prefix.sh
#
# The prefix lives in the build folder with its own scratch HOME, so that nothing points into
# the real home folder; it is a 32-bit prefix, Wine's window manager integration is off (no
# window manager on Xvfb: hiding a window would stall two seconds), crashes do not open
# winedbg's dialog, and Wine's own fonts are copied in so that dialogs render as on Windows.
zentrel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${ZENTREL_WINEPREFIX:-$zentrel_root/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export HOME=${ZENTREL_WINE_HOME:-$zentrel_root/build/winehome}

zentrel_prefix_ready() { [ -f "$WINEPREFIX/.zentrel-ready" ]; }

zentrel_make_prefix() {
  mkdir -p "$HOME" "$(dirname "$WINEPREFIX")"
  (
    flock 9
    zentrel_prefix_ready && exit 0
    rm -rf "$WINEPREFIX"
    wineboot -i >"$HOME/wineboot.log" 2>&1
    wineserver -w
    # Shell folders as real folders, not links into the scratch home.
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
      if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi
    done
    reg=$(mktemp --suffix=.reg)
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"ShowCrashDialog"=dword:00000000\r\n\r\n' >"$reg"
    wine regedit /S "$reg" >>"$HOME/wineboot.log" 2>&1
    rm -f "$reg"
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    wineserver -w
    touch "$WINEPREFIX/.zentrel-ready"
  ) 9>"$(dirname "$WINEPREFIX")/.wineprefix.lock"
}

zentrel_prefix_ready || zentrel_make_prefix
