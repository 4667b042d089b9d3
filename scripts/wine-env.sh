# Helpers for running Quorvel and its tests under Wine without a screen.
# Source this file; every function works on the prefix in $WINEPREFIX with
# the word size in $QUORVEL_WINE_ARCH (win32 or win64).

QUORVEL_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Any Windows program, or `wineserver`, with the loader of that word size.
quorvel_wine() {
    "$QUORVEL_SCRIPTS/wine-run" "$QUORVEL_WINE_ARCH" "$@"
}

# Creates the prefix once (about 10 s) with the settings a headless run needs.
quorvel_prefix_init() {
    local ready="$WINEPREFIX/.quorvel-ready"
    [ -f "$ready" ] && return 0
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    quorvel_wine wineboot -i >/dev/null 2>&1
    {
        quorvel_wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
        quorvel_wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
        quorvel_wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /t REG_SZ /d '' /f
        # The controls ask for the Shift-JIS character set; a Japanese Gothic
        # font gives them legible Latin glyphs, as on a Japanese Windows.
        quorvel_wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
            /v 'MS Shell Dlg' /t REG_SZ /d IPAPGothic /f
        quorvel_wine reg add 'HKCR\.txt' /ve /t REG_SZ /d txtfile /f
    } >/dev/null 2>&1
    quorvel_wine wineserver -w
    touch "$ready"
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
