#!/usr/bin/env python3
"""The report's workbook as a supervisor opens it: the report's front end
writes a fixture floor as .xlsx and as CSV; the workbook must be a sound zip
of well-formed XML parts, and a real spreadsheet program (LibreOffice,
headless) must read back every cell as the CSV's text: barcodes that look
like numbers keep their digits, times show as the log wrote them.

    workbook_check.py EXE [--wine win32|win64]
"""

import argparse
import csv
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

from pace import run_program
from report_tools import finish, program_in, write_log

# LibreOffice's one start here, which builds its profile too: a give-up for
# a conversion that never ends.
CONVERSION_TIMEOUT = 180

FORMULA_LIKE = ("=", "+", "-", "@", "\t", "\r")

# station: log lines, newest first
FLOOR = {
    "line-1": [
        "Exit Apllication,,2024/01/01 09:00:00",
        "2,12345678901234567890,2024/01/01 08:30:01",
        "1,12345678901234567890,2024/01/01 08:30:00",
        "reset,,2024/01/01 08:00:02",
        "2,0012345,2024/01/01 08:00:01",
        "1,0012345,(null)",
    ],
    "検査ライン": [
        "reset,,2024/01/02 10:00:09",
        "1,=1+2,2024/01/02 10:00:08",
        "reset,,2024/01/02 10:00:07",
        "error1 barcode difference,4901,2024/01/02 10:00:06",
        "1,4901,\"23\",2024/01/02 10:00:05",
        "reset,,2024/01/02 10:00:04",
        "1,検査ラベル,2024/01/02 10:00:03",
        "reset,,2024/01/02 10:00:02",
        "1,a_x005F_b,2024/01/02 10:00:01",
    ],
    "line-3": [
        "error1 double click,4901234567894,2024/01/03 11:00:02",
        "1,4901234567894,2024/01/03 11:00:01",
    ],
}


def write_floor(root):
    floor = os.path.join(root, "floor")
    for station, lines in FLOOR.items():
        write_log(os.path.join(floor, station, "log.txt"), lines)
    return floor


def csv_rows(text):
    return list(csv.reader(io.StringIO(text, newline="")))


def unformula(field):
    """The CSV's field as a cell holds it: without the apostrophe that keeps
    a spreadsheet from reading it as a formula."""
    return field[1:] if field[:1] == "'" and field[1:2] in FORMULA_LIKE else field


def check_parts(path, failures):
    with zipfile.ZipFile(path) as workbook:
        broken = workbook.testzip()
        if broken:
            failures.append(f"workbook: {broken} fails its check value")
        for name in workbook.namelist():
            try:
                ElementTree.fromstring(workbook.read(name))
            except ElementTree.ParseError as error:
                failures.append(f"workbook: {name} is not well-formed XML: {error}")


def spreadsheet_csv(path, root):
    """The first sheet as LibreOffice shows it, saved as UTF-8 CSV."""
    soffice = shutil.which("soffice")
    if not soffice:
        raise RuntimeError("LibreOffice (soffice) is not installed; scripts/install-deps.sh installs it")
    out = os.path.join(root, "calc")
    # Comma, double quote, UTF-8, from line 1; cells saved as shown.
    target = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false"
    command = [soffice, "--headless", "--norestore", f"-env:UserInstallation=file://{root}/profile",
               "--convert-to", target, "--outdir", out, path]
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        output, _ = run.communicate(timeout=CONVERSION_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        run.wait()
        raise RuntimeError(f"LibreOffice did not finish the conversion in {CONVERSION_TIMEOUT} s")
    converted = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".csv")
    if not os.path.exists(converted):
        raise RuntimeError(f"LibreOffice wrote no CSV: {output.decode(errors='replace')}")
    with open(converted, encoding="utf-8", newline="") as f:
        return f.read()


def compare(expected, got, failures):
    if len(expected) != len(got):
        failures.append(f"spreadsheet: {len(got)} rows, the CSV has {len(expected)}")
    for number, (want, have) in enumerate(zip(expected, got), start=1):
        want = [unformula(field) for field in want]
        if want != have:
            failures.append(f"spreadsheet: row {number} reads {have}, the CSV says {want}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--wine", choices=("win32", "win64"))
    args = parser.parse_args()
    failures = []
    root = tempfile.mkdtemp(prefix="quorvel-workbook-")
    try:
        write_floor(root)
        program = program_in(root, args.exe, args.wine)
        report = run_program(program + ["floor"], cwd=root, capture_output=True)
        book = run_program(program + ["--out", "floor.xlsx", "floor"], cwd=root, capture_output=True)
        for name, run in (("CSV", report), ("workbook", book)):
            if run.returncode != 0:
                failures.append(f"{name}: exit code {run.returncode}: {run.stderr.decode(errors='replace')}")
        if book.stdout:
            failures.append(f"workbook: something went to standard output: {book.stdout[:80]!r}")
        workbook = os.path.join(root, "floor.xlsx")
        if not failures:
            check_parts(workbook, failures)
            expected = csv_rows(report.stdout.decode("utf-8-sig"))
            if len(expected) != 1 + 7:
                failures.append(f"CSV: {len(expected) - 1} batches, the floor has 7")
            compare(expected, csv_rows(spreadsheet_csv(workbook, root)), failures)
    except RuntimeError as error:
        failures.append(str(error))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return finish("workbook", failures)


if __name__ == "__main__":
    sys.exit(main())
