#!/usr/bin/python3
"""Writes the expected cell tables of the corpus .xlsx/.xlsm files that open and of the tree's own
.xlsx fixtures, as python3-openpyxl reads them: one TSV per workbook (sheet, A1 reference, kind, value, formula text, number-format
code), in the cell dump's own forms (sheet_dump). Values are the results the file stores.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xlsx_peer_tables.py"""
import datetime
import os
import warnings

import openpyxl
from openpyxl.utils.datetime import to_excel
from corpus_tables import CORPUS, DATA, ROOT, XLSX_CODES, escape, opening_workbooks, tree_workbooks
from dump_number import dump_number

OUT = os.path.join(DATA, "openpyxl")


def value_of(cell, epoch):
    v = cell.value
    if v is None:
        return None
    if isinstance(v, bool):
        return "bool", "TRUE" if v else "FALSE"
    if isinstance(v, (int, float)):
        return "number", dump_number(float(v))
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        return "number", dump_number(float(to_excel(v, epoch)))
    if cell.data_type == "e":
        return "error", escape(str(v))
    return "text", escape(str(v))


def cell_line(title, cell, stored, epoch):
    """A cell's table line (its formula as written, the result its stored twin holds), or None for a
    cell with neither."""
    raw = cell.value
    formula = ""
    if isinstance(raw, str) and cell.data_type == "f":
        formula = raw
    elif raw is not None and type(raw).__name__ == "ArrayFormula":
        formula = "=" + raw.text.lstrip("=")
    kept = value_of(stored, epoch) if stored is not None else None
    if kept is None and not formula:
        return None
    kind, value = kept if kept else ("empty", "")
    return "\t".join([escape(title), cell.coordinate, kind, value, escape(formula), escape(cell.number_format or "")])


def dump(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        formulas = openpyxl.load_workbook(path, data_only=False)
        values = openpyxl.load_workbook(path, data_only=True)
    lines = []
    for sheet in formulas.worksheets:
        stored = values[sheet.title]
        for row in sheet.iter_rows():
            for cell in row:
                line = cell_line(sheet.title, cell, stored[cell.coordinate], formulas.epoch)
                if line:
                    lines.append(line)
    return lines


def dump_streaming(path):
    """The same lines read in openpyxl's read-only mode, which walks only the cells a sheet holds
    (a fixture with cells far off the grid would make the full mode walk the whole rectangle); the
    cells beyond the project's grid of 256 columns by 65,536 rows are left out, as the open drops
    them by design."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        formulas = openpyxl.load_workbook(path, data_only=False, read_only=True)
        values = openpyxl.load_workbook(path, data_only=True, read_only=True)
    lines = []
    for sheet in formulas.worksheets:
        if not hasattr(sheet, "iter_rows"):
            continue
        stored = {}
        for row in values[sheet.title].iter_rows():
            for cell in row:
                if getattr(cell, "value", None) is not None:
                    stored[cell.coordinate] = cell
        for row in sheet.iter_rows():
            for cell in row:
                if getattr(cell, "value", None) is None and getattr(cell, "coordinate", None) not in stored:
                    continue
                if cell.column > 256 or cell.row > 65536:
                    continue
                line = cell_line(sheet.title, cell, stored.get(cell.coordinate), formulas.epoch)
                if line:
                    lines.append(line)
    formulas.close()
    values.close()
    return lines


def main():
    os.makedirs(OUT, exist_ok=True)
    # The corpus's workbooks that open, and the tree's own fixtures (for the round-trip test).
    paths = [(p, os.path.join(CORPUS, p), dump) for p in opening_workbooks(XLSX_CODES)]
    paths += [(p, os.path.join(ROOT, p), dump_streaming)
              for p in tree_workbooks((".xlsx", ".xlsm", ".xltx", ".xltm"))]
    for path, full, read in paths:
        name = path.replace("/", "__")
        try:
            lines = read(full)
        except Exception as error:  # a workbook openpyxl cannot read has no table
            print("skipped", path, error)
            continue
        with open(os.path.join(OUT, name + ".tsv"), "w", encoding="utf-8") as out:
            out.write("".join(l + "\n" for l in lines))


if __name__ == "__main__":
    main()
