#!/usr/bin/python3
"""Makes the self-checking workbook for the .xls structural edits and what LibreOffice reads after
each edit of the table below.

1. LibreOffice (headless, python3-uno) builds tests/data/structure/selfcheck.xls: check cells such
   as =IF(SUM(Sheet2!A1:A10)=55,"ok","FAIL") across sheets, a defined name, merged ranges, notes,
   3-D ranges over sheets the row and column edits leave alone, hidden sheets.
2. For each edit, the xls_edit program of the build applies it through the document interface and
   saves; LibreOffice opens the saved file, recalculates everything and stores it as .xlsx, and
   openpyxl reads from that the sheet list with each sheet's state, the check cells' results, the
   merged ranges and the notes with their texts.

The tests apply the same edits and compare with the committed table (selfcheck.libreoffice.tsv).
Run once from the project root with /usr/bin/python3:
    workbook/fileio/tools/make_xls_structure_tables.py BUILD_DIR
Table columns: edit id, what (edit: its operations; sheets, check, merged, note, refused), sheet,
detail.
"""
import os
import subprocess
import sys
import tempfile

import openpyxl
import uno
from com.sun.star.table import CellAddress

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

OUT = os.path.join(ROOT, "workbook", "fileio", "tests", "data", "structure")

# (id, operations in the xls_edit program's words); an edit the program refuses is recorded so.
EDITS = [
    ("none", ""),
    ("rows-top", "rows+ Sheet2 0 2"),
    ("rows-inside", "rows+ Sheet2 4 1"),
    ("rows-edge", "rows+ Sheet2 10 1"),
    ("rows-near-end", "rows+ Sheet2 100 5"),
    ("rows-past-end", "rows+ Sheet2 100 7"),
    ("rows-del-between", "rows- Sheet2 12 4"),
    ("rows-del-edge", "rows- Sheet2 10 2"),
    ("rows-del-note", "rows- Sheet2 39 1"),
    ("rows-del-merged", "rows- Sheet2 21 2"),
    ("rows-del-end", "rows- Sheet2 65531 5"),
    ("rows-checks", "rows+ Sheet1 0 3;rows- Sheet1 10 6"),
    ("cols-left", "cols+ Sheet2 0 1"),
    ("cols-inside", "cols+ Sheet2 1 2"),
    ("cols-del-note", "cols- Sheet2 3 1"),
    ("cols-near-end", "cols+ Sheet2 250 10"),
    ("cols-del-end", "cols- Sheet2 200 56"),
    ("cols-checks", "cols+ Sheet1 0 2;cols- Sheet1 0 1"),
    ("sheet-before", "sheet+ 1"),
    ("sheet-end", "sheet+ end"),
    ("sheet-in-span", "sheet+ 3"),
    ("sheet-del", "sheet- Spare"),
    ("sheet-del-hidden", "sheet- HidSpare"),
    ("sheet-del-new", "sheet+ 3;sheet- Sheet4;sheet- Spare;sheet+ end"),
]

SHEETS = ["Sheet1", "Sheet2", "Sheet3", "Hid", "Sheet5", "Spare", "HidSpare"]
# In LibreOffice's own formula syntax (sheet.cell, ';' between arguments).
CHECKS = [
    '=IF(SUM($Sheet2.A1:A10)=55;"ok";"FAIL")',
    '=IF($Sheet2.A10+$Sheet2.B1=20;"ok";"FAIL")',
    '=IF(SUM($Sheet2.B1:B10)=550;"ok";"FAIL")',
    '=IF(SUM($Sheet3.A1:$Sheet5.A1)=106;"ok";"FAIL")',
    '=IF(SUM(Total)=55;"ok";"FAIL")',
    '=IF($Sheet2.A65530=7;"ok";"FAIL")',
    '=IF(COUNT($Sheet2.A:A)=11;"ok";"FAIL")',
    '=IF($Hid.A1=100;"ok";"FAIL")',
    '=IF(SUM(A20:A22)=6;"ok";"FAIL")',
]


def note(sheet, column, row, text):
    address = CellAddress()
    address.Sheet = 0
    address.Column = column
    address.Row = row
    sheet.Annotations.insertNew(address, text)


def make_workbook(desktop, path):
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    sheets = doc.Sheets
    while sheets.Count < len(SHEETS):
        sheets.insertNewByName("S%d" % sheets.Count, sheets.Count)
    for i, name in enumerate(SHEETS):
        sheets.getByIndex(i).Name = name
    data = sheets.getByName("Sheet2")
    for r in range(10):
        data.getCellByPosition(0, r).Value = r + 1
        data.getCellByPosition(1, r).Value = 10 * (r + 1)
    data.getCellByPosition(0, 65529).Value = 7
    data.getCellByPosition(2, 0).Formula = '=IF(SUM(A1:A10)=55;"ok";"FAIL")'
    data.getCellByPosition(2, 1).Formula = '=IF(SUM(Total)=55;"ok";"FAIL")'
    data.getCellRangeByName("E5:F6").merge(True)
    data.getCellRangeByName("E20:E25").merge(True)
    note(data, 0, 2, "three")
    note(data, 1, 9, "ten")
    note(data, 3, 39, "forty")
    sheets.getByName("Sheet3").getCellByPosition(0, 0).Value = 1
    sheets.getByName("Hid").getCellByPosition(0, 0).Value = 100
    sheets.getByName("Sheet5").getCellByPosition(0, 0).Value = 5
    sheets.getByName("Spare").getCellByPosition(0, 0).String = "spare"
    sheets.getByName("HidSpare").getCellByPosition(0, 0).String = "hidden spare"
    origin = CellAddress()
    doc.NamedRanges.addNewByName("Total", "$Sheet2.$A$1:$A$10", origin, 0)
    checks = sheets.getByName("Sheet1")
    for r, formula in enumerate(CHECKS):
        checks.getCellByPosition(0, r).String = "check %d" % (r + 1)
        checks.getCellByPosition(1, r).Formula = formula
    for r in range(3):
        checks.getCellByPosition(0, 19 + r).Value = r + 1
    sheets.getByName("Hid").IsVisible = False
    sheets.getByName("HidSpare").IsVisible = False
    doc.calculateAll()
    doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "MS Excel 97"),))
    doc.close(True)


def read_back(desktop, path, work):
    """What LibreOffice reads from the saved workbook, recalculated."""
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
    doc.calculateAll()
    xlsx = os.path.join(work, "read.xlsx")
    doc.storeToURL(uno.systemPathToFileUrl(xlsx), (prop("FilterName", "Calc MS Excel 2007 XML"),))
    doc.close(True)
    rows = []
    book = openpyxl.load_workbook(xlsx, data_only=True)
    rows.append(("sheets", "", " ".join("%s:%s" % (ws.title, ws.sheet_state) for ws in book.worksheets)))
    for ws in book.worksheets:
        ok = fail = 0
        for line in ws.iter_rows():
            for cell in line:
                if cell.value == "ok":
                    ok += 1
                elif cell.value == "FAIL" or (isinstance(cell.value, str) and cell.value.startswith("#")):
                    fail += 1
        if ok or fail:
            rows.append(("check", ws.title, "ok %d fail %d" % (ok, fail)))
        for merged in sorted(str(m) for m in ws.merged_cells.ranges):
            rows.append(("merged", ws.title, merged))
        for line in ws.iter_rows():
            for cell in line:
                if cell.comment is not None:
                    rows.append(("note", ws.title, "%s %s" % (cell.coordinate, cell.comment.text.strip())))
    return rows


def main():
    build = os.path.abspath(sys.argv[1])
    program = os.path.join(build, "bin", "xls_edit")
    os.makedirs(OUT, exist_ok=True)
    fixture = os.path.join(OUT, "selfcheck.xls")
    table = []
    with tempfile.TemporaryDirectory(prefix="structure-") as work, office() as (context, desktop):
        make_workbook(desktop, fixture)
        for edit_id, operations in EDITS:
            table.append((edit_id, "edit", "", operations))
            saved = os.path.join(work, edit_id + ".xls")
            run = subprocess.run([program, fixture, saved, operations], capture_output=True, text=True)
            if run.returncode != 0:
                table.append((edit_id, "refused", "", run.stderr.strip().replace("error ", "")))
                continue
            for what, sheet, detail in read_back(desktop, saved, work):
                table.append((edit_id, what, sheet, detail))
    with open(os.path.join(OUT, "selfcheck.libreoffice.tsv"), "w", encoding="utf-8") as out:
        out.write("# edit\twhat\tsheet\tdetail\n")
        for row in table:
            out.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
