#!/usr/bin/python3
"""Writes the expected results of the formula cells of the corpus .xls files that open, after a full
recalculation by two peers: Gnumeric (ssconvert --recalc, written back as .xls and read with
python3-xlrd) and LibreOffice (headless, through python3-uno, calculateAll). One TSV per workbook and
peer (sheet, A1 reference, kind, value) in the dump's own number form, under
tests/data/recalc/gnumeric and tests/data/recalc/libreoffice.

Gnumeric's formula cells are the ones its formula tables list (tests/data/gnumeric, written by
make_xls_formula_tables.py): run that script first. LibreOffice's are the cells it reads as formulas.
With "xlsx" the corpus .xlsx and .xlsm files that open are done instead (xlsx_open_codes.tsv), and
Gnumeric's formula cells are the ones python3-openpyxl's tables (tests/data/openpyxl) hold formulas in.
Run from the project root:
  /usr/bin/python3 workbook/fileio/tools/make_xls_recalc_tables.py [xlsx] [gnumeric|libreoffice]"""
import os
import subprocess
import sys
import tempfile

import xlrd
from corpus_tables import (CORPUS, DATA, ROOT, XLSX_CODES, XLS_CODES, a1, escape, opening_workbooks,
                           unescape)
from dump_number import dump_number

sys.path.insert(0, os.path.join(ROOT, "scripts"))  # the office for the peer results
XLSX = "xlsx" in sys.argv[1:]
TABLE = XLSX_CODES if XLSX else XLS_CODES
FORMULAS = os.path.join(DATA, "openpyxl" if XLSX else "gnumeric")
OUT = os.path.join(DATA, "recalc")


def write_table(peer, path, lines):
    folder = os.path.join(OUT, peer)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, path.replace("/", "__") + ".tsv"), "w", encoding="utf-8") as f:
        f.write("".join(l + "\n" for l in lines))


# ---- Gnumeric ------------------------------------------------------------------------------------

def xlrd_value(cell):
    if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
        return "empty", ""
    if cell.ctype == xlrd.XL_CELL_TEXT:
        return "text", escape(cell.value)
    if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        return "number", dump_number(cell.value)
    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
        return "bool", "TRUE" if cell.value else "FALSE"
    return "error", xlrd.error_text_from_code.get(cell.value, "#ERR!")


def gnumeric_results(path, formula_table):
    cells = []
    for line in open(formula_table, encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        # The openpyxl tables hold every cell: only those with a formula text count.
        if XLSX and (len(fields) < 5 or not fields[4]):
            continue
        sheet, ref = fields[:2]
        cells.append((unescape(sheet), sheet, ref))
    with tempfile.TemporaryDirectory() as tmp:
        target = os.path.join(tmp, "book.xls")
        subprocess.run(["ssconvert", "--recalc", path, target], check=True, capture_output=True, timeout=600)
        book = xlrd.open_workbook(target)
    values = {}
    for sheet in book.sheets():
        for row in range(sheet.nrows):
            for col in range(sheet.ncols):
                values[(sheet.name, a1(col, row))] = xlrd_value(sheet.cell(row, col))
    lines = []
    for name, escaped, ref in cells:
        kind, value = values.get((name, ref), ("empty", ""))
        lines.append("\t".join([escaped, ref, kind, value]))
    return lines


def run_gnumeric():
    for path in opening_workbooks(TABLE):
        table = os.path.join(FORMULAS, path.replace("/", "__") + ".tsv")
        if not os.path.exists(table):
            continue
        try:
            lines = gnumeric_results(os.path.join(CORPUS, path), table)
            if lines:
                write_table("gnumeric", path, lines)
        except Exception as error:
            print("ssconvert cannot recalculate %s: %s" % (path, error), file=sys.stderr)


# ---- LibreOffice ---------------------------------------------------------------------------------

def run_libreoffice():
    import uno
    from libreoffice_peer import office, prop
    from com.sun.star.table.CellContentType import FORMULA

    with office() as (context, desktop):
        logical = 1024  # com.sun.star.util.NumberFormat.LOGICAL
        for path in opening_workbooks(TABLE):
            url = uno.systemPathToFileUrl(os.path.join(CORPUS, path))
            try:
                doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True), prop("ReadOnly", True)))
            except Exception as error:
                print("LibreOffice cannot read %s: %s" % (path, error), file=sys.stderr)
                continue
            if doc is None:
                print("LibreOffice cannot read %s" % path, file=sys.stderr)
                continue
            try:
                doc.calculateAll()
                formats = doc.NumberFormats
                lines = []
                for sheet in doc.Sheets:
                    cursor = sheet.createCursor()
                    cursor.gotoEndOfUsedArea(False)
                    end = cursor.getRangeAddress()
                    for row in range(end.EndRow + 1):
                        for col in range(end.EndColumn + 1):
                            cell = sheet.getCellByPosition(col, row)
                            if cell.getType() != FORMULA:
                                continue
                            result = cell.FormulaResultType2
                            if cell.getError() != 0 or result == 4:
                                kind, value = "error", escape(cell.getString())
                            elif result == 2:
                                kind, value = "text", escape(cell.getString())
                            else:
                                fmt = formats.getByKey(cell.NumberFormat)
                                if fmt is not None and fmt.Type & logical:
                                    kind, value = "bool", "TRUE" if cell.getValue() != 0 else "FALSE"
                                else:
                                    kind, value = "number", dump_number(cell.getValue())
                            lines.append("\t".join([escape(sheet.Name), a1(col, row), kind, value]))
                if lines:
                    write_table("libreoffice", path, lines)
            finally:
                doc.close(True)


def main():
    peers = [a for a in sys.argv[1:] if a != "xlsx"] or ["gnumeric", "libreoffice"]
    if "gnumeric" in peers:
        run_gnumeric()
    if "libreoffice" in peers:
        run_libreoffice()


if __name__ == "__main__":
    main()
