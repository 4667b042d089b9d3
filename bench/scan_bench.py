#!/usr/bin/env python3
"""Benchmark of the typing path against the log's size: how long the window
makes the reader wait after each scan, how soon a line is durable and when
log.txt shows it, and how many bytes each scan writes. Each figure is set
against the way every event was written before the worker, measured in the
same run: the whole log rewritten at once, on the window's thread.

    bench/scan_bench.py [--arch win32|win64] [--sizes 1K,100M,1G] [--out docs/performance.md]

Replaces the section between the scan-bench markers of the output file.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
from bench_common import UNITS, host_arch, human, parse_size, replace_section, wine_prefix
from quorvel_session import Session, fold_spacing
from wine_server import pe_arch, start_wine_server, stop_wine_server, wine, wine_env

CODE = "4901234567894"


def make_log(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def run_json(command, cwd, env):
    out = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    lines = [line for line in out.stdout.splitlines() if line.startswith("{")]
    return json.loads(lines[-1]) if lines else None


def scan_to_ready(build, prefix, work, size, scans):
    """p50/p99/max of the real exe's scan-to-ready time with a log of `size`."""
    session = Session(build, prefix, os.path.join(work, f"window-{size}"), work)
    try:
        session.open()
        session.write_settings("[setting]\r\ninterval=10000\r\n")  # only the benchmark ends scans
        make_log(session.path("log.txt"), size)
        session.start()
        reply = session.inspect("evaluate-time", CODE, str(scans), "300")[0]
        session.exit()
        return reply
    finally:
        session.close()


def log_tool_run(launcher, tool, folder, size, *args, env):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    local = os.path.join(folder, os.path.basename(tool))
    shutil.copy(tool, local)
    make_log(os.path.join(folder, "log.txt"), size)
    try:
        return run_json(launcher + [local, *args], folder, env)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", choices=("win32", "win64"))
    parser.add_argument("--sizes", default="1K,100M,1G")
    parser.add_argument("--scans", type=int, default=60, help="scans per size for scan-to-ready")
    parser.add_argument("--rate-lines", type=int, default=40, help="lines of the one-a-second runs")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "performance.md"))
    args = parser.parse_args()
    sizes = [parse_size(s) for s in args.sizes.split(",")]
    os.chdir(ROOT)
    arch = args.arch or host_arch()
    build = os.path.join(ROOT, "build", arch)
    prefix = wine_prefix(arch)
    subprocess.run(["cmake", "--preset", "bench"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "bench", "--target", "log_tool", "-j2"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", arch, "-j2"], check=True, stdout=subprocess.DEVNULL)
    work = os.path.join(ROOT, "build", "scanbench")
    native_tool = os.path.join(ROOT, "build", "bench", "tests", "stress", "log_tool")
    wine_tool = os.path.join(build, "tests", "stress", "log_tool.exe")
    env = wine_env(prefix)
    launcher = wine(pe_arch(wine_tool))

    ready = {}
    for size in sizes:
        ready[size] = scan_to_ready(build, prefix, work, size, args.scans)
        print(f"scan-to-ready, {human(size)}: {ready[size]}", flush=True)

    start_wine_server(env, arch)
    try:
        before = {}
        for size in sizes:  # the old way: the window waited for one whole rewrite per event
            runs = [log_tool_run(launcher, wine_tool, os.path.join(work, "tool"), size, "prepend-once", env=env)
                    for _ in range(3)]
            before[size] = statistics.median(r["seconds"] for r in runs) * 1000
            print(f"rewrite per event before, {human(size)}: {before[size]:.1f} ms", flush=True)
        rate = {}
        for platform, run_launcher, tool in (("native", [], native_tool), ("wine", launcher, wine_tool)):
            for mode, lines in (("inline", 10), ("worker", args.rate_lines)):
                reply = log_tool_run(run_launcher, tool, os.path.join(work, "tool"), 100 * UNITS["M"], "scan-loop",
                                     str(lines), "1000", mode, env=env)
                rate[(platform, mode)] = reply
                print(f"one scan a second on 100 MB, {platform}, {mode}: {reply}", flush=True)
        big = log_tool_run(launcher, wine_tool, os.path.join(work, "tool"), UNITS["G"], "scan-loop", "20", "1000",
                           "worker", env=env)
        print(f"one scan a second on 1 GB, wine, worker: {big}", flush=True)
        exposed = {}  # how long a shown count's line waits for the disk
        for platform, run_launcher, tool in (("native", [], native_tool), ("wine", launcher, wine_tool)):
            for size in (UNITS["K"], UNITS["G"]):
                exposed[(platform, size)] = log_tool_run(run_launcher, tool, os.path.join(work, "tool"), size,
                                                         "scan-loop", str(args.rate_lines), "1000", "worker", env=env)
                print(f"after the count shows, {platform}, {human(size)}: {exposed[(platform, size)]}", flush=True)
    finally:
        stop_wine_server(env, arch)
    shutil.rmtree(work, ignore_errors=True)

    lines = ["", f"## The typing path and the log's size ({arch} exe under Wine)", "",
             "Written by `bench/scan_bench.py`. *Before* is the way every event was written until the log",
             "writer got its worker: the whole log rewritten (copied, flushed, replaced) on the window's",
             "thread. *Now* the window's thread appends the line to a small file beside the log (from then",
             "on no kill of the process loses it), the worker thread forces it to the disk at once and later",
             "folds the lines, several at a time on a big log, into the newest-first log.", "",
             "Scan-to-ready: from the end of a scan (its pause) to an empty, focused field with the verdict",
             f"shown and its sound started, for {args.scans} scans of the real `Quorvel.exe` per size",
             "(the inspector sends the countdown's tick and times the round trip).", "",
             "| log | before: one rewrite | now: p50 | now: p99 | now: max |", "|---|---|---|---|---|"]
    for size in sizes:
        r = ready[size]
        lines.append(f"| {human(size)} | {before[size]:.1f} ms | {r['p50Ms']:.2f} ms | {r['p99Ms']:.2f} ms | "
                     f"{r['maxMs']:.2f} ms |")
    lines += ["", "One scan a second on a 100 MB log (`log_tool scan-loop`, the real writer): time until a line",
              "is written beside the log (what the window's thread waits for), until it is forced to the disk,",
              "until `log.txt` shows it, and bytes written per scan.", "",
              "| where | how | written p50 | written p99 | on disk p50 | on disk p99 | shown p50 | shown max "
              "| rewrites | bytes per scan |", "|---|---|---|---|---|---|---|---|---|---|"]
    # A new log of 100 MB counts as rewritten just now: the budget keeps its
    # lines beside it for its spacing, so "shown" covers the lines shown.
    for (platform, mode), r in rate.items():
        how = "before (inline)" if mode == "inline" else "now (worker)"
        lines.append(f"| {platform} | {how} | {r['durableP50Ms']:.2f} ms | {r['durableP99Ms']:.2f} ms | "
                     f"{r['flushedP50Ms']:.2f} ms | {r['flushedP99Ms']:.2f} ms | "
                     f"{r['lagP50Ms']:.0f} ms | {r['lagMaxMs']:.0f} ms | {r['folds']} of {r['lines']} | "
                     f"{r['bytesPerLine'] / 1e6:.1f} MB |")
    for platform in ("native", "wine"):
        old, new = rate[(platform, "inline")], rate[(platform, "worker")]
        lines.append(f"\n{platform}: bytes written per scan now {new['bytesPerLine'] / old['bytesPerLine']:.2f} x before.")
    lines += ["", f"A 1 GB log under Wine, one scan a second for {big['lines']} scans: written p99 "
              f"{big['durableP99Ms']:.2f} ms, on disk p99 {big['flushedP99Ms']:.0f} ms; {big['folds']} rewrites, "
              f"{big['shownLines']} lines in `log.txt` (the write budget lets a 1 GB log be rewritten every "
              f"{fold_spacing(UNITS['G']) / 60:.0f} minutes; the lines wait durable beside it meanwhile).", ""]
    lines += ["From the count shown to its line on the disk: the window shows a count once its line is",
              "written beside the log, and the worker forces it to the disk at once. A power cut inside this",
              f"time can take the newest lines, never an older one ({args.rate_lines} scans, one a second).", "",
              "| where | log | p50 | p99 |", "|---|---|---|---|"]
    for (platform, size), r in exposed.items():
        lines.append(f"| {platform} | {human(size)} | {r['afterShownP50Ms']:.2f} ms | {r['afterShownP99Ms']:.2f} ms |")
    lines.append("")
    replace_section(args.out, "scan-bench", lines)
    print(f"wrote {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
