#!/usr/bin/env python3
"""The history store when things go wrong, against the logs' own answers:
  - killed at random moments while it is built and while it is brought up
    to date (50 kills): the next run gives the logs' answers;
  - its bytes damaged, at its head and inside: it is named, set aside
    beside itself and built again, and the answers are the logs';
  - on a full disk (a file size limit the store cannot grow past): the
    questions are answered from the logs, with a warning, and the served
    board keeps serving its tiles while its metric says how far the
    history is behind;
  - of an older layout: built again, not misread.

    history_faults.py QUORVEL_REPORT [--kills N]"""

import argparse
import os
import random
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import quorvel_logs as logs
from batch_rule_check import Station
from pace import run_program
from served_board import Board

QUESTIONS = [["--by", "day"], ["--find-part", "49"], ["--by", "reference", "--since", "2020"]]


def make_floor(folder, rng, stations, sessions):
    for i in range(stations):
        station = Station(rng, f"line-{i + 1:02d}", two_windows=False)
        carried = None
        for _ in range(sessions):
            carried = station.session(1, carried, rng.randint(5, 40), rng.sample(["4901234567894", "A,1", "x"], 2))
        texts = [line["text"] for line in station.lines if not line["torn"]]
        logs.write_log(os.path.join(folder, station.name, logs.LOG_NAME), list(reversed(texts)))


def answers(report, floor, store=None, limit=None):
    """Each question's CSV and exit code, with the store or without."""
    out = []
    for question in QUESTIONS:
        history = ["--history", store] if store else []
        run = run_program([report, *history, *question, floor], capture_output=True,
                          preexec_fn=limit)
        out.append((run.returncode, run.stdout, run.stderr))
    return out


def plain(answered):
    return [(code, stdout) for code, stdout, _ in answered]


def check_kills(report, root, rng, kills, failures):
    floor = os.path.join(root, "kills")
    make_floor(floor, rng, 8, 400)  # a build long enough that a kill falls inside it
    store = os.path.join(root, "kills.sqlite")
    began = time.perf_counter()
    run_program([report, "--history", store, "--by", "day", floor], capture_output=True)
    build = time.perf_counter() - began
    os.remove(store)
    for kill in range(kills):
        if kill % 5 == 4:  # now and then the floor gains lines: an update is killed
            station = os.path.join(floor, f"line-{rng.randint(1, 8):02d}")
            with open(os.path.join(station, logs.PENDING_NAME), "ab") as f:
                f.write(logs.encode_lines([logs.good_line(1, "K", logs.stamp())]))
        proc = subprocess.Popen([report, "--history", store, "--by", "day", floor],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, build * 1.2))
        proc.send_signal(signal.SIGKILL)
        proc.wait()
    if plain(answers(report, floor, store)) != plain(answers(report, floor)):
        failures.append(f"after {kills} kills the store's answers are not the logs'")
    return build


def check_damage(report, root, rng, failures):
    floor = os.path.join(root, "damage")
    make_floor(floor, rng, 4, 20)
    expected = plain(answers(report, floor))
    for where in ("head", "inside"):
        store = os.path.join(root, f"damaged-{where}.sqlite")
        answers(report, floor, store)
        with open(store, "r+b") as f:
            size = f.seek(0, os.SEEK_END)
            f.seek(0 if where == "head" else size // 2)
            f.write(os.urandom(min(8192, size // 3)))
        got = answers(report, floor, store)
        said = b"".join(err for _, _, err in got)
        aside = [name for name in os.listdir(root) if name.startswith(f"damaged-{where}.sqlite.damaged-")]
        if plain(got) != expected:
            failures.append(f"a store damaged at its {where}: answers not the logs'")
        if where == "head" and (b"damaged; set aside as" not in said or not aside):
            failures.append(f"a store damaged at its head was not named and set aside: {said[:200]!r}")
        if plain(answers(report, floor, store)) != expected:
            failures.append(f"the store built again after damage at its {where}: answers not the logs'")


def full_disk(limit_bytes):
    """A process whose files cannot grow past `limit_bytes`, as on a full disk."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit_bytes, limit_bytes))
    return limit


def check_full_disk(report, root, rng, failures):
    floor = os.path.join(root, "full")
    make_floor(floor, rng, 6, 30)
    store = os.path.join(root, "full.sqlite")
    got = answers(report, floor, store, limit=full_disk(16 * 1024))
    if plain(got) != plain(answers(report, floor)):
        failures.append("on a full disk the answers are not the logs'")
    if not all(b"answered from the logs" in err for _, _, err in got):
        failures.append(f"on a full disk no warning: {got[0][2][:200]!r}")
    # The served board over a full disk: its tiles, and the metric behind.
    if os.path.exists(store):
        os.remove(store)
    # A signal ignored stays ignored across exec: the board's writes past the
    # limit fail, as on a full disk, and end nothing.
    board = Board(report, root, floor, command=[
        "bash", "-c", 'trap "" XFSZ; exec prlimit --fsize=16384 "$@"', "board", report, "--listen",
        "127.0.0.1:0", "--every", "1", "--history", store, floor])
    try:
        deadline = time.time() + board.seen()
        behind = None
        while time.time() < deadline:
            status, _, metrics = board.get("/metrics")
            for line in metrics.decode().splitlines():
                if line.startswith("quorvel_history_behind_seconds "):
                    behind = float(line.split()[1])
            if behind:
                break
            time.sleep(0.2)
        status, _, page = board.get("/")
        if status != 200 or b"tile" not in page:
            failures.append(f"on a full disk the board serves no tiles: {status}")
        if not behind:
            failures.append("on a full disk the metric does not say the history is behind")
        status, _, history = board.get("/history?by=day")
        if status != 200 or b"behind" not in history:
            failures.append("on a full disk the history page does not say it is behind")
    finally:
        board.stop()


def check_older_layout(report, root, rng, failures):
    floor = os.path.join(root, "older")
    make_floor(floor, rng, 3, 10)
    store = os.path.join(root, "older.sqlite")
    with sqlite3.connect(store) as db:
        db.execute("CREATE TABLE layout(version INTEGER NOT NULL)")
        db.execute("INSERT INTO layout VALUES (0)")
        db.execute("CREATE TABLE station(id INTEGER PRIMARY KEY, key BLOB, record BLOB)")
        db.execute("INSERT INTO station VALUES (1, x'00', x'ff')")
    got = answers(report, floor, store)
    if plain(got) != plain(answers(report, floor)):
        failures.append("a store of an older layout gave other answers than the logs")
    if b"another layout" not in got[0][2]:
        failures.append(f"a store of an older layout was not named: {got[0][2][:200]!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("--kills", type=int, default=50)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()
    rng = random.Random(args.seed)
    report = os.path.abspath(args.report)
    root = tempfile.mkdtemp(prefix="quorvel-history-faults-")
    failures = []
    began = time.monotonic()
    build = check_kills(report, root, rng, args.kills, failures)
    check_damage(report, root, rng, failures)
    check_full_disk(report, root, rng, failures)
    check_older_layout(report, root, rng, failures)
    for failure in failures:
        print("FAIL:", failure)
    print(f"history store's faults: {args.kills} kills (a build took {build:.2f} s), damage at its head and "
          f"inside, a full disk, an older layout, seed {args.seed}, {time.monotonic() - began:.0f} s: "
          + ("ok" if not failures else f"{len(failures)} problem(s), left in {root}"))
    if not failures:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
