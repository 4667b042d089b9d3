#!/usr/bin/env python3
"""Kills the log writer at random moments, then the next start's recovery at a
random moment of its own, and checks that no reported line is ever lost or
doubled: after each pair of kills and a recovery that runs to its end,
log.txt must hold exactly the lines 1..n, newest first, every one whole,
with n the last line reported written or the one after it.

Each kill is timed from the program's first line of output, so it lands
while lines are written, or while the recovery works, however long the
program takes to start (seconds under emulation); a program that says
nothing in time fails the run. The recovery's kill comes after a random
part of the time a recovery takes, learnt as the run goes: about half of
them land before it is done. Each writer runs under the station's write
budget with its longest lag cut, at random, to at most 0.3 s, so that
rewrites come often whatever size the log has grown to.

With --syscalls (natively), every other writer and every recovery is killed
by strace as it enters a chosen call instead (the n-th rename, unlink or
fsync, n at random): kills at moments too short to hit by time, such as
between two renames.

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

from wine_server import pe_arch, start_wine_server, stop_wine_server, wine, wine_env

LINE = re.compile(r"(\d+),stress,\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}")
FIRST_LINE_TIMEOUT = 60.0  # seconds for a writer to report its first line
FIRST_RECOVERY_GUESS = 0.05  # seconds a recovery takes, until the run has learnt it
# The calls a kill by strace lands on, and how far into each kind: a fold
# makes a few of each, a start's recovery fewer.
WRITER_CALLS, WRITER_DEPTH = ("rename", "unlink", "fsync"), 12
RECOVERY_CALLS, RECOVERY_DEPTH = ("rename", "unlink", "fsync"), 4
# Each writer's longest lag, at random up to this: the station's budget alone
# leaves minutes between rewrites once hundreds of kills have grown the log
# (36 MB: 40 s), where a kill by time (within 0.4 s) would never land in one
# and a kill at the 12th rename would wait minutes for it.
MOST_LAG_MS = 300


def wait_for_first_line(writer):
    """The writer's first reported line, or None when it reports none in time."""
    ready, _, _ = select.select([writer.stdout], [], [], FIRST_LINE_TIMEOUT)
    return writer.stdout.readline() if ready else None


def at_a_call(command, rng, calls, depth):
    """`command` killed by strace as it enters the n-th of one kind of call."""
    call = rng.choice(calls)
    return ["strace", "-f", "-o", "/dev/null", "-e", f"trace={call}",
            "-e", f"inject={call}:signal=SIGKILL:when={rng.randint(1, depth)}"] + command


def kill_writer(command, env, folder, rng, hold, syscall):
    """Runs the writer and kills it; returns the line numbers it reported,
    or None when a writer to be killed by time reported none in time."""
    if syscall:
        writer = subprocess.run(at_a_call(command, rng, WRITER_CALLS, WRITER_DEPTH), env=env, cwd=folder,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return writer.stdout.decode().split()
    writer = subprocess.Popen(command, env=env, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = wait_for_first_line(writer)
    if first:
        time.sleep(rng.uniform(0.1, 1.0) if hold else rng.uniform(0.05, 0.4))
    writer.send_signal(signal.SIGKILL)
    output = ((first or b"") + writer.communicate()[0]).decode().split()
    return output or None


def kill_recovery(command, env, folder, rng, typical, syscall):
    """Starts a recovery and kills it, at a call or after a random part of
    `typical` seconds; True when it was killed before it was done."""
    if syscall:
        recovery = subprocess.run(at_a_call(command, rng, RECOVERY_CALLS, RECOVERY_DEPTH), env=env, cwd=folder,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return b"recovered" not in recovery.stdout
    recovery = subprocess.Popen(command, env=env, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if wait_for_first_line(recovery):
        time.sleep(rng.uniform(0, typical))
    recovery.send_signal(signal.SIGKILL)
    return b"recovered" not in recovery.communicate()[0]


def log_numbers(path):
    """The numbers of a log's lines, newest first, and "" ; or None and what
    is wrong with it."""
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-16-le", "replace")
    if raw != text.encode("utf-16-le") or (raw and not text.endswith("\n")):
        return None, "log is not whole UTF-16LE lines"
    numbers = []
    for line in text.split("\n")[:-1]:
        match = LINE.fullmatch(line)
        if not match:
            return None, f"broken line {line[:40]!r}"
        numbers.append(int(match.group(1)))
    return numbers, ""


def check_log(path, reported):
    numbers, problem = log_numbers(path)
    if problem:
        return None, problem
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
    parser.add_argument("--syscalls", action="store_true",
                        help="also kill at chosen calls with strace (natively)")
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
        typical = FIRST_RECOVERY_GUESS
        cut_short = timed_kills = 0
        for kill in range(args.kills):
            at_call = args.syscalls and kill % 2 == 1
            timed_kills += 0 if at_call else 1
            lag = str(rng.randint(0, MOST_LAG_MS))
            output = kill_writer(launcher + [tool, "write", "1000000", str(reported + 1), lag], env, args.folder,
                                 rng, args.hold, at_call)
            if output is None:
                failures += 1
                print(f"kill {kill + 1}: the writer reported no line within {FIRST_LINE_TIMEOUT:.0f} s")
                break
            last = int(output[-1]) if output else reported
            if kill_recovery(launcher + [tool, "recover"], env, args.folder, rng, typical, args.syscalls):
                cut_short += 1
                typical *= 1.1
            else:  # the kill came too late: aim earlier
                typical *= 0.7
            subprocess.run(launcher + [tool, "recover"], env=env, cwd=args.folder, check=True,
                           stdout=subprocess.DEVNULL)
            if not os.path.exists(log):
                newest, problem = (0, "") if last == 0 else (None, "log is gone")
            else:
                newest, problem = check_log(log, last)
            if problem:
                failures += 1
                print(f"kill {kill + 1}: {problem}")
                break
            reported = newest
        # Every timed kill landed after a line was reported, so each added one at least.
        if not failures and reported - (1 if args.hold else 0) < timed_kills:
            failures += 1
            print(f"only {reported} lines over {args.kills} kills: kills landed before writing")
        kills = args.kills if not failures else kill + 1
        print(f"log writer killed {kills} times"
              f"{' while another program held the log' if args.hold else ''}, its recovery {cut_short}"
              f" times before it was done: {reported} lines, {'each once, none lost' if not failures else 'LINES LOST OR DOUBLED'}")
    finally:
        if holder:
            holder.kill()
            holder.wait()
        if args.wine:
            stop_wine_server(env, arch)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
