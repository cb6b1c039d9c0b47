#!/usr/bin/python3
"""Makes chart_data.xlsx: a small table for the chart wizard's tests. A1 is empty, B1:D1 hold the
headings North, South and West, A2:A3 the months Jan and Feb, B2:D3 numbers (3 rows by 4
columns in all). A second sheet, Hidden, is hidden and must not be offered as a data sheet. Run
once; the workbook is committed beside it.

usage: make_chart_data.py OUTPUT.xlsx
"""
import sys

import openpyxl


def main():
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Data"
    for column, heading in zip("BCD", ("North", "South", "West")):
        sheet[column + "1"] = heading
    for row, (month, values) in enumerate((("Jan", (10, 20, 30)), ("Feb", (15, 25, 35))), start=2):
        sheet["A%d" % row] = month
        for column, value in zip("BCD", values):
            sheet["%s%d" % (column, row)] = value
    hidden = book.create_sheet("Hidden")
    hidden["A1"] = 1
    hidden.sheet_state = "hidden"
    book.save(sys.argv[1])


if __name__ == "__main__":
    main()
