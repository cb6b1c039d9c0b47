#!/usr/bin/python3
"""Writes what LibreOffice and Gnumeric read from the charts of the corpus .xls files that carry
charts (the files of tests/data/xls_chart_kinds.tsv).

Usage (from the project root): /usr/bin/python3 workbook/fileio/tools/make_xls_chart_peer_table.py

LibreOffice: soffice headless on a private profile, each workbook opened through python3-uno; for
every sheet its charts in draw-page order (a chart sheet shows as a sheet holding one chart).
Gnumeric: ssconvert to its XML format; for every sheet its graph objects in order.

One line per peer, chart and fact: peer (lo or gnm), workbook, sheet, chart index on the sheet,
field, value. Ranges are written plain: Sheet!A1:B2 (no dollars, no quotes).
  lo:  type (the diagram service's last name), title, xtitle, ytitle, series, sN.values, sN.x
       (scatter x values or the diagram's categories), sN.name.
  gnm: plots (the plot types, comma separated), series, sN.dims (the series' dimension ranges in
       id order, id:range joined by spaces).
Written to workbook/fileio/tests/data/xls_chart_peers.tsv.
"""
import gzip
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
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402
CORPUS = os.environ.get("TESSARY_CORPUS", os.path.join(os.path.dirname(ROOT), "shared", "corpus"))
KINDS = os.path.join(ROOT, "workbook", "fileio", "tests", "data", "xls_chart_kinds.tsv")
OUT = os.path.join(ROOT, "workbook", "fileio", "tests", "data", "xls_chart_peers.tsv")


def lo_chart_rows(folder, extension, read_chart):
    """Every chart of every workbook in folder whose name ends in extension, as LibreOffice reads it
    through a private office: rows (workbook name without the extension, sheet, chart, field, value),
    the fields and values being what read_chart gives for the chart's embedded object."""
    rows = []
    with tempfile.TemporaryDirectory() as scratch, office() as (context, desktop):
        for name in sorted(os.listdir(folder)):
            if not name.endswith(extension):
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
                    for field, value in read_chart(charts.getByIndex(c).getEmbeddedObject()):
                        rows.append((name[:-len(extension)], s, c, field, value))
            doc.close(True)
    return rows


def plain_lo(text):
    """$Sheet1.$A$1:$A$5 or 'My sheet'.$A$1 -> Sheet1!A1:A5, My sheet!A1."""
    out = []
    for part in [text] if text else []:
        part = part.replace("$", "")
        m = re.match(r"^(?:'((?:[^']|'')*)'|([^.]*))\.(.*)$", part)
        if not m:
            out.append(part)
            continue
        sheet = (m.group(1) or "").replace("''", "'") if m.group(1) is not None else m.group(2)
        cells = m.group(3)
        # A range over one sheet repeats the sheet in front of its second corner.
        if ":" in cells:
            a, b = cells.split(":", 1)
            b = b.split(".")[-1]
            cells = a + ":" + b
        out.append("%s!%s" % (sheet, cells))
    return ";".join(out)


def plain_gnm(text):
    text = (text or "").replace("$", "")
    m = re.match(r"^'((?:[^']|'')*)'!(.*)$", text)
    if m:
        return "%s!%s" % (m.group(1).replace("''", "'"), m.group(2))
    return text


def lo_chart_lines(chart):
    lines = []
    diagram = chart.getDiagram()
    lines.append(("type", diagram.getDiagramType().split(".")[-1]))
    lines.append(("title", chart.getTitle().String if chart.HasMainTitle else ""))
    xtitle = ytitle = ""
    try:
        if diagram.HasXAxisTitle:
            xtitle = diagram.getXAxisTitle().String
        if diagram.HasYAxisTitle:
            ytitle = diagram.getYAxisTitle().String
    except Exception:
        pass
    lines.append(("xtitle", xtitle))
    lines.append(("ytitle", ytitle))
    series = []
    first = chart.getFirstDiagram()
    categories = ""
    for system in first.getCoordinateSystems():
        try:
            scale = system.getAxisByDimension(0, 0).getScaleData()
            if scale.Categories is not None and scale.Categories.getValues() is not None:
                categories = scale.Categories.getValues().getSourceRangeRepresentation()
        except Exception:
            pass
        for kind in system.getChartTypes():
            series.extend(kind.getDataSeries())
    lines.append(("series", str(len(series))))
    for i, s in enumerate(series):
        values = x = name = ""
        for seq in s.getDataSequences():
            v = seq.getValues()
            if v is not None and v.Role == "values-y":
                values = v.getSourceRangeRepresentation()
            elif v is not None and v.Role == "values-x":
                x = v.getSourceRangeRepresentation()
            if seq.getLabel() is not None:
                if v is not None and v.Role == "values-y":
                    name = seq.getLabel().getSourceRangeRepresentation()
        lines.append(("s%d.values" % i, plain_lo(values)))
        lines.append(("s%d.x" % i, plain_lo(x or categories)))
        lines.append(("s%d.name" % i, plain_lo(name)))
    return lines


def lo_rows(files):
    rows = []
    with office() as (context, desktop):
        for book in files:
            url = uno.systemPathToFileUrl(os.path.abspath(os.path.join(CORPUS, book)))
            doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))
            sheets = doc.getSheets()
            for s in range(sheets.getCount()):
                sheet = sheets.getByIndex(s)
                charts = sheet.getCharts()
                for c in range(charts.getCount()):
                    chart = charts.getByIndex(c).getEmbeddedObject()
                    for field, value in lo_chart_lines(chart):
                        rows.append(("lo", book, sheet.getName(), c, field, value))
            doc.close(True)
    return rows


def gnm_rows(files):
    rows = []
    ns = {"gnm": "http://www.gnumeric.org/v10.dtd"}
    work = tempfile.mkdtemp()
    for book in files:
        out = os.path.join(work, "out.gnumeric")
        subprocess.run(["ssconvert", os.path.join(CORPUS, book), out], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        if not os.path.exists(out):
            continue
        root = ET.fromstring(gzip.open(out).read())
        os.remove(out)
        for sheet in root.iter("{http://www.gnumeric.org/v10.dtd}Sheet"):
            name = sheet.find("gnm:Name", ns).text
            graphs = sheet.findall("gnm:Objects/gnm:SheetObjectGraph", ns)
            for c, graph in enumerate(graphs):
                plots, series = [], []
                for obj in graph.iter("GogObject"):
                    if obj.get("role") == "Plot":
                        plots.append(obj.get("type"))
                        for s in obj.findall("GogObject"):
                            if s.get("role") != "Series":
                                continue
                            dims = []
                            for d in s.findall("data/dimension"):
                                dims.append("%s:%s" % (d.get("id"), plain_gnm(d.text)))
                            series.append(" ".join(dims))
                rows.append(("gnm", book, name, c, "plots", ",".join(plots)))
                rows.append(("gnm", book, name, c, "series", str(len(series))))
                for i, dims in enumerate(series):
                    rows.append(("gnm", book, name, c, "s%d.dims" % i, dims))
    return rows


def main():
    files = []
    with open(KINDS, encoding="utf-8") as table:
        for line in table:
            if line.startswith("#") or not line.strip():
                continue
            name = line.split("\t")[0]
            if name not in files:
                files.append(name)
    rows = lo_rows(files) + gnm_rows(files)
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("# peer\tworkbook\tsheet\tchart\tfield\tvalue (make_xls_chart_peer_table.py: lo = LibreOffice "
                "through python3-uno, gnm = Gnumeric's ssconvert)\n")
        for row in rows:
            value = str(row[5]).replace("\t", " ").replace("\n", "\\n")
            f.write("%s\t%s\t%s\t%d\t%s\t%s\n" % (row[0], row[1], row[2], row[3], row[4], value))


if __name__ == "__main__":
    sys.exit(main())
