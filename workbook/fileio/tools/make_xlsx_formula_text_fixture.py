#!/usr/bin/python3
"""Makes workbook/fileio/tests/data/xlsx_save/formula_texts.xlsx: formulas whose texts a save must
write back as they were read: backslashes in string constants, a reference over several sheets,
plain and quoted sheet names. Run from the project root with /usr/bin/python3 (openpyxl).
"""
import os

import openpyxl

book = openpyxl.Workbook()
first = book.active
first.title = "Sheet1"
second = book.create_sheet("Sheet2")
book.create_sheet("Sheet3")
spaced = book.create_sheet("My Sheet")
first["A1"] = 1
second["A1"] = 5
spaced["A1"] = 7
first["B2"] = 45000
first["C2"] = '=TEXT(B2,"dd\\ mmm\\ yyyy")'
first["D2"] = '=LEN("a\\b")'
first["E2"] = "=SUM(Sheet1:Sheet3!A1)"
first["F2"] = "=Sheet2!A1*2"
first["G2"] = "='My Sheet'!A1+1"
book.save(os.path.join("workbook", "fileio", "tests", "data", "xlsx_save", "formula_texts.xlsx"))
