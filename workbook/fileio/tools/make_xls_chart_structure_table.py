#!/usr/bin/python3
"""Writes what LibreOffice reads from the charts of a corpus workbook after rows and columns were
inserted and deleted around their data by this program.

Usage (from the project root): /usr/bin/python3 workbook/fileio/tools/make_xls_chart_structure_table.py BUILD_DIR

For each edit of the table below, the xls_edit program of the build (BUILD_DIR/bin/xls_edit) opens
WithThreeCharts.xls, applies the structural operations through the document interface and saves;
LibreOffice (python3-uno) opens the saved file and reads each chart's series ranges.
One line per edit, sheet, chart and fact: edit id, sheet, chart index on the sheet, field, value
(fields and plain ranges as in make_xls_chart_peer_table.py). An edit the program refuses is
recorded with the field "refused".
Written to workbook/fileio/tests/data/xls_chart_structure.libreoffice.tsv.
"""
import os
import subprocess
import sys
import tempfile

import uno

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_xls_chart_peer_table import CORPUS, ROOT, lo_chart_lines, prop  # noqa: E402
from libreoffice_peer import office  # noqa: E402

BOOK = "ole2/xls/WithThreeCharts.xls"
OUT = os.path.join(ROOT, "workbook", "fileio", "tests", "data", "xls_chart_structure.libreoffice.tsv")

# (id, operations in the xls_edit program's words). The data: Sheet1!A1:E6.
EDITS = [
    ("none", "rows+ Sheet2 100 1"),
    ("rows-top", "rows+ Sheet1 0 2"),
    ("rows-inside", "rows+ Sheet1 3 1"),
    ("rows-below", "rows+ Sheet1 10 3"),
    ("rows-del-inside", "rows- Sheet1 2 2"),
    ("rows-del-first", "rows- Sheet1 0 1"),
    ("cols-left", "cols+ Sheet1 0 1"),
    ("cols-inside", "cols+ Sheet1 1 2"),
    ("cols-del-inside", "cols- Sheet1 1 1"),
    ("other-sheet", "rows+ Sheet2 0 5;cols+ Sheet3 0 2"),
    ("mixed", "rows+ Sheet1 1 1;cols- Sheet1 0 1;rows- Sheet1 5 1"),
]


def main():
    build = os.path.abspath(sys.argv[1])
    program = os.path.join(build, "bin", "xls_edit")
    work = tempfile.mkdtemp()
    rows = []
    with office() as (context, desktop):
        for edit, operations in EDITS:
            out = os.path.join(work, edit + ".xls")
            result = subprocess.run([program, os.path.join(CORPUS, BOOK), out, operations])
            if result.returncode != 0:
                rows.append((edit, "", 0, "refused", str(result.returncode)))
                continue
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(out), "_blank", 0, (prop("Hidden", True),))
            sheets = doc.getSheets()
            for s in range(sheets.getCount()):
                sheet = sheets.getByIndex(s)
                charts = sheet.getCharts()
                for c in range(charts.getCount()):
                    chart = charts.getByIndex(c).getEmbeddedObject()
                    for field, value in lo_chart_lines(chart):
                        if field in ("series",) or field.endswith((".values", ".x", ".name")):
                            rows.append((edit, sheet.getName(), c, field, value))
            doc.close(True)
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("# edit\tsheet\tchart\tfield\tvalue (make_xls_chart_structure_table.py: LibreOffice reading the "
                "files xls_edit saved)\n")
        for row in rows:
            f.write("%s\t%s\t%d\t%s\t%s\n" % (row[0], row[1], row[2], row[3], str(row[4]).replace("\t", " ")))


if __name__ == "__main__":
    sys.exit(main())
