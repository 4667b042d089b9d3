"""A rule the program states in its own source, read by the checks that
hold the program to it: each number is written once, in the program."""

import os
import re

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def constant(path, name):
    """The text after `name =` up to its `;` in `path` (from the project's
    root), as the source spells it."""
    with open(os.path.join(ROOT, path)) as f:
        text = f.read()
    match = re.search(name + r"\s*=\s*([^;]+);", text)
    if not match:
        raise RuntimeError(f"{name} not found in {path}")
    return match.group(1).strip()


def seconds(path, name):
    """A duration the source states as a number of seconds
    (`5`, `std::chrono::seconds(10)`, `std::chrono::milliseconds(500)`)."""
    text = constant(path, name)
    match = re.fullmatch(r"(?:std::chrono::(seconds|milliseconds)\()?(\d+)\)?", text)
    if not match:
        raise RuntimeError(f"{name} in {path} is not a duration: {text}")
    return int(match.group(2)) / (1000 if match.group(1) == "milliseconds" else 1)
