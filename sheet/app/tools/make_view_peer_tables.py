#!/usr/bin/python3
"""Makes the table view's peer tables: for every sheet of a few corpus workbooks, the text
Gnumeric's ssconvert shows in each cell of the first screen (its "preserve" format) and the row
heights and column widths python3-xlrd (.xls) or python3-openpyxl (.xlsx) report.

Run once from the project root (TESSARY_CORPUS may name the corpus folder); the tables are
committed under sheet/app/tests/data/view_peers/ and the test suite never runs this script.

Each table <file>.<sheet index>.tsv holds lines
  sheet  NAME
  cell   ROW  COLUMN  TEXT          (rows below 80, columns below 30, non-empty only)
  row    ROW  HEIGHT_TWIPS  HIDDEN  (rows below 80)
  col    COLUMN  WIDTH  HIDDEN      (.xls: 1/256 of a character; .xlsx: characters)
"""
import csv
import glob
import os
import subprocess
import sys
import tempfile

ROWS, COLUMNS = 80, 30
FILES = [
    "ole2/xls/SampleSS.xls", "ooxml/xlsx/SampleSS.xlsx", "ole2/xls/merge_cells.xls",
    "ole2/xls/number_format.xls", "ole2/xls/DateFormats.xls", "ole2/xls/SimpleWithComments.xls",
    "ole2/xls/DBCSSheetName.xls", "ooxml/xlsx/57893-many-merges.xlsx",
]


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def gnumeric_texts(path, tmp):
    """Per sheet index: {(row, column): text}."""
    out = os.path.join(tmp, "sheet.%n.csv")
    for old in glob.glob(os.path.join(tmp, "sheet.*.csv")):
        os.remove(old)
    subprocess.run(["ssconvert", "-S", "--export-type=Gnumeric_stf:stf_assistant",
                    "-O", "format=preserve quoting-mode=always separator=,", path, out],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sheets = {}
    for name in glob.glob(os.path.join(tmp, "sheet.*.csv")):
        index = int(name.rsplit(".", 2)[1])
        cells = {}
        with open(name, newline="", encoding="utf-8") as f:
            for r, row in enumerate(csv.reader(f)):
                if r >= ROWS:
                    break
                for c, text in enumerate(row[:COLUMNS]):
                    if text != "":
                        cells[(r, c)] = text
        sheets[index] = cells
    return sheets


def xls_geometry(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    result = []
    for sheet in book.sheets():
        rows = []
        for r in range(ROWS):
            info = sheet.rowinfo_map.get(r)
            if info is not None:
                rows.append((r, info.height, int(info.hidden)))
            else:
                rows.append((r, sheet.default_row_height or 255, int(bool(sheet.default_row_hidden))))
        cols = []
        for c in range(COLUMNS):
            info = sheet.colinfo_map.get(c)
            if info is not None:
                cols.append((c, info.width, int(info.hidden)))
            elif sheet.standardwidth is not None:
                cols.append((c, sheet.standardwidth, 0))
            else:
                cols.append((c, (sheet.defcolwidth if sheet.defcolwidth is not None else 8) * 256, 0))
        result.append((sheet.name, rows, cols))
    return result


def xlsx_geometry(path):
    import openpyxl
    from openpyxl.utils import get_column_letter
    book = openpyxl.load_workbook(path)
    result = []
    for sheet in book.worksheets:
        default_height = sheet.sheet_format.defaultRowHeight or 15
        rows = []
        for r in range(ROWS):
            dim = sheet.row_dimensions.get(r + 1)
            height = dim.ht if dim is not None and dim.ht is not None else default_height
            hidden = int(bool(dim.hidden)) if dim is not None else 0
            rows.append((r, int(round(height * 20)), hidden))
        widths = {}
        for key, dim in sheet.column_dimensions.items():
            lo, hi = dim.min or 0, dim.max or 0
            for c in range(max(lo, 1), min(hi, COLUMNS) + 1):
                widths[c - 1] = (dim.width, int(bool(dim.hidden)))
        default_width = sheet.sheet_format.defaultColWidth or (sheet.sheet_format.baseColWidth or 8) + 5.0 / 7
        cols = [(c,) + (widths.get(c, (default_width, 0))) for c in range(COLUMNS)]
        result.append((sheet.title, rows, cols))
    return result


def main():
    corpus = os.environ.get("TESSARY_CORPUS", os.path.join("..", "shared", "corpus"))
    target = os.path.join("sheet", "app", "tests", "data", "view_peers")
    os.makedirs(target, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for relative in FILES:
            path = os.path.join(corpus, relative)
            texts = gnumeric_texts(path, tmp)
            geometry = xls_geometry(path) if path.endswith(".xls") else xlsx_geometry(path)
            base = os.path.basename(relative)
            for index, (name, rows, cols) in enumerate(geometry):
                with open(os.path.join(target, "%s.%d.tsv" % (base, index)), "w", encoding="utf-8") as f:
                    f.write("sheet\t%s\n" % escape(name))
                    for (r, c), text in sorted(texts.get(index, {}).items()):
                        f.write("cell\t%d\t%d\t%s\n" % (r, c, escape(text)))
                    for r, height, hidden in rows:
                        f.write("row\t%d\t%d\t%d\n" % (r, height, hidden))
                    for c, width, hidden in cols:
                        f.write("col\t%d\t%s\t%d\n" % (c, repr(float(width)) if isinstance(width, float) else width, hidden))
    return 0


if __name__ == "__main__":
    sys.exit(main())
