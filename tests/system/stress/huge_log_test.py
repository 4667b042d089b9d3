#!/usr/bin/env python3
"""Prepends one line to a 4.5 GiB log with the 32-bit writer under Wine: the
result must be the line followed by the exact old bytes, and the writer's
peak memory must stay small (it copies in chunks).

    huge_log_test.py --tool log_tool.exe --wine PREFIX --folder DIR
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

from wine_server import pe_arch, stop_wine_server, wine, wine_env

SIZE = 4 * 1024 ** 3 + 512 * 1024 ** 2  # 4.5 GiB: past both the 2 GiB and the 4 GiB marks
CHUNK = 64 * 1024 ** 2
PEAK_LIMIT = 64 * 1024 ** 2
# Marked places of the old log (the rest is a hole that reads as zeros).
MARKS = [0, 2 ** 31 - 3, 2 ** 32 - 5, 2 ** 32 + 7, SIZE - 16]


def mark(offset):
    return f"<{offset:012d}>".encode()[: min(14, SIZE - offset)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--folder", required=True)
    args = parser.parse_args()
    args.folder = os.path.abspath(args.folder)
    shutil.rmtree(args.folder, ignore_errors=True)
    os.makedirs(args.folder)
    tool = os.path.join(args.folder, "log_tool.exe")
    shutil.copy(args.tool, tool)
    log = os.path.join(args.folder, "log.txt")
    with open(log, "wb") as f:
        f.truncate(SIZE)
        for offset in MARKS:
            f.seek(offset)
            f.write(mark(offset))
    env = wine_env(args.wine)
    arch = pe_arch(tool)
    try:
        result = subprocess.run(wine(arch) + [tool, "prepend-once"], env=env, cwd=args.folder, capture_output=True,
                                text=True)
        report = json.loads(result.stdout.strip().splitlines()[-1])
        problems = []
        if not report["ok"]:
            problems.append("the writer reported failure")
        if report["peakBytes"] > PEAK_LIMIT:
            problems.append(f"peak memory {report['peakBytes']} bytes")
        with open(log, "rb") as f:
            head = f.read(200)
            text = head.decode("utf-16-le", "replace")
            match = re.match(r"0,stress,\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\n", text)
            if not match:
                problems.append(f"the new line is not first: {text[:40]!r}")
            line_bytes = len(match.group(0)) * 2 if match else 0
            if os.path.getsize(log) != line_bytes + SIZE:
                problems.append(f"size {os.path.getsize(log)}, expected {line_bytes + SIZE}")
            # Every old byte, shifted by the line: marks where written, zeros elsewhere.
            expected_marks = {offset: mark(offset) for offset in MARKS}
            f.seek(line_bytes)
            position = 0
            while position < SIZE and not problems:
                block = f.read(min(CHUNK, SIZE - position))
                want = bytearray(len(block))
                for offset, data in expected_marks.items():
                    start, end = max(offset, position), min(offset + len(data), position + len(block))
                    if start < end:
                        want[start - position:end - position] = data[start - offset:end - offset]
                if block != want:
                    problems.append(f"old bytes differ in the block at {position}")
                position += len(block)
        for problem in problems:
            print("FAIL:", problem)
        print(f"4.5 GiB log: prepended in {report['seconds']:.1f} s, peak memory "
              f"{report['peakBytes'] / 1024 ** 2:.1f} MiB, {'old bytes intact' if not problems else 'FAILED'}")
        return 1 if problems else 0
    finally:
        stop_wine_server(env, arch)
        shutil.rmtree(args.folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
