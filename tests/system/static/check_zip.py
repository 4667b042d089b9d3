#!/usr/bin/env python3
"""Checks a portable zip: it holds exactly the exe, byte for byte the one the
tests ran, and its README.txt (the operator's beside Quorvel.exe, the
supervisor's beside QuorvelReport.exe).

    check_zip.py ZIP EXE README
"""

import os
import sys
import zipfile


def main():
    package, exe, readme = sys.argv[1:4]
    name = os.path.basename(exe)
    failures = []
    try:
        with zipfile.ZipFile(package) as z:
            names = sorted(z.namelist())
            if names != sorted([name, "README.txt"]):
                failures.append(f"holds {names}, expected {name} and README.txt")
            with open(exe, "rb") as f:
                if name in names and z.read(name) != f.read():
                    failures.append(f"its {name} differs from the one tested")
            with open(readme, "rb") as f:
                if "README.txt" in names and z.read("README.txt") != f.read():
                    failures.append(f"its README.txt differs from {readme}")
    except (OSError, zipfile.BadZipFile) as error:
        failures.append(f"cannot be read ({error}); build it with --target package")
    for failure in failures:
        print(f"FAIL: {package}: {failure}")
    print("zip checked:", "ok" if not failures else f"{len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
