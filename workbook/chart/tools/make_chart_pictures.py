#!/usr/bin/python3
"""Makes the peer pictures the chart layer's drawings are compared with.

For each chart below, openpyxl writes a workbook whose first sheet holds the chart (no title, no
legend, the series in the colours the layer's default style gives them, a plot area in a colour of
its own so that its rectangle can be found, explicit axis scales, gap width 0 and overlap 0 so that
bars fill their categories); LibreOffice exports it to PDF once, and pdftocairo rasterises the PDF.
Beside each picture goes a text file with the chart as the test builds it: the gallery entry of the
chart wizard, the cells and the settings a chart description cannot carry; and the workbook
itself, which the test also reads through the chart part reader. openpyxl writes the drawing and
chart parts in the default namespace; the copy kept writes the same elements with the usual
prefixes (xdr:, c:), which the program's readers look for.

Usage: make_chart_pictures.py OUTPUT_FOLDER   (needs openpyxl, LibreOffice and pdftocairo)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from openpyxl import Workbook
from openpyxl.chart import BarChart, LineChart, PieChart, Reference, ScatterChart, Series
from openpyxl.chart.marker import Marker
from openpyxl.chart.shapes import GraphicalProperties
from openpyxl.drawing.line import LineProperties

# The colours of the layer's default style over the default theme: series i takes accent i + 1,
# and the points of a pie take the accents in turn.
ACCENTS = ["4F81BD", "C0504D", "9BBB59", "8064A2", "4BACC6", "F79646"]
PLOT_FILL = "FFF2CC"

# name, wizard gallery entry, data rows (one column per series), value axis (min, max, unit) or
# None, category axis of a scatter chart (min, max, unit) or None.
CHARTS = [
    ("columns", 2, [[10, 20, 35], [15, 5, 25], [30, 12, 8], [22, 38, 16]], (0, 40, 10), None),
    ("stacked", 4, [[10, 20], [15, 5], [30, 12], [22, 30]], (0, 60, 10), None),
    ("percent", 6, [[10, 30], [15, 5], [30, 12], [20, 20]], (0, 100, 20), None),
    ("bars", 8, [[10, 20], [15, 5], [30, 12], [22, 38]], (0, 40, 10), None),
    ("negative", 2, [[10, -5], [-8, 25], [30, 12], [-2, 18]], (-10, 30, 10), None),
    ("lines", 14, [[10, 20], [15, 5], [30, 12], [22, 38], [5, 26]], (0, 40, 10), None),
    ("scatter", 18, [[1, 10], [3, 25], [4, 5], [7, 33], [9, 18]], (0, 40, 10), (0, 10, 2)),
    ("pie", 0, [[10], [20], [30], [40]], None, None),
]


def solid(colour, line=True):
    props = GraphicalProperties(solidFill=colour)
    props.line = LineProperties(solidFill=colour) if line else LineProperties(noFill=True)
    return props


def make_chart(gallery, rows, ws):
    series_count = len(rows[0])
    if gallery in (2, 4, 6, 8):
        chart = BarChart()
        chart.type = "bar" if gallery == 8 else "col"
        chart.grouping = {2: "clustered", 4: "stacked", 6: "percentStacked", 8: "clustered"}[gallery]
        chart.overlap = 100 if gallery in (4, 6) else 0
        chart.gapWidth = 0
        data = Reference(ws, min_col=1, max_col=series_count, min_row=1, max_row=len(rows))
        chart.add_data(data, titles_from_data=False)
        for i, s in enumerate(chart.series):
            s.graphicalProperties = solid(ACCENTS[i])
    elif gallery == 14:
        chart = LineChart()
        data = Reference(ws, min_col=1, max_col=series_count, min_row=1, max_row=len(rows))
        chart.add_data(data, titles_from_data=False)
        for i, s in enumerate(chart.series):
            s.graphicalProperties.line.solidFill = ACCENTS[i]
            s.marker = Marker(symbol="square" if i else "diamond", size=5)
            s.marker.graphicalProperties = solid(ACCENTS[i])
            s.smooth = False
    elif gallery == 18:
        chart = ScatterChart()
        chart.style = 13
        xs = Reference(ws, min_col=1, min_row=1, max_row=len(rows))
        ys = Reference(ws, min_col=2, min_row=1, max_row=len(rows))
        s = Series(ys, xs)
        s.marker = Marker(symbol="diamond", size=5)
        s.marker.graphicalProperties = solid(ACCENTS[0])
        s.graphicalProperties.line.noFill = True
        chart.series.append(s)
    else:
        chart = PieChart()
        data = Reference(ws, min_col=1, min_row=1, max_row=len(rows))
        chart.add_data(data, titles_from_data=False)
        from openpyxl.chart.series import DataPoint
        for p in range(len(rows)):
            point = DataPoint(idx=p)
            point.graphicalProperties = solid(ACCENTS[p])
            chart.series[0].dPt.append(point)
    chart.legend = None
    chart.title = None
    return chart


def write_fixture(folder, name, gallery, rows, value_axis, x_axis):
    wb = Workbook()
    # The chart sits alone on the first sheet, so that the first page of the PDF is the chart.
    front = wb.active
    front.title = "Chart"
    ws = wb.create_sheet("Data")
    for r, row in enumerate(rows, start=1):
        for c, v in enumerate(row, start=1):
            ws.cell(row=r, column=c, value=v)
    chart = make_chart(gallery, rows, ws)
    if gallery != 0:
        chart.plot_area.graphicalProperties = GraphicalProperties(solidFill=PLOT_FILL)
        for axis in (chart.x_axis, chart.y_axis):
            axis.delete = False
            axis.majorGridlines = None
        if value_axis:
            low, high, unit = value_axis
            if gallery == 6:  # a 100 % axis runs over fractions of one
                low, high, unit = low / 100, high / 100, unit / 100
            chart.y_axis.scaling.min, chart.y_axis.scaling.max = low, high
            chart.y_axis.majorUnit = unit
        if x_axis:
            chart.x_axis.scaling.min, chart.x_axis.scaling.max = x_axis[0], x_axis[1]
            chart.x_axis.majorUnit = x_axis[2]
    chart.width, chart.height = 14, 10.5  # centimetres, inside the printed page
    front.add_chart(chart, "A1")
    path = os.path.join(folder, name + ".xlsx")
    wb.save(path)
    return path


def prefixed(xml, prefix, namespace):
    """The part with its default-namespace elements under prefix (same document)."""
    xml = xml.replace('xmlns="%s"' % namespace, 'xmlns:%s="%s"' % (prefix, namespace), 1)
    return re.sub(r"<(/?)([A-Za-z][\w.-]*)(?=[\s/>])", lambda m: "<%s%s:%s" % (m.group(1), prefix, m.group(2)), xml)


def with_prefixes(source, target):
    spaces = {"xl/drawings/": ("xdr", "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"),
              "xl/charts/": ("c", "http://schemas.openxmlformats.org/drawingml/2006/chart")}
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            for folder, (prefix, namespace) in spaces.items():
                if item.filename.startswith(folder) and item.filename.endswith(".xml"):
                    data = prefixed(data.decode("utf-8"), prefix, namespace).encode("utf-8")
            zout.writestr(item, data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        books = [write_fixture(work, name, gallery, rows, value_axis, x_axis)
                 for name, gallery, rows, value_axis, x_axis in CHARTS]
        # One LibreOffice run for all of them (it starts slowly).
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", "pdf", "--outdir", work] + books, check=True, capture_output=True)
        for name, gallery, rows, value_axis, x_axis in CHARTS:
            with_prefixes(os.path.join(work, name + ".xlsx"), os.path.join(out, name + ".xlsx"))
            pdf = os.path.join(work, name + ".pdf")
            # The chart's sheet comes first; its page is the first of the PDF.
            subprocess.run(["pdftocairo", "-png", "-singlefile", "-r", "72", "-f", "1", "-l", "1", pdf,
                            os.path.join(out, name)], check=True)
            with open(os.path.join(out, name + ".txt"), "w") as f:
                f.write("gallery %d\n" % gallery)
                f.write("rows %d columns %d\n" % (len(rows), len(rows[0])))
                for row in rows:
                    f.write(" ".join(str(v) for v in row) + "\n")
                if value_axis:
                    f.write("value %g %g %g\n" % value_axis)
                if x_axis:
                    f.write("x %g %g %g\n" % x_axis)
                f.write("gap 0 overlap %d\n" % (100 if gallery in (4, 6) else 0))
                f.write("plot %s\n" % (PLOT_FILL if gallery != 0 else "none"))
                f.write("colours %s\n" % " ".join(ACCENTS[:max(len(rows[0]), len(rows) if gallery == 0 else 0)]))


if __name__ == "__main__":
    main()
