# Decides once which Windows build runs under Wine on this host, and how.
# Source it after the install step; it sets QUORVEL_WINE_ARCH (win32 or
# win64), QUORVEL_WINE_WHY, QUORVEL_HOST_RUNS_32BIT (1 or 0) and
# QUORVEL_WINE_EMULATED (1 or 0).
#
# The 32-bit exe is the product, so it is the one tested wherever 32-bit
# code runs at all, in this order:
#   1. the host runs 32-bit code: 32-bit Wine;
#   2. it does not, but the tiny i386 program runs under qemu-i386 in a
#      private namespace (scripts/i386-emulation): 32-bit Wine under it;
#   3. neither: the 64-bit build under 64-bit Wine.
# QUORVEL_FORCE_WIN64=1 takes path 3 anywhere; QUORVEL_NO_EMULATION=1 skips
# path 2, to reproduce a host with no way to run 32-bit code.
quorvel_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
QUORVEL_WINE_EMULATED=0
if "$quorvel_scripts/host-runs-32bit"; then
    QUORVEL_HOST_RUNS_32BIT=1
else
    QUORVEL_HOST_RUNS_32BIT=0
fi
if [ -n "${QUORVEL_FORCE_WIN64:-}" ]; then
    QUORVEL_WINE_ARCH=win64
    QUORVEL_WINE_WHY="64-bit; forced by QUORVEL_FORCE_WIN64"
elif [ "$QUORVEL_HOST_RUNS_32BIT" = 1 ]; then
    QUORVEL_WINE_ARCH=win32
    QUORVEL_WINE_WHY="32-bit; this host runs 32-bit code"
elif [ -z "${QUORVEL_NO_EMULATION:-}" ] && [ -x /usr/lib/wine/wine ] &&
    "$quorvel_scripts/i386-emulation" "$quorvel_scripts/host-runs-32bit" 2>/dev/null; then
    QUORVEL_WINE_ARCH=win32
    QUORVEL_WINE_EMULATED=1
    QUORVEL_WINE_WHY="32-bit, under emulation: this host's kernel runs no 32-bit code"
elif [ -n "${QUORVEL_NO_EMULATION:-}" ]; then
    QUORVEL_WINE_ARCH=win64
    QUORVEL_WINE_WHY="64-bit; this host cannot run 32-bit code and QUORVEL_NO_EMULATION skips its emulation"
else
    QUORVEL_WINE_ARCH=win64
    QUORVEL_WINE_WHY="64-bit; this host cannot run 32-bit code, natively or under emulation"
fi
unset quorvel_scripts
export QUORVEL_WINE_ARCH QUORVEL_HOST_RUNS_32BIT QUORVEL_WINE_EMULATED
