#!/usr/bin/env python3
"""Checks the built Quorvel.exe from outside: a GUI program of the build's
word size that statically imports only the system's known DLLs (anything
else would be searched for beside the exe first), with address-space
randomisation and no-execute data, large-address-aware in 32 bits (4 GB of
address space on 64-bit Windows, not 2), and exactly the expected resources
(compared as windres prints them back, data words left out).

    check_exe.py EXE GOLDEN_RC WINDRES OBJDUMP win32|win64
"""

import subprocess
import sys

# Known DLLs: always loaded from the system folder, whatever lies beside the exe.
KNOWN_DLLS = {"gdi32.dll", "kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll"}
FORMATS = {"win32": "pei-i386", "win64": "pei-x86-64"}
HARDENING = {"win32": {"DYNAMIC_BASE", "NX_COMPAT"}, "win64": {"DYNAMIC_BASE", "NX_COMPAT", "HIGH_ENTROPY_VA"}}


def main():
    exe, golden, windres, objdump, arch = sys.argv[1:6]
    failures = []
    headers = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    if f"file format {FORMATS[arch]}" not in headers:
        failures.append(f"not a {FORMATS[arch]} image")
    if "Subsystem\t\t00000002" not in headers:
        failures.append("not a Windows GUI program")
    dlls = {line.split(":", 1)[1].strip().lower() for line in headers.splitlines() if "DLL Name:" in line}
    if not dlls <= KNOWN_DLLS:
        failures.append(f"imports DLLs that are not known system DLLs: {sorted(dlls - KNOWN_DLLS)}")
    flags = {line.strip() for line in headers.splitlines() if line.startswith("\t\t")}
    if not HARDENING[arch] <= flags:
        failures.append(f"missing DllCharacteristics: {sorted(HARDENING[arch] - flags)}")
    if arch == "win32" and "\tlarge address aware" not in headers.split("\n\n")[1]:
        failures.append("not large-address-aware")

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
