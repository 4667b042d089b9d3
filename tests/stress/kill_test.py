#!/usr/bin/env python3
"""Kills the log writer at random moments and checks that no reported line is
ever lost: after each SIGKILL and the recovery a start performs, log.txt must
hold exactly the lines 1..n, newest first, every one whole, with n the last
line reported written or the one after it.

Each kill is timed from the writer's first reported line, so it lands while
lines are being written however long the program takes to start (seconds
under emulation); a writer that reports no line in time fails the run.

    kill_test.py --tool PATH [--wine PREFIX] --kills N --folder DIR
"""

import argparse
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_server import pe_arch, start_wine_server, stop_wine_server, wine, wine_env  # noqa: E402

LINE = re.compile(r"(\d+),stress,\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}")
FIRST_LINE_TIMEOUT = 60.0  # seconds for a writer to report its first line


def wait_for_first_line(writer):
    """The writer's first reported line, or None when it reports none in time."""
    ready, _, _ = select.select([writer.stdout], [], [], FIRST_LINE_TIMEOUT)
    return writer.stdout.readline() if ready else None


def check_log(path, reported):
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-16-le")
    if raw != text.encode("utf-16-le") or not text.endswith("\n"):
        return None, "log is not whole UTF-16LE lines"
    numbers = []
    for line in text.split("\n")[:-1]:
        match = LINE.fullmatch(line)
        if not match:
            return None, f"broken line {line!r}"
        numbers.append(int(match.group(1)))
    newest = numbers[0] if numbers else 0
    if numbers != list(range(newest, 0, -1)):
        return None, f"lines are not {newest}..1 newest first (first few: {numbers[:5]})"
    if not reported <= newest <= reported + 1:
        return None, f"newest line {newest} but {reported} had been reported written"
    return newest, ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--wine", help="run the tool under Wine with this prefix")
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--hold", action="store_true",
                        help="keep the log open in another process, so every write is a journaled rewrite in place")
    args = parser.parse_args()
    args.folder = os.path.abspath(args.folder)
    rng = random.Random(args.seed)

    shutil.rmtree(args.folder, ignore_errors=True)
    os.makedirs(args.folder)
    tool = os.path.join(args.folder, os.path.basename(args.tool))
    shutil.copy(args.tool, tool)
    env = wine_env(args.wine) if args.wine else dict(os.environ)
    arch = pe_arch(tool) if args.wine else None
    launcher = wine(arch) if args.wine else []
    log = os.path.join(args.folder, "log.txt")
    holder = None
    failures = 0
    try:
        if args.wine:
            start_wine_server(env, arch)
        if args.hold:
            subprocess.run(launcher + [tool, "write", "1", "1"], env=env, cwd=args.folder, check=True,
                           stdout=subprocess.DEVNULL)
            holder = subprocess.Popen(launcher + [tool, "hold", "100000"], env=env, cwd=args.folder,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            holder.stdout.readline()
        reported = 1 if args.hold else 0
        for kill in range(args.kills):
            writer = subprocess.Popen(launcher + [tool, "write", "1000000", str(reported + 1)], env=env,
                                      cwd=args.folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            first = wait_for_first_line(writer)
            if first:
                time.sleep(rng.uniform(0.1, 1.0) if args.hold else rng.uniform(0.05, 0.4))
            writer.send_signal(signal.SIGKILL)
            output = ((first or b"") + writer.communicate()[0]).decode().split()
            if not output:
                failures += 1
                print(f"kill {kill + 1}: the writer reported no line within {FIRST_LINE_TIMEOUT:.0f} s")
                break
            last = int(output[-1])
            subprocess.run(launcher + [tool, "recover"], env=env, cwd=args.folder, check=True)
            if not os.path.exists(log):
                newest, problem = (0, "") if last == 0 else (None, "log is gone")
            else:
                newest, problem = check_log(log, last)
            if problem:
                failures += 1
                print(f"kill {kill + 1}: {problem}")
                break
            reported = newest
        # Every kill landed after a line was reported, so each added one at least.
        if not failures and reported - (1 if args.hold else 0) < args.kills:
            failures += 1
            print(f"only {reported} lines over {args.kills} kills: kills landed before writing")
        print(f"log writer killed {args.kills if not failures else kill + 1} times"
              f"{' while another program held the log' if args.hold else ''}: "
              f"{reported} lines, {'none lost' if not failures else 'LINES LOST'}")
    finally:
        if holder:
            holder.kill()
            holder.wait()
        if args.wine:
            stop_wine_server(env, arch)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
