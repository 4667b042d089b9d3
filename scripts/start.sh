#!/usr/bin/env bash
# Installs what is missing, builds Quorvel and starts it under Wine. With a
# display it opens the window there; without one it runs a short demonstration
# on a private virtual display and prints the log it wrote. Runs the 32-bit
# exe wherever 32-bit code runs, natively or under emulation, else the 64-bit
# one (scripts/wine-arch.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh
source scripts/wine-arch.sh
scripts/build.sh
arch=$QUORVEL_WINE_ARCH
echo "Running build/$arch/Quorvel.exe ($QUORVEL_WINE_WHY)"

export WINEPREFIX=$root/build/$([ "$arch" = win32 ] && echo wineprefix || echo wineprefix64)
source scripts/wine-env.sh
quorvel_prefix_init

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "Starting Quorvel on $DISPLAY (log.txt and setting.ini are written beside the exe)"
    cd "build/$arch"
    exec "$root/scripts/wine-run" "$arch" Quorvel.exe
fi
echo "No display: running a demonstration on a private virtual display"
exec python3 scripts/demo.py --build "build/$arch" --prefix "$WINEPREFIX" --out build/demo
