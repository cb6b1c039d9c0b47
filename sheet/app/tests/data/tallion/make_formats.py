#!/usr/bin/python3
"""Makes formats.xlsx for the formatting dialog's tests, one sheet "Formats" opened on A1:
B2 holds 0.25 on a solid fill of #123456 (a colour none of the picker's 40 swatches has), B3 the
number 1234.5 and B4 the text "note", all in Arial 10. openpyxl leaves the cell formats' apply
flags out; they are added as Excel writes them, since without them a cell takes its style's font
and fill. Given a second name, formats.xls is written there with xlwt: the same cells in Arial 10
without the fill. Run once; the workbooks are committed beside it.

usage: make_formats.py OUTPUT.xlsx [OUTPUT.xls]
"""
import io
import re
import sys
import zipfile

import openpyxl
from openpyxl.styles import Font, PatternFill


def main():
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Formats"
    for ref, value in (("B2", 0.25), ("B3", 1234.5), ("B4", "note")):
        sheet[ref] = value
        sheet[ref].font = Font(name="Arial", size=10)
    sheet["B2"].fill = PatternFill(fill_type="solid", start_color="FF123456", end_color="FF123456")
    made = io.BytesIO()
    book.save(made)
    with zipfile.ZipFile(made) as source, zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as out:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename == "xl/styles.xml":
                text = data.decode("utf-8")
                head, cells, tail = re.split(r"(<cellXfs.*?</cellXfs>)", text, flags=re.S)[0:3]
                cells = cells.replace("<xf ", '<xf applyFont="1" applyFill="1" ')
                data = (head + cells + tail).encode("utf-8")
            out.writestr(item, data)
    if len(sys.argv) > 2:
        import xlwt
        old = xlwt.Workbook()
        sheet = old.add_sheet("Formats")
        arial = xlwt.easyxf("font: name Arial, height 200")
        for row, value in ((1, 0.25), (2, 1234.5), (3, "note")):
            sheet.write(row, 1, value, arial)
        old.save(sys.argv[2])


if __name__ == "__main__":
    main()
