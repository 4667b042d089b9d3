# Decides once which Windows build runs under Wine on this host. Source it;
# it sets QUORVEL_WINE_ARCH (win32 or win64), QUORVEL_WINE_WHY and
# QUORVEL_HOST_RUNS_32BIT (1 or 0).
#
# The 32-bit exe is the product, so it is the one tested wherever the host
# can run 32-bit code. QUORVEL_FORCE_WIN64=1 takes the 64-bit path anyway,
# to reproduce a 64-bit-only host on any machine.
if "$(dirname "${BASH_SOURCE[0]}")/host-runs-32bit"; then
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
else
    QUORVEL_WINE_ARCH=win64
    QUORVEL_WINE_WHY="64-bit; this host cannot run 32-bit code"
fi
export QUORVEL_WINE_ARCH QUORVEL_HOST_RUNS_32BIT
