"""What the report's front-end checks share: a station's log as the program
writes it, the program under test run from a scratch folder, and the
checks' closing lines."""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_server import wine  # noqa: E402


def write_log(path, lines):
    """`lines` newest first, as the program writes them: UTF-16LE, each
    ended by a line feed."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write("".join(line + "\n" for line in lines).encode("utf-16-le"))


def program_in(root, exe, arch=None):
    """The program copied into `root`, as the command that runs it there:
    under Wine when `arch` is given."""
    copy = os.path.join(root, os.path.basename(exe))
    shutil.copy(exe, copy)
    return (wine(arch) if arch else []) + [copy]


def finish(what, failures):
    """Prints the failures and the verdict; the exit code."""
    for failure in failures:
        print("FAIL:", failure)
    print(f"{what}:", "ok" if not failures else f"{len(failures)} problem(s)")
    return 1 if failures else 0
