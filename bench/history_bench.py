#!/usr/bin/env python3
"""The history store against the logs it keeps, side by side in one run.

On the 10 GB floor of questions_bench.py (made there once, reused; linked
into a floor of this benchmark's own, so that its new lines touch nothing
of the other):
- the store's first build (`--history STORE`, then the batch CSV from it)
  beside the plain CSV's full read of the logs, in turns;
- an update after one new line on every station, and one with nothing new;
- --find of one code from the store beside ripgrep over the same files;
- the store's bytes against the logs';
- the cold read of the whole floor beside `cat` of its files;
each with its peak memory.

On a year of a 40-station floor (generated lines, daily archives; the store
built from them by `quorvel-report --history`), asked over HTTP from the
board with TLS off: one code (p99 of many), a recall list of 10,000 codes,
part of a code, a day's totals by station and a year's totals by day.

    bench/history_bench.py [--folder DIR] [--repeats 3] [--report PROGRAM]
                           [--only floor,year] [--out docs/performance.md]

Needs root for the cold figures (it writes /proc/sys/vm/drop_caches).
"""

import argparse
import json
import os
import random
import shutil
import statistics
import sys
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
from bench_common import human, replace_section
import quorvel_logs as logs
import questions_bench as floors
from served_board import Board

SECTION = "history-bench"
YEAR_STATIONS = 40
YEAR_DAYS = 365
BATCHES_A_DAY = 70  # a station's batches a day: 40 x 365 x 70 = 1,022,000
ERRORS_A_BATCH = 3  # of them mismatches, one in three a double read: 3.07 million
GOOD_A_BATCH = (2, 6)  # good scans of a batch
CODE_ASKS = 300  # one-code questions whose p99 is taken
LIST_CODES = 10000


# ---- The 10 GB floor ----

def linked_floor(folder):
    """The questions benchmark's floor, its files linked into a floor of
    this benchmark's own, without waiting lines."""
    source = os.path.join(folder, "floor")
    linked = os.path.join(folder, "history-floor")
    shutil.rmtree(linked, ignore_errors=True)
    for station in sorted(os.listdir(source)):
        os.makedirs(os.path.join(linked, station))
        for name in os.listdir(os.path.join(source, station)):
            os.link(os.path.join(source, station, name), os.path.join(linked, station, name))
    return linked


def newest_stamp(station):
    return logs.read_lines(os.path.join(station, logs.LOG_NAME))[0].rsplit(",", 1)[1]


def add_line_everywhere(floor, n):
    """One good line beside each station's log, a second after the last."""
    for station in sorted(os.listdir(floor)):
        folder = os.path.join(floor, station)
        newest = logs.read_lines(os.path.join(folder, logs.LOG_NAME))[0]
        after = logs.seconds_of(newest.rsplit(",", 1)[1]) + n
        waiting = os.path.join(folder, logs.PENDING_NAME)
        lines = logs.read_lines(waiting) if os.path.exists(waiting) else []
        logs.write_waiting(waiting, lines + [logs.reset_line(logs.stamp_at(after))])


def in_turns(commands, repeats, before=None):
    """Each command once a round, `repeats` rounds, so that all meet the
    machine as it is; per command the median time, the peak memory, and
    per round the ratios to the first command."""
    runs = {name: [] for name in commands}
    for _ in range(repeats):
        for name, command in commands.items():
            if before:
                before(name)
            runs[name].append(floors.timed(command))
    first = next(iter(commands))
    return {name: (statistics.median(r[0] for r in got), max(r[1] for r in got),
                   statistics.median(r[0] / f[0] for r, f in zip(got, runs[first])))
            for name, got in runs.items()}


def floor_bench(args):
    days = floors.make_floor(args.folder, floors.parse_size("10G"), 40)
    floor = linked_floor(args.folder)
    size = floors.floor_bytes(floor)
    store = os.path.join(args.folder, "history-bench.sqlite")
    code = floors.product(17)
    rg = ["rg", "-F", "-c", "-E", "utf-16le", code, floor]
    report = args.report

    def fresh_store(name):
        if name == "build":
            for suffix in ("", "-wal", "-shm"):
                if os.path.exists(store + suffix):
                    os.remove(store + suffix)

    print(f"floor: {human(size)}, {days} days", file=sys.stderr)
    floors.timed(["cat", *all_files(floor)])  # into the page cache
    build = in_turns({"plain": [report, floor], "build": [report, "--history", store, floor]},
                     args.repeats, fresh_store)
    print(f"  build: {build}", file=sys.stderr)
    store_bytes = sum(os.path.getsize(store + s) for s in ("", "-wal") if os.path.exists(store + s))
    find = in_turns({"rg": rg, "find": [report, "--history", store, "--find", code, floor],
                     "plain find": [report, "--find", code, floor]}, args.repeats)
    print(f"  find: {find}", file=sys.stderr)
    n = [0]

    def one_more_line(name):
        if name == "one new line":
            n[0] += 1
            add_line_everywhere(floor, n[0])

    ask = [report, "--history", store, "--find", code, floor]
    update = in_turns({"nothing new": ask, "one new line": ask}, args.repeats, one_more_line)
    print(f"  update: {update}", file=sys.stderr)
    cold = {}
    if args.cold:
        for name, command in (("cat", ["cat", *all_files(floor)]), ("plain CSV", [report, floor])):
            cold[name] = floors.timed(command, cold=True)
        print(f"  cold: {cold}", file=sys.stderr)
    return {"size": size, "days": days, "build": build, "store": store_bytes, "find": find,
            "update": update, "cold": cold}


def all_files(floor):
    return sorted(os.path.join(d, f) for d, _, names in os.walk(floor) for f in names)


def floor_table(got, repeats):
    s, b, f, u = floors.seconds, got["build"], got["find"], got["update"]
    lines = [
        "## The history store on the 10 GB floor (release build, native)",
        "",
        f"`bench/history_bench.py`: the floor of the questions' benchmark, {human(got['size'])} in 40 stations "
        f"of {got['days']} daily logs, page cache warm, the median of {repeats} rounds in which every command "
        "of a table ran once, in turn; each ratio is the median of the rounds' ratios.",
        "",
        "| run | command | time | against | ratio | peak memory |",
        "|---|---|---|---|---|---|",
        f"| the plain CSV, every line read | `quorvel-report FLOOR` | {s(b['plain'][0])} | | | {floors.mib(b['plain'][1])} |",
        f"| the store's first build, then the CSV from it | `quorvel-report --history STORE FLOOR` | {s(b['build'][0])} "
        f"| the plain CSV | {b['build'][2]:.2f} | {floors.mib(b['build'][1])} |",
        f"| ripgrep, one code | `rg -F -c -E utf-16le CODE FLOOR` | {s(f['rg'][0])} | | | {floors.mib(f['rg'][1])} |",
        f"| one code from the store, up to date | `quorvel-report --history STORE --find CODE FLOOR` | {s(f['find'][0])} "
        f"| ripgrep | {f['find'][2]:.3f} | {floors.mib(f['find'][1])} |",
        f"| one code from the logs | `quorvel-report --find CODE FLOOR` | {s(f['plain find'][0])} "
        f"| ripgrep | {f['plain find'][2]:.2f} | {floors.mib(f['plain find'][1])} |",
        f"| one code, nothing new on the floor | the same, with the store | {s(u['nothing new'][0])} | | | "
        f"{floors.mib(u['nothing new'][1])} |",
        f"| one code after a new line on each of the 40 stations | the same | {s(u['one new line'][0])} "
        f"| nothing new | {u['one new line'][2]:.2f} | {floors.mib(u['one new line'][1])} |",
        "",
        f"The update of 40 new lines costs {s(max(0.0, u['one new line'][0] - u['nothing new'][0]))} beyond the same "
        "question with nothing new; the question with nothing new is the program's start, a look at each "
        f"station's files and the answer. The store holds {human(got['store'])}, "
        f"{100 * got['store'] / got['size']:.2f}% of the logs' bytes.",
    ]
    if got["cold"]:
        cat, plain = got["cold"]["cat"], got["cold"]["plain CSV"]
        lines += ["", "Cold, the pages dropped before each run: the plain CSV's full read beside `cat` of the same "
                  f"files. `cat`: {s(cat[0])}; the plain CSV: {s(plain[0])}, {plain[0] / cat[0]:.2f} times the disk's "
                  "time."]
    return lines


# ---- A year of a floor, asked over HTTP ----

def year_code(station, batch):
    """A batch's label: a GS1 string, its serial the station's and the batch's."""
    return f"0104901234567894{21}{station:02d}{batch:07d}"


def year_station(folder, station):
    """A year of one station: daily archives of batches of one label each,
    a few mismatches and double reads among them; log.txt the last day."""
    chooser = random.Random(station)
    first = floors.FIRST_DAY + time.timezone
    batch = 0
    for day in range(YEAR_DAYS):
        lines = []
        at = first + day * 86400 + 6 * 3600
        for _ in range(BATCHES_A_DAY):
            batch += 1
            code = year_code(station, batch)
            stamps = [logs.stamp_at(at + i) for i in range(12)]
            good = chooser.randint(*GOOD_A_BATCH)
            lines += [logs.good_line(n + 1, code, stamps[n]) for n in range(good)]
            for e in range(ERRORS_A_BATCH):
                scan = code + code[0] if e == 2 and chooser.random() < 0.34 else year_code(
                    station, chooser.randrange(1, 10 ** 6))
                make = logs.double_read_line if scan.startswith(code) else logs.mismatch_line
                lines.append(make(e + 1, scan, stamps[good + e]))
            lines.append(logs.reset_line(stamps[good + ERRORS_A_BATCH]))
            at += 600
        name = logs.LOG_NAME if day == YEAR_DAYS - 1 else logs.archive_name(first + day * 86400 + 86399)
        logs.write_log(os.path.join(folder, f"line-{station:02d}", name), lines[::-1])
    return batch


def make_year(folder):
    year = os.path.join(folder, "year-floor")
    made = os.path.join(folder, "year-made")
    if not os.path.exists(made):
        shutil.rmtree(year, ignore_errors=True)
        for station in range(1, YEAR_STATIONS + 1):
            year_station(year, station)
            print(f"  made line-{station:02d} of the year", file=sys.stderr)
        open(made, "w").close()
    return year


def asked(board, path, body=None):
    """Seconds of one question and its answer's rows."""
    start = time.perf_counter()
    if body is None:
        status, _, answer = board.get(path)
    else:
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        status, _, answer = board.get(path, "POST", form, body)
    took = time.perf_counter() - start
    if status != 200:
        raise RuntimeError(f"{path}: {status} {answer[:200]!r}")
    return took, len(json.loads(answer).get("rows", []))


def caught_up(board):
    text = board.get("/metrics")[2].decode()
    waiting = [line for line in text.splitlines() if line.startswith("quorvel_history_stations_waiting ")]
    behind = [line for line in text.splitlines() if line.startswith("quorvel_history_behind_seconds ")]
    return waiting and behind and waiting[0].split()[1] == "0" and float(behind[0].split()[1]) == 0


def peak_of(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmHWM:"))


def year_bench(args):
    year = make_year(args.folder)
    store = os.path.join(args.folder, "year.sqlite")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(store + suffix):
            os.remove(store + suffix)
    built, built_memory, _ = floors.timed([args.report, "--history", store, "--by", "day", year])
    store_bytes = os.path.getsize(store)
    print(f"  year store: {floors.seconds(built)}, {human(store_bytes)}", file=sys.stderr)
    root = os.path.join(args.folder, "year-board")
    os.makedirs(root, exist_ok=True)
    board = Board(args.report, root, year, extra=["--history", store, "--every", "5"])
    try:
        deadline = time.monotonic() + board.bound(20) + 10 * built
        while not caught_up(board):
            if time.monotonic() > deadline:
                raise RuntimeError("the board's history never caught up")
            time.sleep(0.5)
        chooser = random.Random(1)
        last_day = time.strftime("%Y/%m/%d", time.localtime(floors.FIRST_DAY + time.timezone + 200 * 86400))
        codes = [year_code(chooser.randint(1, YEAR_STATIONS), chooser.randint(1, YEAR_DAYS * BATCHES_A_DAY))
                 for _ in range(CODE_ASKS + LIST_CODES)]
        one = [asked(board, "/history/answer.json?code=" + urllib.parse.quote(c)) for c in codes[:CODE_ASKS]]
        body = "codes=" + urllib.parse.quote("\n".join(codes[CODE_ASKS:]))
        questions = {
            "recall": lambda: asked(board, "/history/answer.json", body.encode()),
            "part": lambda: asked(board, "/history/answer.json?part=" + codes[0][-9:-3]),
            "day": lambda: asked(board, f"/history/answer.json?by=day&since={last_day}&until={last_day}"),
            "year": lambda: asked(board, "/history/answer.json?by=day"),
        }
        got = {name: [ask() for _ in range(args.repeats * 3)] for name, ask in questions.items()}
        memory = peak_of(board.worker_pid())
    finally:
        board.stop()
    times = sorted(t for t, _ in one)
    return {"batches": YEAR_STATIONS * YEAR_DAYS * BATCHES_A_DAY, "built": built, "built memory": built_memory,
            "store": store_bytes, "logs": floors.floor_bytes(year),
            "one": (statistics.median(times), times[min(len(times) - 1, int(0.99 * len(times)))],
                    statistics.median(n for _, n in one)),
            "asked": {name: (statistics.median(t for t, _ in runs), runs[0][1]) for name, runs in got.items()},
            "memory": memory}


def year_table(got):
    s, a = floors.seconds, got["asked"]
    errors = YEAR_STATIONS * YEAR_DAYS * BATCHES_A_DAY * ERRORS_A_BATCH
    return [
        "",
        "## The history store of a year, asked from the board (release build, native)",
        "",
        f"A year of a floor of {YEAR_STATIONS} stations, generated: {got['batches']:,} batches and {errors:,} error "
        f"lines in {human(got['logs'])} of daily logs, each batch of one GS1 label with its own serial. "
        f"`quorvel-report --history STORE --by day` built the store from them in {s(got['built'])} "
        f"(peak {floors.mib(got['built memory'])}); it holds {human(got['store'])}. Then "
        "`quorvel-report --listen 127.0.0.1:0 --history STORE` served it, TLS off, and each question was asked "
        "of its JSON endpoint on a new connection, timed from the request to the last byte of the answer.",
        "",
        "| question | request | time | rows |",
        "|---|---|---|---|",
        f"| one code, {CODE_ASKS} codes, p99 | `GET /history/answer.json?code=CODE` | {s(got['one'][1])} "
        f"(median {s(got['one'][0])}) | {got['one'][2]:.0f} |",
        f"| a recall list of {LIST_CODES:,} codes | `POST /history/answer.json`, `codes=` a code a line "
        f"| {s(a['recall'][0])} | {a['recall'][1]} |",
        f"| part of a code, 6 characters of a serial | `GET /history/answer.json?part=TEXT` | {s(a['part'][0])} "
        f"| {a['part'][1]} |",
        f"| a day's totals by station | `GET /history/answer.json?by=day&since=DAY&until=DAY` | {s(a['day'][0])} "
        f"| {a['day'][1]} |",
        f"| a year's totals by day | `GET /history/answer.json?by=day` | {s(a['year'][0])} | {a['year'][1]} |",
        "",
        f"The board's worker, serving these, peaked at {floors.mib(got['memory'])}.",
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", default="/var/tmp/quorvel-questions")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--report", default=os.path.join(ROOT, "build", "bench", "quorvel-report"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "performance.md"))
    parser.add_argument("--only", default="floor,year")
    parser.add_argument("--no-cold", dest="cold", action="store_false")
    args = parser.parse_args()
    wanted = args.only.split(",")
    lines = []
    if "floor" in wanted:
        lines += floor_table(floor_bench(args), args.repeats)
    if "year" in wanted:
        lines += year_table(year_bench(args))
    replace_section(args.out, SECTION, lines)


if __name__ == "__main__":
    sys.exit(main())
