#!/usr/bin/env python3
"""The layers of the code, checked from its includes: each folder of the
product may include only the folders listed for it here, all below it (the
build keeps the same rule for calls: tests/CMakeLists.txt links each library
alone with those below it). And three headers of the platform have homes:

- <windows.h> (and the Win32 headers beside it) only in os/, in the
  station's *_win32 files and in app/main_window.h, the window's Win32 header;
- <microhttpd.h> only in board/http/;
- a platform #if (_WIN32, __linux__, __GLIBC__, ...) only in os/.

    check_layers.py SOURCE_ROOT
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.M)
PLATFORM_IF = re.compile(r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__GLIBC__|__APPLE__|"
                         r"_MSC_VER|__MINGW32__|__MINGW64__|__unix__)\b", re.M)
WIN32_HEADERS = {"windows.h", "shellapi.h", "mmsystem.h", "psapi.h", "commctrl.h"}

STATION_BELOW = ["eventlog", "common", "os", "base", "resources"]
# A folder -> the folders it may include (its own is always allowed). The
# longest folder that holds a file is its folder.
ALLOWED = {
    "base": [],
    "os": ["base"],
    "common": ["base"],
    "eventlog": ["common", "os", "base"],
    "scan": STATION_BELOW,
    "settings": STATION_BELOW,
    "app": ["scan", "settings"] + STATION_BELOW,
    "resources": [],
    "floor": ["eventlog", "os", "base"],
    "batches": ["floor", "eventlog", "os", "base"],
    "table": ["batches", "floor", "eventlog", "os", "base"],
    "board/tiles": ["batches", "floor", "eventlog", "os", "base"],
    "board/views": ["board/tiles", "batches", "floor", "eventlog", "os", "base"],
    "board/http": ["os", "base"],
    "board": ["board/views", "board/http", "board/tiles", "batches", "floor", "eventlog", "os", "base"],
    "report": ["table", "board", "board/views", "board/http", "board/tiles", "batches", "floor", "eventlog",
               "os", "base"],
}
# In eventlog/ only View Log touches the station window's state.
WINDOW_STATE = "common/app_state.h"
WINDOW_STATE_USERS = ("eventlog/log_viewer_win32.",)
SKIPPED = ("build/", "tests/", "bench/", "tools/", "scripts/", ".git/")


def folder_of(path):
    """The folder of the product a file is in, or None."""
    folders = sorted(ALLOWED, key=len, reverse=True)
    return next((f for f in folders if path.startswith(f + "/")), None)


def problems_of(path, text):
    problems = []
    folder = folder_of(path)
    if folder is None:
        return [f"{path}: in no folder of the product's layers"]
    for include in INCLUDE.findall(text):
        target = folder_of(include)
        if target is None:
            problems.append(f"{path} includes {include}, which is in no folder of the layers")
        elif target != folder and target not in ALLOWED[folder]:
            problems.append(f"{path} includes {include}: {folder}/ may not include {target}/")
        elif include == WINDOW_STATE and folder == "eventlog" and not path.startswith(WINDOW_STATE_USERS):
            problems.append(f"{path} includes {include}: in eventlog/ only View Log touches the window's state")
    win32_home = folder == "os" or "_win32." in path or path == "app/main_window.h"
    for include in SYSTEM_INCLUDE.findall(text):
        if include.lower() in WIN32_HEADERS and not win32_home:
            problems.append(f"{path} includes <{include}>, which belongs in os/ or a *_win32 file")
        if include == "microhttpd.h" and folder != "board/http":
            problems.append(f"{path} includes <microhttpd.h>, which belongs in board/http/")
    if folder != "os":
        problems += [f"{path} tells platforms apart ({name}), which only os/ does"
                     for name in PLATFORM_IF.findall(text)]
    return problems


def main():
    root = sys.argv[1]
    problems = []
    for folder, _, files in os.walk(root):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            if path.startswith(SKIPPED):
                continue
            with open(os.path.join(root, path), encoding="utf-8") as f:
                problems += problems_of(path, f.read())
    for problem in problems:
        print("FAIL:", problem)
    print("layers:", "ok" if not problems else f"{len(problems)} include(s) against the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
