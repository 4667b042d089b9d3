#!/usr/bin/env bash
# Installs what is missing, builds Quorvel and starts it under Wine. With a
# display it opens the window there; without one it runs a short demonstration
# on a private virtual display and prints the log it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh
scripts/build.sh
echo "Binaries: $root/build/win32/Quorvel.exe (Windows, 32-bit), tests in $root/build/native and $root/build/win32/tests"

export WINEPREFIX=$root/build/wineprefix
source scripts/wine-env.sh
quorvel_prefix_init

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "Starting Quorvel on $DISPLAY (log.txt and setting.ini are written beside the exe)"
    cd build/win32
    exec wine Quorvel.exe
fi
echo "No display: running a demonstration on a private virtual display"
exec python3 tests/e2e/demo.py --build build/win32 --prefix "$WINEPREFIX" --out build/demo
