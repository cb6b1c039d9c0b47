#!/usr/bin/python3
"""Makes workbook/fileio/tests/data/xlsx/off_grid_formats.xlsx: a workbook written by openpyxl whose
first sheet holds values and a formula within the grid, and beyond column IV or row 65,536 nothing
but looks: 40 cells with a fill and no value (IW1:IW40), 16 empty rows that set a height
(65,537 to 65,552) and the sheet's last row, 1,048,576, that only sets a height. Such parts keep no
workbook from edits; a save drops them. openpyxl writes an empty cell as a start and an end tag;
the cells IW21:IW40 and the last row are then spelled as empty elements, as Excel writes them, so
that both spellings are read. Run from the project root with /usr/bin/python3 (openpyxl).
"""
import os
import re
import zipfile

import openpyxl
from openpyxl.styles import PatternFill

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Styled"
sheet["A1"] = 2.5
sheet["B1"] = "within"
sheet["C1"] = "=A1*4"
fill = PatternFill("solid", fgColor="FFEE88")
for row in range(1, 41):
    sheet.cell(row=row, column=257).fill = fill
for row in range(65537, 65553):
    sheet.row_dimensions[row].height = 20
sheet.row_dimensions[1048576].height = 30
book.create_sheet("Other")["A1"] = 9
path = os.path.join("workbook", "fileio", "tests", "data", "xlsx", "off_grid_formats.xlsx")
book.save(path)

with zipfile.ZipFile(path) as z:
    parts = [(info, z.read(info.filename)) for info in z.infolist()]
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for info, data in parts:
        if info.filename == "xl/worksheets/sheet1.xml":
            text = data.decode("utf-8")
            text = re.sub(r'(<c r="IW(2[1-9]|3[0-9]|40)"[^>]*)></c>', r"\1/>", text)
            text = text.replace('<row r="1048576" ht="30" customHeight="1"></row>',
                                '<row r="1048576" ht="30" customHeight="1"/>')
            data = text.encode("utf-8")
        z.writestr(info, data)
