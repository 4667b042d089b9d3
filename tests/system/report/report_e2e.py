#!/usr/bin/env python3
"""The report's front end run as a supervisor runs it, over a folder tree of
three stations, one of which cannot be read: exit code, the CSV's exact
bytes (byte-order mark, CRLF, quoting, Japanese text) on standard output and
in --out FILE, and the summary on standard error; then the supervisor's
questions (a period, codes to find, from a list saved by Notepad, totals by
day and by reference), under Wine over a share (a UNC path) as well; the
same questions answered from the floor's history (--history), its store on
the share and in a local folder.

    report_e2e.py EXE [--wine win32|win64]
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
import zipfile

from pace import run_program
from report_tools import finish, program_in, write_log

HEADER = "station,batch,started,ended,ended_by,reference,good,mismatch,double_read"
FOUND_HEADER = "code,station,batch,found_as,scan,first,last,good,ended_by,reference"
DAY_HEADER = "station,day,batches,good,mismatch,double_read,first,last"
REFERENCE_HEADER = "reference,station,batches,good,errors,first,last"
# A recall list as Notepad saves it: UTF-16 after its mark, CRLF.
CODES_LIST = "\ufeff検査\r\nNOPE\r\n".encode("utf-16-le")


def make_floor(root):
    floor = os.path.join(root, "floor")
    write_log(os.path.join(floor, "line-1", "log-20240101-080000.txt"),
              ["2,検査,\"1\",2024/01/01 08:00:02", "1,検査,\"1\",2024/01/01 08:00:01"])
    write_log(os.path.join(floor, "line-1", "log.txt"),
              ["Exit Apllication,,2024/01/01 09:00:00", "error1 barcode difference,検査,2024/01/01 08:59:00"])
    write_log(os.path.join(floor, "line-2", "log.txt"),
              ["1,4901234567894,2024/01/02 10:00:03", "reset,,2024/01/02 10:00:02",
               "2,4901234567894,2024/01/02 10:00:01", "1,4901234567894,2024/01/02 10:00:00"])
    os.makedirs(os.path.join(floor, "line-3", "log.txt"))  # a folder where the log should be
    return floor


EXPECTED_CSV = ("\ufeff" + HEADER + "\r\n"
                "line-1,1,2024/01/01 08:00:01,2024/01/01 09:00:00,exit,\"検査,\"\"1\"\"\",2,1,0\r\n"
                "line-2,1,2024/01/02 10:00:00,2024/01/02 10:00:02,reset,4901234567894,2,0,0\r\n"
                "line-2,2,2024/01/02 10:00:03,,open,4901234567894,1,0,0\r\n").encode("utf-8")

def table(header, *rows):
    return ("\ufeff" + "".join(line + "\r\n" for line in (header, *rows))).encode("utf-8")


# Each question: its arguments before the floor, the table it answers with,
# and what standard error must say. Every one but the bad WHEN reads the
# unreadable station too, and so exits 1.
QUESTIONS = [
    ("a period that cuts a batch", ["--since", "2024/01/02 10:00:01"],
     table(HEADER, "line-2,1,2024/01/02 10:00:00,2024/01/02 10:00:02,reset,4901234567894,1,0,0",
           "line-2,2,2024/01/02 10:00:03,,open,4901234567894,1,0,0"), "line-3: log.txt cannot be read"),
    ("codes, from the command line and a list", ["--find", "4901234567894", "--find-list", "{share}codes.txt"],
     table(FOUND_HEADER, "検査,line-1,1,mismatch,検査,2024/01/01 08:59:00,2024/01/01 08:59:00,,,\"検査,\"\"1\"\"\"",
           "4901234567894,line-2,1,reference,4901234567894,2024/01/02 10:00:00,2024/01/02 10:00:01,2,reset,"
           "4901234567894",
           "4901234567894,line-2,2,reference,4901234567894,2024/01/02 10:00:03,2024/01/02 10:00:03,1,open,"
           "4901234567894"), "NOPE: found nowhere"),
    ("a part of a scan", ["--find-part", "検査"],
     table(FOUND_HEADER,
           "検査,line-1,1,reference,\"検査,\"\"1\"\"\",2024/01/01 08:00:01,2024/01/01 08:00:02,2,exit,\"検査,\"\"1\"\"\"",
           "検査,line-1,1,mismatch,検査,2024/01/01 08:59:00,2024/01/01 08:59:00,,,\"検査,\"\"1\"\"\""), ""),
    ("totals by day", ["--by", "day"],
     table(DAY_HEADER, "line-1,2024/01/01,1,2,1,0,2024/01/01 08:00:01,2024/01/01 08:59:00",
           "line-2,2024/01/02,2,3,0,0,2024/01/02 10:00:00,2024/01/02 10:00:03"), ""),
    ("totals by reference", ["--by", "reference"],
     table(REFERENCE_HEADER, "4901234567894,line-2,2,3,0,2024/01/02 10:00:00,2024/01/02 10:00:03",
           "\"検査,\"\"1\"\"\",line-1,1,2,1,2024/01/01 08:00:01,2024/01/01 08:59:00"), ""),
]


def ask(report, root, floor, failures, history=()):
    """Each question over `floor`, and a bad WHEN, and a workbook of the
    places found; with `history` (--history FILE) each question alone, the
    first asked twice: the store built by its first run answers every run
    after it."""
    share = floor[:-len("floor")]
    for number, (name, arguments, expected, says) in enumerate(QUESTIONS):
        for _ in range(2 if history and number == 0 else 1):
            run = run_program(report + list(history) + [a.replace("{share}", share) for a in arguments] + [floor],
                              cwd=root, capture_output=True)
            messages = run.stderr.decode("utf-8", "replace")
            if run.returncode != 1 or run.stdout != expected or says not in messages:
                failures.append(f"{name} over {floor} {' '.join(history)}: exit code {run.returncode}\n"
                                f"    expected: {expected!r}\n    got:      {run.stdout!r}\n    messages: {messages}")
    if history:
        return
    bad = run_program(report + ["--since", "2024/02/30", floor], cwd=root, capture_output=True)
    if bad.returncode != 2 or b"YYYY/MM/DD hh:mm:ss" not in bad.stderr or bad.stdout:
        failures.append(f"a WHEN of no day: exit code {bad.returncode}, stderr {bad.stderr!r}")
    book = run_program(report + ["--out", "found.xlsx", "--find", "4901234567894", floor], cwd=root,
                       capture_output=True)
    try:
        with zipfile.ZipFile(os.path.join(root, "found.xlsx")) as workbook:
            sheets = workbook.read("xl/workbook.xml")
    except (OSError, KeyError, zipfile.BadZipFile) as error:
        sheets = repr(error).encode()
    if book.returncode != 1 or b'<sheet name="found"' not in sheets:
        failures.append(f"a workbook of the places found: exit code {book.returncode}, {sheets[:200]!r}")


def shared_floor(root, arch):
    """The floor as a Windows PC reaches it on a file server: a UNC path,
    which Wine maps to a folder of its prefix's; none natively. The share
    is removed by `unshare`."""
    if not arch:
        return None, lambda: None
    server = os.path.join(os.environ.get("WINEPREFIX", ""), "dosdevices", "unc", f"quorvel-e2e-{os.getpid()}")
    os.makedirs(server, exist_ok=True)
    os.symlink(root, os.path.join(server, "plant"))
    return rf"\\quorvel-e2e-{os.getpid()}\plant\floor", lambda: shutil.rmtree(server, ignore_errors=True)


EXPECTED_MESSAGES = [
    "line-3: log.txt cannot be read",
    "line-1: 1 batches, 2 good, 1 mismatch, 0 double read, 0 restarts",
    "line-2: 2 batches, 3 good, 0 mismatch, 0 double read, 0 restarts",
    "line-3: 0 batches",
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--wine", choices=("win32", "win64"))
    args = parser.parse_args()
    failures = []
    root = tempfile.mkdtemp(prefix="quorvel-report-e2e-")
    share, unshare = shared_floor(root, args.wine)
    try:
        make_floor(root)
        with open(os.path.join(root, "codes.txt"), "wb") as f:
            f.write(CODES_LIST)
        report = program_in(root, args.exe, args.wine)
        for how, extra in (("standard output", []), ("--out FILE", ["--out", "report.csv"])):
            run = run_program(report + [*extra, "floor"], cwd=root, capture_output=True)
            csv = run.stdout if not extra else open(os.path.join(root, "report.csv"), "rb").read()
            messages = run.stderr.decode("utf-8", "replace")
            if run.returncode != 1:
                failures.append(f"{how}: exit code {run.returncode}, expected 1 (one station unreadable)")
            if csv != EXPECTED_CSV:
                failures.append(f"{how}: CSV bytes differ\n    expected: {EXPECTED_CSV!r}\n    got:      {csv!r}")
            if extra and run.stdout:
                failures.append(f"{how}: something went to standard output: {run.stdout[:80]!r}")
            for text in EXPECTED_MESSAGES:
                if text not in messages:
                    failures.append(f"{how}: standard error lacks {text!r}:\n{messages}")
        # The command line of a well-kept tool: its own name in its usage.
        name = b"QuorvelReport" if args.wine else b"quorvel-report"
        usage = b"usage: " + name + b" [--out FILE] [--since WHEN] [--until WHEN] [--by day|reference] [--history FILE] PATH..."
        bad = run_program(report, cwd=root, capture_output=True)
        if bad.returncode != 2 or usage not in bad.stderr:
            failures.append(f"no arguments: exit code {bad.returncode}, stderr {bad.stderr!r}")
        unknown = run_program(report + ["--frobnicate", "floor"], cwd=root, capture_output=True)
        if unknown.returncode != 2 or b"unknown option --frobnicate" not in unknown.stderr or usage not in unknown.stderr:
            failures.append(f"an unknown option: exit code {unknown.returncode}, stderr {unknown.stderr!r}")
        helped = run_program(report + ["--help"], cwd=root, capture_output=True)
        if helped.returncode != 0 or usage not in helped.stdout or b"--version" not in helped.stdout:
            failures.append(f"--help: exit code {helped.returncode}, stdout {helped.stdout[:200]!r}")
        version = run_program(report + ["--version"], cwd=root, capture_output=True)
        if version.returncode != 0 or not re.fullmatch(name + rb" \d+\.\d+\.\d+\.\d+\r?\n", version.stdout):
            failures.append(f"--version: exit code {version.returncode}, stdout {version.stdout!r}")
        # Natively the floor is a local folder; under Wine, a share.
        ask(report, root, share or "floor", failures)
        # The same answers from the floor's history: its store beside the
        # floor, on the share and in a local folder.
        for floor, store in ((share or "floor", (share or "floor")[:-len("floor")] + "history.sqlite"),
                             ("floor", "local-history.sqlite")):
            ask(report, root, floor, failures, ["--history", store])
            if not os.path.isfile(os.path.join(root, os.path.basename(store.replace("\\", "/")))):
                failures.append(f"--history {store}: no store was kept")
    finally:
        unshare()
        shutil.rmtree(root, ignore_errors=True)
    return finish("report front end", failures)


if __name__ == "__main__":
    sys.exit(main())
