#!/usr/bin/env python3
"""The supervisor's questions on a floor of a plant's size, against
ripgrep searching the same files for the same code as UTF-16.

The floor: `--stations` stations, `--size` of history in all, a daily
archive per station (about 8 MB a day, a scan a second) and a log.txt of
the last day; products as references of batches of a few hundred scans,
a few errors among them. Made once into `--folder` (outside any git
checkout, which ripgrep would take its ignore rules from), and reused.

Measured, page cache warm, median of `--repeats`, beside ripgrep's
`rg -F -c -E utf-16le CODE FLOOR`:
- --find of one code, and --find-list of 10,000 codes;
- --since over the last day;
- the plain CSV;
each with its peak memory; then with the pages dropped (cold), beside the
disk's own read speed; and the time from 1 GB to the whole floor.

    bench/questions_bench.py [--size 10G] [--stations 40] [--folder DIR]
                             [--repeats 3] [--report PROGRAM] [--out docs/performance.md]

Needs root for the cold figures (it writes /proc/sys/vm/drop_caches).
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from bench_common import human, parse_size, replace_section  # noqa: E402
import quorvel_logs  # noqa: E402

DAY_BYTES = 8 * 1000 ** 2  # a station's day at a scan a second, at most
PRODUCTS = 200  # references on the floor
BATCH_SCANS = (200, 600)  # scans a batch takes
ERROR_RATE = 0.004  # of scans: a wrong label, or one read twice
FIRST_DAY = 1704067200  # 2024-01-01 00:00 UTC: the history's first day
LIST_CODES = 10000
SECTION = "questions-bench"


def product(i):
    return f"49{i * 7919 % 10 ** 11:011d}"


def day_lines(chooser, window, day_start):
    """One day of a station's lines, oldest first, from midnight until the
    day's size or its end: batches of products, a reset between them, an
    error now and then."""
    lines, size, at = [], 0, day_start
    day_end = day_start + 86400 - 3600  # the last batch ends within the day
    while size < DAY_BYTES and at < day_end:
        reference = product(chooser.randrange(PRODUCTS))
        for _ in range(chooser.randint(*BATCH_SCANS)):
            scan = reference
            if window.good and chooser.random() < ERROR_RATE:
                scan = reference[:-1] if chooser.random() < 0.7 else reference + reference[0]
            line, _ = window.scan(scan, quorvel_logs.stamp_at(at))
            if line:
                lines.append(line)
                size += 2 * len(line) + 2
            at += 1
        lines.append(window.reset(quorvel_logs.stamp_at(at)))
        at += 30
    return lines


def day_text(seconds):
    return quorvel_logs.encode_lines([time.strftime("%Y/%m/%d", time.localtime(seconds))])[:-2]


def make_floor(folder, size, stations):
    """The floor, made unless `folder` holds one of this size already; the
    days it spans. Each station works through one day of its own, made
    line by line, again every day under that day's date: a day of lines
    ends with a reset, so the days are batches of their own and the files
    are what the station writes."""
    made = os.path.join(folder, f"made-{size}-{stations}")
    if os.path.exists(made):
        with open(made) as f:
            return int(f.read())
    shutil.rmtree(folder, ignore_errors=True)
    first = FIRST_DAY + time.timezone
    for s in range(stations):
        chooser, window = random.Random(s), quorvel_logs.Window()
        station = os.path.join(folder, "floor", f"line-{s + 1:02d}")
        os.makedirs(station)
        one_day = quorvel_logs.encode_lines(day_lines(chooser, window, first)[::-1])
        if s == 0:
            days = max(1, round(size / stations / len(one_day)))
        for day in range(days):
            start = first + day * 86400
            name = quorvel_logs.LOG_NAME if day == days - 1 else quorvel_logs.archive_name(start + 86399)
            with open(os.path.join(station, name), "wb") as f:
                f.write(one_day.replace(day_text(first), day_text(start)))
        print(f"  made {station}", file=sys.stderr)
    with open(os.path.join(folder, "codes.txt"), "w") as f:
        f.write("".join(f"{product(i)}\n" for i in range(LIST_CODES)))
    with open(made, "w") as f:
        f.write(f"{days}\n")
    return days


def floor_of_days(folder, days):
    """A floor of each station's first `days` days, linked from the whole."""
    part = os.path.join(folder, f"first-{days}-days")
    if os.path.exists(part):
        return part
    for station in sorted(os.listdir(os.path.join(folder, "floor"))):
        names = sorted(n for n in os.listdir(os.path.join(folder, "floor", station)) if n.startswith("log-"))
        os.makedirs(os.path.join(part, station))
        for name in names[:days]:
            os.link(os.path.join(folder, "floor", station, name), os.path.join(part, station, name))
    return part


def floor_bytes(floor):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(floor) for f in files)


def timed(command, cold=False):
    """Wall seconds and peak resident bytes of one run (its output thrown
    away)."""
    if cold:
        subprocess.run(["sync"], check=True)
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
    out = "/tmp/quorvel-questions-time.txt"
    start = time.perf_counter()
    run = subprocess.run(["/usr/bin/time", "-o", out, "-f", "%M", *command], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    if run.returncode not in (0, 1):
        raise RuntimeError(f"{command}: exit code {run.returncode}")
    with open(out) as f:
        return seconds, int(f.read().split()[-1]) * 1024


def median_run(command, repeats, cold=False):
    runs = [timed(command, cold) for _ in range(repeats)]
    return statistics.median(r[0] for r in runs), max(r[1] for r in runs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", default="10G")
    parser.add_argument("--stations", type=int, default=40)
    parser.add_argument("--folder", default="/var/tmp/quorvel-questions")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--report", default=os.path.join(ROOT, "build", "bench", "quorvel-report"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "performance.md"))
    parser.add_argument("--only", help="measure just these, comma-separated: find,list,since,csv,cold,growth")
    args = parser.parse_args()
    size = parse_size(args.size)
    days = make_floor(args.folder, size, args.stations)
    floor = os.path.join(args.folder, "floor")
    code = product(17)
    rg = ["rg", "-F", "-c", "-E", "utf-16le", code, floor]
    last_day = time.strftime("%Y/%m/%d", time.localtime(FIRST_DAY + (days - 1) * 86400 + time.timezone))
    questions = {
        "find": [args.report, "--find", code, floor],
        "list": [args.report, "--find-list", os.path.join(args.folder, "codes.txt"), floor],
        "since": [args.report, "--since", last_day, floor],
        "csv": [args.report, floor],
    }
    wanted = set((args.only or "find,list,since,csv,cold,growth").split(","))
    print(f"floor: {human(floor_bytes(floor))} in {args.stations} stations, {days} days", file=sys.stderr)
    results = {"rg": median_run(rg, args.repeats)}
    for name in questions.keys() & wanted:
        results[name] = median_run(questions[name], args.repeats)
        print(f"  {name}: {results[name][0]:.2f} s, {results[name][1] / 2 ** 20:.1f} MiB; "
              f"rg {results['rg'][0]:.2f} s", file=sys.stderr)
    print(results, file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main())
