#!/usr/bin/env python3
"""The layers of the code, checked from its includes against the build's own
graph: each folder's CMakeLists.txt makes its libraries and links them to
those they stand on, and a file of a folder may include only its own folder
and the folders its libraries stand on, directly or not. Nothing else lists
the layers; the link check (tests/CMakeLists.txt) holds the calls to the same
graph. And three headers of the platform have homes:

- <windows.h> (and the Win32 headers beside it) only in os/, in the
  station's *_win32 files and in app/main_window.h, the window's Win32 header;
- <microhttpd.h> only in board/http/;
- <sqlite3.h> only in history/, the history store's own file;
- a platform #if (_WIN32, __linux__, __GLIBC__, ...) only in os/.

And the window's handles (WindowHandle, FontHandle) only in app/ and the
station's *_win32 files: what the core asks of its front end names no
control.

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
TARGET = re.compile(r"\badd_(?:library|executable)\(\s*([A-Za-z0-9_-]+)")
LINKS = re.compile(r"\btarget_link_libraries\(\s*([A-Za-z0-9_-]+)([^)]*)\)", re.S)
COMMENT = re.compile(r"#[^\n]*")
WINDOW_HANDLES = re.compile(r"\b(WindowHandle|FontHandle)\b")
# Folders of what drives and checks the product, and what the build makes:
# no layer of it.
SKIPPED = ("build/", "tests/", "bench/", "tools/", "scripts/", ".git/", "packaging/", "docs/", "cmake/")
# A folder that holds only files the station's exe is made of (its resource
# script and its headers): below every layer, as a build's inputs are.
RESOURCES = "resources"


def build_graph(root):
    """{folder: set of folders it stands on}, from every product folder's
    CMakeLists.txt: the folder of a library is the folder of the file that
    makes it."""
    folder_of_target, links = {}, {}
    for folder, _, files in os.walk(root):
        rel = os.path.relpath(folder, root).replace(os.sep, "/")
        if "CMakeLists.txt" not in files or rel == "." or (rel + "/").startswith(SKIPPED):
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = COMMENT.sub("", f.read())
        for name in TARGET.findall(text):
            folder_of_target[name] = rel
        for name, deps in LINKS.findall(text):
            links.setdefault(name, set()).update(deps.split())
    graph = {folder: set() for folder in folder_of_target.values()}
    for target, deps in links.items():
        if target not in folder_of_target:
            continue
        for dep in deps:
            if dep in folder_of_target and folder_of_target[dep] != folder_of_target[target]:
                graph[folder_of_target[target]].add(folder_of_target[dep])
    # What a folder stands on, directly or not.
    closed = {}
    for folder in graph:
        seen, todo = set(), list(graph[folder])
        while todo:
            below = todo.pop()
            if below not in seen:
                seen.add(below)
                todo.extend(graph.get(below, ()))
        closed[folder] = seen
    return closed


def folder_of(path, folders):
    """The folder of the layers a file is in: the longest that holds it."""
    return next((f for f in sorted(folders, key=len, reverse=True) if path.startswith(f + "/")), None)


def problems_of(path, text, graph):
    problems = []
    folders = set(graph) | {RESOURCES}
    folder = folder_of(path, folders)
    if folder is None:
        return [f"{path}: in no folder of the build's layers"]
    below = graph.get(folder, set())
    for include in INCLUDE.findall(text):
        target = folder_of(include, folders)
        if target is None:
            problems.append(f"{path} includes {include}, which is in no folder of the layers")
        elif target != folder and target not in below and target != RESOURCES:
            problems.append(f"{path} includes {include}: {folder}/ does not stand on {target}/ "
                            f"(its CMakeLists.txt links no library of it)")
    if folder != "app" and "_win32." not in path and WINDOW_HANDLES.search(text):
        problems.append(f"{path} names a window's handle, which only the front end (app/, "
                        f"*_win32 files) holds")
    win32_home = folder == "os" or "_win32." in path or path == "app/main_window.h"
    for include in SYSTEM_INCLUDE.findall(text):
        if include.lower() in WIN32_HEADERS and not win32_home:
            problems.append(f"{path} includes <{include}>, which belongs in os/ or a *_win32 file")
        if include == "microhttpd.h" and folder != "board/http":
            problems.append(f"{path} includes <microhttpd.h>, which belongs in board/http/")
        if include == "sqlite3.h" and folder != "history":
            problems.append(f"{path} includes <sqlite3.h>, which belongs in history/")
    if folder != "os":
        problems += [f"{path} tells platforms apart ({name}), which only os/ does"
                     for name in PLATFORM_IF.findall(text)]
    return problems


def main():
    root = sys.argv[1]
    graph = build_graph(root)
    problems = []
    for folder, _, files in os.walk(root):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            if path.startswith(SKIPPED):
                continue
            with open(os.path.join(root, path), encoding="utf-8") as f:
                problems += problems_of(path, f.read(), graph)
    for problem in problems:
        print("FAIL:", problem)
    print("layers:", "ok" if not problems else f"{len(problems)} include(s) against the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
