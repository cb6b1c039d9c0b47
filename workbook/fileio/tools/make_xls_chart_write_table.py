#!/usr/bin/python3
"""Writes what LibreOffice and Gnumeric read from the charts this program inserts into and edits in
.xls workbooks.

Usage (from the project root): /usr/bin/python3 workbook/fileio/tools/make_xls_chart_write_table.py BUILD_DIR

For each case of the xls_chart program (BUILD_DIR/bin/xls_chart --list: every gallery entry as a
new chart sheet of a new workbook, edits of a corpus chart), the program saves the workbook;
LibreOffice (python3-uno) and Gnumeric (ssconvert) read the chart of the case: the new chart sheet,
or the first chart of Sheet2. One line per peer, case and fact: peer, case, field, value (fields
and plain ranges as in make_xls_chart_peer_table.py; a file a peer cannot open is recorded with
the field "unreadable").
Written to workbook/fileio/tests/data/xls_chart_write_peers.tsv.
"""
import gzip
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import uno

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_xls_chart_peer_table import CORPUS, ROOT, lo_chart_lines, plain_gnm, prop  # noqa: E402
from libreoffice_peer import office  # noqa: E402

OUT = os.path.join(ROOT, "workbook", "fileio", "tests", "data", "xls_chart_write_peers.tsv")
NS = {"gnm": "http://www.gnumeric.org/v10.dtd"}


def target_sheet(case):
    # A new chart sheet is named after its title ("Chart N"); edits change Sheet2's first chart.
    return "Chart " + case.split("-")[1] if case.startswith("insert-") else "Sheet2"


def gnm_lines(path, sheet_name):
    out = os.path.join(os.path.dirname(path), "out.gnumeric")
    subprocess.run(["ssconvert", path, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    if not os.path.exists(out):
        return [("unreadable", "1")]
    root = ET.fromstring(gzip.open(out).read())
    os.remove(out)
    for sheet in root.iter("{http://www.gnumeric.org/v10.dtd}Sheet"):
        if sheet.find("gnm:Name", NS).text != sheet_name:
            continue
        graphs = sheet.findall("gnm:Objects/gnm:SheetObjectGraph", NS)
        if not graphs:
            return [("plots", "")]
        plots, series = [], []
        for obj in graphs[0].iter("GogObject"):
            if obj.get("role") == "Plot":
                plots.append(obj.get("type"))
                for s in obj.findall("GogObject"):
                    if s.get("role") == "Series":
                        series.append(" ".join("%s:%s" % (d.get("id"), plain_gnm(d.text))
                                               for d in s.findall("data/dimension")))
        lines = [("plots", ",".join(plots)), ("series", str(len(series)))]
        lines += [("s%d.dims" % i, dims) for i, dims in enumerate(series)]
        return lines
    return [("unreadable", "no sheet")]


def main():
    build = os.path.abspath(sys.argv[1])
    program = os.path.join(build, "bin", "xls_chart")
    cases = subprocess.run([program, "--list"], capture_output=True, text=True, check=True).stdout.split()
    work = tempfile.mkdtemp()
    rows = []
    with office() as (context, desktop):
        for case in cases:
            path = os.path.join(work, case + ".xls")
            if subprocess.run([program, CORPUS, case, path]).returncode != 0:
                rows.append(("lo", case, "refused", "1"))
                continue
            name = target_sheet(case)
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
            if doc is None or not doc.getSheets().hasByName(name):
                rows.append(("lo", case, "unreadable", "1"))
            else:
                charts = doc.getSheets().getByName(name).getCharts()
                if charts.getCount() == 0:
                    rows.append(("lo", case, "charts", "0"))
                else:
                    for field, value in lo_chart_lines(charts.getByIndex(0).getEmbeddedObject()):
                        rows.append(("lo", case, field, value))
            if doc is not None:
                doc.close(True)
            for field, value in gnm_lines(path, name):
                rows.append(("gnm", case, field, value))
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("# peer\tcase\tfield\tvalue (make_xls_chart_write_table.py: lo = LibreOffice through python3-uno, "
                "gnm = Gnumeric's ssconvert, reading the files xls_chart saved)\n")
        for row in rows:
            f.write("%s\t%s\t%s\t%s\n" % (row[0], row[1], row[2], str(row[3]).replace("\t", " ").replace("\n", "\\n")))


if __name__ == "__main__":
    sys.exit(main())
