#!/usr/bin/python3
"""Writes what LibreOffice reads from the .xls workbooks saved after failed chart insertions and edits.

Usage (from the project root): /usr/bin/python3 workbook/fileio/tools/make_xls_chart_failure_table.py BUILD_DIR
(needs python3-uno and LibreOffice). Run once after XlsChartWrite.FailedInsertionsLeaveTheStreamAsItWas
and XlsChartEdit.FailedEditsLeaveTheStreamAsItWas have left insert.xls and edit.xls in
BUILD_DIR/xls-chart-failure-saves; the table is committed.

One line per workbook, sheet index, chart index on the sheet and fact (fields of
make_xls_chart_peer_table.py: type, title, xtitle, ytitle, series, sN.values, sN.x, sN.name).
Written to workbook/fileio/tests/data/xls_chart_failure_saves.libreoffice.tsv.
"""
import os
import sys

import uno

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_xls_chart_peer_table import ROOT, lo_chart_lines, lo_chart_rows  # noqa: E402

OUT = os.path.join(ROOT, "workbook", "fileio", "tests", "data", "xls_chart_failure_saves.libreoffice.tsv")


def main():
    folder = os.path.join(sys.argv[1], "xls-chart-failure-saves")
    rows = lo_chart_rows(folder, ".xls", lo_chart_lines)
    with open(OUT, "w") as out:
        out.write("# workbook\tsheet\tchart\tfield\tvalue (make_xls_chart_failure_table.py: LibreOffice through python3-uno)\n")
        for row in rows:
            out.write("\t".join(str(x) for x in row) + "\n")


if __name__ == "__main__":
    main()
