#!/usr/bin/python3
"""Counts the bars, slices, areas and markers LibreOffice draws for each series of every chart of
the corpus workbooks with charts (.xls and .xlsx), for the drawing test to compare with.

Usage (from the project root): /usr/bin/python3 workbook/chart/tools/make_chart_pdf_counts.py
(needs python3-uno, LibreOffice and pdftocairo). Run once; the table is committed.

Each workbook is copied to a scratch folder and opened through python3-uno. Every series of every
chart is given a colour of its own (red 40 + the chart's number in the workbook, green the series'
number, blue the point's number, 255 for the series itself) as a solid, opaque fill, every point
too, and the legend is taken away, so that each filled shape of the PDF names its chart and series
and no legend swatch is counted. The workbook is exported to PDF, pdftocairo turns each page into
SVG, and the filled paths are counted per chart and series. 3-D charts are shaded by LibreOffice
(their faces lose the series colour); their counts are written but marked.

One line per chart: workbook, sheet index, chart index on the sheet (LibreOffice's draw-page
order; a chart sheet is a sheet holding one chart), diagram type, 3d (0/1), series count, and the
shapes of each series in LibreOffice's series order, comma separated.
Written to workbook/chart/tests/data/chart_pdf_counts.tsv.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

import uno

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "workbook", "fileio", "tools"))
from make_xls_chart_peer_table import prop  # noqa: E402
from libreoffice_peer import office  # noqa: E402
CORPUS = os.environ.get("TESSARY_CORPUS", os.path.join(os.path.dirname(ROOT), "shared", "corpus"))
OUT = os.path.join(ROOT, "workbook", "chart", "tests", "data", "chart_pdf_counts.tsv")
WORKBOOKS = [
    "ole2/xls/SimpleChart.xls", "ole2/xls/WithThreeCharts.xls", "ole2/xls/SimpleScatterChart.xls",
    "ole2/xls/BlankSheetTypes.xls", "ole2/xls/chart-tests-excel.xls", "ole2/xls/WithFormattedGraphTitle.xls",
    "ole2/xls/EmbeddedChartHeaderTest.xls",
    "ooxml/xlsx/WithChart.xlsx", "ooxml/xlsx/WithThreeCharts.xlsx", "ooxml/xlsx/WithChartSheet.xlsx",
    "ooxml/xlsx/SimpleScatterChart.xlsx", "ooxml/xlsx/123233_charts.xlsx",
    "ooxml/xlsx/gnumeric_excel12_charts.xlsx", "ooxml/xlsx/BlankSheetTypes.xlsm",
]
SOLID = uno.Enum("com.sun.star.drawing.FillStyle", "SOLID")




def rgb(r, g, b):
    return (r << 16) | (g << 8) | b


def paint(target, colour):
    for name, value in (("FillStyle", SOLID), ("FillColor", colour), ("FillTransparence", 0), ("Color", colour),
                        ("Transparency", 0)):
        try:
            target.setPropertyValue(name, value)
        except Exception:
            pass


def recolour(chart, number):
    """Gives the chart's series and points their colours; answers (type, 3d, series count)."""
    diagram = chart.getDiagram()
    kind = diagram.getDiagramType().split(".")[-1]
    try:
        dim3d = 1 if diagram.getPropertyValue("Dim3D") else 0
    except Exception:
        dim3d = 0
    try:
        chart.HasLegend = False
    except Exception:
        pass
    series = []
    for system in chart.getFirstDiagram().getCoordinateSystems():
        for group in system.getChartTypes():
            series.extend(group.getDataSeries())
    # The chart's own properties of series and points (the chart2 points refuse their colour);
    # their series numbers follow the same listing, after the x values' row of an XY diagram.
    row = 1 if kind == "XYDiagram" else 0
    for i, s in enumerate(series):
        points = 0
        for seq in s.getDataSequences():
            v = seq.getValues()
            if v is not None and v.Role == "values-y":
                points = len(v.getData())
        paint(diagram.getDataRowProperties(i + row), rgb(40 + number, i, 255))
        for j in range(min(points, 255)):
            paint(diagram.getDataPointProperties(j, i + row), rgb(40 + number, i, j))
    return kind, dim3d, len(series)


def svg_fills(svg):
    """Counts of the filled paths of a page by (r, g, b), outside definitions."""
    counts = {}
    tree = ET.parse(svg)
    ns = "{http://www.w3.org/2000/svg}"

    def walk(node, inherited):
        tag = node.tag.replace(ns, "")
        if tag in ("defs", "symbol", "clipPath", "mask", "pattern"):
            return
        style = node.get("style", "")
        m = re.search(r"fill:\s*rgb\(([^)]*)\)", style)
        fill = inherited
        if m:
            fill = m.group(1)
        elif re.search(r"fill:\s*none", style):
            fill = None
        if node.get("fill"):
            fill = None if node.get("fill") == "none" else node.get("fill")
        if tag == "path" and fill and "," in fill:
            parts = [float(x.strip().rstrip("%")) for x in fill.split(",")]
            key = tuple(int(round(p * 255 / 100)) for p in parts)
            counts[key] = counts.get(key, 0) + 1
        for child in node:
            walk(child, fill)

    walk(tree.getroot(), None)
    return counts


def main():
    rows = []
    with tempfile.TemporaryDirectory() as scratch, office() as (context, desktop):
        for book in WORKBOOKS:
            copy = os.path.join(scratch, os.path.basename(book))
            shutil.copyfile(os.path.join(CORPUS, book), copy)
            doc = None
            for _ in range(20):
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(copy), "_blank", 0, (prop("Hidden", True),))
                if doc is not None:
                    break
                time.sleep(1)
            charts = []
            sheets = doc.getSheets()
            for s in range(sheets.getCount()):
                objects = sheets.getByIndex(s).getCharts()
                for c in range(objects.getCount()):
                    chart = objects.getByIndex(c).getEmbeddedObject()
                    kind, dim3d, count = recolour(chart, len(charts))
                    charts.append((s, c, kind, dim3d, count))
            pdf = copy + ".pdf"
            doc.storeToURL(uno.systemPathToFileUrl(pdf), (prop("FilterName", "calc_pdf_Export"),))
            doc.close(True)
            pages = int(re.search(r"Pages:\s+(\d+)", subprocess.run(["pdfinfo", pdf], capture_output=True,
                                                                     text=True).stdout).group(1))
            fills = {}
            for page in range(1, pages + 1):
                svg = "%s.%d.svg" % (copy, page)
                subprocess.run(["pdftocairo", "-svg", "-f", str(page), "-l", str(page), pdf, svg], check=True)
                for key, n in svg_fills(svg).items():
                    fills[key] = fills.get(key, 0) + n
            for number, (s, c, kind, dim3d, count) in enumerate(charts):
                per = [0] * count
                for (r, g, b), n in fills.items():
                    if r == 40 + number and g < count:
                        per[g] += n
                rows.append((book, s, c, kind, dim3d, count, ",".join(str(n) for n in per)))
    with open(OUT, "w") as out:
        out.write("# workbook\tsheet\tchart\ttype\t3d\tseries\tshapes per series (make_chart_pdf_counts.py: "
                  "LibreOffice's PDF through pdftocairo, legend taken away)\n")
        for row in rows:
            out.write("\t".join(str(x) for x in row) + "\n")


if __name__ == "__main__":
    main()
