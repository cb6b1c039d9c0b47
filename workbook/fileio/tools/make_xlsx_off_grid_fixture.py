#!/usr/bin/python3
"""Makes workbook/fileio/tests/data/xlsx/off_grid.xlsx: a workbook written by openpyxl whose first sheet
holds cells, a merged range and a comment beyond column IV and row 65,536 beside cells within them
(its dimension reads A1:XFD70000), and a second sheet within the grid. Run from the project root with
/usr/bin/python3 (openpyxl).
"""
import os

import openpyxl
from openpyxl.comments import Comment

book = openpyxl.Workbook()
wide = book.active
wide.title = "Wide"
wide["A1"] = 1.5
wide["B2"] = "within"
wide["IV1"] = 5
wide["IW1"] = 6
wide["XFD23"] = "last column"
wide["A70000"] = 7
wide.merge_cells("IX2:IY3")
wide["IZ5"].comment = Comment("beyond", "tests")
wide["A3"].comment = Comment("within", "tests")
book.create_sheet("Other")["A1"] = 9
book.save(os.path.join("workbook", "fileio", "tests", "data", "xlsx", "off_grid.xlsx"))
