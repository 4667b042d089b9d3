"""One Wine prefix's environment and its persistent server, for the scripts
that run Windows programs under Wine (end-to-end suite, stress runs, bench).
Every program runs through scripts/wine-run, which picks the loader."""

import os
import signal
import struct
import subprocess

WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-run")
PE_MACHINES = {0x014C: "win32", 0x8664: "win64"}


def pe_arch(path):
    """'win32' or 'win64': the word size of a Windows executable."""
    with open(path, "rb") as f:
        header = f.read(4096)
    offset = struct.unpack_from("<I", header, 0x3C)[0]
    machine = struct.unpack_from("<H", header, offset + 4)[0]
    return PE_MACHINES[machine]


def wine(arch):
    """The command prefix that runs a Windows program of that word size."""
    return [WINE_RUN, arch]


def wine_env(prefix):
    """The environment for a headless run in `prefix` (Wine wants it absolute)."""
    return dict(os.environ, WINEPREFIX=os.path.abspath(prefix), WINEDEBUG="-all",
                WINEDLLOVERRIDES="mscoree,mshtml=")


def start_wine_server(env, arch):
    """A persistent server and one harmless command first, so that Wine's
    helper processes start now and never hold a caller's output open. A
    server left from an earlier program of the prefix is ended first."""
    started = subprocess.run(wine(arch) + ["wineserver", "-p"], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    if started.returncode != 0:
        stop_wine_server(env, arch)
        subprocess.run(wine(arch) + ["wineserver", "-p"], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    subprocess.run(wine(arch) + ["reg", "query", r"HKCU\Software\Wine"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def stop_wine_server(env, arch):
    """Stops every process of the prefix and waits for the server to end.
    A process the server never knew of (one still starting, under emulation
    seconds long, when the server was stopped) is killed by its prefix."""
    subprocess.run(wine(arch) + ["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run(wine(arch) + ["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)
    kill_prefix_processes(env["WINEPREFIX"])


# What a Windows program under Wine runs as: Wine's loaders, natively or
# under qemu-i386. The scripts that start them carry the prefix too, and are
# never killed.
WINE_PROGRAMS = {"wine", "wine64", "wine-preloader", "wine64-preloader", "qemu-i386"}


def prefix_processes(prefix):
    """The process ids of every Wine program of this user whose environment
    names `prefix`."""
    wanted = b"WINEPREFIX=" + os.fsencode(prefix)
    found = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/exe")) not in WINE_PROGRAMS:
                continue
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if wanted in environ.read().split(b"\0"):
                    found.add(int(pid))
        except OSError:
            pass  # gone meanwhile, or not ours
    return found


def kill_prefix_processes(prefix, keep=frozenset()):
    """Kills every Wine program of `prefix` but those in `keep`; returns the
    ones it killed."""
    killed = prefix_processes(prefix) - keep
    for pid in killed:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass  # gone meanwhile
    return killed
