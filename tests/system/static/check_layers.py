#!/usr/bin/env python3
"""The layers of the code, checked from its includes: a lower layer never
includes a higher one, and two rooms of one floor never include each other.

    check_layers.py SOURCE_ROOT
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# Where a file lives -> what it may never include.
RULES = [
    ("common/", ("eventlog/", "scan/", "settings/", "app/", "report/")),
    ("eventlog/", ("report/", "app/", "scan/", "settings/")),
    ("scan/", ("report/",)),
    ("settings/", ("report/",)),
    ("app/", ("report/",)),
    ("report/read/", ("report/table/", "report/board/", "report/report.h")),
    ("report/table/", ("report/board/", "report/report.h")),
    ("report/board/", ("report/table/", "report/report.h")),
]


def main():
    root = sys.argv[1]
    problems = []
    for folder, _, files in os.walk(root):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            if path.startswith(("build/", "tests/", "bench/", "tools/")):
                continue
            with open(os.path.join(root, path), encoding="utf-8") as f:
                includes = INCLUDE.findall(f.read())
            for where, forbidden in RULES:
                if path.startswith(where):
                    problems += [f"{path} includes {i}" for i in includes if i.startswith(forbidden)]
    for problem in problems:
        print("FAIL:", problem)
    print("layers:", "ok" if not problems else f"{len(problems)} include(s) against the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
