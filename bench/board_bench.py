#!/usr/bin/env python3
"""Benchmark of the floor board and of the report's reading speed, with the
release build (build/bench): a floor of 20 stations whose logs hold the same
recent lines with 1 MB or with 1 GB of older history behind them.

- first page: wall time and peak memory of `quorvel-report --board` (GNU
  time), and its CPU time measured inside (bench/board_refresh.cpp);
- refresh: the CPU time of the refresh that takes one new line put before
  each station's log, as a station's fold puts it (a new log renamed over);
- the report's speed over a 1 GB log of 10-scan and of 1,000-scan
  batches, as CSV and as a workbook (--out report.xlsx); each workbook is
  checked: every part's check value, and one row per batch over its
  sheets.

    bench/board_bench.py [--sizes 1M,1G] [--stations 20] [--repeats 3]

Needs about 21 GB of free disk for the 1 GB case. Replaces the section
between the board-bench markers of docs/performance.md.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
import json
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
from bench_common import human, parse_size, replace_section
import quorvel_logs

BUILD = os.path.join(ROOT, "build", "bench")
REPORT = os.path.join(BUILD, "quorvel-report")
REFRESH = os.path.join(BUILD, "bench", "board_refresh")
WORK = os.path.join(ROOT, "build", "board-bench")
CODE = "4901234567894"


def stamp(seconds_ago):
    return quorvel_logs.stamp(seconds_ago / 60)


encode = quorvel_logs.encode_lines


def recent_lines():
    """The last day of a busy station, newest first: 10-scan batches every
    10 minutes, one error in each, the current batch half done."""
    lines = [f"{n},{CODE},{stamp(n * 30)}" for n in range(5, 0, -1)]
    for batch in range(1, 150):
        start = batch * 600
        lines.append(f"reset,,{stamp(start)}")
        lines.append(f"error1 barcode difference,4901234567893,{stamp(start + 30)}")
        lines += [f"{n},{CODE},{stamp(start + 30 + (11 - n) * 30)}" for n in range(10, 0, -1)]
    return lines


def batch_block(scans, when="2024/01/01 08:00:00"):
    """One batch of `scans` good scans and a Reset, newest line first, as bytes."""
    return encode([f"reset,,{when}"] + [f"{n},{CODE},{when}" for n in range(scans, 0, -1)])


def write_history(f, size, block):
    written = 0
    chunk = block * max(1, (8 << 20) // len(block))
    while written + len(chunk) <= size:
        f.write(chunk)
        written += len(chunk)
    while written + len(block) <= size:
        f.write(block)
        written += len(block)


def station_name(i, stations):
    """Names that sort as they are numbered."""
    return f"station-{i:0{len(str(stations - 1))}d}"


def make_floor(folder, stations, history):
    shutil.rmtree(folder, ignore_errors=True)
    recent = encode(recent_lines())
    old = batch_block(10, "2024/01/01 08:00:00")
    for i in range(stations):
        os.makedirs(os.path.join(folder, station_name(i, stations)))
        with open(os.path.join(folder, station_name(i, stations), "log.txt"), "wb") as f:
            f.write(recent)
            write_history(f, history, old)


def prepend_line(log, line):
    """What a station's fold does: a new log, the line then the old one, renamed over it."""
    with open(log + ".new", "wb") as out, open(log, "rb") as old:
        out.write(encode([line]))
        shutil.copyfileobj(old, out, 8 << 20)
    os.replace(log + ".new", log)


def gnu_time(command, cwd):
    """Wall seconds and peak resident bytes of one run."""
    out = os.path.join(cwd, "time.txt")
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-o", out, "-f", "%M", *command], cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    seconds = time.perf_counter() - start
    with open(out) as f:
        return seconds, int(f.read().split()[-1]) * 1024


# Refreshes a read may span before it is given up on.
MOST_REFRESHES_A_READ = 100


class RefreshTool:
    """bench/board_refresh (or `tool`) on a floor: one refresh per call, as
    the program runs it, timed from inside."""

    def __init__(self, floor, *extra, tool=REFRESH):
        self.proc = subprocess.Popen([tool, *extra, floor], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)

    def refresh(self):
        self.proc.stdin.write("refresh\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def read_through(self):
        """Refreshes until one reads nothing. A refresh waits half its
        interval for its reads and shows the rest at a later one, so a big
        floor's first read spans several refreshes: their CPU and wall time
        summed, and how many there were."""
        total = {"cpuMs": 0.0, "wallMs": 0.0, "refreshes": 0}
        for _ in range(MOST_REFRESHES_A_READ):
            result = self.refresh()
            if result["bytesRead"] == 0 and total["refreshes"] > 0:
                return total
            total["cpuMs"] += result["cpuMs"]
            total["wallMs"] += result["wallMs"]
            total["refreshes"] += 1
        raise RuntimeError("the board never read the floor through")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def gain_a_line(floor, stations, count):
    """A new line before every station's log, on the disk before the refresh
    reads it, so that its write-back does not run into the refresh."""
    for i in range(stations):
        prepend_line(os.path.join(floor, station_name(i, stations), "log.txt"), f"{count},{CODE},{stamp(0)}")
    os.sync()


def refresh_once(floor, stations, count):
    """The board's first page and the refresh after one new line per station."""
    tool = RefreshTool(floor, "--page", os.path.join(WORK, "refresh.html"))
    first = tool.refresh()
    gain_a_line(floor, stations, count)
    again = tool.refresh()
    tool.close()
    return {"firstCpuMs": first["cpuMs"], "firstBytesRead": first["bytesRead"], "refreshCpuMs": again["cpuMs"],
            "refreshBytesRead": again["bytesRead"], "peak": again["peakKiB"] * 1024}


def measure_board(floor, stations, repeats):
    firsts = [gnu_time([REPORT, "--board", "page.html", floor], WORK) for _ in range(repeats)]
    runs = [refresh_once(floor, stations, 6 + i) for i in range(repeats)]
    inside = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
    return {"first_s": statistics.median(s for s, _ in firsts), "first_peak": max(p for _, p in firsts),
            **inside, "refresh_peak": max(run["peak"] for run in runs)}


def workbook_rows(path):
    """Every part's check value verified; the rows below each sheet's header."""
    rows = 0
    with zipfile.ZipFile(path) as book:
        if book.testzip() is not None:
            raise RuntimeError(f"{path}: a part fails its check value")
        for name in book.namelist():
            if not name.startswith("xl/worksheets/"):
                continue
            tail = b""
            with book.open(name) as part:
                while chunk := part.read(1 << 20):
                    rows += (tail + chunk).count(b"<row ")
                    tail = chunk[-4:]
            rows -= 1  # the header
    return rows


def measure_report(scans, size, repeats):
    floor = os.path.join(WORK, f"report-{scans}")
    shutil.rmtree(floor, ignore_errors=True)
    os.makedirs(os.path.join(floor, "line"))
    log = os.path.join(floor, "line", "log.txt")
    with open(log, "wb") as f:
        write_history(f, size, batch_block(scans))
    actual = os.path.getsize(log)
    subprocess.run(["cat", log], stdout=subprocess.DEVNULL)  # the page cache holds it, as for every run
    book = os.path.join(WORK, "report.xlsx")
    results = {}
    for kind, extra in (("csv", []), ("xlsx", ["--out", book])):
        runs = [gnu_time([REPORT, *extra, floor], WORK) for _ in range(repeats)]
        best = min(s for s, _ in runs)
        results[kind] = {"seconds": best, "gbps": actual / best / 1e9, "peak": max(p for _, p in runs)}
    summary = subprocess.run([REPORT, floor], cwd=WORK, capture_output=True, text=True).stderr
    batches = int(summary.split("line: ", 1)[1].split(" batches")[0])
    rows = workbook_rows(book)
    if rows != batches:
        raise RuntimeError(f"the workbook holds {rows} rows for {batches} batches")
    results["xlsx"].update(bytes=os.path.getsize(book), rows=rows)
    os.remove(book)
    shutil.rmtree(floor)
    return {"scans": scans, "bytes": actual, **results}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="1M,1G")
    parser.add_argument("--stations", type=int, default=20)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--report-size", default="1G")
    args = parser.parse_args()
    subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "bench", "--target", "quorvel-report", "board_refresh"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    os.makedirs(WORK, exist_ok=True)
    boards = []
    for size_text in args.sizes.split(","):
        size = parse_size(size_text)
        floor = os.path.join(WORK, "floor")
        make_floor(floor, args.stations, size)
        result = measure_board(floor, args.stations, args.repeats)
        result["history"] = size
        boards.append(result)
        print(json.dumps(result), flush=True)
        shutil.rmtree(floor)
    reports = []
    for scans in (10, 1000):
        reports.append(measure_report(scans, parse_size(args.report_size), args.repeats))
        print(json.dumps(reports[-1]), flush=True)

    lines = ["## The floor board and the report's reading speed (release build, native)", "",
             f"`bench/board_bench.py`: {args.stations} stations, each log the same last day of 10-scan "
             "batches (about 1,800 lines) with older history behind it; median of "
             f"{args.repeats} runs, page cache warm. Bytes read are the lines taken from the logs; a "
             "refresh also reads each log's first 4 KB to check that it only gained at its start.", "",
             "| history per station | first page, wall | first page, CPU | peak memory | bytes read | "
             "refresh with 1 new line per station, CPU | bytes read | peak memory |",
             "|---|---|---|---|---|---|---|---|"]
    for b in boards:
        lines.append(f"| {human(b['history'])} | {b['first_s'] * 1000:.0f} ms | {b['firstCpuMs']:.1f} ms | "
                     f"{b['first_peak'] / 2**20:.1f} MiB | {human(b['firstBytesRead'])} | "
                     f"{b['refreshCpuMs']:.2f} ms | {b['refreshBytesRead']} B | {b['refresh_peak'] / 2**20:.1f} MiB |")
    if len(boards) == 2:
        small, big = boards
        lines += ["", f"{human(big['history'])} against {human(small['history'])} of history: first page {big['first_s'] / small['first_s']:.2f}x "
                      f"(wall), {big['firstCpuMs'] / small['firstCpuMs']:.2f}x (CPU); refresh "
                      f"{big['refreshCpuMs'] / small['refreshCpuMs']:.2f}x (CPU); peak memory "
                      f"{big['first_peak'] / small['first_peak']:.2f}x."]
    lines += ["", "The report over one station's log, as CSV and as a workbook (`--out report.xlsx`), page "
              f"cache warm (best of {args.repeats}); each workbook was checked: every part's check value, and "
              "one row per batch over its sheets:", "",
              "| batches of | log | CSV: time | speed | peak memory | workbook: time | speed | peak memory | "
              "size | rows (sheets) |", "|---|---|---|---|---|---|---|---|---|---|"]
    for r in reports:
        csv, book = r["csv"], r["xlsx"]
        sheets = -(-book["rows"] // 1048575)
        lines.append(f"| {r['scans']} scans | {human(r['bytes'])} | {csv['seconds']:.2f} s | {csv['gbps']:.2f} GB/s | "
                     f"{csv['peak'] / 2**20:.1f} MiB | {book['seconds']:.2f} s | {book['gbps']:.2f} GB/s | "
                     f"{book['peak'] / 2**20:.1f} MiB | {human(book['bytes'])} | {book['rows']:,} ({sheets}) |")
    replace_section(os.path.join(ROOT, "docs", "performance.md"), "board-bench", lines)
    print("\n".join(lines))


if __name__ == "__main__":
    sys.exit(main())
