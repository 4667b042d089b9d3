"""Headless Chromium from Debian, started as the tests need it: no sandbox
(the tests run as root), no GPU, and none of the background connections this
machine's closed network refuses."""

import subprocess

CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync"]


def chromium(profile, *args):
    """Runs Chromium with a profile folder of its own; returns the finished run."""
    return subprocess.run(["chromium", *CHROMIUM_FLAGS, f"--user-data-dir={profile}", *args],
                          capture_output=True, timeout=120)
