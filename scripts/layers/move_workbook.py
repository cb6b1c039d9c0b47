#!/usr/bin/env python3
"""Moves the spreadsheet model both the spreadsheet and the slideshow use into workbook/, below both.

The layers of the model (base types, engine, file formats, document forwarding, charts) leave sheet/ with
their tests, benchmarks, fuzz targets and tools; sheet/ keeps the editing layer and the program. Every
reference to a moved folder is rewritten: includes, CMake paths, test data paths, scripts and notes.
Library targets and test names stay as they are. Re-runnable: a folder already moved is left alone.

Usage: python3 scripts/layers/move_workbook.py   (from anywhere inside the checkout)
"""
import os
import re
import subprocess

LAYERS = ["base", "engine", "fileio", "document", "chart"]
OLD_TOP, NEW_TOP = "sheet", "workbook"
SKIP_TOP = ("third_party/",)
PATTERN = re.compile(r"\b" + OLD_TOP + r"/(" + "|".join(LAYERS) + r")\b")
# Paths joined from their parts in the Python tools: os.path.join(ROOT, "sheet", "fileio", ...).
JOINED = re.compile(r"([\"'])" + OLD_TOP + r"\1(, *)([\"'])(" + "|".join(LAYERS) + r")\3")

WORKBOOK_CMAKE = """\
# The workbook model both the spreadsheet and the slideshow use, a static library per layer, each linking
# only the one below it: base types, the engine (cells, formulas, the chart record), the file formats,
# the document forwarding and the charts. The engine goes first: the folders below it build into it.
add_subdirectory(engine)
tessary_add_subdirs()
"""

SHEET_CMAKE = """\
# The spreadsheet program over the workbook model (workbook/): editing, then the program itself.
tessary_add_subdirs()
"""


def git(*args):
    return subprocess.run(["git", *args], check=True, text=True, stdout=subprocess.PIPE).stdout


def grep(pattern):
    """The tracked text files that match; none is no error."""
    result = subprocess.run(["git", "grep", "-lIE", pattern], text=True, stdout=subprocess.PIPE)
    if result.returncode not in (0, 1):
        raise SystemExit(f"git grep failed on {pattern}")
    return result.stdout


def main():
    os.chdir(git("rev-parse", "--show-toplevel").strip())
    os.makedirs(NEW_TOP, exist_ok=True)
    for layer in LAYERS:
        old, new = f"{OLD_TOP}/{layer}", f"{NEW_TOP}/{layer}"
        if os.path.isdir(old) and not os.path.exists(new):
            git("mv", old, new)
    with open(f"{NEW_TOP}/CMakeLists.txt", "w") as f:
        f.write(WORKBOOK_CMAKE)
    with open(f"{OLD_TOP}/CMakeLists.txt", "w") as f:
        f.write(SHEET_CMAKE)
    git("add", f"{NEW_TOP}/CMakeLists.txt", f"{OLD_TOP}/CMakeLists.txt")
    changed = 0
    found = grep(PATTERN.pattern) + grep(JOINED.pattern)
    for path in sorted(set(found.split("\n"))):
        if not path or path.startswith(SKIP_TOP) or path == "scripts/layers/move_workbook.py":
            continue
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
        new_text = PATTERN.sub(NEW_TOP + r"/\1", text)
        new_text = JOINED.sub(r"\1" + NEW_TOP + r"\1\2\3\4\3", new_text)
        if new_text != text:
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(new_text)
            changed += 1
    print(f"rewrote references in {changed} files")


if __name__ == "__main__":
    main()
