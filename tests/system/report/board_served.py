#!/usr/bin/env python3
"""The floor board served, read by the clients a plant has. quorvel-report
--listen watches a floor while:
  - plain HTTP asks for the views, for what is not there and with methods
    it does not answer, and checks the headers that keep a browser safe;
  - Chromium shows the page on a TV's screen (1920x1080 and 1280x720) with
    7, 24 and 48 stations, written and served: every tile, Count and Error
    whole and the largest text on it, with no scrolling; the served page
    updates in place when a station gains a line, with no reload, and runs
    nothing but its own style and script; a screenshot of 24 stations;
  - Prometheus scrapes the metrics every second and its query API gives the
    figures the tiles show; promtool accepts the text.

    board_served.py EXE --out DIR
"""

import http.client
import json
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zlib

from browser import DevTools, DevToolsError
from report_tools import exe_and_out, finish, make_floor, stamp, write_log
from monitoring import prometheus, query
from pace import ANSWER_STARTS, wait_until
from served_board import Board
from source_rules import seconds

TITLE = "Quorvel floor board"
SCREENS = [(1920, 1080), (1280, 720)]
FLOORS = [7, 24, 48]
# A station whose name is everything the three formats must escape.
HOSTILE_NAME = "q\"<i>x</i>'&\\ \u00e9"
HOSTILE_SCAN = "\"><img src=x onerror=\"document.title='pwned'\">"
SCRAPE_SECONDS = 1  # Prometheus scrapes the board this often here
SCRAPES_TO_HOLD = 3  # scrapes until Prometheus holds what the board served


def check_http(board, expected):
    """The views, their headers, and what is refused."""
    failures = []
    status, headers, page = board.get("/")
    policy = headers.get("Content-Security-Policy", "")
    want = {"Content-Type": "text/html; charset=utf-8", "X-Content-Type-Options": "nosniff",
            "Cache-Control": "no-store"}
    for name, value in want.items():
        if headers.get(name) != value:
            failures.append(f"/: header {name} {headers.get(name)!r}, expected {value!r}")
    if status != 200 or "default-src 'none'" not in policy or "unsafe" in policy or "http" in policy:
        failures.append(f"/: status {status}, Content-Security-Policy {policy!r}")
    head = board.get("/", method="HEAD")
    if head[0] != 200 or head[2] or head[1].get("Content-Length") != str(len(page)):
        failures.append(f"HEAD /: {head[0]}, {len(head[2])} bytes, Content-Length {head[1].get('Content-Length')}")
    for path, code in [("/nothing", 404), ("/../etc/passwd", 404), ("/stations.json/x", 404), ("/board.html", 404),
                       ("/metrics%00.html", 404), ("/metrics/", 404), ("/%6detrics", 404)]:
        if board.get(path)[0] != code:
            failures.append(f"GET {path}: {board.get(path)[0]}, expected {code}")
    for method in ("POST", "PUT", "DELETE", "OPTIONS"):
        status, headers, _ = board.get("/", method=method)
        if status != 405 or headers.get("Allow") != "GET, HEAD":
            failures.append(f"{method} /: {status}, Allow {headers.get('Allow')!r}, expected 405 and 'GET, HEAD'")
    status, headers, body = board.get("/stations.json")
    etag = headers.get("ETag")
    again = board.get("/stations.json", headers={"If-None-Match": etag or ""})
    if not etag or again[0] not in (200, 304) or (again[0] == 304 and again[2]):
        failures.append(f"If-None-Match {etag!r}: {again[0]} with {len(again[2])} bytes")
    failures += check_http_manners(board)
    big = board.get("/", headers={"X-Filler": "x" * 64 * 1024})
    if big[0] < 400:
        failures.append(f"a request of 64 KiB of headers was answered {big[0]}")
    if board.get("/metrics")[0] != 200:
        failures.append("after a request too big, the server no longer answers")
    view = json.loads(body)
    names = [s["station"] for s in view["stations"]]
    if names != sorted(expected):
        failures.append(f"/stations.json: stations {names}, expected {sorted(expected)}")
    for s in view["stations"]:
        for name, value in expected.get(s["station"], {}).items():
            if s.get(name) != value:
                failures.append(f"/stations.json {s['station']}: {name} {s.get(name)!r}, expected {value!r}")
        if s["last"] and s["last_seconds"] != int(time.mktime(time.strptime(s["last"], "%Y/%m/%d %H:%M:%S"))):
            failures.append(f"/stations.json {s['station']}: last {s['last']!r} is not {s['last_seconds']} s")
    kinds = sorted({e["kind"] for e in view["errors"]})
    if kinds != ["double_read", "mismatch"]:
        failures.append(f"/stations.json: error kinds {kinds}")
    return failures


def one_gzip_member_of_metrics(data):
    """One gzip member (some scrapers read no more than one) holding the
    metrics, the board's own last."""
    member = zlib.decompressobj(zlib.MAX_WBITS | 16)
    text = member.decompress(data).decode()
    return member.eof and not member.unused_data and text.startswith("# HELP quorvel_batch_good") and \
        "\nprocess_start_time_seconds " in text


SELF_METRICS = ["quorvel_board_last_refresh_timestamp_seconds", "quorvel_board_refresh_duration_seconds_count",
                "quorvel_board_stations", "quorvel_board_stations_unreadable", "process_resident_memory_bytes",
                "process_open_fds", "process_start_time_seconds", "process_cpu_seconds_total"]


def check_http_manners(board):
    """What a client may ask of any server: a Host with HTTP/1.1, the
    connection kept alive, gzip, and an ETag that stays while the body does."""
    failures = []
    with socket.create_connection(("127.0.0.1", board.port), timeout=board.bound(ANSWER_STARTS)) as raw:
        raw.sendall(b"GET /metrics HTTP/1.1\r\n\r\n")
        answer = raw.recv(4096).decode("latin-1")
        if not answer.startswith("HTTP/1.1 400") or "nosniff" not in answer:
            failures.append(f"HTTP/1.1 without Host: {answer.splitlines()[:1]}, expected 400 with the headers")
    connection = http.client.HTTPConnection("127.0.0.1", board.port, timeout=board.bound(ANSWER_STARTS))
    try:
        sockets = []
        for _ in range(2):
            connection.request("GET", "/metrics")
            response = connection.getresponse()
            response.read()
            sockets.append(connection.sock)
        if sockets[0] is None or sockets[0] is not sockets[1] or response.getheader("Connection") == "close":
            failures.append("two requests on one connection: the connection was not kept alive")
    finally:
        connection.close()
    for path in ("/metrics", "/stations.json"):
        plain = board.get(path)
        zipped = board.get(path, headers={"Accept-Encoding": "gzip"})
        if zipped[1].get("Content-Encoding") != "gzip" or zipped[1].get("Vary") != "Accept-Encoding":
            failures.append(f"{path} asked with gzip: Content-Encoding {zipped[1].get('Content-Encoding')!r}")
        elif path == "/metrics" and not one_gzip_member_of_metrics(zipped[2]):
            failures.append(f"{path}: the gzipped body is not one gzip member of the metrics")
        elif zipped[1].get("ETag") == plain[1].get("ETag"):
            failures.append(f"{path}: the gzipped body has the plain body's ETag")
    before = board.get("/metrics")
    time.sleep(2.5)  # two refreshes of the board (--every 1)
    after = board.get("/metrics")
    if after[2] == before[2] and after[1].get("ETag") != before[1].get("ETag"):
        failures.append("/metrics: the same body got a new ETag at a refresh")
    if board.get("/metrics", headers={"If-None-Match": after[1].get("ETag", "")})[0] not in (200, 304):
        failures.append("/metrics: If-None-Match was not answered")
    return failures


LAYOUT = """(() => {
  const out = {height: document.documentElement.scrollHeight, width: document.documentElement.scrollWidth,
               tiles: 0, problems: []};
  for (const tile of document.querySelectorAll('section.tile')) {
    out.tiles++;
    const box = tile.getBoundingClientRect();
    const name = tile.dataset.station;
    if (box.bottom > innerHeight + 0.5 || box.right > innerWidth + 0.5 || box.height < 20)
      out.problems.push(name + ': the tile is not on the screen');
    let largest = 0;
    for (const field of ['good', 'error']) {
      const figure = tile.querySelector('[data-f="' + field + '"]');
      const at = figure.getBoundingClientRect();
      if (!figure.checkVisibility() || at.bottom > box.bottom + 0.5 || at.right > box.right + 0.5 ||
          figure.scrollWidth > figure.clientWidth)
        out.problems.push(name + ': its ' + field + ' is not shown whole');
      largest = parseFloat(getComputedStyle(figure).fontSize);
    }
    for (const element of tile.querySelectorAll('h2, span, bdi, dt, dd, p, text')) {
      if (!element.checkVisibility() || element.closest('[data-f="good"], [data-f="error"]')) continue;
      if (parseFloat(getComputedStyle(element).fontSize) > largest)
        out.problems.push(name + ': ' + element.tagName + ' is larger than Count and Error');
    }
  }
  return out;
})()"""


def check_fit(devtools, url, count, width, height, what):
    session = devtools.open(url, width, height)
    devtools.wait(session, f"document.querySelectorAll('section.tile').length === {count}",
                  f"{what} shows {count} tiles")
    layout = devtools.evaluate(session, LAYOUT)
    failures = [f"{what}: {p}" for p in layout["problems"][:5]]
    if layout["height"] > height or layout["width"] > width:
        failures.append(f"{what}: the page is {layout['width']}x{layout['height']}, taller or wider than the screen")
    if devtools.evaluate(session, "document.title") != TITLE:
        failures.append(f"{what}: the title changed: a scan ran as script")
    injected = devtools.evaluate(session, "document.querySelectorAll('img, iframe, object, i, body script ~ script').length")
    if injected:
        failures.append(f"{what}: {injected} element(s) injected by a scan or a station's name")
    return session, failures


def check_in_place(devtools, session, floor, station, expected):
    """A line gained by a station shows on its tile without a reload."""
    failures = []
    devtools.evaluate(session, "window.kept = document.querySelector('section.tile'); true")
    good = expected[station]["good"] + 1
    log = os.path.join(floor, station, "log.txt")
    with open(log, "rb") as f:
        old = f.read()
    written = time.time()
    with open(log + ".tmp", "wb") as f:
        f.write(f"{good},{expected[station]['reference']},{stamp(0)}\n".encode("utf-16-le") + old)
    os.replace(log + ".tmp", log)
    selector = f"section.tile[data-station='{station}']"
    devtools.wait(session, f"document.querySelector(\"{selector}\").dataset.good === '{good}'",
                  f"the served page shows {station}'s count {good}")
    print(f"    (count {good} on the page {time.time() - written:.1f} s after the line was written)")
    if not devtools.evaluate(session, "window.kept !== undefined && window.kept.isConnected"):
        failures.append("the served page reloaded or rebuilt its tiles instead of updating them in place")
    if devtools.evaluate(session, f"document.querySelector(\"{selector} [data-f=good]\").textContent") != str(good):
        failures.append("the tile's Count text was not updated")
    complaints = devtools.complaints(session)
    if complaints:
        failures.append(f"the served page's console: {complaints[:3]}")
    return failures


def check_without_script(devtools, board):
    """Where script does not run, the served page still reloads itself."""
    url = board.url
    target = devtools.call("Target.createTarget", url="about:blank")["targetId"]
    session = devtools.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
    devtools.call("Emulation.setScriptExecutionDisabled", session, value=True)
    devtools.call("Page.enable", session)
    devtools.call("Page.navigate", session, url=url)

    def loads():
        return sum(1 for m, _, s in devtools.events if m == "Page.loadEventFired" and s == session)
    try:
        wait_until(lambda: loads() >= 2, "the page without script reloads itself",
                   board.seen() + devtools.answer_timeout)
    except RuntimeError as e:
        return [str(e)]
    return []


def check_prometheus(root, board, expected):
    """Prometheus scrapes the metrics; its query API gives the tiles' figures."""
    if shutil.which("promtool") is None or shutil.which("prometheus") is None:
        return ["Prometheus is not installed (scripts/install-deps.sh run)"]
    failures = []
    server = prometheus(os.path.join(root, "prometheus"),
                        f"global:\n  scrape_interval: {SCRAPE_SECONDS}s\n  evaluation_interval: {SCRAPE_SECONDS}s\n"
                        "scrape_configs:\n  - job_name: quorvel\n    static_configs:\n"
                        f"      - targets: ['127.0.0.1:{board.port}']\n")
    metrics = board.get("/metrics")[2]
    lint = subprocess.run(["promtool", "check", "metrics"], input=metrics, capture_output=True,
                          timeout=server.bound(ANSWER_STARTS))
    if lint.returncode != 0:
        failures.append(f"promtool check metrics: {lint.stdout.decode()} {lint.stderr.decode()}")

    def figures():
        good = {r["metric"]["station"]: int(r["value"][1]) for r in query(server, "quorvel_batch_good")}
        state = {r["metric"]["station"]: r["metric"]["state"] for r in query(server, "quorvel_station_state == 1")}
        return good, state

    tiles = {s["station"]: s for s in board.view()["stations"]}
    want = ({n: t["good"] for n, t in tiles.items()}, {n: t["state"] for n, t in tiles.items()})
    def board_itself():
        return {name for name in SELF_METRICS if query(server, name)}
    # A scrape or two after its start, and the time of a query's answer.
    held = SCRAPES_TO_HOLD * SCRAPE_SECONDS + server.bound(ANSWER_STARTS)
    try:
        wait_until(lambda: figures() == want, "Prometheus holds the figures the tiles show", held)
        wait_until(lambda: board_itself() == set(SELF_METRICS), "Prometheus holds the board's own figures", held)
        stations = query(server, "quorvel_board_stations")[0]["value"][1]
        if int(stations) != len(want[0]):
            failures.append(f"quorvel_board_stations {stations}, the tiles {len(want[0])}")
    except RuntimeError as e:
        failures.append(f"{e}: Prometheus has {figures()} and {board_itself()}, the tiles {want}")
    finally:
        server.stop()
    return failures


SERVER = os.path.join("board", "http", "request_limits.h")
# How long the server lets a client be silent, and keep sending a request.
SILENCE_SECONDS = seconds(SERVER, "kSilenceSeconds")
REQUEST_SECONDS = seconds(SERVER, "kRequestTime") + seconds(SERVER, "kRequestSweep")
FLOOD = 1100  # slow connections from one address
FLOOD_ADDRESS = "127.0.0.2"
TRICKLE_SECONDS = SILENCE_SECONDS - 1  # a header byte this often: never silent long enough to be cut
SCRAPES = 10


def check_slow_flood(board):
    """1,100 connections from one address that each trickle their request
    leave a scraper at another address served at once: a scraper the flood
    kept out would wait for a place that only a client cut for its silence
    could free, so each answer comes before that, and at the board's pace."""
    limit = min(SILENCE_SECONDS, board.bound(ANSWER_STARTS))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4 * FLOOD)), hard))
    flood = []
    failures = []
    try:
        for _ in range(FLOOD):
            s = socket.socket()
            s.setblocking(False)
            s.bind((FLOOD_ADDRESS, 0))
            try:
                s.connect(("127.0.0.1", board.port))
            except BlockingIOError:
                pass
            flood.append(s)
        slow = []
        for i in range(SCRAPES):
            for s in flood:  # one more header byte from each, now and then
                if i % TRICKLE_SECONDS == 0:
                    try:
                        s.send(b"G" if i == 0 else b"x")
                    except OSError:
                        pass
            began = time.perf_counter()
            try:
                connection = http.client.HTTPConnection("127.0.0.1", board.port, timeout=limit)
                connection.request("GET", "/metrics")
                status = connection.getresponse().status
                connection.close()
            except OSError as e:
                status = str(e)
            took = time.perf_counter() - began
            if status != 200 or took > limit:
                slow.append(f"{status} in {took:.2f} s")
            time.sleep(max(0.0, 1.0 - took))
        if slow:
            failures.append(f"scrapes beside {FLOOD} slow connections from {FLOOD_ADDRESS}: {slow}")
    finally:
        for s in flood:
            s.close()
    return failures


def check_trickle_cut(board):
    """A client that sends its request a byte a second, never silent long
    enough to be cut for silence, is cut all the same once its request has
    taken the server's time for one."""
    trickle_for = REQUEST_SECONDS + board.bound(ANSWER_STARTS)
    with socket.create_connection(("127.0.0.1", board.port), timeout=1) as s:
        began = time.perf_counter()
        while time.perf_counter() - began < trickle_for:
            try:
                s.send(b"G" if time.perf_counter() - began < 1 else b"x")
                if s.recv(4096) == b"":
                    return []
            except socket.timeout:
                continue
            except OSError:
                return []
    return [f"a client trickling its request was still connected after {trickle_for:.0f} s"]


def main():
    exe, out = exe_and_out()
    failures = []
    root = tempfile.mkdtemp(prefix="quorvel-served-")
    boards = []
    try:
        floors = {}
        for count in FLOORS:
            floor = os.path.join(root, f"floor{count}")
            names = None
            if count == FLOORS[0]:
                names = [f"line-{i + 1:02d}" for i in range(count - 1)] + [HOSTILE_NAME]
            floors[count] = (floor, make_floor(floor, count, names))
        first_floor, first_expected = floors[FLOORS[0]]
        write_log(os.path.join(first_floor, "line-01", "log.txt"),
                  [f"error1 barcode difference,{HOSTILE_SCAN},{stamp(0.1)}", f"1,{HOSTILE_SCAN[:5]},{stamp(0.2)}"])
        first_expected["line-01"] = {"state": "error", "good": 1, "error": 1, "reference": HOSTILE_SCAN[:5]}
        with DevTools(os.path.join(root, "profile")) as devtools:
            for count, (floor, expected) in floors.items():
                page = os.path.join(root, f"floor{count}.html")
                board = Board(exe, root, floor, ["--board", page])
                boards.append(board)
                if count == FLOORS[0]:
                    failures += check_http(board, expected)
                    failures += check_slow_flood(board)
                    failures += check_trickle_cut(board)
                    failures += check_prometheus(root, board, expected)
                    failures += check_without_script(devtools, board)
                for width, height in SCREENS:
                    for url, how in [("file://" + page, "written"), (board.url, "served")]:
                        what = f"{count} stations at {width}x{height}, {how}"
                        session, found = check_fit(devtools, url, count, width, height, what)
                        failures += found
                        if count == 24 and width == 1920 and how == "served":
                            devtools.screenshot(session, os.path.join(out, "board-24.png"))
                            failures += check_in_place(devtools, session, floor, "line-01", expected)
    except (RuntimeError, DevToolsError, OSError) as e:
        failures.append(str(e))
    finally:
        for board in boards:
            if board.stop() != 0:
                failures.append(f"the board on port {board.port} did not end cleanly on SIGTERM")
        shutil.rmtree(root, ignore_errors=True)
    return finish("board served", failures)


if __name__ == "__main__":
    sys.exit(main())
