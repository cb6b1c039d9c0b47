#!/usr/bin/python3
"""Writes the small .xls workbooks of another writer (python3-xlwt) that the row-block tests open:
row heights, hidden rows, rows far apart, formatted rows without cells, column widths and hidden
columns, and several sheets. Run from the project root:
/usr/bin/python3 workbook/fileio/tools/make_xlwt_workbooks.py"""
import os

import xlwt

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
OUT = os.path.join(ROOT, "workbook", "fileio", "tests", "data", "xlwt")


def rows_and_heights(path):
    book = xlwt.Workbook()
    sheet = book.add_sheet("Heights")
    for r in range(0, 200, 3):
        sheet.write(r, r % 5, r * 1.5)
        row = sheet.row(r)
        if r % 7 == 0:
            row.height_mismatch = True
            row.height = 300 + r
        if r % 11 == 0:
            row.hidden = True
    # Rows with a format and no cell.
    sheet.row(250).set_style(xlwt.easyxf("font: bold on"))
    sheet.row(251).height_mismatch = True
    sheet.row(251).height = 700
    sheet.col(2).width = 5000
    sheet.col(4).hidden = True
    sheet.col(6).width = 100
    book.save(path)


def sparse_rows(path):
    book = xlwt.Workbook()
    first = book.add_sheet("Sparse")
    for r in (5, 40, 41, 1000, 1031, 1032, 30000, 65535):
        first.write(r, 0, "row %d" % r)
    first.row(1000).height_mismatch = True
    first.row(1000).height = 555
    second = book.add_sheet("Second")
    for r in range(100):
        second.write(r, 1, r)
        second.write(r, 2, "text %d" % r)
    book.add_sheet("Empty")
    book.save(path)


def main():
    os.makedirs(OUT, exist_ok=True)
    rows_and_heights(os.path.join(OUT, "heights.xls"))
    sparse_rows(os.path.join(OUT, "sparse.xls"))


if __name__ == "__main__":
    main()
