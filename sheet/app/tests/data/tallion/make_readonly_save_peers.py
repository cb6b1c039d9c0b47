#!/usr/bin/python3
"""What LibreOffice reads in the copies Tallion saves of read-only workbooks under another name.

1. The program's own test (TallionCommandsTest.AReadOnlyWorkbookIsSavedUnderAnotherNameUnchanged,
   in the TallionTest program of the build) opens sheet/edit/tests/data/true_cycle.xls and .xlsx
   (a real cycle keeps them read-only) and workbook/fileio/tests/data/xlsx/off_grid.xlsx (cells
   beyond column IV or row 65,536 keep it read-only), moves the view and saves each under another
   name; with TESSARY_KEEP_SAVED naming a folder it leaves the copies there. This script runs it so.
2. LibreOffice, headless through python3-uno with a profile of its own, opens each original and its
   copy as they are (no recalculation: a cycle would give Err:522 in both) and reads every cell
   that holds something within column IV and row 65,536 of every sheet: its formula and the value
   it shows. What lies beyond is not Tallion's to keep (Save As says so before it writes the copy).

Report (readonly_saves_libreoffice.tsv): the original's name, then "equal" and the MD5 digest of the
suite's cell dump of the copy LibreOffice read (bin/sheet_dump of the build) when every cell of the
copy reads as the original's, else one line per cell that differs. The test reads it (CI has no
LibreOffice) and digests the dump of the copy it saves now the same way: a copy that reads otherwise
than the one LibreOffice read fails it until this script runs again.

Run once from the project root with /usr/bin/python3:
    sheet/app/tests/data/tallion/make_readonly_save_peers.py BUILD_DIR
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, *[".."] * 5))
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import uno  # noqa: E402
from com.sun.star.sheet.CellFlags import DATETIME, FORMULA, STRING, VALUE  # noqa: E402
from libreoffice_peer import office, prop  # noqa: E402

ORIGINALS = ["sheet/edit/tests/data/true_cycle.xls", "sheet/edit/tests/data/true_cycle.xlsx",
             "workbook/fileio/tests/data/xlsx/off_grid.xlsx"]
NAMES = [os.path.basename(original) for original in ORIGINALS]
GRID_ROWS, GRID_COLUMNS = 65536, 256
TEST = "TallionCommandsTest.AReadOnlyWorkbookIsSavedUnderAnotherNameUnchanged"


def keep_copies(build, folder):
    env = dict(os.environ, TESSARY_KEEP_SAVED=folder)
    program = os.path.join(build, "tests", "TallionTest")
    subprocess.run([program, "--gtest_filter=" + TEST], env=env, check=False)
    for name in NAMES:
        if not os.path.exists(os.path.join(folder, name)):
            raise RuntimeError("the test left no copy of " + name)


def dump_digest(build, path):
    """The MD5 digest, in hex, of the suite's cell dump of the workbook."""
    dump = subprocess.run([os.path.join(build, "bin", "sheet_dump"), path], stdout=subprocess.PIPE, check=True)
    return hashlib.md5(dump.stdout).hexdigest()


def cells(desktop, path):
    """{(sheet, row, column): (formula, shown value)} of every cell within the grid that holds something,
    as LibreOffice loads it."""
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
            # The cells that hold a value, text or formula: a sheet whose used area reaches XFD70000
            # is not walked cell by cell.
            held = sheet.queryContentCells(VALUE | DATETIME | STRING | FORMULA).getCells().createEnumeration()
            while held.hasMoreElements():
                cell = held.nextElement()
                at = cell.getCellAddress()
                if at.Row < GRID_ROWS and at.Column < GRID_COLUMNS:
                    out[(sheet.getName(), at.Row, at.Column)] = (cell.getFormula(), cell.getString())
    finally:
        doc.close(True)
    return out


def main():
    build = os.path.abspath(sys.argv[1])
    lines = []
    with tempfile.TemporaryDirectory(prefix="readonly-saves-") as folder:
        keep_copies(build, folder)
        with office() as (context, desktop):
            for relative, name in zip(ORIGINALS, NAMES):
                original = cells(desktop, os.path.join(ROOT, relative))
                copy = cells(desktop, os.path.join(folder, name))
                differences = ["%s\t%s!R%dC%d\t%r\t%r" % (name, key[0], key[1] + 1, key[2] + 1,
                                                         original.get(key), copy.get(key))
                               for key in sorted(set(original) | set(copy)) if original.get(key) != copy.get(key)]
                if not original:
                    raise RuntimeError("LibreOffice read no cell of " + name)
                lines += differences or ["%s\tequal\t%s" % (name, dump_digest(build, os.path.join(folder, name)))]
    with open(os.path.join(HERE, "readonly_saves_libreoffice.tsv"), "w", encoding="utf-8") as out:
        out.write("# original\tLibreOffice's reading of Tallion's copy (make_readonly_save_peers.py): "
                  "equal and the digest of its cell dump, or the cells that differ\n")
        for line in lines:
            out.write(line + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
