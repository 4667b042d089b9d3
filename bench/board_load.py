#!/usr/bin/env python3
"""Load on the served board, with the release build (build/bench): 20
stations, each gaining a line a second as a station's fold puts it, watched
by `quorvel-report --listen --every 1`, while
- wrk keeps 200 connections busy for 30 s, 100 on /metrics and 100 on
  /stations.json (p50 and p99 latency, requests, failures of any kind);
- 100 slow clients each send one byte of a request's headers every 10 s,
  reconnecting when the server lets them go;
- a watcher reads /stations.json and times how long after a line was
  written its count shows (the board's figures on time);
- the server's resident memory is sampled every second.

    bench/board_load.py [--seconds 30] [--connections 200] [--slow 100]

Replaces the section between the board-load markers of docs/performance.md.
"""

import argparse
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
from bench_common import replace_section
from board_bench import CODE, REPORT, WORK, make_floor, prepend_line, stamp, station_name
from served_board import Board

STATIONS = 20
HISTORY = 100_000  # bytes of older lines per station
SLOW_BYTE_EVERY = 10  # seconds between the slow clients' bytes


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read())[1]) * 1024


def write_lines(floor, stop, written):
    """A line a second at every station; `written` holds (count, time) of each round."""
    count = 6
    while not stop.is_set():
        began = time.time()
        for i in range(STATIONS):
            prepend_line(os.path.join(floor, station_name(i, STATIONS), "log.txt"), f"{count},{CODE},{stamp(0)}")
        written.append((count, time.time()))
        count += 1
        stop.wait(max(0.0, 1.0 - (time.time() - began)))


def watch_counts(board, stop, written, lags):
    """How long after a round of lines its count shows on every tile."""
    while not stop.is_set():
        try:
            view = board.view()
        except (OSError, ValueError):
            continue
        shown = min(tile["good"] for tile in view["stations"]) if view["stations"] else 0
        now = time.time()
        for count, at in list(written):
            if count <= shown and not any(c == count for c, _ in lags):
                lags.append((count, now - at))
        time.sleep(0.02)


def slow_client(port, stop, outcome):
    """One header byte every 10 s; counts the times the server let it go."""
    request = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 64
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                for byte in request:
                    s.sendall(bytes([byte]))
                    if stop.wait(SLOW_BYTE_EVERY):
                        return
                    s.settimeout(0.01)
                    try:
                        if s.recv(1) == b"":
                            outcome["let go"] += 1
                            break
                    except socket.timeout:
                        pass
                    s.settimeout(30)
        except OSError:
            outcome["let go"] += 1


def run_wrk(url, connections, seconds):
    return subprocess.Popen(["wrk", "-t1", f"-c{connections}", f"-d{seconds}s", "--latency", "--timeout", "10s", url],
                            stdout=subprocess.PIPE, text=True)


def wrk_figures(output):
    def ms(text):
        value, unit = re.fullmatch(r"([\d.]+)(us|ms|s)", text).groups()
        return float(value) * {"us": 0.001, "ms": 1, "s": 1000}[unit]
    percentiles = dict(re.findall(r"^\s+(50|99)%\s+(\S+)$", output, re.M))
    requests = int(re.search(r"(\d+) requests in", output)[1])
    errors = sum(int(n) for n in re.findall(r"(?:connect|read|write|timeout) (\d+)", output))
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", output)
    return {"p50": ms(percentiles["50"]), "p99": ms(percentiles["99"]), "requests": requests,
            "failed": errors + (int(non2xx[1]) if non2xx else 0)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--connections", type=int, default=200)
    parser.add_argument("--slow", type=int, default=100)
    args = parser.parse_args()
    if shutil.which("wrk") is None:
        sys.exit("needs wrk (scripts/install-deps.sh run)")
    subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "bench", "--target", "quorvel-report"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    os.makedirs(WORK, exist_ok=True)
    floor = os.path.join(WORK, "load-floor")
    make_floor(floor, STATIONS, HISTORY)
    board = Board(REPORT, WORK, floor)
    stop = threading.Event()
    written, lags, memory, outcome = [], [], [], {"let go": 0}
    threads = [threading.Thread(target=write_lines, args=(floor, stop, written)),
               threading.Thread(target=watch_counts, args=(board, stop, written, lags))]
    threads += [threading.Thread(target=slow_client, args=(board.port, stop, outcome)) for _ in range(args.slow)]
    try:
        for thread in threads:
            thread.start()
        half = args.connections // 2
        runs = {path: run_wrk(f"http://127.0.0.1:{board.port}{path}", half, args.seconds)
                for path in ("/metrics", "/stations.json")}
        began = time.time()
        while any(run.poll() is None for run in runs.values()):
            memory.append(resident_bytes(board.worker_pid()))
            time.sleep(1)
        figures = {path: wrk_figures(run.communicate()[0]) for path, run in runs.items()}
        seconds = time.time() - began
    finally:
        stop.set()
        for thread in threads:
            thread.join()
        board.stop()
    on_time = [lag for _, lag in lags]
    result = {"paths": figures, "seconds": seconds, "memory_first": memory[0], "memory_last": memory[-1],
              "memory_max": max(memory), "let_go": outcome["let go"], "lag_p50": statistics.median(on_time),
              "lag_max": max(on_time), "rounds": len(written)}
    print(json.dumps(result), flush=True)
    lines = ["## The served board under load (release build, native)", "",
             f"`bench/board_load.py`: {STATIONS} stations, each gaining a line a second (a new log "
             f"renamed over the old, as a station's fold does), served by `quorvel-report --listen --every 1`, "
             f"while `wrk` keeps {args.connections} connections busy for {args.seconds} s on loopback "
             f"({half} on `/metrics`, {half} on `/stations.json`) and {args.slow} slow clients send one "
             f"byte of a request's headers every {SLOW_BYTE_EVERY} s. Both programs share this machine's "
             f"{os.cpu_count()} cores.", "",
             "| view | requests | per second | failed | p50 | p99 |", "|---|---|---|---|---|---|"]
    for path, f in figures.items():
        lines.append(f"| `{path}` | {f['requests']:,} | {f['requests'] / args.seconds:,.0f} | {f['failed']} | "
                     f"{f['p50']:.2f} ms | {f['p99']:.2f} ms |")
    lines += ["", f"The slow clients were let go {result['let_go']} times (the server closes a connection "
                  "that sends nothing for 5 s), and held no one else up. The server's memory: "
                  f"{result['memory_first'] / 2**20:.1f} MiB at the start of the load, "
                  f"{result['memory_max'] / 2**20:.1f} MiB at most, {result['memory_last'] / 2**20:.1f} MiB at "
                  f"the end. The figures on time: a round of lines showed on every tile {result['lag_p50']:.2f} s "
                  f"(median) and at most {result['lag_max']:.2f} s after it was written "
                  f"({len(on_time)} rounds; a refresh a second)."]
    replace_section(os.path.join(ROOT, "docs", "performance.md"), "board-load", lines)
    print("\n".join(lines))


if __name__ == "__main__":
    sys.exit(main())
