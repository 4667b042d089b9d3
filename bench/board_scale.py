#!/usr/bin/env python3
"""Benchmark of the floor board at a plant's scale, with the release build
(build/bench): floors of 20 to 10,000 stations, each log the last day of a
busy station with older history behind it (1 MB a station unless told).

For each floor, the board as the program keeps it, written (--board FILE)
and served (--listen), timed from inside by bench/board_refresh:
- the first page: wall and CPU time, and the memory it took;
- a refresh in which nothing changed (median of several);
- a refresh after every station gained one line, as a station's fold puts
  it (a new log renamed over the old);
- the memory held after those refreshes, and at its peak;
and, as the yardstick of a quiet refresh, a plain pass over the same floor
(each station's folder listed, its files looked at, its log's first page
read), timed the same way.
And the first page of the program itself, `quorvel-report --board FILE
FLOOR`, wall time and peak memory (GNU time).

    bench/board_scale.py [--counts 20,100,1000,10000] [--history 1M] [--repeats 5]

Needs the stations' history on disk (10,000 x 1 MB: about 11 GB). Replaces
the section between the board-scale markers of docs/performance.md.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
from bench_common import human, parse_size, replace_section
from board_bench import REPORT, WORK, RefreshTool, gain_a_line, gnu_time, make_floor

MODES = {"written": ["--page"], "served": ["--serve"]}


def settle(floor):
    """As on a floor whose stations last wrote a while ago: every file and
    folder last changed an hour before now."""
    then = time.time() - 3600
    for folder, _, files in os.walk(floor):
        for name in files:
            os.utime(os.path.join(folder, name), (then, then))
        os.utime(folder, (then, then))


def measure_mode(floor, stations, mode, repeats, line):
    """One board kept over the floor: its first read, quiet refreshes, and
    the reads after a line everywhere."""
    page = [os.path.join(WORK, f"scale-{mode}.html")] if "--page" in MODES[mode] else []
    tool = RefreshTool(floor, *MODES[mode], *page)
    try:
        first = tool.read_through()
        quiet = [tool.refresh() for _ in range(repeats)]
        gained = []
        for n in range(repeats):
            gain_a_line(floor, stations, line + n)
            gained.append(tool.read_through())
        held = tool.refresh()
    finally:
        tool.close()
    return {"first_cpu": first["cpuMs"], "first_wall": first["wallMs"], "first_refreshes": first["refreshes"],
            "quiet_cpu": statistics.median(r["cpuMs"] for r in quiet),
            "quiet_wall": statistics.median(r["wallMs"] for r in quiet),
            "gained_cpu": statistics.median(r["cpuMs"] for r in gained),
            "gained_wall": statistics.median(r["wallMs"] for r in gained),
            "held": held["rssKiB"] * 1024, "peak": held["peakKiB"] * 1024}


def measure_plain(floor, repeats):
    """The CPU of a plain pass over the floor, median of `repeats`."""
    tool = RefreshTool(floor, "--plain")
    try:
        tool.refresh()  # the first, as the board's, fills the caches
        return statistics.median(tool.refresh()["cpuMs"] for _ in range(repeats))
    finally:
        tool.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--counts", default="20,100,1000,10000")
    parser.add_argument("--history", default="1M")
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "bench", "--target", "quorvel-report", "board_refresh"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    os.makedirs(WORK, exist_ok=True)
    history = parse_size(args.history)
    floor = os.path.join(WORK, "scale-floor")
    results = []
    line = 6
    for count in (int(c) for c in args.counts.split(",")):
        make_floor(floor, count, history)
        settle(floor)
        os.sync()
        subprocess.run(["cat"] + [os.path.join(floor, d, "log.txt") for d in sorted(os.listdir(floor))[:1]],
                       stdout=subprocess.DEVNULL)
        first_wall, first_peak = gnu_time([REPORT, "--board", "scale-page.html", floor], WORK)
        result = {"stations": count, "program_first_s": first_wall, "program_first_peak": first_peak,
                  "page_bytes": os.path.getsize(os.path.join(WORK, "scale-page.html"))}
        for mode in MODES:
            settle(floor)  # the lines the last mode added included
            result[mode] = measure_mode(floor, count, mode, args.repeats, line)
            line += args.repeats
        result["plain_cpu"] = measure_plain(floor, args.repeats)
        results.append(result)
        print(json.dumps(result), flush=True)
        shutil.rmtree(floor)

    lines = ["## The floor board at a plant's scale (release build, native)", "",
             f"`bench/board_scale.py`: floors of {args.counts.replace(',', ', ')} stations, each log "
             f"{human(history)} (the last day of 10-scan batches, older history behind it), last written an "
             "hour before, page cache warm; "
             "each refresh as the program runs it (`bench/board_refresh`), written (`--board FILE`) and "
             "served (`--listen`, as the service runs it), a refresh a second, median of "
             f"{args.repeats}. First read: the refreshes until every station was read (a refresh waits half "
             "its interval for its reads and shows the rest at a later one), summed, with their count. "
             "Quiet: nothing changed. A line everywhere: every station's log gained a "
             "line, renamed over it as a station's fold does, until it was read. Memory: resident after "
             "the refreshes, "
             "and its peak. Plain pass: each station's folder listed, its files looked at and its log's first "
             "page read, the least a reader does to see what changed.", "",
             "| stations | page | program's first page: wall | its peak memory | mode | first read: CPU (refreshes) | "
             "quiet refresh: CPU | plain pass: CPU | a line everywhere: CPU (wall) | memory held | peak |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in results:
        for mode in MODES:
            m = r[mode]
            lines.append(f"| {r['stations']:,} | {human(r['page_bytes'])} | {r['program_first_s'] * 1000:.0f} ms | "
                         f"{r['program_first_peak'] / 2**20:.1f} MiB | {mode} | {m['first_cpu']:.0f} ms ({m['first_refreshes']}) | "
                         f"{m['quiet_cpu']:.2f} ms | {r['plain_cpu']:.2f} ms | {m['gained_cpu']:.1f} ms ({m['gained_wall']:.1f} ms) | "
                         f"{m['held'] / 2**20:.1f} MiB | {m['peak'] / 2**20:.1f} MiB |")
    if len(results) >= 2:
        small, big = results[0], results[-1]
        factor = big["stations"] / small["stations"]
        grow = ", ".join(f"{name} {big['written'][key] / max(small['written'][key], 1e-3):.0f}x"
                         for name, key in (("quiet refresh", "quiet_cpu"), ("a line everywhere", "gained_cpu"),
                                           ("memory held", "held")))
        lines += ["", f"From {small['stations']:,} to {big['stations']:,} stations ({factor:.0f}x), written: {grow}; "
                      f"the program's first page {big['program_first_s'] / small['program_first_s']:.0f}x."]
    replace_section(os.path.join(ROOT, "docs", "performance.md"), "board-scale", lines)
    print("\n".join(lines))


if __name__ == "__main__":
    sys.exit(main())
