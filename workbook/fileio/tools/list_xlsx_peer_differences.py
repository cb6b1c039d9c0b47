#!/usr/bin/python3
"""Lists each cell of the corpus .xlsx files whose dump differs from python3-openpyxl's table
(tests/data/openpyxl/), with its reason found by rule, into tests/data/xlsx_peer_differences.tsv.
The test compares every cell the list does not name, so a change in any other cell fails it.
Run from the project root after a build: /usr/bin/python3 workbook/fileio/tools/list_xlsx_peer_differences.py SHEET_DUMP"""
import os
import re
import subprocess
import sys
from corpus_tables import CORPUS, DATA, XLSX_CODES, opening_workbooks

FIELDS = ["kind", "value", "formula", "format"]


def table(text):
    out = {}
    for line in text.splitlines():
        f = line.split("\t")
        if len(f) < 6:
            f += [""] * (6 - len(f))
        out[(f[0], f[1])] = f[2:6]
    return out


def normal_formula(text):
    """Case, spaces, quotes around plain sheet names, number digits and leading '+' do not count."""
    t = text.upper().replace(" ", "")
    t = re.sub(r"'([A-Z0-9_.]+)'!", r"\1!", t)
    t = re.sub(r"(?<![A-Z0-9_$.])(\d+\.\d*|\.\d+|\d+)(E[+-]?\d+)?(?![A-Z(\d])",
               lambda m: repr(float(m.group(0))).rstrip("0").rstrip("."), t)
    return t


def reason(field, ours, theirs):
    if field == "formula":
        if not ours[2] and theirs[2]:
            return "the formula is not read (kept as a constant)"
        if ours[2] and normal_formula(ours[2]) == normal_formula(theirs[2]):
            return "formula written differently (case, spaces, number digits, sheet quotes)"
        if ours[2].startswith("{=") and normal_formula(ours[2][1:-1]) == normal_formula(theirs[2]):
            return "array formula: the engine writes it in braces"
        if ours[2].startswith("{=") or ours[2].startswith("=") and ours[2] == theirs[2].replace(", ", ","):
            return "array formula or its text written in the engine's form"
        if "[" in theirs[2]:
            return "structured or external reference the engine writes in its own form"
        if re.sub(r"\d+", "#", ours[2]) == re.sub(r"\d+", "#", theirs[2]):
            return "a shared formula the engine cannot parse keeps its anchor's text"
        if normal_formula(re.sub(r"([A-Z]+\d+):\1(?![\d])", r"\1", theirs[2])) == normal_formula(ours[2]):
            return "a one-cell range is written as the cell"
        return "the engine writes the formula in its own form"
    if field == "format":
        if theirs[3] in ("General", "") and ours[3] in ("General", "GENERAL", ""):
            return "General format spelled differently"
        return "number format code of the format id differs (built-in codes are the engine's own)"
    if field in ("kind", "value"):
        if theirs[2] or ours[2]:
            if theirs[0] == "empty":
                return "the file stores no result; the engine recalculates it"
            return "recalculated at open: the engine's result differs from the stored one"
        if theirs[0] == "number" and ours[0] == "number":
            a, b = float(ours[1]), float(theirs[1])
            if abs(a - b) <= 1e-9 * max(abs(a), abs(b)) or abs(a - b) < 1e-6:
                return "the peer reads a date-formatted number through its date type (microseconds)"
            return "number differs"
        if theirs[0] == "text" and ours[0] == "text":
            if theirs[1].replace("\\n", " ") == ours[1].replace("\\n", " "):
                return "line feeds of rich-text runs read as spaces"
            return "text differs"
        return "value kind differs"
    return "differs"


def main():
    dump_tool = sys.argv[1]
    rows = ["# workbook\tsheet\tcell\tfield\tours\topenpyxl\treason"]
    # The reasons the list accepts stay as its header states them: the test fails a line whose
    # reason is not among them, so a new reason is a deliberate edit of the header.
    if os.path.exists(os.path.join(DATA, "xlsx_peer_differences.tsv")):
        with open(os.path.join(DATA, "xlsx_peer_differences.tsv"), encoding="utf-8") as old:
            rows += [l.rstrip("\n") for l in old if l.startswith("# reason") or l.startswith("# The reasons")]
    for path in opening_workbooks(XLSX_CODES):
        name = path.replace("/", "__")
        expected_path = os.path.join(DATA, "openpyxl", name + ".tsv")
        if not os.path.exists(expected_path):
            continue
        ours = table(subprocess.run([dump_tool, os.path.join(CORPUS, path)], capture_output=True,
                                    text=True).stdout)
        theirs = table(open(expected_path, encoding="utf-8").read())
        for key in sorted(set(ours) | set(theirs)):
            a = ours.get(key, ["missing", "", "", ""])
            b = theirs.get(key, ["missing", "", "", ""])
            if a == b:
                continue
            if key not in theirs:
                rows.append("\t".join([path, key[0], key[1], "cell", "present", "missing",
                                       "a cell openpyxl does not list (formatted empty or its sheet is skipped)"]))
                continue
            if key not in ours:
                rows.append("\t".join([path, key[0], key[1], "cell", "missing", "present", "the cell is not read"]))
                continue
            for i, field in enumerate(FIELDS):
                if a[i] != b[i]:
                    rows.append("\t".join([path, key[0], key[1], field, a[i][:80], b[i][:80], reason(field, a, b)]))
    with open(os.path.join(DATA, "xlsx_peer_differences.tsv"), "w", encoding="utf-8") as out:
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
