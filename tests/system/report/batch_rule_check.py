"""The batch rule, differentially: floors of stations made at random, each
station's lines written by the station's own window logic
(quorvel_logs.Window) over sessions that end in an exit, a crash or a power
cut, with Resets, mismatches, double reads, ignored scans, scans with
commas, empty scans and odd Unicode, unreadable lines, archives (one of
them sometimes deleted by hand), waiting lines and torn ones. The generator
keeps its own record of each batch its windows wrote.

On every floor, for a station that one window wrote:
- the CSV's rows are the record's batches, each as it was written;
- its summary counts them, and the unreadable lines;
- the board's tile (read from the page's data attributes) shows the
  record's current batch: its reference, and the counts the window showed;
- where the tile's batch is a row, the row is the tile's batch;
- nothing is said to be shared.

For a station that two windows wrote at once (two PCs on one folder, each
scanning its own codes in turn), the report names it as shared from the
first line that cannot be told apart, the tile is `shared`, and every row
the CSV has of it is a batch its first window wrote before: none is made of
two windows' lines.

    batch_rule_check.py QUORVEL_REPORT [--floors N] [--stations N] [--seed N]"""

import argparse
import csv
import io
import os
import random
import re
import shutil
import sys
import tempfile
import time

import quorvel_logs as logs
from pace import run_program

# Scans a reader can send, each a station's own code in turn: commas, an
# empty scan, a GS1 group separator, a tab, combining marks, right-to-left
# text, letters outside the BMP (two code units), a formula's look.
CODES = ["4901234567894", "4901,234", "", "01\x1d0949\x1d10ABC", "a\tb", "e\u0301\u0302",
         "\u05e9\u05dc\u05d5\u05dd 12", "\U0001F4E6x\U0001F600", "=SUM(1,2)", "\u691c\u67fb\u3001\u4e00",
         "x,2024/01/01 00:00:00", "-1", "\u00a0 ", "\u2028z"]
IDLE_MINUTES = 10  # the board's, unless told otherwise


class BatchRecord:
    """A batch as its window wrote it, over the lines that survive."""

    def __init__(self, window):
        self.window = window
        self.lines = []  # indexes into the station's lines, scan lines and its end line
        self.end = None  # (kind, stamp) of its end line; "restart" with no stamp
        self.first_scan_stamp = None

    def figures(self, station):
        """What the report must say of it: None when no line of it is left."""
        kept = [station.lines[i] for i in self.lines if not station.lines[i]["lost"]]
        if not kept:
            return None
        scans = [line for line in kept if line["kind"] in (logs.ACCEPTED, logs.MISMATCH, logs.DOUBLE_READ)]
        goods = [line for line in scans if line["kind"] == logs.ACCEPTED]
        errors = [line for line in scans if line["kind"] != logs.ACCEPTED]
        ended_by, ended = ("open", "") if self.end is None else self.end
        return {
            "started": scans[0]["stamp"] if scans else ended,
            "ended": ended,
            "ended_by": ended_by,
            "reference": goods[0]["scan"] if goods else "",
            "good": len(goods), "mismatch": sum(1 for e in errors if e["kind"] == logs.MISMATCH),
            "double_read": sum(1 for e in errors if e["kind"] == logs.DOUBLE_READ),
            "good_count": goods[-1]["count"] if goods else 0,
            "error_count": errors[-1]["count"] if errors else 0,
            "has_scans": bool(scans),
        }


class Station:
    """A station's lines as its windows wrote them, oldest first, with the
    record of their batches."""

    def __init__(self, rng, name, two_windows):
        self.rng = rng
        self.name = name
        self.two_windows = two_windows
        self.lines = []  # {"text", "kind", "count", "scan", "stamp", "batch", "lost", "torn"}
        self.batches = []
        self.garbage = 0
        self.clock = time.time() - rng.uniform(3, 40) * 3600
        self.shared_from = None  # the record's first line no one window could have written

    def tick(self):
        self.clock += self.rng.uniform(2, 90)
        return logs.stamp_at(self.clock)

    def add(self, batch, text, kind, count=0, scan=""):
        """A line the window wrote into `batch`; its index."""
        self.lines.append({"text": text, "kind": kind, "count": count, "scan": scan, "stamp": text[-19:],
                           "batch": batch, "lost": False, "torn": False})
        index = len(self.lines) - 1
        batch.lines.append(index)
        if self.rng.random() < 0.03:  # a line no window wrote: a hand edit, another program
            self.lines.append({"text": self.rng.choice(["garbage", "1,A", "error0 double click,A,x", ""]),
                               "kind": "unreadable", "batch": None, "lost": False, "torn": False})
            self.garbage += 1
        return index

    def session(self, window_id, carried, scans, codes):
        """One run of the program: it scans, resets now and then, and ends
        in an exit, a crash or a power cut. `carried` is a batch a crash
        left open, which the run's first line ends. Returns the batch it
        leaves open, or None after an exit."""
        window = logs.Window()
        batch = carried or self.new_batch(window_id)
        fresh = carried is not None
        for _ in range(scans):
            at = self.tick()
            if self.rng.random() < 0.08:
                # A Reset ends the batch, or what a crash left open.
                self.add(batch, window.reset(at), "reset")
                batch.end = (logs.RESET_WORD, at)
                batch = self.new_batch(window_id)
                fresh = False
                continue
            code = self.pick(window, codes)
            line, decided = window.scan(code, at)
            if line is None:
                continue
            if fresh and decided == logs.ACCEPTED:  # a restart: the open batch ends without a line
                batch.end = ("restart", "")
                batch = self.new_batch(window_id)
            fresh = False
            count = window.good if decided == logs.ACCEPTED else window.errors
            self.add(batch, line, decided, count, code)
        ending = self.rng.random()
        if ending < 0.45 and not fresh:
            at = self.tick()
            self.add(batch, window.exit(at), "exit")
            batch.end = ("exit", at)
            return None
        if ending < 0.85 or fresh:
            return batch  # a crash: no end line
        # A power cut: the newest line, a scan after the batch's first,
        # never reached the disk.
        if not self.lines:
            return batch
        last = self.lines[-1]
        scans = [i for i in batch.lines if self.lines[i]["kind"] in (logs.ACCEPTED, logs.MISMATCH, logs.DOUBLE_READ)]
        if last["batch"] is batch and len(scans) > 1 and scans[-1] == len(self.lines) - 1:
            last["lost"] = last["torn"] = True
        return batch

    def new_batch(self, window_id):
        batch = BatchRecord(window_id)
        self.batches.append(batch)
        return batch

    def pick(self, window, codes):
        """Mostly the reference; now and then a wrong label, the reference
        read twice, or one that starts like it."""
        r = self.rng.random()
        if window.good == 0 or r < 0.7:
            return window.reference if window.good else self.rng.choice(codes)
        if r < 0.85:
            return self.rng.choice([c for c in CODES if c != window.reference] or ["X"])
        if r < 0.93:
            return window.reference + window.reference
        return window.reference + "Z" + window.reference

    def write(self, rng):
        carried = None
        codes = rng.sample(CODES, 3)
        for _ in range(rng.randint(1, 6)):
            carried = self.session(1, carried, rng.randint(0, 25), codes)
        if self.two_windows:
            self.two_at_once(carried, codes)
        self.last_minutes = rng.choice([rng.uniform(0.5, 4), rng.uniform(20, 120)])
        shift = time.time() - self.last_minutes * 60 - self.clock
        for line in self.lines:  # the newest line `last_minutes` ago
            if line["kind"] != "unreadable":
                new = logs.stamp_at(logs.seconds_of(line["stamp"]) + shift)
                line["text"] = line["text"][:-19] + new
                line["stamp"] = new
        for batch in self.batches:
            if batch.end and batch.end[1]:
                batch.end = (batch.end[0], self.lines[batch.lines[-1]]["stamp"])

    def two_at_once(self, carried, codes):
        """The station's first window starts again and scans its code, then
        a second window on the same folder joins with its own codes, each
        scanning in turn until the end."""
        first = logs.Window()
        if carried is not None:  # a crash left it open: the run closes first
            at = self.tick()
            self.add(carried, first.exit(at), "exit")
            carried.end = ("exit", at)
        batch = self.new_batch(1)
        own = self.rng.choice(codes)
        other = next(c for c in CODES if c not in codes)
        at = self.tick()
        self.shared_from = self.add(batch, first.scan(own, at)[0], logs.ACCEPTED, 1, own)
        second = logs.Window()
        second_batch = self.new_batch(2)
        # Each window's first turn is a good scan: a window that wrote only
        # errors between the other's good lines would look like one window,
        # to any rule.
        for turn in range(self.rng.randint(3, 12)):
            for window, its_batch, code in ((second, second_batch, other), (first, batch, own)):
                at = self.tick()
                wrong = turn > 0 and self.rng.random() < 0.15
                scan = "wrong" if wrong else code
                line, decided = window.scan(scan, at)
                if line is not None:
                    count = window.good if decided == logs.ACCEPTED else window.errors
                    self.add(its_batch, line, decided, count, scan)

    def files(self, folder, rng):
        """Writes the station's files: archives, the log, the lines waiting
        beside it; now and then the oldest archive deleted by hand."""
        lines = [line for line in self.lines if not (line["lost"] and not line["torn"])]
        pending_from = len(lines) - rng.randint(0, min(6, len(lines)))
        archives = rng.randint(0, 3) if pending_from > 4 else 0
        cuts = sorted(rng.sample(range(1, pending_from), archives)) if archives else []
        parts = [lines[a:b] for a, b in zip([0] + cuts, cuts + [pending_from])]
        os.makedirs(folder)
        # Deleted, the archives could take a shared stretch down to lines one
        # window could have written alone: only one window's log loses one.
        deleted = archives > 0 and not self.two_windows and rng.random() < 0.3
        for i, part in enumerate(parts):
            texts = []
            for line in reversed(part):  # a torn line folded away is in no file
                if not line["torn"]:
                    texts.append(line["text"])
            if i < len(parts) - 1:
                name = f"log-{20000101 + i}-000000.txt"  # archives sort by their names, oldest first
                if i == 0 and deleted:
                    for line in part:
                        line["lost"] = True
                    continue
                logs.write_log(os.path.join(folder, name), texts)
            else:
                logs.write_log(os.path.join(folder, logs.LOG_NAME), texts)
        waiting = lines[pending_from:]
        if waiting:
            texts, tail = [], b""
            for i, line in enumerate(waiting):
                if line["torn"] and i == len(waiting) - 1 and rng.random() < 0.5:
                    tail = line["text"].encode("utf-16-le", "surrogatepass")[:rng.randint(1, 9)]
                else:
                    texts.append(logs.torn_line(line["text"]) if line["torn"] else line["text"])
            logs.write_waiting(os.path.join(folder, logs.PENDING_NAME), texts, tail)
        self.unreadable = self.garbage_kept() + sum(1 for line in waiting if line["torn"])

    def garbage_kept(self):
        return sum(1 for line in self.lines if line["kind"] == "unreadable" and not line["lost"])


def attribute_text(value):
    """An attribute's value as a browser reads it: a character reference to
    a control character is that character (Python's html module would drop
    it)."""
    named = {"amp": "&", "lt": "<", "gt": ">", "quot": '"'}
    return re.sub(r"&(#(\d+)|(amp|lt|gt|quot));",
                  lambda m: chr(int(m.group(2))) if m.group(2) else named[m.group(3)], value)


def page_tiles(page):
    """The tiles of a board page, by station, as their data attributes say."""
    tiles = {}
    for section in re.findall(r'<section class="tile [^"]*"([^>]*)>', page):
        attrs = {name: attribute_text(value) for name, value in re.findall(r' (data-[a-z-]+)="([^"]*)"', section)}
        tiles[attrs["data-station"]] = attrs
    return tiles


def unformula(field):
    """A CSV field without the apostrophe that keeps a spreadsheet from
    taking it for a formula."""
    return field[1:] if field[:1] == "'" and field[1:2] in ("=", "+", "-", "@", "\t", "\r") else field


def row_of(figures):
    return [figures["started"], figures["ended"], figures["ended_by"], figures["reference"],
            str(figures["good"]), str(figures["mismatch"]), str(figures["double_read"])]


def check_one_window(station, rows, messages, tile, failures):
    where = f"{station.name}:"
    record = [f for f in (b.figures(station) for b in station.batches) if f is not None]
    record = [f for f in record if f["has_scans"] or f["ended_by"] != "open"]
    expected = [[station.name, str(n + 1)] + row_of(f) for n, f in enumerate(record)]
    if rows != expected:
        failures.append(f"{where} CSV rows {rows} are not the batches written {expected}")
    if "more than one window" in messages:
        failures.append(f"{where} one window's log is said to be shared")
    summary = (f"{station.name}: {len(record)} batches, {sum(f['good'] for f in record)} good, "
               f"{sum(f['mismatch'] for f in record)} mismatch, {sum(f['double_read'] for f in record)} double read, "
               f"{sum(1 for f in record if f['ended_by'] == 'restart')} restarts (stops without an end line), "
               f"{station.unreadable} unreadable lines\n")
    if summary not in messages:
        failures.append(f"{where} no summary {summary!r} in {messages!r}")
    kept = [line for line in station.lines if not line["lost"] and line["kind"] != "unreadable"]
    newest = kept[-1] if kept else None
    current = record[-1] if record else None
    if newest is not None and newest["kind"] == "reset":
        current = None  # a Reset leaves an empty batch
    elif current is not None and current["ended_by"] not in ("open", "exit"):
        current = None
    good, error, reference = (current["good_count"], current["error_count"], current["reference"]) if current else (0, 0, "")
    state = ("closed" if newest and newest["kind"] == "exit" else "error" if error > 0 else
             "idle" if newest is None or station.last_minutes > IDLE_MINUTES else "running")
    shown = (tile.get("data-state"), tile.get("data-reference"), tile.get("data-good"), tile.get("data-error"))
    if shown != (state, reference, str(good), str(error)):
        failures.append(f"{where} tile {shown}, the window showed {(state, reference, str(good), str(error))}")
    no_line_missing = current is not None and current["good"] == good and \
        current["mismatch"] + current["double_read"] == error
    if no_line_missing and rows and \
            (rows[-1][5], rows[-1][6], int(rows[-1][7]) + int(rows[-1][8])) != (reference, str(good), error):
        failures.append(f"{where} the CSV's newest batch {rows[-1]} is not the tile's {shown}")


def check_two_windows(station, rows, messages, tile, failures):
    where = f"{station.name}:"
    # Its first window's batches that ended before the second one joined are
    # rows; the one under way then, and every line after it, are none.
    first = [f for f in (b.figures(station) for b in station.batches if b.window == 1 and b.end is not None)
             if f is not None]
    expected = [[station.name, str(n + 1)] + row_of(f) for n, f in enumerate(first)]
    if rows != expected:
        failures.append(f"{where} CSV rows {rows} are not the batches one window wrote before {expected}")
    kept = [line for line in station.lines[station.shared_from:]
            if not line["lost"] and line["kind"] != "unreadable"]
    if f", {len(kept)} lines of more than one window in 1 stretch\n" not in messages:
        failures.append(f"{where} the summary does not count {len(kept)} lines of more than one window: "
                        f"{messages!r}")
    since = kept[0]["stamp"]  # its first window's first line then, unless an archive deleted took it
    if f"{station.name}: " not in messages or f"from {since} the log holds lines of more than one window" not in messages:
        failures.append(f"{where} not named as shared from {since}: {messages!r}")
    if tile.get("data-state") != "shared" or tile.get("data-good") != "0" or tile.get("data-reference") != "":
        failures.append(f"{where} tile {tile} is not shown as shared")


def run_floor(report, root, rng, stations_per_floor, index, two_windows):
    floor = os.path.join(root, f"floor-{index}")
    stations = []
    for i in range(stations_per_floor):
        station = Station(rng, f"line-{i + 1:03d}", two_windows=rng.random() < two_windows)
        station.write(rng)
        station.files(os.path.join(floor, station.name), rng)
        stations.append(station)
    csv_run = run_program([report, floor], capture_output=True)
    page = os.path.join(root, f"board-{index}.html")
    board_run = run_program([report, "--board", page, floor], capture_output=True)
    failures = []
    if csv_run.returncode != 0 or board_run.returncode != 0:
        failures.append(f"floor {index}: exit codes {csv_run.returncode}, {board_run.returncode}: "
                        f"{csv_run.stderr.decode(errors='replace')}")
    text = csv_run.stdout.decode("utf-8-sig")
    rows = [[unformula(field) for field in row] for row in csv.reader(io.StringIO(text, newline=""))][1:]
    messages = csv_run.stderr.decode("utf-8")
    with open(page, encoding="utf-8") as f:
        tiles = page_tiles(f.read())
    for station in stations:
        own_rows = [row for row in rows if row[0] == station.name]
        own_messages = "".join(line + "\n" for line in messages.split("\n") if station.name + ":" in line)
        tile = tiles.get(station.name, {})
        check = check_two_windows if station.two_windows else check_one_window
        check(station, own_rows, own_messages, tile, failures)
    return failures, sum(1 for s in stations if s.two_windows)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("--floors", type=int, default=40)
    parser.add_argument("--stations", type=int, default=40)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--two-windows", type=float, default=0.2, help="the share of stations two windows write")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    root = tempfile.mkdtemp(prefix="quorvel-batch-rule-")
    began = time.monotonic()
    failures, shared = [], 0
    try:
        for index in range(args.floors):
            found, two = run_floor(os.path.abspath(args.report), root, rng, args.stations, index, args.two_windows)
            shared += two
            failures += found
            if len(failures) > 20:
                break
    finally:
        if not failures:
            shutil.rmtree(root, ignore_errors=True)
    for failure in failures[:40]:
        print("FAIL:", failure)
    print(f"one batch rule: {args.floors} floors of {args.stations} stations ({shared} written by two windows "
          f"at once), seed {args.seed}, {time.monotonic() - began:.0f} s: "
          + ("ok" if not failures else f"{len(failures)} problem(s), floors left in {root}"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
