#!/usr/bin/python3
"""Writes the expected cell tables of the corpus .xls files that open, as python3-xlrd reads them:
one TSV per workbook (sheet, A1 reference, kind, value), in the dump's own number form.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xls_peer_tables.py"""
import os
import sys

import xlrd
from corpus_tables import CORPUS, DATA, XLS_CODES, a1, escape, opening_workbooks
from dump_number import dump_number

OUT = os.path.join(DATA, "xlrd")


def dump(path):
    book = xlrd.open_workbook(path, on_demand=False)
    lines = []
    for sheet in book.sheets():
        for row in range(sheet.nrows):
            for col in range(sheet.ncols):
                cell = sheet.cell(row, col)
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                if cell.ctype == xlrd.XL_CELL_TEXT:
                    kind, value = "text", escape(cell.value)
                elif cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    kind, value = "number", dump_number(cell.value)
                elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                    kind, value = "bool", "TRUE" if cell.value else "FALSE"
                else:
                    kind, value = "error", xlrd.error_text_from_code.get(cell.value, "#ERR!")
                lines.append("\t".join([escape(sheet.name), a1(col, row), kind, value]))
    return lines


def main():
    os.makedirs(OUT, exist_ok=True)
    for path in opening_workbooks(XLS_CODES):
        name = path.replace("/", "__") + ".tsv"
        try:
            lines = dump(os.path.join(CORPUS, path))
        except Exception as error:  # xlrd refuses some files we read; they get no table
            print("xlrd cannot read %s: %s" % (path, error), file=sys.stderr)
            continue
        with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
            f.write("".join(l + "\n" for l in lines))


if __name__ == "__main__":
    main()
