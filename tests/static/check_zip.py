#!/usr/bin/env python3
"""Checks the portable zip: it holds exactly Quorvel.exe, byte for byte the
exe the tests ran, and the operator's README.txt.

    check_zip.py ZIP EXE README
"""

import sys
import zipfile


def main():
    package, exe, readme = sys.argv[1:4]
    failures = []
    try:
        with zipfile.ZipFile(package) as z:
            names = sorted(z.namelist())
            if names != ["Quorvel.exe", "README.txt"]:
                failures.append(f"holds {names}, expected Quorvel.exe and README.txt")
            with open(exe, "rb") as f:
                if "Quorvel.exe" in names and z.read("Quorvel.exe") != f.read():
                    failures.append("its Quorvel.exe differs from the one tested")
            with open(readme, "rb") as f:
                if "README.txt" in names and z.read("README.txt") != f.read():
                    failures.append("its README.txt differs from resources/README.txt")
    except (OSError, zipfile.BadZipFile) as error:
        failures.append(f"cannot be read ({error}); build it with --target package")
    for failure in failures:
        print(f"FAIL: {package}: {failure}")
    print("zip checked:", "ok" if not failures else f"{len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
