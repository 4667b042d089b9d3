"""One Wine prefix's environment and its persistent server, for the scripts
that run Windows programs under Wine (end-to-end suite, stress runs, bench)."""

import os
import subprocess


def wine_env(prefix):
    """The environment for a headless 32-bit run in `prefix`."""
    return dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
                WINEDLLOVERRIDES="mscoree,mshtml=")


def start_wine_server(env):
    """A persistent server and one harmless command first, so that Wine's
    helper processes start now and never hold a caller's output open."""
    subprocess.run(["wineserver", "-p"], env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["wine", "reg", "query", r"HKCU\Software\Wine"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def stop_wine_server(env):
    """Stops every process of the prefix and waits for the server to end."""
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)
