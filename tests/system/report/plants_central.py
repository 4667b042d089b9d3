#!/usr/bin/env python3
"""Many plants in one view, with real Prometheus processes: two plants, each
a served board over its own floor and a Prometheus made from the example
plant configuration (its own label `plant`), write by remote write to a
central Prometheus made from the example central configuration, with its
receiver on. A query on the central one gives each plant's stations in
error, told apart by plant. All on loopback, in private folders.

    plants_central.py EXE
"""

import os
import re
import shutil
import sys
import tempfile

from monitoring import prometheus, query
from report_tools import finish, make_floor
from pace import ANSWER_STARTS, wait_until
from served_board import Board

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "packaging", "prometheus")
PLANTS = {"plant-a": 8, "plant-b": 15}  # stations on each floor
INTERVAL_SECONDS = 1  # the examples' scrape and evaluation, made quick
HOLD_INTERVALS = 3  # scrapes and evaluations until a plant holds a station's state
# Remote write sends what a plant holds at the latest this long after it
# took it (Prometheus' batch_send_deadline, 5 s unless set).
REMOTE_WRITE_SECONDS = 5


def example(name, **replace):
    """An example configuration, its addresses and names those of this run."""
    with open(os.path.join(EXAMPLES, name)) as f:
        text = f.read()
    text = re.sub(r"\b15s\b|\b1m\b", f"{INTERVAL_SECONDS}s", text)
    for old, new in replace.items():
        text = text.replace(old, new)
    return text


def error_stations(central):
    """{plant: [stations in error]} as the central Prometheus answers."""
    found = {}
    for sample in query(central, 'quorvel_station_state{state="error"} == 1'):
        found.setdefault(sample["metric"].get("plant"), []).append(sample["metric"]["station"])
    return {plant: sorted(stations) for plant, stations in found.items()}


def main():
    exe = os.path.abspath(sys.argv[1])
    failures = []
    root = tempfile.mkdtemp(prefix="quorvel-plants-")
    running, boards = [], []
    try:
        central = prometheus(os.path.join(root, "central"), example("central.yml"),
                             ["--web.enable-remote-write-receiver"])
        running.append(central)
        expected = {}
        for plant, count in PLANTS.items():
            floor = os.path.join(root, plant, "floor")
            tiles = make_floor(floor, count)
            expected[plant] = sorted(name for name, tile in tiles.items() if tile["state"] == "error")
            board = Board(exe, os.path.join(root, plant), floor)
            boards.append(board)
            config = example("plant.yml", **{
                "plant: plant-a": f"plant: {plant}",
                "collector:9464": f"127.0.0.1:{board.port}",
                "central:9090": f"127.0.0.1:{central.port}",
                "/usr/share/quorvel-report/prometheus/quorvel-rules.yml": os.path.join(EXAMPLES, "quorvel-rules.yml"),
                "localhost:9093": "127.0.0.1:9",  # no Alertmanager here
            })
            running.append(prometheus(os.path.join(root, plant, "prometheus"), config))
        try:
            held = (HOLD_INTERVALS * INTERVAL_SECONDS + REMOTE_WRITE_SECONDS +
                    max(server.bound(ANSWER_STARTS) for server in running))
            wait_until(lambda: error_stations(central) == expected,
                       "the central Prometheus holds each plant's stations in error", held)
        except RuntimeError as e:
            failures.append(f"{e}: it has {error_stations(central)}, expected {expected}")
        if not all(expected.values()):
            failures.append(f"a floor without a station in error proves nothing: {expected}")
    except (RuntimeError, OSError) as e:
        failures.append(str(e))
    finally:
        for server in reversed(running):
            server.stop()
        for board in boards:
            board.stop()
        shutil.rmtree(root, ignore_errors=True)
    return finish("plants in one view", failures)


if __name__ == "__main__":
    sys.exit(main())
