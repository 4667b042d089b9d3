"""What the report's front-end checks share: a station's log as the program
writes it, the program under test run from a scratch folder, and the
checks' closing lines."""

import argparse
import os
import shutil

import quorvel_logs
from wine_server import wine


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


def exe_and_out():
    """The arguments of a check of the served board: the program (made
    whole) and the folder it leaves its records in (made if need be)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    return os.path.abspath(args.exe), args.out


def finish(what, failures):
    """Prints the failures and the verdict; the exit code."""
    for failure in failures:
        print("FAIL:", failure)
    print(f"{what}:", "ok" if not failures else f"{len(failures)} problem(s)")
    return 1 if failures else 0


stamp = quorvel_logs.stamp  # a moment some minutes before now


# A floor of every kind of station, and each one's expected tile.
make_floor = quorvel_logs.make_floor
