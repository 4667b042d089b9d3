"""The board's cases: a station's counts on the written and the served
floor board, and an alert that reaches a person through Prometheus and
Alertmanager."""

import os
import re
import subprocess
import time

from browser import DevTools
from case_common import CODE, RESET, SHORT_INTERVAL, scan_and_wait
from monitoring import Webhook, alertmanager, prometheus, query
from quorvel_session import INSPECT_STARTS, WAIT_STARTS, CheckFailed, expect, expect_equal
from served_board import Board

BOARD_EVERY = 1  # seconds between the board's refreshes
BOARD_REFRESHES = 3  # a new count is on the board within this many refreshes...


def board_lag_limit(s):
    """...and a step of this machine (a desktop start) to read and draw it."""
    return BOARD_REFRESHES * BOARD_EVERY + s.bound(1)

BOARD_TILE = re.compile(r'<section [^>]*data-station="([^"]*)"[^>]*data-good="(\d+)"')


def board_counts(page):
    """The count on each tile of the board page, by station."""
    try:
        with open(page, encoding="utf-8") as f:
            return dict(BOARD_TILE.findall(f.read()))
    except FileNotFoundError:
        return {}


def case_floor_board(s):
    """The floor board reads the station's folder every second while it
    scans: each new count is on the page within 3 s, and every line still
    reaches log.txt within the promised lag."""
    s.write_settings(SHORT_INTERVAL)
    s.start()
    parent, station = os.path.split(s.folder)
    page = os.path.join(parent, station + "-board.html")
    board = subprocess.Popen(s.wine + [os.path.join(s.tools, "QuorvelReport.exe"), "--board", os.path.basename(page),
                                       "--every", str(BOARD_EVERY), station], cwd=parent, env=s.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.others = getattr(s, "others", []) + [board]
    # No station yet: its folder holds no log until the first line.
    s.wait_for(lambda: os.path.exists(page), "the board writes its page", timeout=s.bound(INSPECT_STARTS))
    lines = []
    for n in range(1, 5):
        scan_and_wait(s, CODE, ("", CODE, str(n), "0"))
        shown = time.time()
        s.wait_for(lambda: board_counts(page).get(station) == str(n), f"the board shows count {n}",
                   timeout=board_lag_limit(s))
        print(f"    (count {n} on the board {time.time() - shown:.1f} s after the window)")
        lines.insert(0, f"{n},{CODE},T")
        s.expect_log(lines)
    wrong = CODE[:-1] + "3"
    scan_and_wait(s, wrong, ("", CODE, "4", "1"))
    s.wait_for(lambda: 'data-state="error"' in open(page, encoding="utf-8").read(), "the board shows the error",
               timeout=board_lag_limit(s))
    s.expect_log([f"error1 barcode difference,{wrong},T"] + lines)
    s.screenshot("station.png", window_only=True)  # the README's picture of the window
    os.makedirs(s.artefacts, exist_ok=True)
    shot = os.path.join(os.path.abspath(s.artefacts), "board.png")
    with DevTools(os.path.join(parent, "chromium-profile")) as devtools:
        devtools.screenshot(devtools.still("file://" + page, 1400, 700), shot)
    board.kill()
    board.wait()
    expect_equal("exit code", 0, s.exit())


def case_served_board(s):
    """The Linux collecting machine's quorvel-report --listen serves the
    station's folder while it scans under Wine; Chromium keeps the page
    open and sees each new count and the error arrive in place, each within
    3 s of the window, with no reload."""
    s.write_settings(SHORT_INTERVAL)
    s.start()
    parent, station = os.path.split(s.folder)
    if not os.path.exists(s.report):
        raise CheckFailed(f"no native quorvel-report at {s.report} (scripts/build.sh builds it)")
    board = Board(None, parent, station + "-served",
                  command=[s.report, "--listen", "127.0.0.1:0", "--every", str(BOARD_EVERY), station])
    s.others = getattr(s, "others", []) + [board.proc]
    with DevTools(os.path.join(parent, "chromium-devtools")) as devtools:
        page = devtools.open(board.url, 1280, 720)
        # A mark that a reload would take with it.
        devtools.evaluate(page, "window.stayed = true")
        tile = f"document.querySelector(\"section.tile[data-station='{station}']\")"
        lines = []
        for n in range(1, 4):
            scan_and_wait(s, CODE, ("", CODE, str(n), "0"))
            shown = time.time()
            devtools.wait(page, f"{tile} !== null && {tile}.dataset.good === '{n}'",
                          f"the served page shows count {n}", timeout=board_lag_limit(s))
            print(f"    (count {n} on the served page {time.time() - shown:.1f} s after the window)")
            lines.insert(0, f"{n},{CODE},T")
        wrong = CODE[:-1] + "3"
        scan_and_wait(s, wrong, ("", CODE, "3", "1"))
        devtools.wait(page, f"{tile}.dataset.state === 'error' && {tile}.dataset.error === '1'",
                      "the served page shows the error", timeout=board_lag_limit(s))
        expect(devtools.evaluate(page, "window.stayed === true"), "the page updated in place, with no reload",
               "the mark set after loading", "gone")
        expect_equal("the page's complaints", [], devtools.complaints(page))
    s.expect_log([f"error1 barcode difference,{wrong},T"] + lines)
    expect_equal("the board's exit code on a stop", 0, board.stop())
    expect_equal("exit code", 0, s.exit())


ALERT_FOR = 2  # seconds a station stays in error before the copy of the rules alerts
ALERT_STEPS = 1  # seconds of each step an alert takes: a scrape, an evaluation, a notification
RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "packaging", "prometheus",
                     "quorvel-rules.yml")


def rules_for_a_test(folder):
    """A copy of the shipped rules whose `for` durations are ALERT_FOR seconds."""
    with open(RULES) as f:
        text = re.sub(r"for: \d+m", f"for: {ALERT_FOR}s", f.read())
    path = os.path.join(folder, "quorvel-rules.yml")
    with open(path, "w") as f:
        f.write(text)
    return path


def alert_limit(s):
    """How soon an alert may reach the webhook, by the rules' own timing: the
    board's refresh, Prometheus' scrape and evaluation, the rule's `for`, and
    Alertmanager's wait before it notifies; and a step of this machine."""
    return BOARD_EVERY + ALERT_FOR + 3 * ALERT_STEPS + s.bound(WAIT_STARTS)


def case_alert_reaches_a_person(s):
    """A mismatch at the station reaches a person: the served board shows it,
    Prometheus scrapes the board with the shipped rules, and Alertmanager
    sends the alert with the station's name to a webhook; after Reset the
    webhook gets the resolved notice."""
    s.write_settings(SHORT_INTERVAL)
    s.start()
    parent, station = os.path.split(s.folder)
    if not os.path.exists(s.report):
        raise CheckFailed(f"no native quorvel-report at {s.report} (scripts/build.sh builds it)")
    folder = os.path.join(parent, station + "-monitoring")
    os.makedirs(folder, exist_ok=True)
    board = Board(None, parent, station + "-alerting",
                  command=[s.report, "--listen", "127.0.0.1:0", "--every", str(BOARD_EVERY), station])
    s.others = getattr(s, "others", []) + [board.proc]
    hook = Webhook()
    running = [hook]
    try:
        manager = alertmanager(os.path.join(folder, "alertmanager"), f"""route:
  receiver: hook
  group_by: [alertname, station]
  group_wait: {ALERT_STEPS}s
  group_interval: {ALERT_STEPS}s
  repeat_interval: 1h
receivers:
  - name: hook
    webhook_configs: [{{url: '{hook.url}', send_resolved: true}}]
""")
        running.append(manager)
        scraper = prometheus(os.path.join(folder, "prometheus"), f"""global:
  scrape_interval: {ALERT_STEPS}s
  evaluation_interval: {ALERT_STEPS}s
rule_files: ['{rules_for_a_test(folder)}']
alerting:
  alertmanagers: [{{static_configs: [{{targets: ['127.0.0.1:{manager.port}']}}]}}]
scrape_configs:
  - job_name: quorvel-board
    static_configs: [{{targets: ['127.0.0.1:{board.port}']}}]
""")
        running.append(scraper)
        scan_and_wait(s, CODE, ("", CODE, "1", "0"))
        s.wait_for(lambda: query(scraper, f'quorvel_station_state{{station="{station}",state="running"}} == 1'),
                   "Prometheus scrapes the station's state from the board", timeout=s.bound(INSPECT_STARTS))
        s.wait_for(lambda: manager.get("/api/v2/status") is not None, "Alertmanager answers",
                   timeout=s.bound(INSPECT_STARTS))

        def notified(status):
            return [a for a in hook.alerts(status)
                    if a["labels"].get("alertname") == "QuorvelStationError" and a["labels"].get("station") == station]
        wrong = CODE[:-1] + "3"
        scan_and_wait(s, wrong, ("", CODE, "1", "1"))
        shown = time.time()
        s.wait_for(lambda: notified("firing"), "the webhook holds the station's alert", timeout=alert_limit(s))
        print(f"    (from the mismatch on the window to the webhook: {time.time() - shown:.1f} s)")
        alert = notified("firing")[0]
        expect(f"Station {station} is in error" == alert["annotations"].get("summary") and
               alert["labels"].get("severity") == "warning", "the alert names the station, with a severity",
               "its summary and severity", alert)
        s.click(RESET)
        s.wait_for_displays(("", "", "0", "0"))
        shown = time.time()
        s.wait_for(lambda: notified("resolved"), "the webhook holds the resolved notice", timeout=alert_limit(s))
        print(f"    (from Reset to the resolved notice: {time.time() - shown:.1f} s)")
        expect_equal("exit code", 0, s.exit())
    finally:
        for server in reversed(running):
            server.stop()
        expect_equal("the board's exit code on a stop", 0, board.stop())
