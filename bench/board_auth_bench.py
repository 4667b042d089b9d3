#!/usr/bin/env python3
"""What TLS and a password cost the served board, and what a guesser costs
it (the release build, quorvel-report --listen --web.config.file):

- the answer to a right password, on a new connection each time (TLS
  handshake and all), alone and while one address sends 1,000 wrong
  passwords as fast as it can: median and 99th percentile, and the
  board's CPU for the flood;
- ten TVs, each polling /stations.json twice a second on a connection it
  keeps, as the page does, for 20 s: the board's CPU per second with TLS
  and a password against the same over plain HTTP.

The password hashes are htpasswd -B's at cost 10. Replaces the section
between the board-auth markers of docs/performance.md.

    bench/board_auth_bench.py [--exe build/bench/quorvel-report] [--out docs/performance.md]
"""

import argparse
import base64
import http.client
import os
import shutil
import ssl
import statistics
import subprocess
import tempfile
import threading
import time

from bench_common import ROOT, replace_section

from report_tools import make_floor
from served_board import Board

USER, PASSWORD = "tv", "the right one"
COST = 10
WRONG = 1000
RIGHT = 200
TVS = 10
POLLS_PER_SECOND = 2
POLL_SECONDS = 20


def cpu_seconds(pid):
    """The CPU time of the process's threads, to the nanosecond: the board's
    few threads live as long as it does, and a share of a core this small
    is lost in the clock ticks of /proc/PID/stat."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def started(exe, root, floor, config):
    """The board on the floor, refreshed every 2 s as the service is, under
    `config` or plain, once it serves."""
    command = [exe, "--listen", "127.0.0.1:0", "--every", "2"]
    if not config:
        return Board(exe, root, floor, command=[*command, floor])
    tls = ssl.create_default_context(cafile=os.path.join(root, "board.crt"))
    tls.check_hostname = False  # asked at 127.0.0.1
    return Board(exe, root, floor, command=[*command, "--web.config.file", config, floor], tls=tls,
                 auth=(USER, PASSWORD))


def connection(board):
    if board.tls:
        return http.client.HTTPSConnection("127.0.0.1", board.port, context=board.tls, timeout=30)
    return http.client.HTTPConnection("127.0.0.1", board.port, timeout=30)


def ask(connection, password=PASSWORD):
    """The status of /stations.json asked on `connection` with `password`."""
    token = base64.b64encode(f"{USER}:{password}".encode()).decode()
    connection.request("GET", "/stations.json", headers={"Authorization": f"Basic {token}"})
    response = connection.getresponse()
    response.read()
    return response.status


def right_answers(board, count):
    """Seconds each of `count` right requests took, each on a new connection."""
    took = []
    for _ in range(count):
        began = time.perf_counter()
        asking = connection(board)
        status = ask(asking)
        asking.close()
        took.append(time.perf_counter() - began)
        if status != 200:
            raise RuntimeError(f"a right password got {status}")
    return took


def flood(board, statuses):
    asking = connection(board)
    for i in range(WRONG):
        try:
            statuses.append(ask(asking, f"guess {i}"))
        except (OSError, http.client.HTTPException):
            asking.close()
            asking = connection(board)
    asking.close()


def percentiles(took):
    ordered = sorted(took)
    return statistics.median(ordered) * 1000, ordered[int(len(ordered) * 0.99) - 1] * 1000


def tvs(board):
    """The board's CPU seconds per second while TVS pages poll it."""
    stop = time.monotonic() + POLL_SECONDS

    def tv():
        asking = connection(board)
        while time.monotonic() < stop:
            ask(asking)
            time.sleep(1 / POLLS_PER_SECOND)
        asking.close()
    threads = [threading.Thread(target=tv) for _ in range(TVS)]
    before, began = cpu_seconds(board.worker_pid()), time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return (cpu_seconds(board.worker_pid()) - before) / (time.monotonic() - began)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "bench", "quorvel-report"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "performance.md"))
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="quorvel-auth-bench-")
    try:
        floor = os.path.join(root, "floor")
        make_floor(floor, 20)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", "board.key", "-out", "board.crt"], cwd=root, check=True, capture_output=True)
        hashed = subprocess.run(["htpasswd", "-nbB", "-C", str(COST), USER, PASSWORD], capture_output=True,
                                text=True, check=True).stdout.strip().split(":", 1)[1]
        config = os.path.join(root, "web-config.yml")
        with open(config, "w") as f:
            f.write(f"tls_server_config:\n  cert_file: board.crt\n  key_file: board.key\n"
                    f"basic_auth_users:\n  {USER}: '{hashed}'\n")
        secure = started(args.exe, root, floor, config)
        quiet = right_answers(secure, RIGHT)
        statuses, cpu_before = [], cpu_seconds(secure.worker_pid())
        flooding = threading.Thread(target=flood, args=(secure, statuses))
        flooding.start()
        loud = right_answers(secure, RIGHT)
        flooding.join()
        flood_cpu = cpu_seconds(secure.worker_pid()) - cpu_before
        secure_tvs = tvs(secure)
        secure.stop()
        plain = started(args.exe, root, floor, None)
        plain_tvs = tvs(plain)
        plain.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    quiet_p50, quiet_p99 = percentiles(quiet)
    loud_p50, loud_p99 = percentiles(loud)
    limited = statuses.count(429)
    lines = ["## The served board behind TLS and a password", "",
             f"Reproduce: `bench/board_auth_bench.py` (release build, password hashes of cost {COST}, "
             f"{os.cpu_count()} cores).", "",
             "| a right password, on a new TLS connection each time | median | p99 |", "|---|---|---|",
             f"| alone | {quiet_p50:.1f} ms | {quiet_p99:.1f} ms |",
             f"| while one address sends {WRONG} wrong passwords | {loud_p50:.1f} ms | {loud_p99:.1f} ms |", "",
             f"Of the {len(statuses)} wrong passwords, {limited} were answered 429 without a bcrypt check; "
             f"the flood cost the board {flood_cpu:.2f} s of CPU in all.", "",
             f"| {TVS} TVs polling /stations.json {POLLS_PER_SECOND} times a second | board CPU |", "|---|---|",
             f"| plain HTTP, no password | {plain_tvs * 100:.1f} % of a core |",
             f"| TLS and a password | {secure_tvs * 100:.1f} % of a core |", "",
             f"TLS and the password cost the TVs' polling {secure_tvs / max(plain_tvs, 1e-6):.1f} times the "
             "plain board's CPU: a right password is checked with bcrypt once, then known, and a TV keeps its "
             "connection, so each poll costs a digest and the encryption of its answer."]
    print("\n".join(lines))
    replace_section(args.out, "board-auth", lines)


if __name__ == "__main__":
    main()
