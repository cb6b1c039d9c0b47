#!/usr/bin/python3
"""Writes what LibreOffice reads from the .xls workbooks saved after failed chart insertions and edits.

Usage (from the project root): /usr/bin/python3 sheet/fileio/tools/make_xls_chart_failure_table.py BUILD_DIR
(needs python3-uno and LibreOffice). Run once after XlsChartWrite.FailedInsertionsLeaveTheStreamAsItWas
and XlsChartEdit.FailedEditsLeaveTheStreamAsItWas have left insert.xls and edit.xls in
BUILD_DIR/xls-chart-failure-saves; the table is committed.

One line per workbook, sheet index, chart index on the sheet and fact (fields of
make_xls_chart_peer_table.py: type, title, xtitle, ytitle, series, sN.values, sN.x, sN.name).
Written to sheet/fileio/tests/data/xls_chart_failure_saves.libreoffice.tsv.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import uno

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_xls_chart_peer_table import ROOT, connect, lo_chart_lines, prop  # noqa: E402

OUT = os.path.join(ROOT, "sheet", "fileio", "tests", "data", "xls_chart_failure_saves.libreoffice.tsv")


def main():
    folder = os.path.join(sys.argv[1], "xls-chart-failure-saves")
    scratch = tempfile.mkdtemp()
    profile = tempfile.mkdtemp()
    pipe = "xlschartfail%d" % os.getpid()
    office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo",
                               "-env:UserInstallation=file://" + profile, "--accept=pipe,name=%s;urp;" % pipe])
    rows = []
    try:
        context = connect(pipe)
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".xls"):
                continue
            copy = os.path.join(scratch, name)
            shutil.copyfile(os.path.join(folder, name), copy)
            doc = None
            for _ in range(20):
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(copy), "_blank", 0, (prop("Hidden", True),))
                if doc is not None:
                    break
                time.sleep(1)
            sheets = doc.getSheets()
            for s in range(sheets.getCount()):
                charts = sheets.getByIndex(s).getCharts()
                for c in range(charts.getCount()):
                    for field, value in lo_chart_lines(charts.getByIndex(c).getEmbeddedObject()):
                        rows.append((name[:-4], s, c, field, value))
            doc.close(True)
    finally:
        office.terminate()
        office.wait()
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(profile, ignore_errors=True)
    with open(OUT, "w") as out:
        out.write("# workbook\tsheet\tchart\tfield\tvalue (make_xls_chart_failure_table.py: LibreOffice through python3-uno)\n")
        for row in rows:
            out.write("\t".join(str(x) for x in row) + "\n")


if __name__ == "__main__":
    main()
