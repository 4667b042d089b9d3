"""The board at a plant's scale: 1,000 stations, each log the last day of a
busy station (10-scan batches, an error in each). Once the board has read
them all, a refresh in which nothing changed costs no more CPU than the
plain pass over the same floor (each station's folder listed, its files
looked at, its log's first page read), and the board holds at most 32 MB,
written (--board FILE) and served (--listen).

Both are timed from inside by bench/board_refresh (release build), by the
process's CPU clock, one board refresh then one plain pass in turn, so that
whatever else runs on this machine weighs on both alike; the medians are
compared.

    board_scale_check.py BOARD_REFRESH --out FOLDER"""

import argparse
import os
import shutil
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from board_bench import RefreshTool, make_floor  # the floor the benchmark measures
from board_scale import settle

from report_tools import finish

STATIONS = 1000
MOST_HELD_BYTES = 32 * 1000 * 1000
QUIET_REFRESHES = 21


def check_mode(tool, floor, mode, options, failures):
    board = RefreshTool(floor, *options, tool=tool)
    plain = RefreshTool(floor, "--plain", tool=tool)
    try:
        try:
            board.read_through()
        except RuntimeError as error:
            failures.append(f"{mode}: {error}")
            return
        plain.refresh()  # the first, as the board's, fills the caches
        board_cpu, plain_cpu = [], []
        last = None
        for _ in range(QUIET_REFRESHES):
            last = board.refresh()
            board_cpu.append(last["cpuMs"])
            plain_cpu.append(plain.refresh()["cpuMs"])
    finally:
        board.close()
        plain.close()
    quiet, yardstick = statistics.median(board_cpu), statistics.median(plain_cpu)
    held = last["rssKiB"] * 1024
    print(f"{mode}: a quiet refresh {quiet:.1f} ms of CPU (median of {QUIET_REFRESHES}), the plain pass "
          f"{yardstick:.1f} ms; {held / 1e6:.1f} MB held, {last['peakKiB'] * 1024 / 1e6:.1f} MB at the peak")
    if quiet > yardstick:
        failures.append(f"{mode}: a quiet refresh took {quiet:.1f} ms of CPU, the plain pass {yardstick:.1f} ms")
    if last["bytesRead"] != 0:
        failures.append(f"{mode}: a quiet refresh read {last['bytesRead']} bytes of the logs")
    if held > MOST_HELD_BYTES:
        failures.append(f"{mode}: the board holds {held / 1e6:.1f} MB after quiet refreshes, more than "
                        f"{MOST_HELD_BYTES / 1e6:.0f} MB")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    floor = os.path.join(args.out, "floor")
    make_floor(floor, STATIONS, 0)
    settle(floor)
    failures = []
    try:
        check_mode(args.tool, floor, "written", ["--page", os.path.join(args.out, "board.html")], failures)
        check_mode(args.tool, floor, "served", ["--serve"], failures)
    finally:
        shutil.rmtree(args.out, ignore_errors=True)
    return finish(f"the board over {STATIONS:,} stations", failures)


if __name__ == "__main__":
    sys.exit(main())
