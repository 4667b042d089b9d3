#!/usr/bin/env python3
"""The real log writer on a disk whose calls fail: one call at a time, on a
FUSE file system (fault_disk.py), before its effect or after it. For each,
the writer writes 40 lines as the station does, a clean start's recovery
follows, and log.txt must hold every line the writer reported durable
exactly once, newest first, whole, and nothing else.

The calls are those of a clean run on the log's files: every rename and
unlink, and an even sample of the folder flushes and of the opens,
creates, writes, flushes and truncates. A failure "before" is EACCES for an open or a
create, ENOSPC for a write and EIO for the rest; "after" is EIO from a call
that did its work.

    io_error_test.py --tool PATH --folder DIR [--sample N]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

from kill_test import check_log
from pace import STOP_STARTS, Paced, run_program

HERE = os.path.dirname(os.path.abspath(__file__))
LINES = 40
LAG_MS = 20  # the writer's longest lag: rewrites come often in a short run
EVERY_CALL = ("rename", "unlink")
SAMPLED = (("fsyncdir",), ("open", "create", "write", "fsync", "truncate"))
BEFORE_ERRNO = {"open": "EACCES", "create": "EACCES", "write": "ENOSPC"}


class FaultDisk(Paced):
    def __init__(self, root):
        self.backing = os.path.join(root, "backing")
        self.mount = os.path.join(root, "station")
        self.control = os.path.join(root, "control.json")
        for folder in (self.backing, self.mount):
            os.makedirs(folder)
        self.plan({})
        began = time.perf_counter()
        output = os.path.join(root, "fault_disk.log")
        with open(output, "w") as log:
            self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fault_disk.py"), self.backing,
                                          self.mount, self.control], stdout=log, stderr=subprocess.STDOUT)
        self.time_start(began, lambda: os.path.ismount(self.mount), "the faulty disk is mounted", output)

    def plan(self, plan):
        with open(self.control + ".new", "w") as f:
            json.dump(plan, f)
        os.replace(self.control + ".new", self.control)
        # A plan is told apart by its file's time: the next one gets another.
        time.sleep(0.002)

    def unmount(self):
        subprocess.run(["umount", "-l", self.mount], capture_output=True)
        try:
            self.proc.wait(self.bound(STOP_STARTS))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def empty(folder, keep):
    for name in os.listdir(folder):
        if name != keep:
            os.remove(os.path.join(folder, name))


def run_writer(tool, folder):
    """The writer's run; the numbers of the lines it reported durable."""
    done = run_program([tool, "write", str(LINES), "1", str(LAG_MS)], cwd=folder, capture_output=True)
    return [int(n) for n in done.stdout.decode().split()]


def choose_calls(trace, sample):
    """The calls to fail, as (kind, n): every one of EVERY_CALL, and of each
    group of SAMPLED kinds `sample` spread evenly over the run."""
    seen = {}
    calls = []
    for kind in trace:
        seen[kind] = seen.get(kind, 0) + 1
        calls.append((kind, seen[kind]))
    chosen = [call for call in calls if call[0] in EVERY_CALL]
    for group in SAMPLED:
        others = [call for call in calls if call[0] in group]
        step = max(1, len(others) // max(1, sample))
        chosen += others[::step][:sample]
    return chosen, seen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--sample", type=int, default=12, help="calls of each group of sampled kinds to fail")
    args = parser.parse_args()
    root = os.path.abspath(args.folder)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    disk = FaultDisk(root)
    tool = os.path.join(disk.mount, os.path.basename(args.tool))
    shutil.copy(args.tool, tool)
    log = os.path.join(disk.mount, "log.txt")
    problems = []
    runs = 0
    try:
        trace = os.path.join(root, "trace.txt")
        disk.plan({"trace": trace})
        run_writer(tool, disk.mount)
        disk.plan({})
        with open(trace) as f:
            calls, kinds = choose_calls(f.read().split(), args.sample)
        for kind, nth in calls:
            for when in ("before", "after"):
                empty(disk.mount, os.path.basename(tool))
                code = BEFORE_ERRNO.get(kind, "EIO") if when == "before" else "EIO"
                disk.plan({"fail": kind, "nth": nth, "when": when, "errno": code})
                reported = run_writer(tool, disk.mount)
                disk.plan({})
                run_program([tool, "recover"], cwd=disk.mount, check=True, stdout=subprocess.DEVNULL)
                runs += 1
                problem = None
                if reported != list(range(1, len(reported) + 1)):
                    problem = f"reported lines out of order: {reported[:5]}"
                elif not os.path.exists(log):
                    problem = None if not reported else "log is gone"
                else:
                    problem = check_log(log, len(reported))[1]
                if problem:
                    problems.append(f"{kind} {nth} failing {when} with {code}: {problem}")
    finally:
        disk.unmount()
    counts = ", ".join(f"{count} {kind}" for kind, count in sorted(kinds.items()))
    for problem in problems[:10]:
        print(problem)
    print(f"real writer on a disk failing one call at a time: {runs} runs over {len(calls)} calls of "
          f"{sum(kinds.values())} ({counts}), before and after: "
          f"{'every durable line once' if not problems else f'{len(problems)} LOST OR DOUBLED'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
