#!/usr/bin/python3
"""Makes clipboard.xlsx: A1 holds a text with a line break ("first", CR LF, "second") and B1 the
number 0.125 shown as a percentage with two decimals, for the clipboard tests. Run once; the
workbook is committed beside it.

usage: make_clipboard.py OUTPUT.xlsx
"""
import sys

import openpyxl


def main():
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    sheet["A1"] = "first\r\nsecond"
    sheet["B1"] = 0.125
    sheet["B1"].number_format = "0.00%"
    book.save(sys.argv[1])


if __name__ == "__main__":
    main()
