#!/usr/bin/env python3
"""Benchmark of Quorvel's log writer and window, natively and under Wine.

Prepending one line (the program's writer: chunked copy into a new file,
flush, replace) is set against the physical floor (copying the same bytes and
flushing them) and against the naive method (whole log in memory, then one
new file), for logs of 1 KB to 1 GB; each with its peak memory. Under Wine it
also times one keystroke in the input field and the start-up to the first
window against a minimal Win32 window program.

    bench/run_bench.py [--sizes 1K,1M,100M] [--repeats 3] [--out docs]

Writes docs/performance.md and docs/performance.png (needs gnuplot).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
from bench_common import host_arch, human, parse_size, section_markers, wine_prefix
from quorvel_session import Session
from wine_server import pe_arch, start_wine_server, stop_wine_server, wine, wine_env

# Sections that bench/scan_bench.py and bench/report_bench.py write.
OTHER_SECTIONS = [section_markers(name)[0] for name in ("scan-bench", "report-bench")]
METHODS = [("prepend-once", "prepend (Quorvel)"), ("copy-floor", "copy + flush (floor)"),
           ("naive-once", "read all, rewrite (naive)")]


def make_log(path, size):
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            f.write(block[:min(left, len(block))])
            left -= len(block)


def measure_writer(platform, tool, folder, sizes, repeats, env):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    local_tool = os.path.join(folder, os.path.basename(tool))
    shutil.copy(tool, local_tool)
    launcher = wine(pe_arch(tool)) if platform == "wine" else []
    results = []
    for size in sizes:
        make_log(os.path.join(folder, "log.txt"), size)
        for method, label in METHODS:
            runs = []
            for _ in range(repeats):
                out = subprocess.run(launcher + [local_tool, method], cwd=folder, env=env, capture_output=True,
                                     text=True)
                reply = out.stdout.strip().splitlines()
                runs.append(json.loads(reply[-1]) if reply else {"ok": False, "seconds": 0, "peakBytes": 0})
            ok = all(r["ok"] for r in runs)
            seconds = statistics.median(r["seconds"] for r in runs) if ok else None
            peak = max(r["peakBytes"] for r in runs)
            results.append({"platform": platform, "size": size, "method": method, "seconds": seconds,
                            "peakMiB": peak / 1024 ** 2, "ok": ok})
            shown = f"{seconds * 1000:9.2f} ms" if ok else "   failed  "
            print(f"{platform:6} {human(size):>7} {label:28} {shown}  peak {peak / 1024 ** 2:7.1f} MiB", flush=True)
        for name in ("log.copy", "log.txt.naive"):
            if os.path.exists(os.path.join(folder, name)):
                os.remove(os.path.join(folder, name))
    shutil.rmtree(folder, ignore_errors=True)
    return results


def measure_window(build, prefix, out):
    session = Session(build, prefix, os.path.join(out, "window"), out)
    try:
        session.open()
        shutil.copy(os.path.join(build, "bench", "minimal_window.exe"), session.folder)
        inspector = session.wine + [os.path.join(session.tools, "inspector.exe")]

        def launch(exe, cls):
            reply = subprocess.run(inspector + ["launch-time", os.path.join(session.folder, exe), cls],
                                   env=session.env, capture_output=True, text=True, cwd=session.folder)
            return json.loads(reply.stdout.strip().splitlines()[-1])["firstWindowMs"]

        starts = {name: statistics.median(launch(exe, cls) for _ in range(7))
                  for name, exe, cls in (("Quorvel.exe", "Quorvel.exe", "Quorvel"),
                                         ("minimal window", "minimal_window.exe", "MinimalWindow"))}
        session.start()
        keystroke = statistics.median(session.inspect("keystroke-time", "2000")[0]["keystrokeUs"] for _ in range(3))
        session.exit()
        return starts, keystroke
    finally:
        session.close()


def plot(results, png):
    if not shutil.which("gnuplot"):
        print("gnuplot not found: no plot (apt-get install gnuplot-nox)")
        return False
    data = png + ".dat"
    series = []
    with open(data, "w") as f:
        for platform in ("native", "wine"):
            for method, label in METHODS:
                rows = [r for r in results if r["platform"] == platform and r["method"] == method and r["ok"]]
                if rows:
                    f.write("".join(f"{r['size'] / 1e6} {r['seconds']}\n" for r in rows) + "\n\n")
                    series.append(f"{platform}: {label}")
    plots = ", ".join(f"'{data}' index {i} with linespoints title '{title}'" for i, title in enumerate(series))
    script = (f"set terminal png size 900,600; set output '{png}'; set logscale xy; set grid;"
              f"set xlabel 'log size (MB)'; set ylabel 'seconds for one event'; set key left top;"
              f"plot {plots}")
    subprocess.run(["gnuplot", "-e", script], check=True)
    os.remove(data)
    return True


def write_report(results, starts, keystroke, out, command):
    def find(platform, size, method):
        return next((r for r in results if r["platform"] == platform and r["size"] == size
                     and r["method"] == method), None)

    sizes = sorted({r["size"] for r in results})
    lines = ["For the developer, and plant IT sizing a station: what the log's writer, the window and the "
             "reports cost, as measured.", "", "# Performance", "",
             "An event is first appended to a small file beside the log, at a cost that does not depend on "
             "the log's size; the lines are put into the log, newest first, by a rewrite that a write budget "
             "paces (the less often, the bigger the log), never one for each event. A rewrite copies the old "
             "log in fixed 1 MiB chunks into a new file behind the new lines, flushes it and puts it in the "
             "log's place. Below, one such rewrite is set against the least any method must do (copy the same "
             "bytes and flush them) and against the naive method (read the whole log into memory, write one "
             "new file); the window's sections further down measure what a scan costs.",
             "", f"Reproduce: `{command}` (writes this page and `performance.png`).", "",
             "## Prepending one line", "",
             "| platform | log size | prepend | copy + flush | naive | prepend / floor | peak memory prepend | "
             "peak memory naive |", "|---|---|---|---|---|---|---|---|"]
    for platform in ("native", "wine"):
        for size in sizes:
            p, c, n = (find(platform, size, m) for m, _ in METHODS)
            if not p:
                continue

            def ms(r):
                return f"{r['seconds'] * 1000:.1f} ms" if r and r["ok"] else "fails"
            ratio = f"{p['seconds'] / c['seconds']:.2f}" if p["ok"] and c["ok"] and c["seconds"] > 0 else "-"
            lines.append(f"| {platform} | {human(size)} | {ms(p)} | {ms(c)} | {ms(n)} | {ratio} | "
                         f"{p['peakMiB']:.1f} MiB | {n['peakMiB']:.1f} MiB{'' if n['ok'] else ' (fails)'} |")
    lines += ["", "![prepend cost against log size](performance.png)", ""]
    hundred = [(find(pl, 100 * 1000 ** 2, "prepend-once"), find(pl, 100 * 1000 ** 2, "copy-floor"))
               for pl in ("native", "wine")]
    summary = [f"{pl}: {p['seconds'] / c['seconds']:.2f} x the floor" for pl, (p, c) in zip(("native", "wine"), hundred)
               if p and c and p["ok"] and c["ok"]]
    if summary:
        lines += [f"At 100 MB the prepend costs {'; '.join(summary)} (target: within 1.3 x).", ""]
    if starts:
        lines += ["## The window under Wine", "",
                  f"- Start-up to the first window: Quorvel.exe {starts['Quorvel.exe']:.0f} ms, a minimal Win32 "
                  f"window program {starts['minimal window']:.0f} ms (median of 7, same Wine, warm server).",
                  f"- One keystroke in the input field (character in, countdown restarted, round trip from "
                  f"another process): {keystroke:.0f} µs.", ""]
    lines += ["Figures are medians of the runs on the machine that wrote this page, with the page cache warm; "
              "the flush makes the disk part of every figure.", ""]
    path = os.path.join(out, "performance.md")
    kept = ""  # the other benchmarks' sections stay
    if os.path.exists(path):
        old = open(path).read()
        sections = [old.index(m) for m in OTHER_SECTIONS if m in old]
        if sections:
            kept = "\n" + old[min(sections):]
    with open(path, "w") as f:
        f.write("\n".join(lines) + kept)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="1K,10K,100K,1M,10M,100M,1G")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    parser.add_argument("--skip-window", action="store_true")
    parser.add_argument("--arch", choices=("win32", "win64"), help="the Windows build to measure "
                        "(default: win32 where this host runs 32-bit code, else win64)")
    args = parser.parse_args()
    sizes = [parse_size(s) for s in args.sizes.split(",")]
    os.chdir(ROOT)
    subprocess.run(["cmake", "--preset", "bench"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "bench", "--target", "log_tool", "-j2"], check=True,
                   stdout=subprocess.DEVNULL)
    arch = args.arch or host_arch()
    subprocess.run(["cmake", "--build", "--preset", arch, "-j2"], check=True, stdout=subprocess.DEVNULL)
    prefix = wine_prefix(arch)
    env = wine_env(prefix)
    work = os.path.join(ROOT, "build", "benchdata")
    results = measure_writer("native", os.path.join(ROOT, "build", "bench", "tests", "stress", "log_tool"),
                             os.path.join(work, "native"), sizes, args.repeats, env)
    start_wine_server(env, arch)
    try:
        results += measure_writer("wine", os.path.join(ROOT, "build", arch, "tests", "stress", "log_tool.exe"),
                                  os.path.join(work, "wine"), sizes, args.repeats, env)
    finally:
        stop_wine_server(env, arch)
    starts, keystroke = ({}, 0.0) if args.skip_window else measure_window(
        os.path.join(ROOT, "build", arch), prefix, work)
    os.makedirs(args.out, exist_ok=True)
    plot(results, os.path.join(args.out, "performance.png"))
    write_report(results, starts, keystroke, args.out, "bench/run_bench.py")
    print(f"wrote {os.path.join(args.out, 'performance.md')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
