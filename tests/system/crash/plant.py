#!/usr/bin/env python3
"""Writes a copy of a source file with a plant in it: a fault put back on
purpose, which the explorer named in the plant must catch.

    plant.py PLANT SOURCE_ROOT OUT

A plant file says what it undoes in its opening comment lines (#), names
the file it changes ("file: eventlog/writer/log_store.cpp"), and then holds one or
more pairs of blocks, each a "--- find" block and a "--- replace" block:
the text found, exactly once, and what takes its place.
"""

import os
import sys


def read_plant(path):
    target, pairs, block, key = None, [], [], None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if key is None and line.startswith("#"):
                continue
            if key is None and line.startswith("file:"):
                target = line.split(":", 1)[1].strip()
                continue
            if line.rstrip("\n") in ("--- find", "--- replace"):
                if key is not None:
                    pairs.append((key, "".join(block)))
                key, block = line.strip()[4:], []
                continue
            if key is not None:
                block.append(line)
    if key is not None:
        pairs.append((key, "".join(block)))
    finds = [text for kind, text in pairs if kind == "find"]
    replaces = [text for kind, text in pairs if kind == "replace"]
    if target is None or not finds or len(finds) != len(replaces):
        sys.exit(f"{path}: a plant names its file and holds pairs of find and replace blocks")
    return target, list(zip(finds, replaces))


def main():
    plant, root, out = sys.argv[1:4]
    target, pairs = read_plant(plant)
    with open(f"{root}/{target}", encoding="utf-8") as f:
        text = f.read()
    for find, replace in pairs:
        if text.count(find) != 1:
            sys.exit(f"{plant}: its text is found {text.count(find)} times in {target}, not once")
        text = text.replace(find, replace)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
