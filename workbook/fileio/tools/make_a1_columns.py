#!/usr/bin/python3
"""Makes tests/data/a1_columns.txt: the letters openpyxl gives each column of a sheet.

Line n (from 0) holds the letters of zero-based column n, for every column 0 to 16383 (A to XFD).

Usage: make_a1_columns.py [output]
"""
import sys

from openpyxl.utils import get_column_letter

OUT = sys.argv[1] if len(sys.argv) > 1 else "workbook/fileio/tests/data/a1_columns.txt"
with open(OUT, "w") as f:
    for column in range(16384):
        f.write(get_column_letter(column + 1) + "\n")
