#!/usr/bin/env python3
"""A big file of waiting lines folds into the log in memory that does not
grow with it: the fold streams the lines newest first, in chunks, whatever
the file's size. Such a file grows while the log cannot be folded (held
read-only, or open in another program for weeks): about 8.6 MB a day at
one scan a second.

For each size, log.txt.pending of that size beside a small log is folded
by `log_tool fold-once` (a start's recovery) and its peak memory kept; the
log must then be the waiting lines, newest first, and the old log, every
byte. The peak of the largest size may exceed that of the smallest by no
more than a few chunks.

    big_pending_test.py --tool PATH [--wine PREFIX] --folder DIR --sizes 4M,64M
"""

import argparse
import json
import os
import shutil
import sys

from pace import run_program
from wine_server import pe_arch, start_wine_server, stop_wine_server, wine, wine_env

OLD_LOG = "".join(f"{n},OLD,2020/09/17 10:05:30\n" for n in range(100, 0, -1)).encode("utf-16-le")
STAMP = ",stress,2020/09/17 10:05:30\n"
BLOCK_LINES = 10_000
# A chunk of the copy is 1 MiB; the fold holds a few (in, out, a line across
# two), and the process its own heap besides.
GROWTH_LIMIT = 16 * 1024 ** 2
UNITS = {"K": 1024, "M": 1024 ** 2, "G": 1024 ** 3}


def size_of(text):
    return int(text[:-1]) * UNITS[text[-1]] if text[-1] in UNITS else int(text)


def write_pending(path, size):
    """Lines 1..n, oldest first, about `size` bytes; returns n."""
    number = 0
    with open(path, "wb") as f:
        while f.tell() < size:
            block = "".join(f"{n}{STAMP}" for n in range(number + 1, number + BLOCK_LINES + 1))
            f.write(block.encode("utf-16-le"))
            number += BLOCK_LINES
    return number


def check_log(path, lines):
    """The log is lines n..1 and then the old log, or a problem."""
    with open(path, "rb") as f:
        for top in range(lines, 0, -BLOCK_LINES):
            want = "".join(f"{n}{STAMP}" for n in range(top, max(0, top - BLOCK_LINES), -1)).encode("utf-16-le")
            if f.read(len(want)) != want:
                return f"the waiting lines from {top} down are not in the log, newest first"
        if f.read() != OLD_LOG:
            return "the old log does not follow the waiting lines"
    return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--wine", help="run the tool under Wine with this prefix")
    parser.add_argument("--folder", required=True)
    parser.add_argument("--sizes", default="4M,64M")
    args = parser.parse_args()
    folder = os.path.abspath(args.folder)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    tool = os.path.join(folder, os.path.basename(args.tool))
    shutil.copy(args.tool, tool)
    env = wine_env(args.wine) if args.wine else dict(os.environ)
    arch = pe_arch(tool) if args.wine else None
    launcher = wine(arch) if args.wine else []
    problems, peaks, lines = [], {}, 0
    try:
        if args.wine:
            start_wine_server(env, arch)
        for text in args.sizes.split(","):
            size = size_of(text)
            with open(os.path.join(folder, "log.txt"), "wb") as f:
                f.write(OLD_LOG)
            lines = write_pending(os.path.join(folder, "log.txt.pending"), size)
            done = run_program(launcher + [tool, "fold-once"], env=env, cwd=folder, capture_output=True, text=True)
            report = json.loads(done.stdout.strip().splitlines()[-1])
            peaks[text] = report["peakBytes"]
            problem = "" if report["ok"] else "the fold reported failure"
            problem = problem or check_log(os.path.join(folder, "log.txt"), lines)
            if problem:
                problems.append(f"{text}: {problem}")
            print(f"    ({text} of waiting lines: folded in {report['seconds']:.1f} s, peak memory "
                  f"{report['peakBytes'] / 1024 ** 2:.1f} MiB)")
    finally:
        if args.wine:
            stop_wine_server(env, arch)
        shutil.rmtree(folder, ignore_errors=True)
    sizes = args.sizes.split(",")
    growth = peaks.get(sizes[-1], 0) - peaks.get(sizes[0], 0)
    if len(peaks) == len(sizes) and growth > GROWTH_LIMIT:
        problems.append(f"peak memory grew by {growth / 1024 ** 2:.1f} MiB from {sizes[0]} to {sizes[-1]}")
    for problem in problems:
        print("FAIL:", problem)
    print(f"waiting lines of {', '.join(sizes)} folded: peak memory "
          f"{', '.join(f'{peaks[s] / 1024 ** 2:.1f}' for s in sizes if s in peaks)} MiB, "
          f"{'the same whatever the size' if not problems else 'FAILED'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
