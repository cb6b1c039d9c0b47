#!/usr/bin/python3
"""Makes workbook/fileio/tests/data/xlsx/no_styles.xlsx: a workbook written by openpyxl with its styles
part taken out (with its relationship and content type), which the format allows. Run from the
project root with /usr/bin/python3 (openpyxl).
"""
import io
import os
import re
import zipfile

import openpyxl

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Data"
sheet["A1"] = 42
sheet["B1"] = "words"
sheet["C1"] = "=A1*2"
data = io.BytesIO()
book.save(data)
source = zipfile.ZipFile(data)
with zipfile.ZipFile(os.path.join("workbook", "fileio", "tests", "data", "xlsx", "no_styles.xlsx"), "w",
                     zipfile.ZIP_DEFLATED) as out:
    for name in source.namelist():
        part = source.read(name)
        if name == "xl/styles.xml":
            continue
        if name == "[Content_Types].xml":
            part = re.sub(rb'<Override[^>]*styles\.xml"[^>]*/>', b"", part)
        if name == "xl/_rels/workbook.xml.rels":
            part = re.sub(rb'<Relationship[^>]*styles\.xml"[^>]*/>', b"", part)
        out.writestr(name, part)
