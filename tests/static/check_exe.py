#!/usr/bin/env python3
"""Checks the built Quorvel.exe from outside: a 32-bit GUI program that needs
no DLL beyond those every Windows has, with exactly the expected resources
(compared as windres prints them back, data words left out).

    check_exe.py EXE GOLDEN_RC WINDRES OBJDUMP
"""

import subprocess
import sys

SYSTEM_DLLS = {"gdi32.dll", "kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll", "winmm.dll"}


def main():
    exe, golden, windres, objdump = sys.argv[1:5]
    failures = []
    headers = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    if "file format pei-i386" not in headers:
        failures.append("not a PE32 i386 image")
    if "Subsystem\t\t00000002" not in headers:
        failures.append("not a Windows GUI program")
    dlls = {line.split(":", 1)[1].strip().lower() for line in headers.splitlines() if "DLL Name:" in line}
    if not dlls <= SYSTEM_DLLS:
        failures.append(f"needs DLLs beyond the system's: {sorted(dlls - SYSTEM_DLLS)}")

    printed = subprocess.run([windres, "-i", exe, "-O", "rc"], capture_output=True, text=True, check=True).stdout
    got = [line for line in printed.splitlines() if line.strip() and not line.startswith("  0x")]
    with open(golden) as f:
        want = f.read().splitlines()
    if got != want:
        for i, (a, b) in enumerate(zip(want, got)):
            if a != b:
                failures.append(f"resources differ at line {i + 1}:\n  expected: {a}\n  found:    {b}")
                break
        else:
            failures.append(f"resources have {len(got)} lines, expected {len(want)}")
    for failure in failures:
        print("FAIL:", failure)
    print("Quorvel.exe checked:", "ok" if not failures else f"{len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
