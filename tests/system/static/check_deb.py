#!/usr/bin/env python3
"""The Debian package of quorvel-report, checked as a collecting machine
would take it: its name, its dependencies (the C library, zlib, which the
workbook is deflated with, the HTTP server, GnuTLS and libyaml for the
served board's TLS and its web configuration, and adduser for the group
its postinst makes), the files it installs and
its one conffile; lintian finds no error and no warning; systemd-analyze
verify accepts the quorvel-board service; and the packaged program,
unpacked into a scratch folder with dpkg-deb -x, runs the report, the
workbook and the board, and the service's command, built from the shipped
settings as systemd builds it, serves a floor once the settings name one.

    check_deb.py DEB
"""

import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

from report_tools import write_log
from pace import run_program
from served_board import Board

FILES = [
    "./etc/default/quorvel-board",
    "./lib/systemd/system/quorvel-board.service",
    "./usr/bin/quorvel-report",
    "./usr/share/doc/quorvel-report/changelog.gz",
    "./usr/share/doc/quorvel-report/copyright",
    "./usr/share/doc/quorvel-report/examples/alertmanager.yml",
    "./usr/share/doc/quorvel-report/examples/central.yml",
    "./usr/share/doc/quorvel-report/examples/plant.yml",
    "./usr/share/doc/quorvel-report/examples/prometheus-tls.yml",
    "./usr/share/doc/quorvel-report/examples/prometheus.yml",
    "./usr/share/doc/quorvel-report/examples/web-config.yml",
    "./usr/share/man/man1/quorvel-report.1.gz",
    "./usr/share/quorvel-report/prometheus/quorvel-rules.yml",
]
UNIT = "/lib/systemd/system/quorvel-board.service"
SETTINGS = "/etc/default/quorvel-board"


def main():
    deb = sys.argv[1]
    failures = []
    if not re.fullmatch(r"quorvel-report_\d+\.\d+\.\d+\.\d+_amd64\.deb", os.path.basename(deb)):
        failures.append(f"package name {os.path.basename(deb)}")
    info = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Architecture", "Depends"], capture_output=True,
                          text=True).stdout
    if "Package: quorvel-report" not in info or "Architecture: amd64" not in info or "libc6" not in info \
            or "zlib1g" not in info or "libmicrohttpd" not in info or "libgnutls30" not in info \
            or "libyaml-0-2" not in info or "libsqlite3-0" not in info or "adduser" not in info:
        failures.append(f"control fields:\n{info}")
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True).stdout
    files = sorted(line.split()[-1] for line in listing.splitlines() if not line.startswith("d"))
    if files != FILES:
        failures.append(f"files {files}, expected {FILES}")
    failures += check_lintian(deb)
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["dpkg-deb", "-x", deb, scratch], check=True)
        subprocess.run(["dpkg-deb", "-e", deb, os.path.join(scratch, "DEBIAN")], check=True)
        rules = os.path.join(scratch, "usr/share/quorvel-report/prometheus/quorvel-rules.yml")
        check = subprocess.run(["promtool", "check", "rules", rules], capture_output=True, text=True)
        if check.returncode != 0:
            failures.append(f"promtool check rules on the packaged rules: {check.stdout} {check.stderr}")
        conffiles = open(os.path.join(scratch, "DEBIAN", "conffiles")).read().split()
        if conffiles != [SETTINGS]:
            failures.append(f"conffiles {conffiles}, expected {SETTINGS}")
        failures += check_unit(scratch)
        program = os.path.join(scratch, "usr", "bin", "quorvel-report")
        failures += check_stripped(program)
        write_log(os.path.join(scratch, "floor", "line-1", "log.txt"),
                  ["error1 barcode difference,4901234567893,2024/01/01 08:00:02", "1,4901234567894,2024/01/01 08:00:01"])
        report = run_program([program, "floor"], cwd=scratch, capture_output=True)
        if report.returncode != 0 or b"line-1,1,2024/01/01 08:00:01,,open,4901234567894,1,1,0" not in report.stdout:
            failures.append(f"report: exit {report.returncode}, {report.stdout!r} {report.stderr!r}")
        book = run_program([program, "--out", "report.xlsx", "floor"], cwd=scratch, capture_output=True)
        if book.returncode != 0 or "xl/worksheets/sheet1.xml" not in zipfile.ZipFile(
                os.path.join(scratch, "report.xlsx")).namelist():
            failures.append(f"workbook: exit {book.returncode}, {book.stderr!r}")
        board = run_program([program, "--board", "board.html", "floor"], cwd=scratch, capture_output=True)
        page = open(os.path.join(scratch, "board.html"), encoding="utf-8").read() if board.returncode == 0 else ""
        if 'data-station="line-1"' not in page or 'data-error="1"' not in page:
            failures.append(f"board: exit {board.returncode}, {board.stderr!r}")
        failures += check_service(scratch)
    for failure in failures:
        print("FAIL:", failure)
    print("package:", os.path.basename(deb), "ok" if not failures else f"{len(failures)} problem(s)")
    return 1 if failures else 0


def check_stripped(program):
    """The program ships without its debug part, and links to it."""
    sections = subprocess.run(["readelf", "-SW", program], capture_output=True, text=True).stdout
    names = re.findall(r"\]\s+(\.\S+)", sections)
    failures = [f"the program ships its section {name}" for name in names
                if name.startswith(".debug") or name == ".symtab"]
    return failures + ([] if ".gnu_debuglink" in names else ["the program has no debug link"])


def check_lintian(deb):
    """Debian's own checks: no error and no warning."""
    run = subprocess.run(["lintian", "--fail-on", "error,warning", deb], capture_output=True, text=True)
    shown = [line for line in run.stdout.splitlines() if line.startswith(("E:", "W:"))]
    return [] if run.returncode == 0 and not shown else [f"lintian: exit {run.returncode}:\n{run.stdout}{run.stderr}"]


def check_unit(scratch):
    """systemd-analyze verify on the unpacked package as the root, with the
    system's own targets and a shell beside it, so that what it checks is
    the unit, its commands and its manual page; a warning fails too."""
    units = os.path.join(scratch, "usr", "lib", "systemd", "system")
    os.makedirs(units, exist_ok=True)
    for target in glob.glob("/lib/systemd/system/*.target"):
        shutil.copy(target, units)
    os.makedirs(os.path.join(scratch, "bin"), exist_ok=True)
    shutil.copy(os.path.realpath("/bin/sh"), os.path.join(scratch, "bin", "sh"))
    environment = dict(os.environ, MANPATH=os.path.join(scratch, "usr", "share", "man"))
    run = subprocess.run(["systemd-analyze", "verify", f"--root={scratch}", UNIT], capture_output=True, text=True,
                         env=environment)
    said = (run.stdout + run.stderr).strip()
    return [] if run.returncode == 0 and not said else [f"systemd-analyze verify: exit {run.returncode}: {said}"]


def settings_of(path):
    """The variables of an EnvironmentFile: KEY=value, quotes removed."""
    values = {}
    for line in open(path):
        if line.strip() and not line.lstrip().startswith("#"):
            key, value = line.strip().split("=", 1)
            values[key] = " ".join(shlex.split(value))
    return values


def unit_command(unit, key, settings):
    """A command line of the unit as systemd builds it: ${VAR} is one word,
    $VAR as many words as its value has."""
    line = next(line for line in open(unit) if line.startswith(key + "="))
    words = []
    for word in shlex.split(line.split("=", 1)[1]):
        whole = re.fullmatch(r"\$\{(\w+)\}", word)
        split = re.fullmatch(r"\$(\w+)", word)
        words += [settings[whole[1]]] if whole else settings[split[1]].split() if split else [word]
    return words


def check_service(scratch):
    """The service's condition and command from the shipped settings: as
    shipped, the condition skips the unit; with a floor named, the command
    serves that floor's board."""
    failures = []
    unit = scratch + UNIT
    shipped = settings_of(scratch + SETTINGS)
    condition = unit_command(unit, "ExecCondition", shipped)
    if subprocess.run(condition, env=shipped).returncode == 0:
        failures.append(f"the unit would start with the settings as shipped: {shipped}")
    configured = dict(shipped, QUORVEL_BOARD_STATIONS=os.path.join(scratch, "floor"),
                      QUORVEL_BOARD_LISTEN="127.0.0.1:0",
                      QUORVEL_BOARD_HISTORY=os.path.join(scratch, "history.sqlite"))
    if subprocess.run(condition, env=configured).returncode != 0:
        failures.append("the unit would not start once a floor is named")
    command = unit_command(unit, "ExecStart", configured)
    command[0] = scratch + command[0]
    board = Board(None, scratch, "service", command=command)
    try:
        view = board.view()
        names = [tile["station"] for tile in view["stations"]]
        metrics = board.get("/metrics")[2].decode()
        if names != ["line-1"] or 'quorvel_batch_errors{station="line-1"} 1' not in metrics:
            failures.append(f"the service's board: stations {names}, metrics {metrics[:400]!r}")
        # The history the service keeps answers as the command line does.
        program = scratch + "/usr/bin/quorvel-report"
        asked = run_program([program, "--find", "4901234567893", os.path.join(scratch, "floor")],
                            capture_output=True).stdout
        deadline = time.time() + board.seen()
        answer = None
        while time.time() < deadline and answer != asked:
            status, _, answer = board.get("/history/answer.csv?code=4901234567893")
            time.sleep(0.1)
        if answer != asked:
            failures.append(f"the service's history: {answer[:200]!r}, the command line's {asked[:200]!r}")
    finally:
        board.stop()
    return failures


if __name__ == "__main__":
    sys.exit(main())
