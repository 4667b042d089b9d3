"""Helpers shared by the benchmarks: sizes as people write them, the host's
Windows build, and sections of docs/performance.md that each script owns.
Imported first by each benchmark: it puts the tests' support modules on
the path."""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The benchmarks take the tests' support modules (the log's lines, Wine,
# the station's session, the served board) from their one home; importing
# this module first makes them importable.
SUPPORT = os.path.join(ROOT, "tests", "support")
sys.path.insert(0, SUPPORT)
# ...and for the checks a benchmark runs.
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [SUPPORT, os.environ.get("PYTHONPATH")]))
UNITS = {"K": 1000, "M": 1000 ** 2, "G": 1000 ** 3}


def parse_size(text):
    return int(text[:-1]) * UNITS[text[-1]] if text[-1] in UNITS else int(text)


def human(size):
    for unit, factor in (("GB", 1000 ** 3), ("MB", 1000 ** 2), ("KB", 1000)):
        if size >= factor:
            return f"{size // factor} {unit}"
    return f"{size} B"


def host_arch():
    """win32 where this host runs 32-bit code, else win64."""
    probe = os.path.join(ROOT, "scripts", "host-runs-32bit")
    return "win32" if subprocess.run([probe]).returncode == 0 else "win64"


def wine_prefix(arch):
    return os.path.join(ROOT, "build", "wineprefix" if arch == "win32" else "wineprefix64")


def section_markers(name):
    return f"<!-- {name}: begin -->", f"<!-- {name}: end -->"


def replace_section(path, name, lines):
    """Puts `lines` between the markers of section `name` of the file at
    `path`, or at its end; the rest of the file stays as it is."""
    begin, end = section_markers(name)
    section = "\n".join([begin, *lines, end]) + "\n"
    text = open(path).read() if os.path.exists(path) else ""
    if begin in text and end in text:
        text = text[:text.index(begin)] + section + text[text.index(end) + len(end) + 1:]
    else:
        text = text.rstrip("\n") + "\n\n" + section
    with open(path, "w") as f:
        f.write(text)
