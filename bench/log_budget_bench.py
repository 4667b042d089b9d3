#!/usr/bin/env python3
"""Benchmark of the log's write budget: at one scan a second, the bytes each
scan writes and how long a line takes to reach log.txt, for logs of 1 MB,
100 MB, 1 GB and 4 GB, set against the budget, against the writer before the
budget (built from an earlier revision) and against the floor (the line's
own bytes plus one flushed page); and the window's longest wait while a 1 GB
log is rewritten.

    bench/log_budget_bench.py [--sizes 1M,100M,1G,4G] [--before-rev REV] [--out docs/performance.md]

Run it under scripts/slow-machine.sh to measure the slow disk: the figures
then come from QUORVEL_SLOW_DISK and fill the slow disk's section of the
page, else the normal disk's.

A budget's cycle (from the end of one rewrite to the end of the next) lasts
a second on a 1 MB log, where several are measured, and minutes to hours on
a big log, which is run sped up: one scan every 1/k s with the budget's
bytes a second k times larger. The spacing between rewrites then shrinks k
times while each rewrite costs what it costs, and the figures are scaled
back to one scan a second: the real time is the measured spacing times k
plus the measured rewrites.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
from bench_common import human, parse_size, replace_section
from quorvel_session import fold_spacing

PAGE = 4096  # one flushed page: the least a durable line costs
TARGET_CYCLE_SECONDS = 20  # each sped-up cycle lasts about this long
BUDGET_PER_SCAN = 1 << 20  # the goal: 1 GB per 1,000 scans at one scan a second
FLOOR_SCANS = 20
BEFORE_SCANS = 30


def make_log(folder, size, hours_old):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    path = os.path.join(folder, "log.txt")
    with open(path, "wb") as f:
        f.truncate(size)  # sparse: the disk writes what a rewrite writes, nothing for this
    if hours_old:
        old = os.path.getmtime(path) - hours_old * 3600
        os.utime(path, (old, old))


def run_tool(tool, folder, *args):
    local = os.path.join(folder, "log_tool")
    shutil.copy(tool, local)
    out = subprocess.run([local, *args], cwd=folder, capture_output=True, text=True, check=True)
    return json.loads([line for line in out.stdout.splitlines() if line.startswith("{")][-1])


def build_tool(source, binary):
    subprocess.run(["cmake", "-S", source, "-B", binary, "-DCMAKE_BUILD_TYPE=Release"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", binary, "--target", "log_tool", "-j2"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(binary, "tests", "stress", "log_tool")


def before_tool(rev, work):
    """log_tool of revision `rev`, the writer before the budget."""
    source = os.path.join(work, "before-source")
    subprocess.run(["git", "worktree", "remove", "--force", source], cwd=ROOT, capture_output=True)
    subprocess.run(["git", "worktree", "add", "--detach", source, rev], cwd=ROOT, check=True, capture_output=True)
    try:
        return build_tool(source, os.path.join(work, "before-build"))
    finally:
        subprocess.run(["git", "worktree", "remove", "--force", source], cwd=ROOT, capture_output=True)


def budget_cycle(tool, folder, size):
    """One cycle at one scan a second, from a sped-up run."""
    period_ms = max(1, min(1000, int(1000 * TARGET_CYCLE_SECONDS / max(fold_spacing(size), 1e-3))))
    speedup = 1000 / period_ms
    cycles = max(1, round(TARGET_CYCLE_SECONDS / (fold_spacing(size) / speedup)))  # a short cycle, several
    make_log(folder, size, hours_old=3)  # the first rewrite is due at the first scan
    r = run_tool(tool, folder, "budget-cycle", str(period_ms), f"{speedup:.6f}", str(cycles))
    r["realCycleSeconds"] = (r["cycleSeconds"] - r["rewriteSeconds"]) * speedup + r["rewriteSeconds"]
    return r


def longest_window_wait(disk):
    """The window's longest wait while a 1 GB log is rewritten (the real exe
    under Wine, the end-to-end case that measures it)."""
    if not os.path.exists(os.path.join(ROOT, "build", "wineprefix")):
        return None
    out = subprocess.run(["bash", "-c", 'source scripts/wine-arch.sh && export QUORVEL_WINE_ARCH=win32 '
                          'WINEPREFIX="$PWD/build/wineprefix" && source scripts/wine-env.sh && quorvel_prefix_init '
                          '&& python3 tests/system/e2e/run_e2e.py --build build/win32 --prefix "$WINEPREFIX" --out "$1" '
                          '-k scans_stay_apart_on_a_1gb_log', "bench", os.path.join(disk, "window")],
                         cwd=ROOT, capture_output=True, text=True)
    found = re.search(r"longest wait for the window: (\d+) ms; longest new log written: (\d+) ms", out.stdout)
    return (int(found.group(1)), int(found.group(2)), "PASS" in out.stdout) if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="1M,100M,1G,4G")
    parser.add_argument("--before-rev", default="3faec72", help="a revision of the writer before the budget")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "performance.md"))
    args = parser.parse_args()
    sizes = [parse_size(s) for s in args.sizes.split(",")]
    slow = os.environ.get("QUORVEL_SLOW_DISK")
    disk = os.path.join(slow or os.path.join(ROOT, "build"), "budgetbench")
    work = os.path.join(ROOT, "build", "budgetbench-tools")
    os.makedirs(work, exist_ok=True)
    tool = build_tool(ROOT, os.path.join(work, "now-build"))
    old = before_tool(args.before_rev, work)
    folder = os.path.join(disk, "station")

    make_log(folder, max(sizes), hours_old=0)  # rewritten just now: the scans only append
    floor = run_tool(tool, folder, "scan-loop", str(FLOOR_SCANS), "250", "worker")
    append = floor["storagePerLine"]
    print(f"appends alone: {floor}", flush=True)
    rows = []
    for size in sizes:
        now = budget_cycle(tool, folder, size)
        rewrite = max(0.0, now["storageBytes"] - now["scans"] * append)
        per_scan = rewrite / now["realCycleSeconds"] + append
        make_log(folder, size, hours_old=3)
        before = run_tool(old, folder, "scan-loop", str(BEFORE_SCANS), "1000", "worker")
        rows.append((size, now, per_scan, before))
        print(f"{human(size)}: now {now}, {per_scan / 1e6:.2f} MB a scan; before {before}", flush=True)
    shutil.rmtree(disk, ignore_errors=True)
    window = longest_window_wait(slow or os.path.join(ROOT, "build"))
    print(f"window: {window}", flush=True)

    name = f"slow disk ({slow and 'about 50 MB/s'})" if slow else "normal disk"
    lines = ["", f"### {'Slow' if slow else 'Normal'} disk" + (": writes limited to about 50 MB/s, one core "
                                                               "(`scripts/slow-machine.sh`)" if slow else ""), "",
             "| log | bytes a scan now | per 1,000 scans | budget | before | floor | rewrites every | line in "
             "`log.txt` within |", "|---|---|---|---|---|---|---|---|"]
    line_floor = floor["lineBytes"] + PAGE
    for size, now, per_scan, before in rows:
        lag = fold_spacing(size) + now["rewriteSeconds"]
        lines.append(f"| {human(size)} | {per_scan / 1e6:.2f} MB | {per_scan * 1000 / 2 ** 30:.2f} GiB | "
                     f"{BUDGET_PER_SCAN / 1e6:.2f} MB | {before['bytesPerLine'] / 1e6:.1f} MB "
                     f"({before['folds']} rewrites in {before['lines']} scans) | {line_floor} B | "
                     f"{now['realCycleSeconds']:.0f} s | {lag:.0f} s |")
    lines += ["", f"The scans alone (no rewrite): {append:.0f} B each as the system counts what reaches the disk "
              f"(the line is {floor['lineBytes']} B, so the floor is {line_floor} B); durable p99 "
              f"{floor['flushedP99Ms']:.1f} ms."]
    if window:
        lines += ["", f"The window's longest wait while a 1 GB log was rewritten ({window[1] / 1000:.1f} s): "
                  f"{window[0]} ms (the end-to-end case {'passed' if window[2] else 'FAILED'})."]
    lines.append("")
    replace_section(args.out, f"log-budget-{'slow' if slow else 'normal'}", lines)
    print(f"wrote {args.out} ({name})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
