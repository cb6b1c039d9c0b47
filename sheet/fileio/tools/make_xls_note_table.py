#!/usr/bin/python3
"""Writes the notes of the corpus .xls files that open, as python3-xlrd reads them: one line per
note (file, sheet, A1 reference, text), into sheet/fileio/tests/data/xls_notes.tsv.
Run from the project root: /usr/bin/python3 sheet/fileio/tools/make_xls_note_table.py"""
import os

import xlrd

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
CORPUS = os.environ.get("TESSARY_CORPUS", os.path.join(os.path.dirname(ROOT), "shared", "corpus"))
TABLE = os.path.join(ROOT, "sheet", "fileio", "tests", "data", "xls_open_codes.tsv")
OUT = os.path.join(ROOT, "sheet", "fileio", "tests", "data", "xls_notes.tsv")


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def a1(col, row):
    letters = ""
    c = col + 1
    while c:
        c, r = divmod(c - 1, 26)
        letters = chr(65 + r) + letters
    return "%s%d" % (letters, row + 1)


def main():
    files = []
    with open(TABLE, encoding="utf-8") as table:
        for line in table:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2 and int(fields[1], 16) == 0:
                files.append(fields[0])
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
