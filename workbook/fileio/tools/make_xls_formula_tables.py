#!/usr/bin/python3
"""Writes the expected formula texts and constants of the corpus .xls files that open, as Gnumeric
reads them: ssconvert turns each workbook into Gnumeric's own file, whose cells keep their expressions;
one TSV per workbook: a formula cell as (sheet, A1 reference, formula), a constant cell as (sheet, A1
reference, "", kind, value) in the dump's forms. Shared expressions are written out at every cell;
Gnumeric's file keeps no results of formulas.

With "xlsx" the corpus .xlsx and .xlsm files that open are read instead, into tests/data/gnumeric_xlsx/.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xls_formula_tables.py [xlsx]"""
import gzip
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from corpus_tables import CORPUS, DATA, XLSX_CODES, XLS_CODES, a1, escape, opening_workbooks
from dump_number import dump_number

XLSX = "xlsx" in sys.argv[1:]
TABLE = XLSX_CODES if XLSX else XLS_CODES
OUT = os.path.join(DATA, "gnumeric_xlsx" if XLSX else "gnumeric")
NS = "{http://www.gnumeric.org/v10.dtd}"
# Gnumeric's value types of constant cells and the dump's kinds.
KINDS = {"20": "bool", "30": "number", "40": "number", "50": "error", "60": "text"}


def number(text):
    return dump_number(float(text))


def constant(cell):
    kind = KINDS.get(cell.get("ValueType"))
    if kind is None:
        return None
    text = cell.text or ""
    if kind == "number":
        text = number(text)
    elif kind == "bool":
        text = "TRUE" if text.upper() == "TRUE" else "FALSE"
    return kind, escape(text)


def formulas(path):
    with tempfile.TemporaryDirectory() as tmp:
        target = os.path.join(tmp, "book.gnumeric")
        subprocess.run(["ssconvert", path, target], check=True, capture_output=True, timeout=300)
        root = ET.fromstring(gzip.open(target).read())
    lines = []
    for sheet in root.iter(NS + "Sheet"):
        name = sheet.find(NS + "Name").text or ""
        shared = {}
        for cell in sheet.iter(NS + "Cell"):
            text = cell.text or ""
            expr = cell.get("ExprID")
            if expr is not None:
                if text.startswith("="):
                    shared[expr] = (int(cell.get("Row")), int(cell.get("Col")), text)
                    lines.append((name, int(cell.get("Row")), int(cell.get("Col")), text, expr))
                else:
                    lines.append((name, int(cell.get("Row")), int(cell.get("Col")), None, expr))
            elif text.startswith("=") and cell.get("ValueType") is None:
                lines.append((name, int(cell.get("Row")), int(cell.get("Col")), text, None))
            elif constant(cell):
                lines.append((name, int(cell.get("Row")), int(cell.get("Col")), "", constant(cell)))
    out = []
    for name, row, col, text, expr in lines:
        if isinstance(expr, tuple):
            out.append("\t".join([escape(name), a1(col, row), "", expr[0], expr[1]]))
            continue
        if text is None:
            # A shared expression at another cell: Gnumeric keeps it once; the table says so.
            text = "@shared " + a1(shared[expr][1], shared[expr][0]) if expr in shared else "@shared"
        out.append("\t".join([escape(name), a1(col, row), escape(text)]))
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    for path in opening_workbooks(TABLE):
        try:
            lines = formulas(os.path.join(CORPUS, path))
        except Exception as error:
            print("ssconvert cannot read %s: %s" % (path, error), file=sys.stderr)
            continue
        if not lines:
            continue
        with open(os.path.join(OUT, path.replace("/", "__") + ".tsv"), "w", encoding="utf-8") as f:
            f.write("".join(l + "\n" for l in lines))


if __name__ == "__main__":
    main()
