#!/usr/bin/env python3
"""Benchmark of the batch report against a plain sequential read of the same
log (`cat` natively, `log_tool read-log` under Wine), in one run, for logs of
1 KB to 1 GB; with the peak memory of each process.

    bench/report_bench.py [--arch win32|win64] [--sizes 1K,1M,100M,1G] [--repeats 3]

Replaces the section between the report-bench markers of docs/performance.md.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
from bench_common import host_arch, human, parse_size, replace_section, wine_prefix
from wine_server import start_wine_server, stop_wine_server, wine, wine_env



def batch_block():
    """One batch of 400 scans and a Reset, newest line first, as bytes."""
    lines = ["reset,,2024/01/01 09:00:00"]
    for n in range(400, 0, -1):
        lines.append(f"error{n} barcode difference,4901234567893,2024/01/01 08:59:59" if n % 50 == 0
                     else f"{n},4901234567894,2024/01/01 08:{n % 60:02d}:{n % 60:02d}")
    return "".join(line + "\n" for line in lines).encode("utf-16-le")


def make_log(path, size):
    block = batch_block()
    with open(path, "wb") as f:
        written = 0
        while written + len(block) <= size:
            f.write(block)
            written += len(block)
        f.write(block[:size - written - (size - written) % 2])


def timed(command, cwd, env=None):
    """Seconds and peak resident memory (bytes, as GNU time reports it) of one run."""
    peak_file = os.path.join(cwd, "peak.txt")
    start = time.perf_counter()
    run = subprocess.run(["/usr/bin/time", "-o", peak_file, "-f", "%M", *command], cwd=cwd, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    with open(peak_file) as f:
        peak = int(f.read().split()[-1]) * 1024
    return seconds, peak, run.returncode


def measure(label, command, cwd, repeats, env=None):
    runs = [timed(command, cwd, env) for _ in range(repeats)]
    return {"label": label, "seconds": statistics.median(r[0] for r in runs), "peak": max(r[1] for r in runs),
            "ok": all(r[2] == 0 for r in runs)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", choices=("win32", "win64"))
    parser.add_argument("--sizes", default="1K,1M,100M,1G")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "performance.md"))
    args = parser.parse_args()
    os.chdir(ROOT)
    arch = args.arch or host_arch()
    subprocess.run(["cmake", "--preset", "bench"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "bench", "--target", "quorvel-report", "-j2"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", arch, "-j2"], check=True, stdout=subprocess.DEVNULL)
    work = os.path.join(ROOT, "build", "reportbench")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name in ("QuorvelReport.exe", os.path.join("tests", "stress", "log_tool.exe")):
        shutil.copy(os.path.join(ROOT, "build", arch, name), work)
    shutil.copy(os.path.join(ROOT, "build", "bench", "quorvel-report"), work)
    env = wine_env(wine_prefix(arch))
    rows = []
    start_wine_server(env, arch)
    try:
        for size in (parse_size(s) for s in args.sizes.split(",")):
            make_log(os.path.join(work, "log.txt"), size)
            measure("warm-up", ["cat", "log.txt"], work, 1)
            pair = [measure("native: cat", ["cat", "log.txt"], work, args.repeats),
                    measure("native: quorvel-report", ["./quorvel-report", "log.txt"], work, args.repeats),
                    measure("wine: log_tool read-log", wine(arch) + ["log_tool.exe", "read-log"], work, args.repeats,
                            env),
                    measure("wine: QuorvelReport.exe", wine(arch) + ["QuorvelReport.exe", "log.txt"], work,
                            args.repeats, env)]
            for m in pair:
                print(f"{human(size):>7} {m['label']:26} {m['seconds'] * 1000:9.1f} ms  peak {m['peak'] / 2**20:7.1f} MiB"
                      f"{'' if m['ok'] else '  (failed)'}", flush=True)
            rows.append((size, pair))
    finally:
        stop_wine_server(env, arch)
        shutil.rmtree(work, ignore_errors=True)
    lines = ["", f"## The batch report against a plain read ({arch} exe under Wine)", "",
             "Written by `bench/report_bench.py`: the median of "
             f"{args.repeats} runs each, the page cache warm, logs of 400-scan batches. Under Wine both",
             "programs pay Wine's start-up. Peak memory is the process's resident maximum.", "",
             "| log | cat | quorvel-report | ratio | Wine: read-log | Wine: QuorvelReport.exe | ratio | peak memory (native / Wine) |",
             "|---|---|---|---|---|---|---|---|"]
    for size, (cat, report, wread, wreport) in rows:
        lines.append(f"| {human(size)} | {cat['seconds'] * 1000:.0f} ms | {report['seconds'] * 1000:.0f} ms | "
                     f"{report['seconds'] / cat['seconds']:.2f} | {wread['seconds'] * 1000:.0f} ms | "
                     f"{wreport['seconds'] * 1000:.0f} ms | {wreport['seconds'] / wread['seconds']:.2f} | "
                     f"{report['peak'] / 2**20:.1f} / {wreport['peak'] / 2**20:.1f} MiB |")
    lines += [""]
    replace_section(args.out, "report-bench", lines)
    print(f"wrote {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
