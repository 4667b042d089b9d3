#!/usr/bin/env python3
"""The report's workbook as a supervisor opens it: the report's front end
writes a fixture floor as .xlsx and as CSV; the workbook must be a sound zip
of well-formed XML parts, and a real spreadsheet program (LibreOffice,
headless) must read back every cell of every table as the CSV's text:
barcodes that look like numbers keep their digits, times show as the log
wrote them; the batches, the totals by day and by reference, and the places
a code was found. Its chart, printed by LibreOffice and looked at as a
picture, must show a bar per station and day, as high as the day's good
lines.

    workbook_check.py EXE [--wine win32|win64] [--picture PNG]
"""

import argparse
import csv
import glob
import io
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

from pace import run_program
from report_tools import finish, program_in, write_log
import quorvel_logs

HERE = os.path.dirname(os.path.abspath(__file__))
CHART_SOURCE = os.path.join(HERE, "..", "..", "..", "table", "workbook_chart.cpp")

# LibreOffice's one start here, which builds its profile too: a give-up for
# a conversion that never ends.
CONVERSION_TIMEOUT = 180
# The sheets of a workbook of the batches, and the CSV each table is also
# written as.
SHEETS = ["batches", "by day", "by reference", "chart data", "chart"]
TABLE_ARGUMENTS = {"batches": [], "by day": ["--by", "day"], "by reference": ["--by", "reference"]}
# The chart's page as a picture: its resolution, and what tells a bar from
# the legend's swatch of its colour, and the bars' heights from their values.
PAGE_DPI = 100
LEAST_BAR_WIDTH = 10  # pixels; a swatch is about 7
HEIGHT_TOLERANCE = 0.05  # of the tallest bar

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


def soffice_convert(path, root, target, what):
    """LibreOffice's conversion of `path` to `target`, into a folder of its
    own; the folder."""
    soffice = shutil.which("soffice")
    if not soffice:
        raise RuntimeError("LibreOffice (soffice) is not installed; scripts/install-deps.sh installs it")
    out = os.path.join(root, "calc-" + os.path.splitext(os.path.basename(path))[0])
    command = [soffice, "--headless", "--norestore", f"-env:UserInstallation=file://{root}/profile",
               "--convert-to", target, "--outdir", out, path]
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        output, _ = run.communicate(timeout=CONVERSION_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        run.wait()
        raise RuntimeError(f"LibreOffice did not finish the conversion in {CONVERSION_TIMEOUT} s")
    if not os.path.isdir(out) or not os.listdir(out):
        raise RuntimeError(f"LibreOffice wrote no {what}: {output.decode(errors='replace')}")
    return out


def spreadsheet_csvs(path, root):
    """Each sheet as LibreOffice shows it, saved as UTF-8 CSV, by name."""
    # Comma, double quote, UTF-8, from line 1; cells saved as shown; every
    # sheet, each to a file of its own.
    target = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"
    out = soffice_convert(path, root, target, "CSV")
    stem = os.path.splitext(os.path.basename(path))[0] + "-"
    sheets = {}
    for name in glob.glob(os.path.join(out, "*.csv")):
        with open(name, encoding="utf-8", newline="") as f:
            sheets[os.path.basename(name)[len(stem):-len(".csv")]] = f.read()
    return sheets


def sheet_names(path):
    with zipfile.ZipFile(path) as workbook:
        book = ElementTree.fromstring(workbook.read("xl/workbook.xml"))
    return [sheet.get("name") for sheet in book.iter() if sheet.tag.endswith("}sheet")]


def compare(expected, got, failures):
    if len(expected) != len(got):
        failures.append(f"spreadsheet: {len(got)} rows, the CSV has {len(expected)}")
    for number, (want, have) in enumerate(zip(expected, got), start=1):
        want = [unformula(field) for field in want]
        if want != have:
            failures.append(f"spreadsheet: row {number} reads {have}, the CSV says {want}")


def write_chart_floor(root):
    """Three stations over five days, three batches a day each, with a few
    mismatches: days of different heights for the chart. Returns the good
    lines of each station per day."""
    floor = os.path.join(root, "days")
    chooser = random.Random(4)
    good = {}
    for station, most in (("line-1", 40), ("line-2", 25), ("line-3", 55)):
        window, lines = quorvel_logs.Window(), []
        for day in range(1, 6):
            date = f"2024/03/{day:02d}"
            for batch in range(3):
                hour = 6 + batch * 5
                lines.append(window.reset(f"{date} {hour:02d}:00:00"))
                reference = f"49{chooser.randrange(10 ** 10, 10 ** 11)}"
                for i in range(chooser.randint(most // 2, most)):
                    scan = reference[:-1] if i and chooser.random() < 0.08 else reference
                    line, decided = window.scan(scan, f"{date} {hour:02d}:{i % 60:02d}:{i // 60:02d}")
                    lines.append(line)
                    if decided == quorvel_logs.ACCEPTED:
                        good.setdefault(station, {}).setdefault(date, 0)
                        good[station][date] += 1
        quorvel_logs.write_log(os.path.join(floor, station, quorvel_logs.LOG_NAME), lines[::-1])
    return floor, good


def chart_colours():
    """The good series' colours, station by station in turn, as the chart
    writer defines them."""
    with open(CHART_SOURCE, encoding="utf-8") as f:
        found = re.search(r"kGoodColours = \{([^}]*)\}", f.read())
    return [bytes.fromhex(colour) for colour in re.findall(r'"([0-9A-Fa-f]{6})"', found.group(1))]


def chart_page(workbook, root, picture):
    """The chart's page as LibreOffice prints it: (width, height, RGB
    bytes); saved as PNG to `picture` too, if given."""
    pdf = os.path.join(soffice_convert(workbook, root, "pdf", "PDF"), os.path.basename(workbook)[:-5] + ".pdf")
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    page = ["-f", str(pages), "-l", str(pages), "-r", str(PAGE_DPI), "-singlefile"]
    if picture:
        subprocess.run(["pdftoppm", "-png", *page, pdf, picture[:-len(".png")]], check=True)
    ppm = subprocess.run(["pdftoppm", *page, pdf], capture_output=True, check=True).stdout
    magic, width, height, _, pixels = re.match(rb"(P6)\s+(\d+)\s+(\d+)\s+(\d+)\s(.*)", ppm, re.S).groups()
    return int(width), int(height), pixels


def bars(page, colour):
    """The bars of exactly `colour` on the page, left to right, as their
    heights in pixels."""
    width, height, pixels = page
    heights = [0] * width
    pattern = re.compile(re.escape(colour))
    for y in range(height):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        for match in pattern.finditer(row):
            if match.start() % 3 == 0:
                heights[match.start() // 3] += 1
    found, run = [], []
    for column in heights + [0]:
        if column:
            run.append(column)
        elif run:
            if len(run) >= LEAST_BAR_WIDTH:
                found.append(max(run))
            run = []
    return found


def check_chart(page, good, failures):
    """A bar of each station's colour for each of its days, their heights
    in the ratios of the days' good lines."""
    colours = chart_colours()
    tallest_bar = max((max(bars(page, colours[i]), default=0) for i in range(len(good))), default=0)
    tallest_day = max(max(days.values()) for days in good.values())
    for i, (station, days) in enumerate(sorted(good.items())):
        heights = bars(page, colours[i % len(colours)])
        values = [days[day] for day in sorted(days)]
        if len(heights) != len(values):
            failures.append(f"chart: {station} shows {len(heights)} bars, it has {len(values)} days")
            continue
        for day, height, value in zip(sorted(days), heights, values):
            if abs(height / tallest_bar - value / tallest_day) > HEIGHT_TOLERANCE:
                failures.append(f"chart: {station} on {day}: a bar {height} px of {tallest_bar}, "
                                f"for {value} good lines of {tallest_day}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--wine", choices=("win32", "win64"))
    parser.add_argument("--picture", help="saves the chart's page as this PNG")
    args = parser.parse_args()
    failures = []
    root = tempfile.mkdtemp(prefix="quorvel-workbook-")
    try:
        write_floor(root)
        days, good = write_chart_floor(root)
        program = program_in(root, args.exe, args.wine)

        def report(*arguments):
            run = run_program(program + list(arguments), cwd=root, capture_output=True)
            if run.returncode != 0:
                failures.append(f"{' '.join(arguments)}: exit code {run.returncode}: "
                                f"{run.stderr.decode(errors='replace')}")
            return run.stdout
        tables = {name: report(*extra, "floor") for name, extra in TABLE_ARGUMENTS.items()}
        found = report("--find", "4901", "--find", "4901234567894", "floor")
        for name, out, extra in (("floor.xlsx", "workbook", []), ("found.xlsx", "found workbook",
                                  ["--find", "4901", "--find", "4901234567894"]),
                                 ("days.xlsx", "chart workbook", [])):
            if report("--out", name, *extra, "days" if name == "days.xlsx" else "floor"):
                failures.append(f"{out}: something went to standard output")
        if not failures:
            workbook = os.path.join(root, "floor.xlsx")
            for book in ("floor.xlsx", "found.xlsx", "days.xlsx"):
                check_parts(os.path.join(root, book), failures)
            if sheet_names(workbook) != SHEETS:
                failures.append(f"workbook: sheets {sheet_names(workbook)}, not {SHEETS}")
            if sheet_names(os.path.join(root, "found.xlsx")) != ["found"]:
                failures.append(f"found workbook: sheets {sheet_names(os.path.join(root, 'found.xlsx'))}")
            batches = csv_rows(tables["batches"].decode("utf-8-sig"))
            if len(batches) != 1 + 7:
                failures.append(f"CSV: {len(batches) - 1} batches, the floor has 7")
            shown = spreadsheet_csvs(workbook, root)
            shown.update({"found": spreadsheet_csvs(os.path.join(root, "found.xlsx"), root).get("found", "")})
            tables["found"] = found
            for name, text in tables.items():
                with_sheet = f"{name}: " if name != "batches" else ""
                before = len(failures)
                compare(csv_rows(text.decode("utf-8-sig")), csv_rows(shown.get(name, "")), failures)
                failures[before:] = [with_sheet + failure for failure in failures[before:]]
            check_chart(chart_page(os.path.join(root, "days.xlsx"), root, args.picture), good, failures)
    except RuntimeError as error:
        failures.append(str(error))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return finish("workbook", failures)


if __name__ == "__main__":
    sys.exit(main())
