#!/usr/bin/python3
"""Lists each cell of the corpus .xlsx files whose formula text or constant value in the dump
differs from Gnumeric's reading (tests/data/gnumeric_xlsx/, written by make_xls_formula_tables.py
with "xlsx"), with its reason found by rule, into tests/data/xlsx_gnumeric_differences.tsv. The test
compares every other cell of those tables.
Run from the project root after a build:
  /usr/bin/python3 workbook/fileio/tools/list_xlsx_gnumeric_differences.py BUILD/bin/sheet_dump"""
import os
import re
import subprocess
import sys

from list_xlsx_peer_differences import normal_formula
from corpus_tables import CORPUS, DATA, XLSX_CODES, opening_workbooks



def strip_braces(text):
    return text[1:-1] if len(text) >= 2 and text[0] == "{" and text[-1] == "}" else text


def same_number(a, b):
    try:
        x, y = float(a), float(b)
    except ValueError:
        return False
    return x == y or abs(x - y) <= 1e-9 * max(abs(x), abs(y))


def formula_reason(ours, theirs):
    ours = strip_braces(ours)
    if "_xlfn." in ours and normal_formula(ours.replace("_xlfn.", "")) == normal_formula(theirs):
        return "a function newer than the engine's table keeps the file's _xlfn. prefix"
    if "_xlfn." in ours:
        return "a function newer than the engine's table keeps the file's _xlfn. prefix; Gnumeric writes its own equivalent"
    if re.search(r"\$A\d+:\$XFD\d+", theirs):
        return "Gnumeric writes a whole-row range as columns A to XFD"
    if theirs.startswith("=error("):
        return "Gnumeric cannot read the formula (a structured reference)"
    if "%%" in ours and normal_formula(ours) == normal_formula(theirs.replace("(", "").replace(")", "")):
        return "the engine writes a repeated percent without parentheses"
    return "the formula is written differently"


def main():
    dump = sys.argv[1]
    out = ["# workbook\tsheet\tcell\tfield\tours\tgnumeric\treason"]
    # The reasons the list accepts stay as its header states them: the test fails a line whose
    # reason is not among them, so a new reason is a deliberate edit of the header.
    if os.path.exists(os.path.join(DATA, "xlsx_gnumeric_differences.tsv")):
        with open(os.path.join(DATA, "xlsx_gnumeric_differences.tsv"), encoding="utf-8") as old:
            out += [l.rstrip("\n") for l in old if l.startswith("# reason") or l.startswith("# The reasons")]
    for path in opening_workbooks(XLSX_CODES):
        table = os.path.join(DATA, "gnumeric_xlsx", path.replace("/", "__") + ".tsv")
        if not os.path.exists(table):
            continue
        result = subprocess.run([dump, os.path.join(CORPUS, path)], capture_output=True, check=True)
        ours = {}
        for row in result.stdout.decode("utf-8").split("\n"):
            f = row.split("\t")
            if len(f) >= 5:
                ours[(f[0], f[1])] = f
        for row in open(table, encoding="utf-8"):
            f = row.rstrip("\n").split("\t")
            key = (f[0], f[1])
            mine = ours.get(key, [f[0], f[1], "empty", "", ""])
            if f[2]:
                if f[2].startswith("@shared"):
                    continue
                if normal_formula(strip_braces(mine[4])) == normal_formula(f[2]):
                    continue
                out.append("\t".join([path, f[0], f[1], "formula", mine[4], f[2], formula_reason(mine[4], f[2])]))
                continue
            if mine[2] == f[3] and (mine[3] == f[4] or (f[3] == "number" and same_number(mine[3], f[4]))):
                continue
            if mine[2] == "number" and f[3] == "number" and len(f[4]) == 4 and not mine[4]:
                reason = "Gnumeric reads a date cell in ISO form (t=\"d\") as its year"
            else:
                reason = "the value is read differently"
            out.append("\t".join([path, f[0], f[1], "value", mine[2] + " " + mine[3], f[3] + " " + f[4], reason]))
    with open(os.path.join(DATA, "xlsx_gnumeric_differences.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
