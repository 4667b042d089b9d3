#!/usr/bin/env python3
"""Checks a portable zip: it holds exactly the exe, byte for byte the one the
tests ran, and its README.txt (the operator's beside Quorvel.exe, the
supervisor's beside QuorvelReport.exe) with CRLF line ends, as Notepad
reads them. The exe ships stripped, no debug section and no symbol table,
and carries a debug link to EXE.debug beside it in the build, whose
checksum the link holds, for reading a crash report.

    check_zip.py ZIP EXE README
"""

import os
import struct
import sys
import zipfile
import zlib

COFF_SYMBOL_BYTES = 18
SECTION_HEADER_BYTES = 40


def pe_sections(data):
    """({name: contents}, number of COFF symbols) of a PE image; a long
    section name ("/N") is read from the string table."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    _, count, _, symbols_at, symbols, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    table = pe + 24 + optional_size
    strings = symbols_at + symbols * COFF_SYMBOL_BYTES
    sections = {}
    for i in range(count):
        header = data[table + SECTION_HEADER_BYTES * i:table + SECTION_HEADER_BYTES * (i + 1)]
        name = header[:8].rstrip(b"\0").decode()
        virtual_size, _, raw_size, raw_at = struct.unpack_from("<IIII", header, 8)
        if name.startswith("/"):
            at = strings + int(name[1:])
            name = data[at:data.index(b"\0", at)].decode()
        sections[name] = data[raw_at:raw_at + (min(virtual_size, raw_size) or raw_size)]
    return sections, symbols


def check_stripped(exe, data):
    sections, symbols = pe_sections(data)
    failures = [f"{os.path.basename(exe)} ships its debug section {name}"
                for name in sections if name.startswith(".debug")]
    if symbols:
        failures.append(f"{os.path.basename(exe)} ships a symbol table of {symbols} symbols")
    link = sections.get(".gnu_debuglink")
    if link is None:
        return failures + [f"{os.path.basename(exe)} has no debug link"]
    # The file's name, NUL-padded to 4 bytes, then its CRC-32.
    name = link[:link.index(b"\0")].decode()
    crc = struct.unpack_from("<I", link, len(link) - 4)[0]
    debug = os.path.join(os.path.dirname(exe), name)
    if name != os.path.basename(exe) + ".debug":
        failures.append(f"its debug link names {name}")
    elif not os.path.exists(debug):
        failures.append(f"its debug part {debug} is not in the build")
    else:
        with open(debug, "rb") as f:
            if zlib.crc32(f.read()) != crc:
                failures.append(f"its debug link's checksum is not that of {debug}")
    return failures


def check_readme(text, source):
    failures = []
    if b"\n" in text.replace(b"\r\n", b""):
        failures.append("its README.txt has lines that do not end in CRLF")
    with open(source, "rb") as f:
        if text.replace(b"\r\n", b"\n") != f.read():
            failures.append(f"its README.txt says other than {source}")
    return failures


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
                tested = f.read()
            if name in names and z.read(name) != tested:
                failures.append(f"its {name} differs from the one tested")
            failures += check_stripped(exe, tested)
            if "README.txt" in names:
                failures += check_readme(z.read("README.txt"), readme)
    except (OSError, ValueError, zipfile.BadZipFile) as error:
        failures.append(f"cannot be read ({error}); build it with --target package")
    for failure in failures:
        print(f"FAIL: {package}: {failure}")
    print("zip checked:", "ok" if not failures else f"{len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
