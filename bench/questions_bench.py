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
from bench_common import human, parse_size, replace_section
import quorvel_logs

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


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def timed(command, cold=False):
    """Wall seconds, peak resident bytes and bytes read from the disk of one
    run, its output thrown away."""
    if cold:
        drop_caches()
    out = "/tmp/quorvel-questions-time.txt"
    start = time.perf_counter()
    # GNU time for the figures: a child forked from this script would count
    # the script's own pages in its peak.
    run = subprocess.run(["/usr/bin/time", "-o", out, "-f", "%M %I", *command], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    took = time.perf_counter() - start
    if run.returncode not in (0, 1):
        raise RuntimeError(f"{command}: exit code {run.returncode}")
    with open(out) as f:
        memory, blocks = f.read().split()[-2:]
    return took, int(memory) * 1024, int(blocks) * 512


def paired_runs(command, rg, repeats):
    """Runs of `command` each beside one of ripgrep's, in turn, so that both
    see the machine as it is: the medians of each, and of their ratios."""
    runs, rg_runs = [], []
    for _ in range(repeats):
        rg_runs.append(timed(rg))
        runs.append(timed(command))
    ratio = statistics.median(r[0] / g[0] for r, g in zip(runs, rg_runs))
    return (statistics.median(r[0] for r in runs), max(r[1] for r in runs), ratio,
            statistics.median(g[0] for g in rg_runs))


def median_run(command, repeats, cold=False):
    runs = [timed(command, cold) for _ in range(repeats)]
    return statistics.median(r[0] for r in runs), max(r[1] for r in runs), max(r[2] for r in runs)


def seconds(value):
    return f"{value:.2f} s" if value >= 1 else f"{value * 1000:.0f} ms"


def mib(value):
    return f"{value / 2 ** 20:.1f} MiB"


def warm_table(results, floor_size, days, stations, repeats):
    """The questions side by side with ripgrep, cache warm."""
    rg = results["rg"][0]
    lines = [
        "## The supervisor's questions against ripgrep (release build, native)",
        "",
        f"`bench/questions_bench.py`: a floor of {stations} stations, {human(floor_size)} in {days} daily logs each "
        "(batches of 200 to 600 scans of 200 products, an error in 250 scans, a reset between batches), "
        f"page cache warm, the median of {repeats} runs each, all in one run. ripgrep searches the same files "
        "for the same code as UTF-16: `rg -F -c -E utf-16le CODE FLOOR`.",
        "",
        "Each question's runs took turns with ripgrep's, so that both met the machine as it was; the ratio is "
        "the median of those pairs' ratios.",
        "",
        "| question | command | time | ripgrep beside it | against ripgrep | peak memory |",
        "|---|---|---|---|---|---|",
        f"| ripgrep, one code | `rg -F -c -E utf-16le CODE FLOOR` | {seconds(rg)} | | 1.00 | {mib(results['rg'][1])} |",
    ]
    for name, (what, command) in QUESTIONS.items():
        if name in results:
            took, memory, ratio, beside = results[name]
            lines.append(f"| {what} | `{command}` | {seconds(took)} | {seconds(beside)} | {ratio:.2f} | {mib(memory)} |")
    if "find" in results and "list" in results:
        lines += ["", f"10,000 codes take {results['list'][0] / results['find'][0]:.2f} times one code."]
    if "since" in results:
        lines += ["", "A day's batches read the whole history before the day: the batch numbers are those of the whole "
                  "report, and where a batch begins is known only from the lines before it (see report.md)."]
    return lines


def cold_table(cold, floor_size):
    lines = [
        "",
        "Cold, the pages dropped before each run (one run each), beside the disk's own read speed: "
        "`cat` of every file of the floor. Bytes read are the disk's, as the kernel counts them for the process.",
        "",
        "| run | time | speed | bytes read from the disk |",
        "|---|---|---|---|",
    ]
    for name, (took, _, read) in cold.items():
        lines.append(f"| {name} | {seconds(took)} | {floor_size / took / 1e9:.2f} GB/s | {human(read)} |")
    return lines


def growth_table(growth):
    lines = [
        "",
        "Growth: the same floor cut to each station's first days (the archives only), cache warm.",
        "",
        "| floor | find one code | plain CSV | ripgrep | find / ripgrep |",
        "|---|---|---|---|---|",
    ]
    for size, find, csv, rg in growth:
        lines.append(f"| {human(size)} | {seconds(find)} | {seconds(csv)} | {seconds(rg)} | {find / rg:.2f} |")
    first, last = growth[0], growth[-1]
    lines += ["", f"{human(last[0])} against {human(first[0])}: {last[0] / first[0]:.1f} times the bytes, "
              f"find {last[1] / first[1]:.1f} times the time, CSV {last[2] / first[2]:.1f}, ripgrep {last[3] / first[3]:.1f}."]
    return lines


# What each question is, and the command a supervisor types for it.
QUESTIONS = {
    "find": ("where one code was scanned", "quorvel-report --find CODE FLOOR"),
    "list": ("where 10,000 codes were scanned", "quorvel-report --find-list codes.txt FLOOR"),
    "since": ("the last day's batches", "quorvel-report --since DAY FLOOR"),
    "day": ("totals by day", "quorvel-report --by day FLOOR"),
    "reference": ("totals by product", "quorvel-report --by reference FLOOR"),
    "csv": ("every batch (no question)", "quorvel-report FLOOR"),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", default="10G")
    parser.add_argument("--stations", type=int, default=40)
    parser.add_argument("--folder", default="/var/tmp/quorvel-questions")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--report", default=os.path.join(ROOT, "build", "bench", "quorvel-report"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "performance.md"))
    parser.add_argument("--only", help="measure just these, comma-separated: " + ",".join([*QUESTIONS, "cold", "growth"]))
    args = parser.parse_args()
    size = parse_size(args.size)
    days = make_floor(args.folder, size, args.stations)
    floor = os.path.join(args.folder, "floor")
    floor_size = floor_bytes(floor)
    code = product(17)
    rg = ["rg", "-F", "-c", "-E", "utf-16le", code, floor]
    last_day = time.strftime("%Y/%m/%d", time.localtime(FIRST_DAY + (days - 1) * 86400 + time.timezone))
    commands = {
        "find": [args.report, "--find", code, floor],
        "list": [args.report, "--find-list", os.path.join(args.folder, "codes.txt"), floor],
        "since": [args.report, "--since", last_day, floor],
        "day": [args.report, "--by", "day", floor],
        "reference": [args.report, "--by", "reference", floor],
        "csv": [args.report, floor],
    }
    wanted = set((args.only or ",".join([*QUESTIONS, "cold", "growth"])).split(","))
    print(f"floor: {human(floor_size)} in {args.stations} stations, {days} days", file=sys.stderr)
    timed(rg)  # the floor into the page cache
    results = {"rg": median_run(rg, args.repeats)}
    for name in commands:
        if name in wanted:
            results[name] = paired_runs(commands[name], rg, args.repeats)
            print(f"  {name}: {seconds(results[name][0])}, {mib(results[name][1])}", file=sys.stderr)
    lines = warm_table(results, floor_size, days, args.stations, args.repeats)
    if "cold" in wanted:
        cold = {"cat (the disk)": timed(["sh", "-c", f"find {floor} -type f -exec cat {{}} + > /dev/null"], cold=True),
                "ripgrep, one code": timed(rg, cold=True),
                "quorvel-report --find CODE": timed(commands["find"], cold=True),
                "quorvel-report --since DAY": timed(commands["since"], cold=True)}
        print(f"  cold: {cold}", file=sys.stderr)
        lines += cold_table(cold, floor_size)
    if "growth" in wanted:
        growth = []
        for part_days in sorted({max(1, days // 10), max(1, days // 4), max(1, days // 2), days - 1}):
            part = floor_of_days(args.folder, part_days)
            timed(["rg", "-F", "-c", "-E", "utf-16le", code, part])
            growth.append((floor_bytes(part),
                           median_run([args.report, "--find", code, part], args.repeats)[0],
                           median_run([args.report, part], args.repeats)[0],
                           median_run(["rg", "-F", "-c", "-E", "utf-16le", code, part], args.repeats)[0]))
            print(f"  growth: {growth[-1]}", file=sys.stderr)
        lines += growth_table(growth)
    replace_section(args.out, SECTION, lines)


if __name__ == "__main__":
    sys.exit(main())
