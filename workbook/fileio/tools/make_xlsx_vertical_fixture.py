#!/usr/bin/python3
"""Makes tests/data/xlsx_save/vertical_alignment.xlsx with python3-openpyxl: cells whose vertical
alignment is top, center, bottom or not stated (with and without a horizontal alignment), and
writes openpyxl's reading of it to tests/data/xlsx_save/vertical_alignment.openpyxl.tsv (rows
"original"). Given the build folder's xlsx-saves, where XlsxSave.VerticalAlignmentIsKeptAsWritten
leaves the package it saved after its edit, it adds openpyxl's reading of that package (rows
"edited"); the test compares its own reading of both with the table.

Run from the project root:
  /usr/bin/python3 workbook/fileio/tools/make_xlsx_vertical_fixture.py [BUILD/xlsx-saves]"""
import os
import sys
import warnings

import openpyxl
from openpyxl.styles import Alignment

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
FOLDER = os.path.join(ROOT, "workbook", "fileio", "tests", "data", "xlsx_save")
FIXTURE = os.path.join(FOLDER, "vertical_alignment.xlsx")
TABLE = os.path.join(FOLDER, "vertical_alignment.openpyxl.tsv")
EDITED = "fixture__edited_vertical_alignment.xlsx"

# Column A: the alignment under test; column B holds a number in the same format.
CELLS = [
    ("top", Alignment(vertical="top")),
    ("center", Alignment(vertical="center")),
    ("bottom", Alignment(vertical="bottom")),
    ("not stated", None),
    ("left and top", Alignment(horizontal="left", vertical="top")),
    ("centred, not stated", Alignment(horizontal="center")),
]


def make():
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    for row, (text, alignment) in enumerate(CELLS, start=1):
        sheet.cell(row=row, column=1, value=text)
        sheet.cell(row=row, column=2, value=row)
        if alignment is not None:
            sheet.cell(row=row, column=1).alignment = alignment
            sheet.cell(row=row, column=2).alignment = alignment
    book.save(FIXTURE)


def reading(label, path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        book = openpyxl.load_workbook(path)
    lines = []
    for sheet in book.worksheets:
        for (row, column), cell in sorted(sheet._cells.items()):
            a = cell.alignment
            horizontal = a.horizontal if a.horizontal and a.horizontal != "general" else ""
            lines.append("\t".join([label, sheet.title, cell.coordinate, horizontal, a.vertical or ""]))
    return lines


def main():
    if len(sys.argv) > 1:
        original = [l for l in open(TABLE, encoding="utf-8").read().splitlines() if l.startswith("original\t")]
        lines = original + reading("edited", os.path.join(sys.argv[1], EDITED))
    else:
        make()
        lines = reading("original", FIXTURE)
    with open(TABLE, "w", encoding="utf-8") as out:
        out.write("# package\tsheet\tcell\thorizontal\tvertical (tools/make_xlsx_vertical_fixture.py)\n")
        out.write("".join(l + "\n" for l in lines))


if __name__ == "__main__":
    main()
