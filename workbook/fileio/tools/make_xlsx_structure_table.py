#!/usr/bin/python3
"""Writes the sheets' structure of the corpus .xlsx/.xlsm files that open, as python3-openpyxl reads
it, in the form of the dump's structure lines (sheet_dump --structure): one file,
tests/data/xlsx_structure_openpyxl.tsv, with the lines workbook, sheet, field, value. Fields: state
(visible, hidden, veryHidden), and for worksheets protected (0 or 1), hidden rows (1-based),
hidden columns (letters) and merges (A1:B2), lists sorted and space-separated, empty lists left out.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xlsx_structure_table.py"""
import os
import sys
import warnings

import openpyxl
from openpyxl.utils import get_column_letter
from corpus_tables import CORPUS, DATA, XLSX_CODES, escape, opening_workbooks

warnings.simplefilter("ignore")


def structure(path):
    book = openpyxl.load_workbook(path)
    lines = []
    for ws in book._sheets:
        name = escape(ws.title)
        lines.append((name, "state", ws.sheet_state))
        if not isinstance(ws, openpyxl.worksheet.worksheet.Worksheet):
            continue
        lines.append((name, "protected", "1" if ws.protection.sheet else "0"))
        rows = sorted(r for r, d in ws.row_dimensions.items() if d.hidden)
        if rows:
            lines.append((name, "hidden rows", " ".join(str(r) for r in rows)))
        columns = set()
        for key, d in ws.column_dimensions.items():
            if not d.hidden:
                continue
            first = d.min or openpyxl.utils.column_index_from_string(key)
            last = d.max or first
            columns.update(range(first, min(last, 16384) + 1))
        if columns:
            lines.append((name, "hidden columns", " ".join(get_column_letter(c) for c in sorted(columns))))
        merges = sorted("%s%d:%s%d" % (get_column_letter(r.min_col), r.min_row, get_column_letter(r.max_col), r.max_row)
                        for r in ws.merged_cells.ranges)
        if merges:
            lines.append((name, "merges", " ".join(merges)))
    return lines


def main():
    out = []
    for path in opening_workbooks(XLSX_CODES):
        try:
            facts = structure(os.path.join(CORPUS, path))
        except Exception as error:
            print("openpyxl cannot read %s: %s" % (path, error), file=sys.stderr)
            continue
        out.extend("\t".join((path,) + fact) for fact in facts)
    with open(os.path.join(DATA, "xlsx_structure_openpyxl.tsv"), "w", encoding="utf-8") as f:
        f.write("# workbook\tsheet\tfield\tvalue (python3-openpyxl %s; tools/make_xlsx_structure_table.py)\n"
                % openpyxl.__version__)
        f.write("".join(l + "\n" for l in out))


if __name__ == "__main__":
    main()
