#!/usr/bin/env python3
"""Checks that every include between the repository's folders points down the layer list.

    platform < core < network < netfiles < dtainput < paths < supply < estimation < tollod
             < session < dialogs < app

A library folder includes its own folder and the ones below it. The linker catches most upward
uses, but not one that only needs a header (an inline function, a constant, a type): this check
does. Below dialogs nothing includes Qt.

Tests: tests/<layer> may include its layer and the ones below, tests/support and the test helpers
of its own or a lower layer's tests; tests/support only the layers every test program links (up to
network). Benchmarks and fuzz targets pick their libraries one by one: they are not checked.

Only includes that name a folder of the repository are checked.

Usage: check_layers.py [repository root]. Prints one line per upward include and exits 1 when
there is any.
"""

import os
import re
import sys

LAYERS = ["platform", "core", "network", "netfiles", "dtainput", "paths", "supply", "estimation", "tollod",
          "session", "dialogs", "app"]
RANK = {name: i for i, name in enumerate(LAYERS)}
QT_FREE_BELOW = RANK["dialogs"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".g")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z]*(/|$)|^Qt")


def allowed(origin, target):
    """Whether a file of `origin` (a folder path relative to the root) may include `target` (the
    first component or two of an include path)."""
    parts = origin.split("/")
    top = parts[0]
    if top in RANK:
        return target[0] in RANK and RANK[target[0]] <= RANK[top]
    if top == "tests":
        own = parts[1] if len(parts) > 1 else ""
        if target[0] in RANK:
            limit = RANK["network"] if own == "support" else RANK.get(own, -1)
            return RANK[target[0]] <= limit
        if target[0] == "tests":
            helper = target[1] if len(target) > 1 else ""
            if helper == "support":
                return True
            return own in RANK and helper in RANK and RANK[helper] <= RANK[own]
        return True
    return True


def check(root):
    problems = []
    for folder in LAYERS + ["tests"]:
        base = os.path.join(root, folder)
        for directory, subdirectories, files in os.walk(base):
            subdirectories[:] = sorted(d for d in subdirectories if not d.startswith("."))
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                origin = os.path.dirname(relative)
                top = relative.split("/")[0]
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        bracket, included = match.groups()
                        if bracket == "<":
                            if top in RANK and RANK[top] < QT_FREE_BELOW and QT_HEADER.match(included):
                                problems.append(f"{relative}:{number}: {top}/ includes Qt ({included})")
                            continue
                        target = included.split("/")
                        if len(target) < 2 or (target[0] not in RANK and target[0] != "tests"):
                            continue  # a file beside it, a generated header, or outside the repository
                        if not allowed(origin, target):
                            problems.append(f"{relative}:{number}: {top}/ includes {included}")
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) point up the layer list", file=sys.stderr)
        return 1
    print("every include points down the layer list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
