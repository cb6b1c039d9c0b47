#!/usr/bin/python3
"""What LibreOffice reads in the copies Tallion saves of read-only workbooks under another name.

1. The program's own test (TallionCommandsTest.AReadOnlyWorkbookIsSavedUnderAnotherNameUnchanged,
   in the TallionTest program of the build) opens sheet/edit/tests/data/true_cycle.xls and .xlsx
   (a real cycle keeps them read-only), moves the view and saves each under another name; with
   TESSARY_KEEP_SAVED naming a folder it leaves the copies there. This script runs it so.
2. LibreOffice, headless through python3-uno with a profile of its own, opens each original and its
   copy as they are (no recalculation: a cycle would give Err:522 in both) and reads every cell of
   every sheet: its formula and the value it shows.

Report (readonly_saves_libreoffice.tsv): the original's name, then "equal" when every cell of the
copy reads as the original's, else one line per cell that differs. The test reads it: CI has no
LibreOffice.

Run once from the project root with /usr/bin/python3:
    sheet/app/tests/data/tallion/make_readonly_save_peers.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, *[".."] * 5))
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import uno  # noqa: E402
from libreoffice_peer import office, prop  # noqa: E402

ORIGINALS = os.path.join(ROOT, "sheet", "edit", "tests", "data")
NAMES = ["true_cycle.xls", "true_cycle.xlsx"]
TEST = "TallionCommandsTest.AReadOnlyWorkbookIsSavedUnderAnotherNameUnchanged"


def keep_copies(build, folder):
    env = dict(os.environ, TESSARY_KEEP_SAVED=folder)
    program = os.path.join(build, "tests", "TallionTest")
    subprocess.run([program, "--gtest_filter=" + TEST], env=env, check=False)
    for name in NAMES:
        if not os.path.exists(os.path.join(folder, name)):
            raise RuntimeError("the test left no copy of " + name)


def cells(desktop, path):
    """{(sheet, row, column): (formula, shown value)} of every used cell, as LibreOffice loads it."""
    doc = None
    for _ in range(20):
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
        if doc is not None:
            break
        time.sleep(1)
    if doc is None:
        raise RuntimeError("LibreOffice did not open " + path)
    out = {}
    try:
        sheets = doc.getSheets()
        for s in range(sheets.getCount()):
            sheet = sheets.getByIndex(s)
            cursor = sheet.createCursor()
            cursor.gotoEndOfUsedArea(False)
            end = cursor.getRangeAddress()
            for row in range(end.EndRow + 1):
                for column in range(end.EndColumn + 1):
                    cell = sheet.getCellByPosition(column, row)
                    out[(sheet.getName(), row, column)] = (cell.getFormula(), cell.getString())
    finally:
        doc.close(True)
    return out


def main():
    build = os.path.abspath(sys.argv[1])
    lines = []
    with tempfile.TemporaryDirectory(prefix="readonly-saves-") as folder:
        keep_copies(build, folder)
        with office() as (context, desktop):
            for name in NAMES:
                original = cells(desktop, os.path.join(ORIGINALS, name))
                copy = cells(desktop, os.path.join(folder, name))
                differences = ["%s\t%s!R%dC%d\t%r\t%r" % (name, key[0], key[1] + 1, key[2] + 1,
                                                         original.get(key), copy.get(key))
                               for key in sorted(set(original) | set(copy)) if original.get(key) != copy.get(key)]
                if not original:
                    raise RuntimeError("LibreOffice read no cell of " + name)
                lines += differences or ["%s\tequal" % name]
    with open(os.path.join(HERE, "readonly_saves_libreoffice.tsv"), "w", encoding="utf-8") as out:
        out.write("# original\tLibreOffice's reading of Tallion's copy (make_readonly_save_peers.py): "
                  "equal, or the cells that differ\n")
        for line in lines:
            out.write(line + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
