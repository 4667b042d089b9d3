#!/usr/bin/env python3
"""Holds two builds of the sources to the same output, byte for byte, on the
same inputs and under a clock that stands still (libfaketime): the
station's log and the setting it saves (scripts/station_script.cpp), the
report's CSV with its messages and exit code, its workbook, the answers to
the supervisor's questions (a period, totals, codes found, each as CSV and
some as a workbook), the board page, and the served board's page,
/stations.json and /metrics.

Left out, as they change from run to run whatever the build: in /metrics
the process_* samples and quorvel_board_refresh_duration_seconds; in
/stations.json the refresh's "generation". Each is named where it is left
out.

    same_outputs.py BEFORE_DIR AFTER_DIR

Each DIR holds a build: station_script and quorvel-report.
"""

import http.client
import os
import re
import signal
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FROZEN = "2024-01-02 10:30:00"
START_TIMEOUT = 120


def stamp(minutes_before):
    """A log timestamp `minutes_before` the frozen time."""
    then = time.mktime(time.strptime(FROZEN, "%Y-%m-%d %H:%M:%S")) - minutes_before * 60
    return time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(then))


def write(path, lines, raw_tail=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write("".join(line + "\n" for line in lines).encode("utf-16-le") + raw_tail)


def make_floors(root):
    """Two FLOORs with a station of every kind; returns their paths."""
    a, b = os.path.join(root, "floor-a"), os.path.join(root, "floor-b")
    write(os.path.join(a, "line-1", "log.txt"),
          [f"3,4901234567894,{stamp(1)}", f"error1 barcode difference,4901234567893,{stamp(2)}",
           f"2,4901234567894,{stamp(3)}", f"1,4901234567894,{stamp(4)}", f"reset,,{stamp(30)}",
           f"error1 double click,77,{stamp(31)}", f"1,7,{stamp(32)}"])
    write(os.path.join(a, "line-1", "log.txt.pending"), [f"4,4901234567894,{stamp(0.5)}"])
    write(os.path.join(a, "line-1", "log-20240101-080000.txt"),
          [f"Exit Apllication,,{stamp(1500)}", f"2,OLD,{stamp(1501)}", f"1,OLD,{stamp(1505)}"])
    write(os.path.join(a, "line-2", "log.txt"),
          [f"{12 - h},5555,{stamp(60 * h + 1)}" for h in range(12)])
    os.makedirs(os.path.join(a, "line-3", "log.txt"))  # a folder where the log should be
    write(os.path.join(a, "line-4", "log.txt"),
          [f"2,=1+2,{stamp(5)}", f"1,=1+2,{stamp(6)}", f"error1 barcode difference,a,b,\"c\",{stamp(7)}",
           f"1,\u691c\u67fb\u3001\u4e00,{stamp(8)}", "not a line", f"1,{'7' * 300},(null)"])
    write(os.path.join(a, "line-5", "log.txt"), [f"Exit Apllication,,{stamp(20)}", f"1,X,{stamp(21)}"],
          raw_tail=b"x")
    write(os.path.join(a, "line-6", "log.txt"), [f"7,IDLE,{stamp(240)}", f"6,IDLE,{stamp(241)}"])
    write(os.fsdecode(os.path.join(os.fsencode(a), b"line-\xff", b"log.txt")), [f"1,BYTES,{stamp(9)}"])
    write(os.path.join(b, "line-1", "log.txt"), [f"1,FROM-B,{stamp(3)}"])
    write(os.path.join(b, "deep", "line-7", "log.txt.pending"), [f"1,WAITING,{stamp(2)}"])
    return [a, b]


def faketime(command, frozen=True):
    env = dict(os.environ, TZ="UTC", DONT_FAKE_MONOTONIC="1")
    return ["faketime", "-f", FROZEN if frozen else "@" + FROZEN] + command, env


def run(command, cwd, frozen=True):
    command, env = faketime(command, frozen)
    done = subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=START_TIMEOUT)
    return done.stdout, done.stderr, done.returncode


def served(report, floors, cwd):
    """The served board's three views after its first refresh."""
    err_path = os.path.join(cwd, "board.err")
    command, env = faketime([report, "--listen", "127.0.0.1:0", "--every", "1", *floors])
    with open(err_path, "w") as err:
        # A group of its own: faketime runs the board as its child, and a
        # stop must reach the board, not only the wrapper.
        board = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=err,
                                 start_new_session=True)
    try:
        port, views = None, {}
        deadline = time.time() + START_TIMEOUT
        while time.time() < deadline and len(views) < 3 and board.poll() is None:
            time.sleep(0.1)
            if port is None:
                found = re.search(r"serving the board at http://127\.0\.0\.1:(\d+)/", open(err_path).read())
                port = int(found.group(1)) if found else None
                continue
            for path in ("/", "/stations.json", "/metrics"):
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=START_TIMEOUT)
                connection.request("GET", path)
                response = connection.getresponse()
                body = response.read()
                connection.close()
                if response.status == 200:
                    views[path] = body
        return views
    finally:
        os.killpg(board.pid, signal.SIGTERM)
        board.wait(START_TIMEOUT)


def steady(path, body):
    """The view without what changes from run to run."""
    if path == "/metrics":
        # process_*: the process's own figures; the refresh's duration.
        lines = [line for line in body.split(b"\n")
                 if not re.match(rb"(# (HELP|TYPE) )?(process_|quorvel_board_refresh_duration_seconds)", line)]
        return b"\n".join(lines)
    if path == "/stations.json":
        return re.sub(rb'"generation":\d+', b'"generation":N', body)  # the refresh's number
    return body


# The supervisor's questions, each as a command line asks it.
QUESTIONS = [
    ("since an hour", ["--since", "2024/01/02 10"]),
    ("a period", ["--since", "2024/01/01", "--until", "2024/01/02 09"]),
    ("by day", ["--by", "day"]),
    ("by day, one day", ["--by", "day", "--since", "2024/01/02", "--until", "2024/01/02"]),
    ("by reference", ["--by", "reference"]),
    ("found codes", ["--find", "4901234567894", "--find", "77", "--find", "nowhere"]),
    ("found parts", ["--find-part", "4567", "--since", "2024/01/02"]),
    ("a recall list", ["--find-list", "recall.txt"]),
]
WORKBOOK_QUESTIONS = [
    ("one day", ["--since", "2024/01/02", "--until", "2024/01/02"]),
    ("found codes", ["--find", "4901234567894", "--find-part", "OLD"]),
]


def outputs(build, root):
    """Every output of the build in `build`, by name."""
    out = {}
    station = os.path.join(root, "station")
    os.makedirs(station)
    write(os.path.join(station, "log.txt"), [f"{n},OLD,2020/01/01 00:00:00" for n in range(40_000, 0, -1)])
    stdout, _, code = run([os.path.join(build, "station_script"), station], root)
    out["station: its run"] = stdout + f"exit {code}".encode()
    for name in ("log.txt", "setting.txt"):
        out[f"station: {name}"] = open(os.path.join(station, name), "rb").read()
    floors = make_floors(os.path.join(root, "floors"))
    report = os.path.join(build, "quorvel-report")
    stdout, stderr, code = run([report, *floors], root)
    out["report: CSV"], out["report: messages"] = stdout, stderr + f"exit {code}".encode()
    stdout, stderr, code = run([report, "--out", "report.xlsx", *floors], root)
    out["report: workbook"] = open(os.path.join(root, "report.xlsx"), "rb").read()
    out["report: workbook's messages"] = stdout + stderr + f"exit {code}".encode()
    with open(os.path.join(root, "recall.txt"), "wb") as f:
        f.write("\ufeff4901234567894\r\n\r\nOLD\r\n\u691c\u67fb\u3001\u4e00\r\nnowhere\r\n".encode("utf-8"))
    for name, question in QUESTIONS:
        stdout, stderr, code = run([report, *question, *floors], root)
        out[f"report: {name}"] = stdout + stderr + f"exit {code}".encode()
    for name, question in WORKBOOK_QUESTIONS:
        stdout, stderr, code = run([report, "--out", "question.xlsx", *question, *floors], root)
        out[f"report: workbook of {name}"] = open(os.path.join(root, "question.xlsx"), "rb").read()
        out[f"report: workbook of {name}, its messages"] = stdout + stderr + f"exit {code}".encode()
    stdout, stderr, code = run([report, "--board", "board.html", *floors], root)
    out["board: page written"] = open(os.path.join(root, "board.html"), "rb").read()
    out["board: its messages"] = stdout + stderr + f"exit {code}".encode()
    for path, body in served(report, floors, root).items():
        out[f"served board: {path}"] = steady(path, body)
    return out


def main():
    before_build, after_build = map(os.path.abspath, sys.argv[1:3])
    results = {}
    for name, build in (("before", before_build), ("after", after_build)):
        root = os.path.join(os.path.dirname(build), f"{name}-outputs")
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        results[name] = outputs(build, root)
    differ = 0
    for what in results["before"]:
        same = results["before"][what] == results["after"].get(what)
        differ += 0 if same else 1
        print(f"{'same' if same else 'DIFFERENT'}: {what} ({len(results['before'][what])} bytes)")
    missing = set(results["before"]) ^ set(results["after"])
    for what in sorted(missing):
        print(f"DIFFERENT: {what} made by one build only")
    print("every output the same" if not differ and not missing else "OUTPUTS DIFFER")
    return 1 if differ or missing else 0


if __name__ == "__main__":
    sys.exit(main())
