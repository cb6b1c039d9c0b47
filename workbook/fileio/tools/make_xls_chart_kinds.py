#!/usr/bin/python3
"""Lists the chart substreams of the corpus .xls files that open, in stream order, with the kind
their chart-group records name (through python3-xlrd's compound-file reader and a plain record
walk): bar, line, pie, area, scatter, bubble, radar, radararea, surface, barofpie, stock-volume
(high-low lines over bars and lines with four or five series). One line per chart: file, ordinal,
kinds. Written to workbook/fileio/tests/data/xls_chart_kinds.tsv.
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xls_chart_kinds.py"""
import os
import struct

from xlrd import compdoc
from corpus_tables import CORPUS, DATA, XLS_CODES, opening_workbooks

OUT = os.path.join(DATA, "xls_chart_kinds.tsv")

NAMES = {0x1017: "bar", 0x1018: "line", 0x1019: "pie", 0x101A: "area", 0x103E: "radar", 0x103F: "surface",
         0x1040: "radararea", 0x1061: "barofpie"}


def workbook_stream(path):
    data = open(path, "rb").read()
    doc = compdoc.CompDoc(data, logfile=open(os.devnull, "w"))
    for name in ("Workbook", "WORKBOOK", "workbook"):
        try:
            stream = doc.get_named_stream(name)
        except Exception:
            stream = None
        if stream:
            return stream
    return None


def charts(stream):
    out = []
    at = 0
    current = None
    while at + 4 <= len(stream):
        rtype, length = struct.unpack_from("<HH", stream, at)
        body = stream[at + 4:at + 4 + length]
        at += 4 + length
        if rtype == 0x0809 and length >= 4 and struct.unpack_from("<H", body, 2)[0] == 0x0020:
            current = {"kinds": [], "series": 0, "bar": False, "line": False}
            out.append(current)
            continue
        if current is None:
            continue
        if rtype == 0x000A:
            current = None
        elif rtype == 0x1003:
            current["series"] += 1
        elif rtype in NAMES:
            current["kinds"].append(NAMES[rtype])
            current["bar"] |= rtype == 0x1017
            current["line"] |= rtype == 0x1018
        elif rtype == 0x101B:
            bubbles = length >= 6 and struct.unpack_from("<H", body, 4)[0] != 0
            current["kinds"].append("bubble" if bubbles else "scatter")
        elif rtype == 0x101C and length >= 2 and struct.unpack_from("<H", body, 0)[0] == 1:
            if current["bar"] and current["line"] and current["series"] in (4, 5):
                current["kinds"].append("stock-volume")
    return out


def main():
    files = [path for path in opening_workbooks(XLS_CODES) if not path.startswith("encrypted/")]
    lines = []
    for name in sorted(files):
        stream = workbook_stream(os.path.join(CORPUS, name))
        if not stream:
            continue
        for i, chart in enumerate(charts(stream)):
            lines.append("%s\t%d\t%s" % (name, i, ",".join(chart["kinds"]) or "none"))
    with open(OUT, "w", encoding="utf-8") as out:
        out.write("# made by make_xls_chart_kinds.py: file, chart substream in stream order, chart kinds\n")
        for line in lines:
            out.write(line + "\n")


if __name__ == "__main__":
    main()
