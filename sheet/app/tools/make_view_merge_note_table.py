#!/usr/bin/python3
"""Makes sheet/app/tests/data/view_merges_notes.tsv: for the workbooks of the view's peer tables,
the merged ranges and the cells with notes python3-xlrd (.xls) or python3-openpyxl (.xlsx) read.

Run once from the project root (TESSARY_CORPUS may name the corpus folder); the table is committed
and the test suite never runs this script.

Lines (rows and columns from 0, ranges with their last row and column included):
  FILE  SHEET_INDEX  merges  COUNT                    (all merged ranges of the sheet)
  FILE  SHEET_INDEX  merge   ROW0  COLUMN0  ROW1  COLUMN1   (those starting in the first 80 rows and 30 columns)
  FILE  SHEET_INDEX  note    ROW  COLUMN              (every note)
"""
import os
import sys

ROWS, COLUMNS = 80, 30
FILES = [
    "ole2/xls/SampleSS.xls", "ooxml/xlsx/SampleSS.xlsx", "ole2/xls/merge_cells.xls",
    "ole2/xls/number_format.xls", "ole2/xls/DateFormats.xls", "ole2/xls/SimpleWithComments.xls",
    "ole2/xls/DBCSSheetName.xls", "ooxml/xlsx/57893-many-merges.xlsx",
]


def xls_sheets(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    for sheet in book.sheets():
        merges = [(r0, c0, r1 - 1, c1 - 1) for r0, r1, c0, c1 in sheet.merged_cells]
        yield merges, sorted(sheet.cell_note_map.keys())


def xlsx_sheets(path):
    import openpyxl
    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        merges = [(r.min_row - 1, r.min_col - 1, r.max_row - 1, r.max_col - 1) for r in sheet.merged_cells.ranges]
        notes = sorted((c.row - 1, c.column - 1) for row in sheet.iter_rows() for c in row if c.comment)
        yield merges, notes


def main():
    corpus = os.environ.get("TESSARY_CORPUS", os.path.join("..", "shared", "corpus"))
    lines = []
    for relative in FILES:
        path = os.path.join(corpus, relative)
        base = os.path.basename(relative)
        sheets = xls_sheets(path) if path.endswith(".xls") else xlsx_sheets(path)
        for index, (merges, notes) in enumerate(sheets):
            lines.append("%s\t%d\tmerges\t%d" % (base, index, len(merges)))
            for r0, c0, r1, c1 in sorted(merges):
                if r0 < ROWS and c0 < COLUMNS:
                    lines.append("%s\t%d\tmerge\t%d\t%d\t%d\t%d" % (base, index, r0, c0, r1, c1))
            for r, c in notes:
                lines.append("%s\t%d\tnote\t%d\t%d" % (base, index, r, c))
    with open(os.path.join("sheet", "app", "tests", "data", "view_merges_notes.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
