#!/usr/bin/env python3
"""The floor board as a supervisor sees it: the report's front end writes the
page for a floor with a station in every state, and headless Chromium loads
it from disk. Its DOM must show each tile's figures and state, a hostile scan
must stay text (the title unchanged, no element injected), and a screenshot
is saved.

    board_browser.py EXE [--wine win32|win64] --out DIR
"""

import argparse
import html.parser
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from browser import DevTools, DevToolsError
from pace import ANSWER_STARTS, START_TIMEOUT, STOP_STARTS, run_program
from report_tools import finish, program_in, stamp, write_log

TITLE = "Quorvel floor board"
HOSTILE = ["\"><script>document.title='pwned'</script>", "<img src=x onerror=\"document.title='pwned'\">"]


# station: (log lines, expected data attributes)
FLOOR = {
    "line-1": ([(0.5, "3,4901,{t}"), (1, "2,4901,{t}"), (2, "1,4901,{t}")],
               {"data-state": "running", "data-reference": "4901", "data-good": "3", "data-error": "0"}),
    "line-2": ([(0.5, "error2 barcode difference," + HOSTILE[0] + ",{t}"),
                (1, "error1 double click," + HOSTILE[1] + ",{t}"), (2, "1," + HOSTILE[1][:4] + ",{t}")],
               {"data-state": "error", "data-reference": HOSTILE[1][:4], "data-good": "1", "data-error": "2"}),
    "line-3": ([(30, "1,ABC,{t}")],
               {"data-state": "idle", "data-reference": "ABC", "data-good": "1", "data-error": "0"}),
    "line-4": ([(1, "Exit Apllication,,{t}"), (2, "2,XYZ,{t}"), (3, "1,XYZ,{t}")],
               {"data-state": "closed", "data-reference": "XYZ", "data-good": "2", "data-error": "0"}),
}


class Dom(html.parser.HTMLParser):
    """The tiles, error rows, title and every element name of a DOM dump."""

    def __init__(self):
        super().__init__()
        self.tiles, self.rows, self.tags, self.title, self._in_title = {}, [], [], "", False

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        attrs = dict(attrs)
        if "data-station" in attrs and tag == "section":
            self.tiles[attrs["data-station"]] = attrs
        elif "data-station" in attrs and tag == "tr":
            self.rows.append(attrs)
        self._in_title = tag == "title" and not self.tiles

    def handle_endtag(self, tag):
        self._in_title = False

    def handle_data(self, data):
        if self._in_title and not self.title:
            self.title = data


def stops_on_ctrl_c(exe, root):
    """A board started with --every keeps its page fresh until Ctrl+C, then
    ends cleanly, leaving no half-written page beside it. Its start, up to
    its first page, is timed; the next page and the stop are bounded by it."""
    page = os.path.join(root, "live.html")
    every = 1
    began = time.perf_counter()
    board = subprocess.Popen([exe, "--board", "live.html", "--every", str(every), "floor"], cwd=root,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        first, start = None, None
        deadline = time.perf_counter() + START_TIMEOUT
        while time.perf_counter() < deadline:
            if os.path.exists(page):
                if first is None:
                    first, start = os.stat(page).st_ino, time.perf_counter() - began
                    deadline = time.perf_counter() + every + ANSWER_STARTS * start
                elif os.stat(page).st_ino != first:
                    break  # written again: it keeps refreshing
            time.sleep(0.05)
        else:
            return [f"a board with --every {every} did not write its page twice in time"
                    f" (its first page {'after %.2f s' % start if start else 'never'})"]
        board.send_signal(signal.SIGINT)
        code = board.wait(STOP_STARTS * start)
    finally:
        if board.poll() is None:
            board.kill()
            board.wait()
            return ["the board did not stop on Ctrl+C"]
    problems = [] if code == 0 else [f"the board stopped on Ctrl+C with exit code {code}"]
    if os.path.exists(page + ".new"):
        problems.append("a half-written page was left beside the board")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--wine", choices=("win32", "win64"))
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    failures = []
    root = tempfile.mkdtemp(prefix="quorvel-board-")
    try:
        floor = os.path.join(root, "floor")
        for station, (lines, _) in FLOOR.items():
            # each line (minutes ago, text with {t} for the time)
            write_log(os.path.join(floor, station, "log.txt"), [text.format(t=stamp(ago)) for ago, text in lines])
        os.makedirs(os.path.join(floor, "line-5", "log.txt"))  # a folder where the log should be
        report = program_in(root, args.exe, args.wine)
        run = run_program(report + ["--board", "board.html", "floor"], cwd=root, capture_output=True)
        if run.returncode != 1:
            failures.append(f"exit code {run.returncode}, expected 1 (line-5 cannot be read): {run.stderr!r}")
        page = os.path.join(root, "board.html")
        os.makedirs(args.out, exist_ok=True)
        with DevTools(os.path.join(root, "profile")) as devtools:
            session = devtools.still("file://" + page, 1400, 900)
            dom = Dom()
            dom.feed(devtools.dom(session))
            devtools.screenshot(session, os.path.abspath(os.path.join(args.out, "board.png")))
        if dom.title != TITLE:
            failures.append(f"title {dom.title!r}, expected {TITLE!r}: a scan ran as script")
        for tag in ("script", "img", "iframe", "object"):
            if tag in dom.tags:
                failures.append(f"a <{tag}> element is in the page: a scan became markup")
        expected = {station: want for station, (_, want) in FLOOR.items()}
        expected["line-5"] = {"data-state": "unreadable"}
        if list(dom.tiles) != sorted(expected):
            failures.append(f"tiles {list(dom.tiles)}, expected {sorted(expected)} in that order")
        for station, want in expected.items():
            got = dom.tiles.get(station, {})
            for name, value in want.items():
                if got.get(name) != value:
                    failures.append(f"{station} {name}: {got.get(name)!r}, expected {value!r}")
        scans = [row.get("data-scan") for row in dom.rows]
        if scans != [HOSTILE[0], HOSTILE[1]] or [row.get("data-kind") for row in dom.rows] != ["mismatch",
                                                                                                "double_read"]:
            failures.append(f"error table rows {dom.rows}")
        if not args.wine:
            failures += stops_on_ctrl_c(report[0], root)
    except DevToolsError as e:
        failures.append(str(e))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return finish("board in a browser", failures)


if __name__ == "__main__":
    sys.exit(main())
