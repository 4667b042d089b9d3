#!/usr/bin/env python3
"""The Debian package of quorvel-report, checked as a collecting machine
would take it: its name, its dependencies (the C library and zlib, which
the workbook is deflated with), that it installs /usr/bin/quorvel-report
and nothing surprising, and that the packaged program, unpacked into a
scratch folder with dpkg-deb -x, runs the report, the workbook and the
board.

    check_deb.py DEB
"""

import os
import re
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "report"))
from report_tools import write_log  # noqa: E402


def main():
    deb = sys.argv[1]
    failures = []
    if not re.fullmatch(r"quorvel-report_\d+\.\d+\.\d+\.\d+_amd64\.deb", os.path.basename(deb)):
        failures.append(f"package name {os.path.basename(deb)}")
    info = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Architecture", "Depends"], capture_output=True,
                          text=True).stdout
    if "Package: quorvel-report" not in info or "Architecture: amd64" not in info or "libc6" not in info \
            or "zlib1g" not in info:
        failures.append(f"control fields:\n{info}")
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True).stdout
    files = [line.split()[-1] for line in listing.splitlines() if not line.startswith("d")]
    if files != ["./usr/bin/quorvel-report"]:
        failures.append(f"files {files}, expected only ./usr/bin/quorvel-report")
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["dpkg-deb", "-x", deb, scratch], check=True)
        program = os.path.join(scratch, "usr", "bin", "quorvel-report")
        write_log(os.path.join(scratch, "floor", "line-1", "log.txt"),
                  ["error1 barcode difference,4901234567893,2024/01/01 08:00:02", "1,4901234567894,2024/01/01 08:00:01"])
        report = subprocess.run([program, "floor"], cwd=scratch, capture_output=True, timeout=60)
        if report.returncode != 0 or b"line-1,1,2024/01/01 08:00:01,,open,4901234567894,1,1,0" not in report.stdout:
            failures.append(f"report: exit {report.returncode}, {report.stdout!r} {report.stderr!r}")
        book = subprocess.run([program, "--out", "report.xlsx", "floor"], cwd=scratch, capture_output=True,
                              timeout=60)
        if book.returncode != 0 or "xl/worksheets/sheet1.xml" not in zipfile.ZipFile(
                os.path.join(scratch, "report.xlsx")).namelist():
            failures.append(f"workbook: exit {book.returncode}, {book.stderr!r}")
        board = subprocess.run([program, "--board", "board.html", "floor"], cwd=scratch, capture_output=True,
                               timeout=60)
        page = open(os.path.join(scratch, "board.html"), encoding="utf-8").read() if board.returncode == 0 else ""
        if 'data-station="line-1"' not in page or 'data-error="1"' not in page:
            failures.append(f"board: exit {board.returncode}, {board.stderr!r}")
    for failure in failures:
        print("FAIL:", failure)
    print("package:", os.path.basename(deb), "ok" if not failures else f"{len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
