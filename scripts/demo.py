#!/usr/bin/env python3
"""Shows Quorvel at work on a machine without a display: runs the exe on a
private virtual display, types a short batch as a barcode reader would (good,
good, mismatch, double read, Reset), saves a screenshot, prints log.txt and
closes everything it started.

    demo.py --build build/win32 --prefix build/wineprefix --out build/demo
    (or build/win64 with build/wineprefix64)
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from quorvel_session import Session  # noqa: E402

RESET_BUTTON = 8


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    session = Session(os.path.abspath(args.build), os.path.abspath(args.prefix), os.path.join(out, "Quorvel"), out)
    try:
        session.open()
        session.start()
        for step, code in (("good", "490123"), ("good", "490123"), ("mismatch", "490124")):
            print(f"reader: {code} ({step})")
            session.scan(code)
            time.sleep(1.2)
        print("reader: 490123 twice, 300 ms apart (double read)")
        session.scan_twice("490123", 300)
        time.sleep(1.2)
        _, reference, count, errors = session.displays()
        print(f"window: Source {reference}, Count {count}, Error {errors}")
        shot = session.screenshot("quorvel-demo.png")
        print("operator: Reset")
        session.click(RESET_BUTTON)
        time.sleep(0.5)
        code = session.exit()
        print(f"Quorvel exited with code {code}")
        print(f"screenshot: {shot}")
        print(f"{session.path('log.txt')}, newest line first:")
        with open(session.path("log.txt"), "rb") as f:
            print(f.read().decode("utf-16-le"), end="")
        return 0 if code == 0 else 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
