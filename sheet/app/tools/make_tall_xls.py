#!/usr/bin/python3
"""Writes the tall .xls of the table view's lookup-counter test with python3-xlwt: 65,000 rows,
each holding a number in column A, and the first 40 rows and rows 60,000-60,039 numbers in all 30
columns. The test runs it into its scratch folder and skips when xlwt is not installed.
Usage: make_tall_xls.py OUTPUT.xls"""
import sys

import xlwt


def main():
    book = xlwt.Workbook()
    sheet = book.add_sheet("Tall")
    for row in range(65000):
        full = row < 40 or 60000 <= row < 60040
        for column in range(30 if full else 1):
            sheet.write(row, column, row % 100 + column)
    book.save(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
