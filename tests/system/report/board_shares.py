"""The served board over stations whose shares misbehave, as the collector
reads them: the floor is a FUSE file system (share_fs.py) in which one
station's folder hangs (every call under it, as on a share whose server is
gone), answers 3 s late to every call, fails with EIO, or is gone, while the
board serves the others.

For each: the healthy stations' new lines show within 3 of the board's
refresh intervals (plus the slowest a line took to show on this machine
with every share well); the sick station keeps its tile and its series,
says what is wrong and since when, and comes back by itself; the lines
its log gained while it was away are counted once. The board's threads
and descriptors stay flat, and it stops on SIGTERM while a share hangs
as soon as it does with every share well, give or take less than the time
a read may take to count as not answering. So does the written board
(--board FILE --every 1), once it has written the page twice over the
hung share.

The kernel here has no CIFS; FUSE stands in for the share. Needs
/dev/fuse, root, and Debian's python3-fusepy (run by /usr/bin/python3)."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from pace import STOP_STARTS, Paced, wait_until
from report_tools import exe_and_out, finish, stamp, write_log
from served_board import Board

from source_rules import constant, seconds

HERE = os.path.dirname(os.path.abspath(__file__))
STATIONS = [f"line-{i}" for i in range(1, 9)]
SICK = "line-3"
HEALTHY = "line-1"
EVERY_SECONDS = 1
SHOW_INTERVALS = 3
# How many new lines each check writes at a healthy station.
LINES_PER_CHECK = 3
# How long a read may take before its station counts as not answering,
# in the board's intervals, and never less than a least time: the board's
# own rule.
READING = os.path.join("board", "floor_reading.cpp")
ANSWER_INTERVALS = int(constant(READING, "kAnswerIntervals"))
LEAST_ANSWER_SECONDS = seconds(READING, "kLeastAnswer")


class Floor:
    """The backing folder of the stations, their lines, and the shares'
    modes."""

    def __init__(self, root):
        self.backing = os.path.join(root, "backing")
        self.mount = os.path.join(root, "floor")
        self.control = os.path.join(root, "modes.json")
        self.lines = {name: [] for name in STATIONS}
        os.makedirs(self.mount)
        self.set_mode(None, None)
        for name in STATIONS:
            self.add_line(name)

    def add_line(self, name):
        """One more good line at the station, newest first, as it writes it."""
        lines = self.lines[name]
        lines.insert(0, f"{len(lines) + 1},4900000000{STATIONS.index(name)},{stamp(0)}")
        write_log(os.path.join(self.backing, name, "log.txt"), lines)
        return len(lines)

    def set_mode(self, name, mode):
        modes = {name: mode} if name else {}
        temporary = self.control + ".new"
        with open(temporary, "w") as f:
            json.dump(modes, f)
        os.replace(temporary, self.control)


class Shares(Paced):
    """The floor's shares: share_fs.py mounted over the backing folder, its
    mount timed."""

    def __init__(self, floor, root):
        self.floor = floor
        log = open(os.path.join(root, "share_fs.log"), "w")
        began = time.perf_counter()
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "share_fs.py"), floor.backing,
                                      floor.mount, floor.control], stdout=log, stderr=subprocess.STDOUT)
        self.time_start(began, lambda: os.path.ismount(floor.mount), "the shares are mounted", log.name)

    def unmount(self):
        self.floor.set_mode(None, None)  # whatever hangs returns
        subprocess.run(["umount", "-l", self.floor.mount], capture_output=True)
        try:
            self.proc.wait(self.bound(STOP_STARTS))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def tile(board, name):
    for station in board.view()["stations"]:
        if station["station"] == name:
            return station
    return None


def lines_total(board, name):
    """The station's good lines by its counter, or None without its series."""
    metrics = board.get("/metrics")[2].decode()
    found = re.search(r'^quorvel_lines_total\{station="%s",kind="good"\} (\d+)$' % re.escape(name),
                      metrics, re.M)
    return int(found.group(1)) if found else None


def own_counts(pid):
    """The board's threads and open descriptors."""
    return len(os.listdir(f"/proc/{pid}/task")), len(os.listdir(f"/proc/{pid}/fd"))


def line_shows(board, floor, bound):
    """Writes a line at the healthy station; the seconds it took to show,
    or None when it did not show within `bound`."""
    count = floor.add_line(HEALTHY)
    began = time.monotonic()
    while time.monotonic() - began < bound:
        shown = tile(board, HEALTHY)
        if shown and shown["good"] == count:
            return time.monotonic() - began
        time.sleep(0.05)
    return None


def measure_baseline(board, floor):
    """The slowest a healthy line took to show with every share well."""
    slowest = 0.0
    for _ in range(LINES_PER_CHECK):
        took = line_shows(board, floor, board.seen())
        if took is None:
            raise RuntimeError(f"a line did not show within {board.seen():.1f} s with every share well")
        slowest = max(slowest, took)
    return slowest


def check_sick(board, floor, mode, bound, answer_bound):
    """One station's share in `mode` beside healthy ones, then well again."""
    failures = []
    counted = lines_total(board, SICK)
    floor.set_mode(SICK, mode)
    began = time.monotonic()
    for _ in range(LINES_PER_CHECK):
        took = line_shows(board, floor, bound)
        if took is None:
            failures.append(f"{mode}: a line at {HEALTHY} did not show within {bound:.1f} s")
    # The sick station keeps its tile, and says what is wrong and since when.
    try:
        wait_until(lambda: (tile(board, SICK) or {}).get("state") == "unreadable",
                   f"{SICK} shows as unreadable", answer_bound + bound)
    except RuntimeError as e:
        failures.append(f"{mode}: {e}")
    shown = tile(board, SICK) or {}
    if "since" not in shown.get("reason", "") or not shown.get("old"):
        failures.append(f"{mode}: {SICK}'s tile does not say since when, with old figures: {shown}")
    if mode in ("hang", "slow") and "not answering" not in shown.get("reason", ""):
        failures.append(f"{mode}: {SICK}'s tile does not say it is not answering: {shown}")
    if lines_total(board, SICK) is None:
        failures.append(f"{mode}: {SICK}'s series left the metrics while it was away")
    waited = time.monotonic() - began
    # Lines written while it is away are counted once it is back.
    for _ in range(2):
        floor.add_line(SICK)
    floor.set_mode(SICK, None)
    count = len(floor.lines[SICK])
    try:
        wait_until(lambda: (tile(board, SICK) or {}).get("good") == count and
                   tile(board, SICK).get("state") != "unreadable",
                   f"{SICK} comes back by itself", answer_bound + bound + waited)
        wait_until(lambda: lines_total(board, SICK) == counted + 2, f"{SICK}'s counter counts its new lines",
                   bound)
    except RuntimeError as e:
        failures.append(f"{mode}: {e} (counter {lines_total(board, SICK)}, was {counted})")
    return failures


def stops_on_sigterm(board, stop_seconds, what):
    """SIGTERM ends `board` as soon as it ends with every share well, give or
    take less than a read may take to count as not answering: a stop that
    waited for the hung read would show."""
    began = time.monotonic()
    board.proc.send_signal(signal.SIGTERM)
    bound = stop_seconds + min(board.bound(STOP_STARTS), LEAST_ANSWER_SECONDS / 2)
    try:
        code = board.proc.wait(bound)
    except subprocess.TimeoutExpired:
        return [f"{what} did not stop within {bound:.1f} s of SIGTERM while a share hangs"]
    print(f"{what} stopped {time.monotonic() - began:.2f} s after SIGTERM while a share hangs "
          f"(well: {stop_seconds:.2f} s)")
    return [] if code == 0 else [f"{what} ended with {code} on SIGTERM while a share hangs"]


def check_stop_while_hung(board, floor, stop_seconds):
    floor.set_mode(SICK, "hang")
    time.sleep(2 * EVERY_SECONDS)  # a read of the hung station is under way
    return stops_on_sigterm(board, stop_seconds, "the board")


class WrittenBoard(Paced):
    """quorvel-report --board FILE --every 1 on the floor, its start timed
    until the page is there."""

    def __init__(self, exe, root, floor):
        self.page = os.path.join(root, "board.html")
        self.err = open(os.path.join(root, "board-written.err"), "w")
        began = time.perf_counter()
        self.proc = subprocess.Popen([exe, "--board", self.page, "--every", str(EVERY_SECONDS), floor.mount],
                                     cwd=root, stdout=subprocess.DEVNULL, stderr=self.err)
        self.time_start(began, lambda: os.path.exists(self.page), "the board writes its page", self.err.name)

    def rewrites(self, count, what):
        """Waits until the page was written `count` more times."""
        for _ in range(count):
            written = os.stat(self.page).st_mtime_ns
            wait_until(lambda: os.stat(self.page).st_mtime_ns != written, what,
                       self.bound(STOP_STARTS) + EVERY_SECONDS)


def check_written_stop_while_hung(exe, root, floor, stop_seconds):
    """The written board, as the served one: it goes on writing the page
    while a share hangs, and SIGTERM ends it as soon as with every share
    well."""
    floor.set_mode(None, None)
    board = WrittenBoard(exe, root, floor)
    try:
        floor.set_mode(SICK, "hang")
        board.rewrites(2, "the written board writes its page while a share hangs")
        return stops_on_sigterm(board, stop_seconds, "the written board")
    except RuntimeError as e:
        return [str(e)]
    finally:
        floor.set_mode(None, None)  # first: a board held by the share ends only after its call
        if board.proc.poll() is None:
            board.proc.kill()
            board.proc.wait()


def stop_seconds_when_well(exe, root, floor):
    board = Board(exe, root, floor.mount)
    began = time.monotonic()
    board.stop()
    return time.monotonic() - began


def main():
    exe, out = exe_and_out()
    failures = []
    root = tempfile.mkdtemp(prefix="quorvel-shares-")
    floor = Floor(root)
    shares = None
    board = None
    try:
        shares = Shares(floor, root)
        stop_seconds = stop_seconds_when_well(exe, root, floor)
        board = Board(exe, root, floor.mount)
        baseline = measure_baseline(board, floor)
        bound = SHOW_INTERVALS * EVERY_SECONDS + baseline
        answer_bound = max(LEAST_ANSWER_SECONDS, ANSWER_INTERVALS * EVERY_SECONDS)
        print(f"a healthy line shows within {baseline:.2f} s with every share well; bound {bound:.2f} s")
        threads, descriptors = own_counts(board.worker_pid())
        for mode in ("hang", "slow", "fail", "gone"):
            failures += check_sick(board, floor, mode, bound, answer_bound)
            # A hung share holds at most one read of its station and one
            # listing of its floor, each on a thread of its own; once it is
            # back, the calls still under way (a slow share's, a request
            # being answered) end, and nothing is left piled up.
            def settled():
                now_threads, now_descriptors = own_counts(board.worker_pid())
                return now_threads <= threads + 2 and now_descriptors <= descriptors + 2
            try:
                wait_until(settled, f"the board's threads and descriptors settle after {mode}", 2 * bound)
            except RuntimeError:
                failures.append(f"after {mode}: threads or descriptors piled up")
            now_threads, now_descriptors = own_counts(board.worker_pid())
            print(f"after {mode}: {now_threads} threads (at first {threads}), "
                  f"{now_descriptors} descriptors (at first {descriptors})")
        failures += check_stop_while_hung(board, floor, stop_seconds)
        failures += check_written_stop_while_hung(exe, root, floor, stop_seconds)
    except (RuntimeError, OSError) as e:
        failures.append(str(e))
    finally:
        floor.set_mode(None, None)  # whatever hangs returns
        if board is not None and board.proc.poll() is None:
            board.proc.kill()
            board.proc.wait()
        if shares is not None:
            shares.unmount()
        if board is not None:
            shutil.copy(board.err.name, os.path.join(out, "board-shares.err"))
        shutil.rmtree(root, ignore_errors=True)
    return finish("board over failing shares", failures)


if __name__ == "__main__":
    sys.exit(main())
