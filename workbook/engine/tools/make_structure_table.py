#!/usr/bin/python3
"""Builds the expected formula texts after structural edits (rows, columns and sheets inserted
and deleted) from LibreOffice: each case is one workbook with one formula, written with openpyxl,
edited by LibreOffice through UNO, saved as .xlsx and read back with openpyxl.

Run once with /usr/bin/python3; the table it writes is committed and the engine's tests read it:
    make_structure_table.py OUT.tsv

Columns: id, operation, formula sheet, formula cell, formula, LibreOffice's sheet, cell and
formula after the edit, the engine's formula where it deliberately differs, and why.
"""
import os
import sys
import tempfile

import openpyxl
import uno

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

SHEETS = ["Sheet1", "Sheet2", "Sheet3"]

# (id, operation, formula sheet, formula cell, formula, engine's text where it differs, why)
# Operations: rows+ / rows- / cols+ / cols- SHEET FIRST COUNT (0-based), sheet- NAME, sheet+ NAME INDEX.
CASES = [
    # 10 rows inserted before 0-based row 100.
    ("ri-below", "rows+ Sheet1 100 10", "Sheet1", "H1", "=A151"),
    ("ri-below-abs", "rows+ Sheet1 100 10", "Sheet1", "H1", "=$A$151"),
    ("ri-above", "rows+ Sheet1 100 10", "Sheet1", "H1", "=A51"),
    ("ri-edge-before", "rows+ Sheet1 100 10", "Sheet1", "H1", "=A100"),
    ("ri-edge-at", "rows+ Sheet1 100 10", "Sheet1", "H1", "=A101"),
    ("ri-range-across", "rows+ Sheet1 100 10", "Sheet1", "H1", "=SUM(A90:A110)"),
    ("ri-range-edge", "rows+ Sheet1 100 10", "Sheet1", "H1", "=SUM(A100:A101)"),
    ("ri-range-after", "rows+ Sheet1 100 10", "Sheet1", "H1", "=SUM(A101:B110)"),
    ("ri-whole-column", "rows+ Sheet1 100 10", "Sheet1", "H1", "=SUM(A:A)"),
    ("ri-mixed", "rows+ Sheet1 100 10", "Sheet1", "H1", "=A$151+$A151*2"),
    ("ri-pushed-off", "rows+ Sheet1 100 10", "Sheet1", "H1", "=A65531",
     "=#REF!", "references stay in the 65,536-row grid: a row pushed past it is cut"),
    ("ri-range-pushed-off", "rows+ Sheet1 100 10", "Sheet1", "H1", "=SUM(A65000:A65536)",
     "=SUM(A65010:A65536)", "a range corner pushed past the 65,536-row grid stops at its last row"),
    ("ri-3d", "rows+ Sheet1 100 10", "Sheet1", "H1", "=SUM(Sheet1:Sheet2!A151)"),
    ("ri-other-sheet-ref", "rows+ Sheet1 100 10", "Sheet2", "H1", "=Sheet1!A151+A151"),
    ("ri-formula-moves", "rows+ Sheet1 100 10", "Sheet1", "H201", "=A151+A51+H200"),
    ("ri-formula-moves-abs", "rows+ Sheet1 100 10", "Sheet1", "H201", "=$A$151+$A$51"),
    ("ri-small", "rows+ Sheet1 4 3", "Sheet1", "C1", "=SUM(A1:A10)+A4"),
    ("ri-formula-moves-other-range", "rows+ Sheet1 100 10", "Sheet1", "H201",
     "=SUM(Sheet2!A1:A10)+SUM(Sheet2!$B$1:B5)+SUM(Sheet1:Sheet2!C150:C160)"),
    # 10 rows deleted from 0-based row 10 (rows 11-20 as the user counts).
    ("rd-inside", "rows- Sheet1 10 10", "Sheet1", "H1", "=A16"),
    ("rd-after", "rows- Sheet1 10 10", "Sheet1", "H1", "=A26"),
    ("rd-before", "rows- Sheet1 10 10", "Sheet1", "H1", "=A6"),
    ("rd-edges", "rows- Sheet1 10 10", "Sheet1", "H1", "=A10+A11+A20+A21"),
    ("rd-range-tail", "rows- Sheet1 10 10", "Sheet1", "H1", "=SUM(A6:A16)"),
    ("rd-range-head", "rows- Sheet1 10 10", "Sheet1", "H1", "=SUM(A16:A26)"),
    ("rd-range-gone", "rows- Sheet1 10 10", "Sheet1", "H1", "=SUM(A11:B20)"),
    ("rd-range-around", "rows- Sheet1 10 10", "Sheet1", "H1", "=SUM(A1:A100)"),
    ("rd-abs", "rows- Sheet1 10 10", "Sheet1", "H1", "=$A$26+A$26"),
    ("rd-whole-column", "rows- Sheet1 10 10", "Sheet1", "H1", "=SUM(B:C)"),
    ("rd-formula-moves", "rows- Sheet1 10 10", "Sheet1", "H30", "=A1+H29+A40"),
    ("rd-formula-moves-cut", "rows- Sheet1 10 10", "Sheet1", "H30", "=A15"),
    ("rd-formula-moves-other-range", "rows- Sheet1 10 10", "Sheet1", "H30", "=SUM(Sheet2!A1:A10)+COUNT(A:A)"),
    ("rd-other-sheet", "rows- Sheet1 10 10", "Sheet2", "H1", "=Sheet1!A26+A26"),
    ("rd-other-sheet-cut", "rows- Sheet1 10 10", "Sheet2", "H1", "=Sheet1!A15"),
    ("rd-3d", "rows- Sheet1 10 10", "Sheet1", "H1", "=SUM(Sheet1:Sheet2!A26)"),
    ("rd-small", "rows- Sheet1 4 10", "Sheet1", "C1", "=SUM(A1:A10)"),
    ("rd-small-cut", "rows- Sheet1 4 10", "Sheet1", "C1", "=A7"),
    # 2 columns inserted before 0-based column 2 (C).
    ("ci-after", "cols+ Sheet1 2 2", "Sheet1", "B20", "=C1+$C$1"),
    ("ci-before", "cols+ Sheet1 2 2", "Sheet1", "B20", "=A1+B1"),
    ("ci-range-across", "cols+ Sheet1 2 2", "Sheet1", "B20", "=SUM(A1:D1)"),
    ("ci-whole-row", "cols+ Sheet1 2 2", "Sheet1", "B20", "=SUM(1:2)"),
    ("ci-formula-moves", "cols+ Sheet1 2 2", "Sheet1", "H5", "=G5+A5+$H$1"),
    ("ci-pushed-off", "cols+ Sheet1 2 2", "Sheet1", "B20", "=IV1",
     "=#REF!", "references stay in the 256-column grid: a column pushed past it is cut"),
    ("ci-range-pushed-off", "cols+ Sheet1 2 2", "Sheet1", "B20", "=SUM(C1:IV1)",
     "=SUM(E1:IV1)", "a range corner pushed past the 256-column grid stops at its last column"),
    ("ci-other-sheet", "cols+ Sheet1 2 2", "Sheet3", "A1", "=Sheet1!C1+C1"),
    ("ci-formula-moves-other-range", "cols+ Sheet1 2 2", "Sheet1", "H5", "=SUM(Sheet2!A1:D1)+SUM(3:4)"),
    ("cd-formula-moves-other-range", "cols- Sheet1 2 2", "Sheet1", "H5", "=SUM(Sheet2!E1:G1)"),
    # 2 columns deleted from 0-based column 2 (C:D).
    ("cd-inside", "cols- Sheet1 2 2", "Sheet1", "B20", "=C1"),
    ("cd-after", "cols- Sheet1 2 2", "Sheet1", "B20", "=E1+$F$2"),
    ("cd-range-tail", "cols- Sheet1 2 2", "Sheet1", "B20", "=SUM(A1:E1)"),
    ("cd-range-gone", "cols- Sheet1 2 2", "Sheet1", "B20", "=SUM(C1:D1)"),
    ("cd-range-head", "cols- Sheet1 2 2", "Sheet1", "B20", "=SUM(D1:F1)"),
    ("cd-formula-moves", "cols- Sheet1 2 2", "Sheet1", "H5", "=G5+B5"),
    ("cd-formula-moves-cut", "cols- Sheet1 2 2", "Sheet1", "H5", "=D5"),
    ("cd-other-sheet", "cols- Sheet1 2 2", "Sheet2", "A1", "=Sheet1!E1+E1"),
    # Sheets.
    ("sd-ref", "sheet- Sheet2", "Sheet1", "H1", "=Sheet2!A1"),
    ("sd-mixed", "sheet- Sheet2", "Sheet1", "H1", "=A1+Sheet2!B2"),
    ("sd-other", "sheet- Sheet2", "Sheet1", "H1", "=Sheet3!A1"),
    ("sd-3d-inside", "sheet- Sheet2", "Sheet1", "H1", "=SUM(Sheet1:Sheet3!A1)"),
    ("sd-3d-first", "sheet- Sheet2", "Sheet1", "H1", "=SUM(Sheet2:Sheet3!A1:B2)"),
    ("sd-3d-last", "sheet- Sheet2", "Sheet1", "H1", "=SUM(Sheet1:Sheet2!A1)"),
    ("sd-range", "sheet- Sheet2", "Sheet1", "H1", "=SUM(Sheet2!A1:B2)"),
    ("sd-later-sheet", "sheet- Sheet1", "Sheet3", "A1", "=Sheet2!A1+A1"),
    ("si-3d", "sheet+ Sheet4 1", "Sheet1", "H1", "=SUM(Sheet1:Sheet3!A1)+Sheet2!A1"),
]


def apply(doc, operation):
    words = operation.split()
    sheets = doc.Sheets
    if words[0] in ("rows+", "rows-", "cols+", "cols-"):
        sheet = sheets.getByName(words[1])
        first, count = int(words[2]), int(words[3])
        table = sheet.Rows if words[0].startswith("rows") else sheet.Columns
        if words[0].endswith("+"):
            table.insertByIndex(first, count)
        else:
            table.removeByIndex(first, count)
    elif words[0] == "sheet-":
        sheets.removeByName(words[1])
    elif words[0] == "sheet+":
        sheets.insertNewByName(words[1], int(words[2]))
    else:
        raise ValueError(operation)


def main():
    out_path = sys.argv[1]
    rows = []
    with tempfile.TemporaryDirectory(prefix="structure-") as work, office() as (context, desktop):
        for case in CASES:
            cid, operation, fsheet, fcell, formula = case[:5]
            ours, why = (case[5], case[6]) if len(case) > 5 else ("", "")
            book = openpyxl.Workbook()
            book.active.title = SHEETS[0]
            for name in SHEETS[1:]:
                book.create_sheet(name)
            book[fsheet][fcell] = formula
            src = os.path.join(work, f"{cid}.xlsx")
            dst = os.path.join(work, f"{cid}-out.xlsx")
            book.save(src)
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(src), "_blank", 0,
                                               (prop("Hidden", True),))
            apply(doc, operation)
            doc.storeToURL(uno.systemPathToFileUrl(dst), (prop("FilterName", "Calc MS Excel 2007 XML"),))
            doc.close(True)
            result = openpyxl.load_workbook(dst)
            found = []
            for ws in result.worksheets:
                for line in ws.iter_rows():
                    for cell in line:
                        if cell.data_type == "f":
                            found.append((ws.title, cell.coordinate, str(cell.value)))
            if len(found) != 1:
                raise RuntimeError(f"{cid}: {found}")
            rows.append([cid, operation, fsheet, fcell, formula, *found[0], ours, why])
    with open(out_path, "w", encoding="utf-8") as out:
        out.write("# id\toperation\tsheet\tcell\tformula\tlo_sheet\tlo_cell\tlo_formula\tengine_formula\twhy\n")
        for r in rows:
            out.write("\t".join(r) + "\n")


if __name__ == "__main__":
    main()
