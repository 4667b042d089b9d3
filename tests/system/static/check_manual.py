#!/usr/bin/env python3
"""The manual page says what --help says: the same synopsis, line by line,
and the same options with the same arguments; and --version names the
manual's version.

    check_manual.py PROGRAM MANUAL
"""

import re
import subprocess
import sys

ALTERNATING = {".RB", ".BR", ".IR", ".RI", ".BI", ".IB"}
PLAIN = {".B", ".I", ".R"}


def roff_text(line):
    """The text a macro line shows, fonts and escapes gone."""
    macro, _, rest = line.partition(" ")
    words = re.findall(r'"[^"]*"|\S+', rest)
    words = [w[1:-1] if w.startswith('"') else w for w in words]
    text = "".join(words) if macro in ALTERNATING else " ".join(words)
    if not line.startswith("."):
        text = line
    return re.sub(r"\\f[RBIP]", "", text).replace("\\-", "-")


def manual(path):
    synopsis, options, section, line_words, option_next = [], [], None, [], False
    with open(path) as f:
        for line in f.read().splitlines():
            if line.startswith(".SH "):
                if line_words:
                    synopsis.append(" ".join(line_words))
                    line_words = []
                section = line[4:].strip()
                continue
            if section == "SYNOPSIS":
                if line == ".br":
                    synopsis.append(" ".join(line_words))
                    line_words = []
                else:
                    line_words.append(roff_text(line))
            elif section == "OPTIONS":
                if line == ".TP":
                    option_next = True
                elif option_next:
                    options.append(roff_text(line).strip())
                    option_next = False
    return synopsis, options


def helped(program):
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    usage = [re.sub(r"^(usage:)? +", "", line) for line in text.split("\n\n")[0].splitlines()
             if line.startswith(("usage:", "       "))]
    options = re.findall(r"^  (--\S+(?: \S+)?)", text.split("options:\n", 1)[1], re.M)
    return usage, options


def main():
    program, manual_path = sys.argv[1:3]
    failures = []
    synopsis, man_options = manual(manual_path)
    usage, help_options = helped(program)
    if synopsis != usage:
        failures.append(f"the synopsis differs:\n  manual: {synopsis}\n  --help: {usage}")
    if man_options != [o.split("  ")[0].strip() for o in help_options]:
        failures.append(f"the options differ:\n  manual: {man_options}\n  --help: {help_options}")
    version = subprocess.run([program, "--version"], capture_output=True, text=True, check=True).stdout
    with open(manual_path) as f:
        header = f.readline()
    if version.split()[-1] not in header and "@PROJECT_VERSION@" not in header:
        failures.append(f"--version says {version.strip()!r}; the manual: {header.strip()!r}")
    for failure in failures:
        print("FAIL:", failure)
    print("manual and --help:", "the same" if not failures else "DIFFERENT")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
