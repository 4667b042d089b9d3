#!/usr/bin/env python3
"""The README and the pages of docs/ as a reader follows them: each page
of docs/ says in its first line whom it is for; every link and picture
points at a file of the repository (or a heading of that page); every
script, preset and repository path a page names in code exists.

    check_docs.py ROOT
"""

import json
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
SCRIPT = re.compile(r"(?<![\w/.-])((?:scripts|tests|bench|packaging)/[\w./-]+\.(?:sh|py|yml|txt|in))")
PRESET = re.compile(r"--preset (\w+)")


def anchors(text):
    """GitHub's anchors of a page's headings."""
    return {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-")
            for h in re.findall(r"^#+ (.+)$", text, re.M)}


def check_page(root, path, presets):
    failures = []
    with open(path) as f:
        text = f.read()
    name = os.path.relpath(path, root)
    if name.startswith("docs") and not text.startswith("For "):
        failures.append(f"{name}: its first line does not say whom it is for")
    for target in LINK.findall(text):
        if re.match(r"\w+:", target):
            continue
        file, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
        if not os.path.exists(linked):
            failures.append(f"{name}: links to {target}, which is not there")
        elif anchor and linked.endswith(".md"):
            with open(linked) as f:
                if anchor not in anchors(f.read()):
                    failures.append(f"{name}: links to {target}, which has no such heading")
    for script in set(SCRIPT.findall(text)):
        if "<" not in script and not os.path.exists(os.path.join(root, script)):
            failures.append(f"{name}: names {script}, which is not there")
    for preset in set(PRESET.findall(text)):
        if preset not in presets:
            failures.append(f"{name}: names the preset {preset}, which CMakePresets.json lacks")
    return failures


def main():
    root = os.path.abspath(sys.argv[1])
    with open(os.path.join(root, "CMakePresets.json")) as f:
        presets = {p["name"] for p in json.load(f)["configurePresets"]}
    pages = [os.path.join(root, "README.md")] + sorted(
        os.path.join(root, "docs", name) for name in os.listdir(os.path.join(root, "docs")) if name.endswith(".md"))
    failures = [failure for page in pages for failure in check_page(root, page, presets)]
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(pages)} pages checked:", "ok" if not failures else f"{len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
