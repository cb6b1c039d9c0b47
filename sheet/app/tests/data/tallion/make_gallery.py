#!/usr/bin/python3
"""Makes gallery.xlsx (openpyxl) and gallery.xls (xlwt), the same small table on one sheet "Data"
for the chart wizard's gallery test: A1 empty, the headings North and South in B1:C1, the months
Jan, Feb and Mar in A2:A4 and numbers in B2:C4 (A1:C4 in all). Run once; the workbooks are
committed beside it.

usage: make_gallery.py OUTPUT_FOLDER
"""
import os
import sys

import openpyxl
import xlwt

HEADINGS = ("North", "South")
ROWS = (("Jan", 10, 40), ("Feb", 20, 30), ("Mar", 35, 15))


def main():
    folder = sys.argv[1]
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Data"
    for column, heading in zip("BC", HEADINGS):
        sheet[column + "1"] = heading
    for row, values in enumerate(ROWS, start=2):
        for column, value in zip("ABC", values):
            sheet["%s%d" % (column, row)] = value
    book.save(os.path.join(folder, "gallery.xlsx"))

    old = xlwt.Workbook()
    data = old.add_sheet("Data")
    for column, heading in enumerate(HEADINGS, start=1):
        data.write(0, column, heading)
    for row, values in enumerate(ROWS, start=1):
        for column, value in enumerate(values):
            data.write(row, column, value)
    old.save(os.path.join(folder, "gallery.xls"))


if __name__ == "__main__":
    main()
