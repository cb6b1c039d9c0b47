#!/usr/bin/python3
"""Writes the row and column geometry of the corpus .xls files that open, as python3-xlrd reads it
(formatting_info), and of the workbooks of tests/data/xlwt: for every ROW record its height, hidden flag and default-height mark, for every
column with COLINFO its width and hidden flag, and each sheet's default row height.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xls_geometry_table.py"""
import os

import xlrd
from corpus_tables import CORPUS, DATA, XLS_CODES, escape, opening_workbooks

OUT = os.path.join(DATA, "xls_geometry.tsv")


def opening_files():
    for path in opening_workbooks(XLS_CODES):
        yield path, os.path.join(CORPUS, path)
    # The workbooks of another writer (make_xlwt_workbooks.py), beside the tests.
    for name in sorted(os.listdir(os.path.join(DATA, "xlwt"))):
        yield "xlwt/" + name, os.path.join(DATA, "xlwt", name)


def main():
    lines = ["# corpus path\tsheet\tkind\trow, or columns FIRST-LAST\theight or width\thidden\tdefault mark"]
    skipped = []
    for name, path in opening_files():
        try:
            book = xlrd.open_workbook(path, formatting_info=True, on_demand=True)
        except Exception as e:  # xlrd refuses some files the engine opens: they are listed, not compared
            skipped.append("%s: %s" % (name, e))
            continue
        for index in range(book.nsheets):
            try:
                sheet = book.get_sheet(index)
            except Exception as e:
                skipped.append("%s sheet %d: %s" % (name, index, e))
                continue
            sheet_name = escape(sheet.name)
            if sheet.default_row_height is not None:
                lines.append("\t".join([name, sheet_name, "default", "0", str(sheet.default_row_height), "0", "0"]))
            for row in sorted(sheet.rowinfo_map):
                info = sheet.rowinfo_map[row]
                lines.append("\t".join([name, sheet_name, "row", str(row), str(info.height), str(int(info.hidden)),
                                        str(int(info.has_default_height))]))
            # Runs of columns with the same width and flag, as FIRST-LAST.
            runs = []
            for col in sorted(c for c in sheet.colinfo_map if c <= 255):
                info = sheet.colinfo_map[col]
                key = (info.width, int(info.hidden))
                if runs and runs[-1][1] == col - 1 and runs[-1][2] == key:
                    runs[-1][1] = col
                else:
                    runs.append([col, col, key])
            for first, last, (width, hidden) in runs:
                lines.append("\t".join([name, sheet_name, "column", "%d-%d" % (first, last), str(width), str(hidden),
                                        "0"]))
            book.unload_sheet(index)
    with open(OUT, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    for s in skipped:
        print("skipped", s)


if __name__ == "__main__":
    main()
