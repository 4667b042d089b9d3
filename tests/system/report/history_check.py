"""The history store, differentially: on floors made at random (the batch
rule's check makes their stations: sessions, Resets, crashes, power cuts,
odd scans, unreadable and torn lines, two windows on one folder), every
question is asked with --history and without, and the answers must be the
same bytes: the CSV and its messages, the workbook's sheets, the exit code.

Then the floor's files change, one way after another, as a station's do,
with the store brought up to date in between, and everything is asked
again after each:
- lines appended beside the log;
- a fold: the waiting lines put into log.txt, newest first, before the old;
- log.txt archived as log-YYYYMMDD-hhmmss.txt, and a new one begun;
- an archive deleted by hand;
- a log replaced by an older copy of it;
- a station's folder renamed, and one gone;
- a waiting line cut short, then completed;
- the clock set back;
- a second window writing into a station's log.

    history_check.py QUORVEL_REPORT [--stations N] [--seed N]"""

import argparse
import io
import os
import random
import shutil
import sys
import tempfile
import time
import zipfile

import quorvel_logs as logs
from batch_rule_check import CODES, Station
from pace import run_program


class Files:
    """A station's files, as its writer leaves them: archives (each newest
    line first), log.txt, and the lines waiting beside it, oldest first."""

    def __init__(self, folder, lines):
        self.folder = folder
        texts = [line["text"] for line in lines if not line["torn"]]
        waiting = random.randint(0, min(5, len(texts)))
        self.archives = []
        self.log = texts[:len(texts) - waiting]
        self.pending = texts[len(texts) - waiting:]
        self.tail = b""
        self.copies = []  # earlier logs, for one to come back
        self.archived_at = 1700000000

    def write(self):
        os.makedirs(self.folder, exist_ok=True)
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        for seconds, lines in self.archives:
            logs.write_log(os.path.join(self.folder, logs.archive_name(seconds)), list(reversed(lines)))
        if self.log:
            logs.write_log(os.path.join(self.folder, logs.LOG_NAME), list(reversed(self.log)))
        if self.pending or self.tail:
            logs.write_waiting(os.path.join(self.folder, logs.PENDING_NAME), self.pending, self.tail)

    def fold(self):
        self.copies.append(list(self.log))
        self.log += self.pending
        self.pending = []

    def archive(self):
        if self.log:
            self.archived_at += 3600
            self.archives.append((self.archived_at, self.log))
            self.log = []


def new_lines(rng, files, count, back=0.0):
    """Lines of a window going on after the station's last, `back` seconds
    before its last line's time when the clock was set back."""
    window = logs.Window()
    last = next((logs.seconds_of(t[-19:]) for t in reversed(files.log + files.pending)
                 if t[-19:].replace("/", "").replace(":", "").replace(" ", "").isdigit()), time.time())
    at = last - back
    out = []
    for _ in range(count):
        at += rng.uniform(1, 60)
        code = rng.choice([window.reference or rng.choice(CODES)] * 3 + [rng.choice(CODES)])
        line, _ = window.scan(code, logs.stamp_at(at))
        if line is not None:
            out.append(line)
    if rng.random() < 0.3:
        out.append(window.reset(logs.stamp_at(at + 1)))
    return out


QUESTIONS = [
    [],
    ["--by", "day"],
    ["--by", "reference"],
    ["--find-part", "49"],
    ["--find-part", "\u67fb\u3001"],
    ["--find-part", "%"],
    ["--find", "", "--find", "nowhere-at-all"],
]


def questions(rng, floor):
    """Every question once, with periods and codes drawn from the floor."""
    asked = [list(q) for q in QUESTIONS]
    for code in rng.sample(CODES, 4):
        asked.append(["--find", code])
    # Parts that the trigram index answers: three characters or more of a
    # code, and text that a pattern would take for its wildcards.
    for code in rng.sample([c for c in CODES if len(c) >= 5], 3):
        start = rng.randrange(len(code) - 3)
        asked.append(["--find-part", code[start:start + rng.randint(3, len(code) - start)]])
    asked.append(["--find-part", "(1,"])
    asked.append(["--find-part", "*?[1]"])
    now = time.time()
    for hours in (1, 6, 30):
        since = time.strftime("%Y/%m/%d %H", time.localtime(now - hours * 3600))
        asked.append(["--since", since])
        asked.append(["--since", since, "--by", "day"])
        asked.append(["--until", since, "--find", rng.choice(CODES)])
    day = time.strftime("%Y/%m/%d", time.localtime(now))
    asked.append(["--since", day, "--until", day, "--by", "reference"])
    # Whole days, which a store may answer from its days; and a period that
    # cuts batches at a second.
    yesterday = time.strftime("%Y/%m/%d", time.localtime(now - 86400))
    asked.append(["--since", day, "--until", day, "--by", "day"])
    asked.append(["--until", yesterday, "--by", "day"])
    second = time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(now - rng.randrange(3 * 86400)))
    asked.append(["--since", second, "--by", "day"])
    asked.append(["--until", second])
    recall = os.path.join(os.path.dirname(floor), "recall.txt")
    with open(recall, "w", encoding="utf-8") as f:
        f.write("\n".join(c for c in rng.sample(CODES, 6) if c and "\n" not in c))
    asked.append(["--find-list", recall])
    return asked


def workbook_sheets(path):
    """The workbook's parts, by name: what it holds, whatever its archive's times."""
    if not os.path.exists(path):
        return None
    with zipfile.ZipFile(path) as z:
        return {name: z.read(name) for name in z.namelist()}


def ask(report, store, question, floor, out_dir):
    """The answers without the store and with it: CSV, messages and exit
    code, and the same asked for a workbook."""
    answers = []
    for history in ([], ["--history", store]):
        run = run_program([report, *history, *question, floor], capture_output=True)
        book = os.path.join(out_dir, "answer.xlsx")
        if os.path.exists(book):
            os.remove(book)
        book_run = run_program([report, *history, "--out", book, *question, floor], capture_output=True)
        answers.append((run.returncode, run.stdout, run.stderr, book_run.returncode, book_run.stderr,
                        workbook_sheets(book)))
    return answers


def compare(report, store, rng, floor, root, step, failures):
    for question in questions(rng, floor):
        plain, kept = ask(report, store, question, floor, root)
        if plain != kept:
            what = ["exit code", "CSV", "messages", "workbook's exit code", "workbook's messages", "workbook"]
            differ = [name for name, a, b in zip(what, plain, kept) if a != b]
            failures.append(f"after {step}: {' '.join(question) or 'the batches'}: {', '.join(differ)} differ:"
                            f" {plain[2][:300]!r} / {kept[2][:300]!r} {plain[1][:200]!r} / {kept[1][:200]!r}")
            return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("--stations", type=int, default=12)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()
    rng = random.Random(args.seed)
    random.seed(args.seed)
    report = os.path.abspath(args.report)
    root = tempfile.mkdtemp(prefix="quorvel-history-")
    floor = os.path.join(root, "floor")
    store = os.path.join(root, "history.sqlite")
    began = time.monotonic()
    failures = []
    stations = []
    for i in range(args.stations):
        # One station at least that two windows write: shared stretches on every floor.
        station = Station(rng, f"line-{i + 1:02d}", two_windows=i == 1 or rng.random() < 0.2)
        station.write(rng)
        files = Files(os.path.join(floor, station.name), station.lines)
        files.write()
        stations.append(files)
    rng_steps = random.Random(args.seed + 1)

    def each(change):
        for files in stations:
            if rng_steps.random() < 0.7:
                change(files)
            files.write()

    steps = [
        ("the first build", lambda: None),
        ("lines appended beside the log", lambda: each(lambda f: f.pending.extend(new_lines(rng_steps, f, 4)))),
        ("a fold", lambda: each(lambda f: f.fold())),
        ("more lines, and another fold", lambda: each(lambda f: (f.pending.extend(new_lines(rng_steps, f, 3)), f.fold()))),
        ("log.txt archived", lambda: each(lambda f: (f.archive(), f.pending.extend(new_lines(rng_steps, f, 2))))),
        ("a new log folded", lambda: each(lambda f: f.fold())),
        ("an archive deleted by hand", lambda: each(lambda f: f.archives and f.archives.pop(0))),
        ("a log replaced by an older copy", lambda: each(lambda f: f.copies and setattr(f, "log", f.copies[0]))),
        ("a waiting line cut short", lambda: each(lambda f: setattr(
            f, "tail", (new_lines(rng_steps, f, 1) or ["1,A," + logs.stamp_at(time.time())])[0]
            .encode("utf-16-le", "surrogatepass")[:7]))),
        ("the line completed", lambda: each(lambda f: (f.tail and f.pending.append(
            (new_lines(rng_steps, f, 1) or ["1,A," + logs.stamp_at(time.time())])[0]), setattr(f, "tail", b"")))),
        ("the clock set back", lambda: each(lambda f: f.pending.extend(new_lines(rng_steps, f, 4, back=7200)))),
        ("a second window on a station", lambda: each(lambda f: f.pending.extend(
            new_lines(rng_steps, f, 2) + new_lines(rng_steps, f, 2)))),
        ("a station's folder renamed", lambda: os.rename(stations[0].folder, stations[0].folder + "-moved")
         or setattr(stations[0], "folder", stations[0].folder + "-moved")),
        ("a station gone", lambda: shutil.rmtree(stations[-1].folder) or stations.pop()),
    ]
    for name, change in steps:
        change()
        compare(report, store, rng, floor, root, name, failures)
        if len(failures) > 5:
            break
    size = os.path.getsize(store) if os.path.exists(store) else 0
    for failure in failures:
        print("FAIL:", failure)
    print(f"history store: {args.stations} stations, {len(steps)} changes, seed {args.seed}, store {size} bytes, "
          f"{time.monotonic() - began:.0f} s: " + ("ok" if not failures else f"{len(failures)} problem(s), left in {root}"))
    if not failures:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
