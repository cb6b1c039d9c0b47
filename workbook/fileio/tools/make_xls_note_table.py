#!/usr/bin/python3
"""Writes the notes of the corpus .xls files that open, as python3-xlrd reads them: one line per
note (file, sheet, A1 reference, text), into workbook/fileio/tests/data/xls_notes.tsv.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xls_note_table.py"""
import os

import xlrd
from corpus_tables import CORPUS, DATA, XLS_CODES, a1, escape, opening_workbooks

OUT = os.path.join(DATA, "xls_notes.tsv")


def main():
    files = list(opening_workbooks(XLS_CODES))
    lines = []
    for name in sorted(files):
        try:
            book = xlrd.open_workbook(os.path.join(CORPUS, name), formatting_info=True)
        except Exception as error:  # xlrd refuses some files the engine opens
            lines.append("# %s: xlrd: %s" % (name, str(error).replace("\n", " ")))
            continue
        for sheet in book.sheets():
            for (row, col), note in sorted(sheet.cell_note_map.items()):
                lines.append("\t".join([name, escape(sheet.name), a1(col, row), escape(note.text)]))
    with open(OUT, "w", encoding="utf-8") as out:
        out.write("# made by make_xls_note_table.py with python3-xlrd %s\n" % xlrd.__VERSION__)
        for line in lines:
            out.write(line + "\n")


if __name__ == "__main__":
    main()
