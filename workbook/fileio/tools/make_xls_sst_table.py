#!/usr/bin/python3
"""Writes the shared-string table of every corpus .xls file that opens, as python3-xlrd reads it, into
tests/data/xlrd_sst.tsv: for each workbook a line "@", corpus path, count, then one line per string in
order (its text with \\, tab, line feed and carriage return escaped; a character xlrd leaves as a lone
surrogate written as its three UTF-8 bytes).
The test reads each string through the workbook's own string lookup and compares.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xls_sst_table.py"""
import os
import sys

import xlrd
from corpus_tables import CORPUS, DATA, XLS_CODES, escape, opening_workbooks


def main():
    lines = ["# @, corpus path, count; then each of xlrd's shared strings in order"]
    for path in opening_workbooks(XLS_CODES):
        try:
            book = xlrd.open_workbook(os.path.join(CORPUS, path), on_demand=True)
        except Exception as error:  # noqa: BLE001 - a workbook xlrd cannot read is left out
            print("xlrd cannot read %s: %s" % (path, error), file=sys.stderr)
            continue
        lines.append("@\t%s\t%d" % (path, len(book._sharedstrings)))
        lines.extend(escape(text) for text in book._sharedstrings)
        book.release_resources()
    with open(os.path.join(DATA, "xlrd_sst.tsv"), "w", encoding="utf-8", errors="surrogatepass") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
