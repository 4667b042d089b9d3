# Helpers for running Quorvel and its tests under Wine without a screen.
# Source this file; every function works on the prefix in $WINEPREFIX with
# the word size in $QUORVEL_WINE_ARCH (win32 or win64).

QUORVEL_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Any Windows program, or `wineserver`, with the loader of that word size.
quorvel_wine() {
    "$QUORVEL_SCRIPTS/wine-run" "$QUORVEL_WINE_ARCH" "$@"
}

# The prefix's settings; a prefix made with other settings is made anew.
QUORVEL_PREFIX_SETTINGS=2

# Creates the prefix once (about 10 s) with the settings a headless run needs.
quorvel_prefix_init() {
    local ready="$WINEPREFIX/.quorvel-ready"
    [ "$(cat "$ready" 2>/dev/null)" = "$QUORVEL_PREFIX_SETTINGS" ] && return 0
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    quorvel_wine wineboot -i >/dev/null 2>&1
    local settings="$WINEPREFIX/quorvel-settings.reg"
    # - no crash dialog: a crash ends at once instead of waiting for a click;
    # - Managed=N: Wine draws its own frames and keys reach the focused
    #   control without a window manager;
    # - no sound device;
    # - the controls ask for the Shift-JIS character set; a Japanese Gothic
    #   font gives them legible Latin glyphs, as on a Japanese Windows;
    # - .txt files open in Notepad;
    # - every test starts a server of its own, and each start runs the
    #   prefix's services, under emulation each a costly process: the menu
    #   builder and the network, event log and device services are not
    #   used here and stay off.
    cat >"$settings" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Audio"=""

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"MS Shell Dlg"="IPAPGothic"

[HKEY_CLASSES_ROOT\.txt]
@="txtfile"

[HKEY_CURRENT_USER\Software\Wine\DllOverrides]
"winemenubuilder.exe"=""

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Eventlog]
"Start"=dword:00000003

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\NDIS]
"Start"=dword:00000003

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\nsiproxy]
"Start"=dword:00000003

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\PlugPlay]
"Start"=dword:00000003
REG
    quorvel_wine regedit /S "$settings" >/dev/null 2>&1
    quorvel_wine wineserver -w
    echo "$QUORVEL_PREFIX_SETTINGS" >"$ready"
}

# A persistent server and one harmless command first, so that Wine's helper
# processes start here and not inside a test whose output CTest waits on.
quorvel_server_start() {
    quorvel_wine wineserver -p
    quorvel_wine reg query 'HKCU\Software\Wine' >/dev/null 2>&1
}

quorvel_server_stop() {
    quorvel_wine wineserver -k 2>/dev/null
    quorvel_wine wineserver -w 2>/dev/null
    true
}

# Starts an Xvfb on a free display; sets DISPLAY and QUORVEL_XVFB_PID.
quorvel_xvfb_start() {
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    QUORVEL_XVFB_PID=$!
    local number
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
}

quorvel_xvfb_stop() {
    [ -n "${QUORVEL_XVFB_PID:-}" ] && kill "$QUORVEL_XVFB_PID" 2>/dev/null && wait "$QUORVEL_XVFB_PID" 2>/dev/null
    QUORVEL_XVFB_PID=""
    true
}
