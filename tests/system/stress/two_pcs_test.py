#!/usr/bin/env python3
"""Two PCs that run the station from one shared folder, and one folder
reached by two drive letters: the log's lock must hold across both.

Two Wine prefixes are two wineservers that share nothing but the folder,
as two PCs share a network folder. The writers run the real log writer
(log_tool.exe) from the folder itself, as a station runs its exe:

- rounds: two writers of LINES lines each write into the folder at once,
  from two prefixes (two PCs), and from one prefix by two drive letters
  (Z: and a Q: that leads to the same folder); a recovery follows, and
  every line each writer reported durable is in the log once, in its order,
  and nothing else is;
- the lock, with no timing in it: prefix A holds the log's locks; prefix B
  sees them held, and its append waits (it says so) and its line is nowhere
  until A lets go; then it arrives;
- a holder that died: A's process is killed holding the locks, and B sees
  them free; A's wineserver (its PC) ends holding them, and B sees them free.

    two_pcs_test.py --tool LOG_TOOL_EXE --prefix PREFIX --folder DIR [--rounds 3] [--lines 300]
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

from kill_test import log_numbers
from pace import START_TIMEOUT, run_program, wait_until
from wine_server import pe_arch, start_wine_server, stop_wine_server, wine, wine_env

SECOND_WRITER = 100_001  # the first number of the second writer's lines
LOCKED_LINE = 900_001
PROBE_STARTS = 20  # starts of a program a lock's release may take to be seen


def second_prefix(prefix, folder):
    """Prefix B: prefix A's files, linked, but for the registry, which each
    server writes: its own server, its own named objects, another PC."""
    other = os.path.join(folder, "prefix-b")
    shutil.rmtree(other, ignore_errors=True)
    subprocess.run(["cp", "-al", prefix, other], check=True)
    for name in os.listdir(other):
        if name.endswith(".reg"):
            path = os.path.join(other, name)
            shutil.copy(os.path.join(prefix, name), path + ".own")
            os.replace(path + ".own", path)
    return other


class Pc:
    """A prefix and the spelling of the station's folder its programs use."""

    def __init__(self, env, arch, exe):
        self.env, self.arch, self.exe = env, arch, exe

    def command(self, *args):
        return wine(self.arch) + [self.exe] + list(args)

    def run(self, folder, *args):
        return run_program(self.command(*args), env=self.env, cwd=folder, capture_output=True)

    def start(self, folder, *args):
        return subprocess.Popen(self.command(*args), env=self.env, cwd=folder, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def station_log(folder):
    """The numbers of the station's log, newest first, and "" ; or what is wrong."""
    path = os.path.join(folder, "log.txt")
    return log_numbers(path) if os.path.exists(path) else ([], "")


def check_round(folder, writers):
    """`writers`: (first number, lines handed, numbers reported) each."""
    numbers, problem = station_log(folder)
    if problem:
        return problem
    if len(numbers) != len(set(numbers)):
        return "a line twice"
    for first, handed, reported in writers:
        mine = [n for n in numbers if first <= n < first + handed]
        if mine != sorted(mine, reverse=True):
            return f"the lines of the writer from {first} out of order"
        if not set(reported) <= set(mine):
            return f"{len(set(reported) - set(mine))} lines of the writer from {first} lost"
    if any(not any(first <= n < first + handed for first, handed, _ in writers) for n in numbers):
        return "a line that was never written"
    return ""


def clear(folder, keep):
    for name in os.listdir(folder):
        if name != keep:
            os.remove(os.path.join(folder, name))


def rounds(pcs, folder, tool, lines, count, what):
    problems = []
    for round_number in range(count):
        clear(folder, tool)
        writers = [pc.start(folder, "write", str(lines), str(first))
                   for pc, first in zip(pcs, (1, SECOND_WRITER))]
        reported = []
        for writer in writers:
            out, _ = writer.communicate(timeout=START_TIMEOUT)
            reported.append([int(n) for n in out.decode().split()])
        pcs[0].run(folder, "recover")
        problem = check_round(folder, [(1, lines, reported[0]), (SECOND_WRITER, lines, reported[1])])
        if problem:
            problems.append(f"{what}, round {round_number + 1}: {problem}")
    return problems


def locks(a, b, folder, tool, pace):
    """The lock seen across the two PCs, and taken over from a holder that died."""
    problems = []
    clear(folder, tool)

    def probe():
        return b.run(folder, "probe-lock").stdout.decode().strip()

    def held_by(pc):
        holder = pc.start(folder, "hold-lock")
        if holder.stdout.readline().decode().strip() != "holding":
            raise RuntimeError("the holder could not take the locks")
        return holder

    holder = held_by(a)
    if probe() != "held":
        problems.append("prefix B does not see the lock prefix A holds")
    writer = b.start(folder, "write", "1", str(LOCKED_LINE))
    said = writer.stderr.readline().decode().strip()  # its append waited for the lock, and gave up for now
    waiting = b"".join(open(os.path.join(folder, name), "rb").read()
                       for name in ("log.txt.pending", "log.txt") if os.path.exists(os.path.join(folder, name)))
    if said != "waiting" or str(LOCKED_LINE).encode("utf-16-le") in waiting:
        problems.append(f"prefix B's append did not wait for prefix A's lock ({said!r})")
    holder.stdin.close()
    holder.wait(START_TIMEOUT)
    out, _ = writer.communicate(timeout=START_TIMEOUT)
    a.run(folder, "recover")
    numbers, problem = station_log(folder)
    if out.decode().split() != [str(LOCKED_LINE)] or numbers != [LOCKED_LINE]:
        problems.append(f"the waiting line did not arrive once the lock was free: {problem or numbers}")

    def freed(what):
        try:
            wait_until(lambda: probe() == "free", what, PROBE_STARTS * pace)
        except RuntimeError as e:
            problems.append(str(e))

    holder = held_by(a)
    holder.kill()  # the process dies holding the locks
    holder.wait()
    freed("prefix B takes the lock of a process that was killed holding it")
    holder = held_by(a)
    subprocess.run(wine(a.arch) + ["wineserver", "-k"], env=a.env, stderr=subprocess.DEVNULL)
    holder.wait(START_TIMEOUT)
    freed("prefix B takes the lock of a PC (a wineserver) that ended holding it")
    start_wine_server(a.env, a.arch)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--lines", type=int, default=300)
    args = parser.parse_args()
    root = os.path.abspath(args.folder)
    shutil.rmtree(root, ignore_errors=True)
    station = os.path.join(root, "station")
    os.makedirs(station)
    tool = os.path.basename(args.tool)
    shutil.copy(args.tool, station)
    arch = pe_arch(args.tool)
    env_a = wine_env(os.path.abspath(args.prefix))
    env_b = wine_env(second_prefix(os.path.abspath(args.prefix), root))
    os.symlink(station, os.path.join(env_b["WINEPREFIX"], "dosdevices", "q:"))
    on_z = "Z:" + station.replace("/", "\\") + "\\" + tool
    a, b = Pc(env_a, arch, on_z), Pc(env_b, arch, on_z)
    b_on_q = Pc(env_b, arch, "Q:\\" + tool)
    problems = []
    try:
        for env in (env_a, env_b):
            start_wine_server(env, arch)
        began = time.perf_counter()
        b.run(station, "probe-lock")
        pace = time.perf_counter() - began
        problems += rounds([a, b], station, tool, args.lines, args.rounds, "two PCs")
        problems += rounds([b, b_on_q], station, tool, args.lines, args.rounds, "one folder by two drive letters")
        problems += locks(a, b_on_q, station, tool, pace)
    finally:
        for env in (env_a, env_b):
            stop_wine_server(env, arch)
        shutil.rmtree(env_b["WINEPREFIX"], ignore_errors=True)
    for problem in problems:
        print(problem)
    print(f"two PCs on one folder, and one folder by two drive letters, {args.rounds} rounds each of 2 x "
          f"{args.lines} lines; the lock seen across them and taken from a holder that died: "
          f"{'every durable line once' if not problems else 'FAILED'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
