#!/usr/bin/python3
"""What LibreOffice (through python3-uno) reads in workbooks Tallion saved: for the two workbooks of a
whole session (workflow_saved.xlsx and workflow_saved.xls), the formula text and the shown value of
each checked cell and every chart with its diagram type and series count; for wizard_saved.xlsx
(chart_data.xlsx with the chart the wizard makes on A1:D3 after Finish, then saved), the bars of
each series in LibreOffice's PDF of it, counted as the chart tests count them (each series given
a colour of its own, the legend taken away; workbook/chart/tools/make_chart_pdf_counts.py). Run once
(needs LibreOffice, python3-uno, pdfinfo and pdftocairo); the report (workflow_libreoffice.tsv) is
committed beside it and the suite compares its own reading with it.

usage: make_workflow_libreoffice.py DATA_FOLDER
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import uno

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * 5))
sys.path.insert(0, os.path.join(ROOT, "workbook", "fileio", "tools"))
sys.path.insert(0, os.path.join(ROOT, "workbook", "chart", "tools"))
from make_xls_chart_peer_table import prop  # noqa: E402
from libreoffice_peer import office  # noqa: E402
from make_chart_pdf_counts import recolour, svg_fills  # noqa: E402

CELLS = ["A3", "A6", "A14", "B14", "C14", "D14", "E6", "E14"]
SHEETS = {"xlsx": "Budget", "xls": "First Sheet"}


def load(desktop, path):
    for _ in range(20):
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
        if doc is not None:
            return doc
        time.sleep(1)
    raise RuntimeError("LibreOffice did not open " + path)


def workflow_rows(desktop, path, kind):
    out = []
    doc = load(desktop, path)
    sheets = doc.getSheets()
    sheet = sheets.getByName(SHEETS[kind])
    for ref in CELLS:
        cell = sheet.getCellRangeByName(ref)
        out.append((kind, ref, "formula", cell.getFormula()))
        out.append((kind, ref, "shown", cell.getString()))
    charts = 0
    for s in range(sheets.getCount()):
        objects = sheets.getByIndex(s).getCharts()
        for c in range(objects.getCount()):
            chart = objects.getByIndex(c).getEmbeddedObject()
            diagram = chart.getDiagram().getDiagramType().split(".")[-1]
            series = 0
            for system in chart.getFirstDiagram().getCoordinateSystems():
                for group in system.getChartTypes():
                    series += len(group.getDataSeries())
            out.append((kind, "chart%d" % charts, "type", diagram))
            out.append((kind, "chart%d" % charts, "series", str(series)))
            charts += 1
    out.append((kind, "-", "charts", str(charts)))
    doc.close(True)
    return out


def bar_rows(desktop, path, scratch):
    doc = load(desktop, path)
    charts = []
    sheets = doc.getSheets()
    for s in range(sheets.getCount()):
        objects = sheets.getByIndex(s).getCharts()
        for c in range(objects.getCount()):
            charts.append(recolour(objects.getByIndex(c).getEmbeddedObject(), len(charts)))
    pdf = os.path.join(scratch, "wizard.pdf")
    doc.storeToURL(uno.systemPathToFileUrl(pdf), (prop("FilterName", "calc_pdf_Export"),))
    doc.close(True)
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    fills = {}
    for page in range(1, int(re.search(r"Pages:\s+(\d+)", info).group(1)) + 1):
        svg = "%s.%d.svg" % (pdf, page)
        subprocess.run(["pdftocairo", "-svg", "-f", str(page), "-l", str(page), pdf, svg], check=True)
        for key, n in svg_fills(svg).items():
            fills[key] = fills.get(key, 0) + n
    out = []
    for number, (kind, dim3d, count) in enumerate(charts):
        per = [0] * count
        for (r, g, b), n in fills.items():
            if r == 40 + number and g < count:
                per[g] += n
        out.append(("wizard", "chart%d" % number, "type", kind))
        out.append(("wizard", "chart%d" % number, "bars", ",".join(str(n) for n in per)))
    return out


def main():
    folder = os.path.abspath(sys.argv[1])
    rows = []
    with tempfile.TemporaryDirectory() as scratch, office() as (context, desktop):
        for kind in ("xlsx", "xls"):
            copy = os.path.join(scratch, "workflow_saved." + kind)
            shutil.copyfile(os.path.join(folder, "workflow_saved." + kind), copy)
            rows += workflow_rows(desktop, copy, kind)
        copy = os.path.join(scratch, "wizard_saved.xlsx")
        shutil.copyfile(os.path.join(folder, "wizard_saved.xlsx"), copy)
        rows += bar_rows(desktop, copy, scratch)
    with open(os.path.join(folder, "workflow_libreoffice.tsv"), "w") as f:
        f.write("# file\tcell or chart\twhat\tLibreOffice (make_workflow_libreoffice.py)\n")
        for r in rows:
            f.write("\t".join(r) + "\n")


if __name__ == "__main__":
    main()
