#!/usr/bin/python3
"""Writes what python3-xlrd reads from corpus workbooks after the shared edit sequence
(workbook/fileio/tools/XlsEditScript.cpp) was applied and saved by the xls_edit program: one TSV per
workbook with the edited cells' value, number-format code, font, fill, alignment and locking, in
the same columns as XlsEditScriptDump; and the results LibreOffice (headless, python3-uno,
calculateAll) gives the saved formulas: one <workbook>.libreoffice.tsv per workbook (A1, kind, value).
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xls_edit_tables.py BUILD_DIR"""
import os
import subprocess
import sys
import tempfile

import xlrd
from dump_number import dump_number

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))  # the office for the peer results
CORPUS = os.environ.get("TESSARY_CORPUS", os.path.join(os.path.dirname(ROOT), "shared", "corpus"))
OUT = os.path.join(ROOT, "workbook", "fileio", "tests", "data", "xlrd_edits")
WORKBOOKS = ["Simple.xls", "SampleSS.xls", "SimpleWithComments.xls"]
# The cells the edit sequence touches, in the order it first touches them.
CELLS = ["H20", "H21", "H22", "H23", "H24", "H25", "I20", "I21", "I22", "I23", "I24", "I25", "I26", "H26", "H27",
         "H28",
         "J20", "J21", "J22", "J23", "J24", "J25", "J26", "K20", "K21", "K22"]
# The cells the sequence gives formulas (LibreOffice also reads typed booleans as formulas).
FORMULA_CELLS = ["I20", "I21", "I22", "I23", "I24", "I25", "I26"]


def position(name):
    letters = name.rstrip("0123456789")
    col = 0
    for ch in letters:
        col = col * 26 + ord(ch) - 64
    return int(name[len(letters):]) - 1, col - 1


def line(book, sheet, name):
    row, col = position(name)
    if row < sheet.nrows and col < sheet.ncols:
        cell = sheet.cell(row, col)
        xfx = sheet.cell_xf_index(row, col)
    else:
        cell = None
        xfx = None
    if xfx is None:
        # A cell without a record shows its column's format (or XF 15).
        info = sheet.colinfo_map.get(col)
        xfx = info.xf_index if info is not None else 15
    if cell is None or cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
        kind, value = "empty", ""
    elif cell.ctype == xlrd.XL_CELL_TEXT:
        kind, value = "text", cell.value
    elif cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        kind, value = "number", dump_number(cell.value)
    elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
        kind, value = "bool", "TRUE" if cell.value else "FALSE"
    else:
        kind, value = "error", str(cell.value)
    xf = book.xf_list[xfx]
    fmt = book.format_map[xf.format_key].format_str
    font = book.font_list[xf.font_index]
    fields = [name, kind, value, fmt, font.name, str(font.height), str(1 if font.bold else 0),
              str(1 if font.italic else 0), str(font.underline_type), str(font.colour_index),
              str(xf.background.fill_pattern), str(xf.background.pattern_colour_index),
              str(xf.alignment.hor_align), str(xf.protection.cell_locked)]
    return "\t".join(fields)


def libreoffice_results(saved_files):
    """The recalculated results of the formula cells among CELLS, per saved workbook."""
    import uno
    from libreoffice_peer import office, prop
    from com.sun.star.table.CellContentType import FORMULA

    results = {}
    with office() as (context, desktop):
        for name, path in saved_files:
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0,
                                               (prop("Hidden", True), prop("ReadOnly", True)))
            try:
                doc.calculateAll()
                sheet = doc.Sheets.getByIndex(0)
                lines = []
                for cell_name in FORMULA_CELLS:
                    row, col = position(cell_name)
                    cell = sheet.getCellByPosition(col, row)
                    if cell.getType() != FORMULA:
                        continue
                    result = cell.FormulaResultType2
                    if cell.getError() != 0 or result == 4:
                        kind, value = "error", cell.getString()
                    elif result == 2:
                        kind, value = "text", cell.getString()
                    else:
                        kind, value = "number", dump_number(cell.getValue())
                    lines.append("\t".join([cell_name, kind, value]))
                results[name] = lines
            finally:
                doc.close(True)
    return results


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_xls_edit_tables.py BUILD_DIR")
    program = os.path.join(sys.argv[1], "bin", "xls_edit")
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        saved_files = []
        for name in WORKBOOKS:
            saved = os.path.join(work, name)
            subprocess.run([program, os.path.join(CORPUS, "ole2", "xls", name), saved], check=True)
            saved_files.append((name, saved))
            book = xlrd.open_workbook(saved, formatting_info=True)
            sheet = book.sheet_by_index(0)
            with open(os.path.join(OUT, name + ".tsv"), "w", encoding="utf-8") as out:
                out.write("# made by make_xls_edit_tables.py with python3-xlrd %s\n" % xlrd.__VERSION__)
                for cell in CELLS:
                    out.write(line(book, sheet, cell) + "\n")
        for name, lines in libreoffice_results(saved_files).items():
            with open(os.path.join(OUT, name + ".libreoffice.tsv"), "w", encoding="utf-8") as out:
                out.write("# made by make_xls_edit_tables.py: LibreOffice's recalculated results\n")
                for entry in lines:
                    out.write(entry + "\n")


if __name__ == "__main__":
    main()
