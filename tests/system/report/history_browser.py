#!/usr/bin/env python3
"""The history served by the board, in Chromium: quorvel-report --listen
--history over a floor of three days, and a browser that
  - follows the board page's link to the history page;
  - types a code into its search field from the keyboard and sees the rows
    the command line gives for it, a scan that is markup shown as text;
  - chooses a period and totals by day, and sees a chart whose bars are the
    command line's totals of those days;
  - downloads the answer as CSV: the same bytes as the command line's;
  - shows the page on a phone-sized screen without a scroll sideways;
and a request that asks for a day that never was is answered 400 with the
form a period takes.

    history_browser.py QUORVEL_REPORT --out DIR"""

import argparse
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

import quorvel_logs as logs
from browser import DevTools, DevToolsError
from pace import run_program
from served_board import Board

# A scan that a page must show as text, never run.
HOSTILE = "\"><img src=x onerror=\"document.title='pwned'\">"
CODES = ["4901234567894", "4901234567895", HOSTILE]


def make_floor(folder):
    """Three stations over the last three days, each batch of one code,
    with errors now and then."""
    now = time.time()
    for s, name in enumerate(["line-1", "line-2", "line-3"]):
        lines = []
        at = now - 3 * 86400 + s * 600
        while at < now - 60:
            window = logs.Window()
            code = CODES[(s + len(lines)) % len(CODES)]
            for n in range(8):
                at += 97 + 13 * s
                scan = code if n % 5 != 4 else "4901234567800"
                line, _ = window.scan(scan, logs.stamp_at(at))
                if line is not None:
                    lines.append(line)
            at += 3600 * 4
            lines.append(window.reset(logs.stamp_at(at)))
        logs.write_log(os.path.join(folder, name, logs.LOG_NAME), list(reversed(lines)))


def key(tools, session, name):
    """A key pressed and let go, as a keyboard sends it."""
    code, text = {"Enter": (13, "\r"), "Tab": (9, "\t")}[name]
    tools.call("Input.dispatchKeyEvent", session, type="keyDown", key=name, code=name,
               windowsVirtualKeyCode=code, text=text, unmodifiedText=text)
    tools.call("Input.dispatchKeyEvent", session, type="keyUp", key=name, code=name,
               windowsVirtualKeyCode=code)


def cli(report, floor, *question):
    return run_program([report, *question, floor], capture_output=True).stdout


def rows_of(csv_bytes):
    return list(csv.reader(io.StringIO(csv_bytes.decode("utf-8-sig"), newline="")))[1:]


def check(report, board, tools, floor, out):
    failures = []
    session = tools.open(board.url, 1280, 800)
    tools.wait(session, "document.querySelector('#history') !== null", "the board links to its history")
    tools.evaluate(session, "document.querySelector('#history').click()")
    tools.wait(session, "location.pathname === '/history' && document.readyState === 'complete'",
               "the history page loads")
    # A code typed as a reader types it, and the form sent with Enter.
    tools.evaluate(session, "document.querySelector('input[name=code]').focus()")
    tools.call("Input.insertText", session, text=HOSTILE)
    key(tools, session, "Enter")
    tools.wait(session, "document.querySelector('#answer tbody') !== null", "the answer is shown")
    shown = tools.evaluate(session, "[...document.querySelectorAll('#answer tbody tr')].map("
                                    "r => [...r.cells].map(c => c.textContent))")
    expected = rows_of(cli(report, floor, "--find", HOSTILE))
    if [row[:2] + row[4:5] for row in shown] != [row[:2] + row[4:5] for row in expected]:
        failures.append(f"the page's rows for the code {shown[:3]} are not the command line's {expected[:3]}")
    if tools.evaluate(session, "document.title") != "Quorvel history" or \
            tools.evaluate(session, "document.querySelectorAll('img').length") != 0:
        failures.append("a scan that is markup ran as markup")
    # A period and its totals by day, and the chart of them.
    today = time.strftime("%Y/%m/%d")
    since = time.strftime("%Y/%m/%d", time.localtime(time.time() - 2 * 86400))
    fields = {"since": since, "until": today, "by": "day"}
    tools.call("Page.navigate", session, url=board.url + "history?" + urllib.parse.urlencode(fields))
    tools.wait(session, "document.querySelector('#chart') !== null && document.readyState === 'complete'",
               "the chart is shown")
    bars = tools.evaluate(session, "[...document.querySelectorAll('#chart rect')].map(r => [r.dataset.station, "
                                   "r.dataset.day, r.dataset.good || null, r.dataset.errors || null])")
    totals = rows_of(cli(report, floor, "--since", since, "--until", today, "--by", "day"))
    want = {(row[0], row[1]): (row[3], str(int(row[4]) + int(row[5]))) for row in totals}
    got = {}
    for station, day, good, errors in bars:
        figures = got.setdefault((station, day), [None, None])
        figures[0 if good is not None else 1] = good if good is not None else errors
    if {k: tuple(v) for k, v in got.items()} != want or not want:
        failures.append(f"the chart's bars {sorted(got.items())[:4]} are not the totals {sorted(want.items())[:4]}")
    tools.screenshot(session, os.path.join(out, "history.png"))
    # The download is the command line's CSV, byte for byte.
    query = urllib.parse.urlencode({"code": CODES[0], "since": since})
    status, headers, body = board.get("/history/answer.csv?" + query)
    if status != 200 or body != cli(report, floor, "--find", CODES[0], "--since", since):
        failures.append(f"the downloaded CSV ({status}, {len(body)} bytes) is not the command line's")
    if "attachment" not in headers.get("Content-Disposition", ""):
        failures.append("the CSV is not offered as a download")
    status, _, body = board.get("/history?since=2024/02/30")
    if status != 400 or b"YYYY/MM/DD" not in body:
        failures.append(f"a day that never was: {status} {body[:80]!r}")
    # A phone's screen: the form and the answer fit its width.
    phone = tools.open(board.url + "history?" + query, 390, 844)
    width = tools.evaluate(phone, "[document.documentElement.scrollWidth, innerWidth]")
    if width[0] > width[1]:
        failures.append(f"on a phone the page scrolls sideways: {width}")
    complaints = tools.complaints(session) + tools.complaints(phone)
    if complaints:
        failures.append(f"the browser complained: {complaints[:3]}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    report = os.path.abspath(args.report)
    os.makedirs(args.out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="quorvel-history-browser-")
    floor = os.path.join(root, "floor")
    make_floor(floor)
    failures = []
    board = Board(report, root, floor, extra=["--history", os.path.join(root, "history.sqlite")])
    try:
        with DevTools(os.path.join(root, "profile")) as tools:
            failures = check(report, board, tools, floor, args.out)
    except DevToolsError as error:
        failures.append(str(error))
    finally:
        board.stop()
    for failure in failures:
        print("FAIL:", failure)
    print("history in a browser:", "ok" if not failures else f"{len(failures)} problem(s), left in {root}")
    if not failures:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
