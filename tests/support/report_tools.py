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


# A station of each kind, by its index on a floor: (state, its lines newest
# first as (minutes ago, text with {t} for the time, {s} for the scan)).
STATION_KINDS = [
    ("running", [(0.2, "3,{s},{t}"), (0.5, "2,{s},{t}"), (1, "1,{s},{t}"), (90, "1,OLD,{t}")]),
    ("error", [(0.3, "error2 barcode difference,X{s},{t}"), (0.6, "error1 double click,{s},{t}"),
               (0.8, "1,{s},{t}")]),
    ("running", [(0.1, "12345,{s},{t}")] + [(60 * h, f"{12345 - h},{{s}},{{t}}") for h in range(1, 12)]),
    ("idle", [(30, "7,{s},{t}"), (31, "6,{s},{t}")]),
    ("closed", [(2, "Exit Apllication,,{t}"), (3, "1,{s},{t}")]),
    ("running", [(0.4, "2,{s},{t}"), (0.6, "1,{s},{t}"), (0.9, "reset,,{t}"), (1.2, "9,OTHER,{t}")]),
]


def make_floor(folder, count, names=None):
    """A floor of `count` stations (or one per name) of every kind, with an
    unreadable one among them from four stations on; returns each
    station's expected tile figures by name."""
    names = names or [f"line-{i + 1:02d}" + ("-east-dock-shipping" if i % 5 == 4 else "") for i in range(count)]
    expected = {}
    for i, name in enumerate(names):
        log = os.path.join(folder, name, "log.txt")
        if i % 7 == 6:
            os.makedirs(log)  # a folder where the log should be
            expected[name] = {"state": "unreadable"}
            continue
        state, lines = STATION_KINDS[i % len(STATION_KINDS)]
        scan = f"49{i:011d}"
        write_log(log, [text.format(t=stamp(ago), s=scan) for ago, text in lines])
        good = int(lines[0][1].split(",")[0]) if state == "running" else {"error": 1, "idle": 7, "closed": 1}[state]
        expected[name] = {"state": state, "good": good, "error": 2 if state == "error" else 0,
                          "reference": scan}
    return expected
