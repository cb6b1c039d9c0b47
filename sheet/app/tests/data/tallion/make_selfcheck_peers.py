#!/usr/bin/python3
"""What other programs read in the self-checking workbooks Tallion saved after rows and columns were
inserted and deleted through its dialogs.

1. The program's own test (TallionSelfCheckTest, in the TallionTest program of the build) makes the
   edits through the dialogs and saves; with TESSARY_KEEP_SAVED naming a folder it leaves a copy of
   each saved workbook there. This script runs it so and commits the copies as
   selfcheck_saved/<edit>.xls.
2. python3-xlrd reads the values the saved file holds for its check cells (what Tallion calculated
   and stored); LibreOffice, headless through python3-uno with a profile of its own, opens each file,
   recalculates everything and the check cells' results are read back (the routine of the structure
   tables' script).

Report (selfcheck_saved_peers.tsv): edit id, peer (xlrd or libreoffice), sheet, "ok N fail M" over
the sheet's check cells (a check cell shows "ok", "FAIL" or an error). The suite reads the committed
files with its own reader and compares its counts with the report's.

Run once from the project root with /usr/bin/python3:
    sheet/app/tests/data/tallion/make_selfcheck_peers.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

import xlrd

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(HERE)))))
sys.path.insert(0, os.path.join(ROOT, "workbook", "fileio", "tools"))
import make_xls_structure_tables as structure  # noqa: E402
from libreoffice_peer import office  # noqa: E402

SAVED = os.path.join(HERE, "selfcheck_saved")
EDITS = ["rows-top", "rows-del-between", "cols-inside", "cols-left"]


def xlrd_counts(path):
    """The stored results of the check cells, per sheet, in sheet order."""
    rows = []
    book = xlrd.open_workbook(path)
    for sheet in book.sheets():
        ok = fail = 0
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_TEXT and cell.value == "ok":
                    ok += 1
                elif (cell.ctype == xlrd.XL_CELL_TEXT and cell.value == "FAIL") or cell.ctype == xlrd.XL_CELL_ERROR:
                    fail += 1
        if ok or fail:
            rows.append((sheet.name, "ok %d fail %d" % (ok, fail)))
    return rows


def keep_saved(build):
    os.makedirs(SAVED, exist_ok=True)
    env = dict(os.environ, TESSARY_KEEP_SAVED=SAVED)
    program = os.path.join(build, "tests", "TallionTest")
    subprocess.run([program, "--gtest_filter=TallionSelfCheckTest.*ThroughTheDialogs"], env=env, check=True)
    for edit in EDITS:
        if not os.path.exists(os.path.join(SAVED, edit + ".xls")):
            raise RuntimeError("the test left no saved workbook for " + edit)


def main():
    keep_saved(os.path.abspath(sys.argv[1]))
    table = []
    for edit in EDITS:
        for sheet, counts in xlrd_counts(os.path.join(SAVED, edit + ".xls")):
            table.append((edit, "xlrd", sheet, counts))
    with tempfile.TemporaryDirectory(prefix="selfcheck-") as work, office() as (context, desktop):
        for edit in EDITS:
            for what, sheet, detail in structure.read_back(desktop, os.path.join(SAVED, edit + ".xls"), work):
                if what == "check":
                    table.append((edit, "libreoffice", sheet, detail))
    with open(os.path.join(HERE, "selfcheck_saved_peers.tsv"), "w", encoding="utf-8") as out:
        out.write("# edit\tpeer\tsheet\tchecks\n")
        for row in table:
            out.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
