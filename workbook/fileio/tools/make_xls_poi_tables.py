#!/usr/bin/python3
"""Writes the expected cell tables of the .xls workbooks that open (the corpus's that the round-trip
test opens, and the tree's own fixtures) as Apache POI reads them: one TSV per workbook (sheet, A1
reference, kind, value, "=" and POI's formula text for a formula), a formula's kind and value being
the result the file stores, in the cell dump's forms. The round-trip test reads every save against
them. POI runs here only (libapache-poi-java and a JRE; PoiReadWorkbook.java beside this script).
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xls_poi_tables.py"""
import os
import subprocess
import sys

from corpus_tables import CORPUS, DATA, ROOT, roundtrip_workbooks, tree_workbooks
from dump_number import dump_number

OUT = os.path.join(DATA, "poi")
JARS = ["poi", "poi-ooxml", "poi-ooxml-schemas", "xmlbeans", "commons-collections4", "commons-compress",
        "commons-codec", "commons-math3", "curvesapi"]


def table_name(label):
    """A workbook's table name: its corpus path, or its path in the tree, with "__" for each "/"."""
    return label.replace("/", "__") + ".tsv"


def poi_readings(paths):
    """{path: lines, or the refusal message} of POI's readings, one Java run for all."""
    classpath = ":".join("/usr/share/java/%s.jar" % jar for jar in JARS)
    program = os.path.join(os.path.dirname(os.path.abspath(__file__)), "PoiReadWorkbook.java")
    out = subprocess.run(["java", "-cp", classpath, program] + paths, check=True, capture_output=True).stdout
    readings, current = {}, None
    for line in out.decode("utf-8").split("\n"):
        fields = line.split("\t")
        if len(fields) == 2 and fields[0] == "file":
            current = fields[1]
            readings[current] = []
        elif current is not None and len(fields) == 2 and fields[0] == "refused":
            readings[current] = fields[1]
        elif current is not None and len(fields) == 5:
            sheet, cell, kind, value, formula = fields
            if kind == "number":
                value = dump_number(float(value))
            readings[current].append("\t".join([sheet, cell, kind, value, formula]))
    return readings


def main():
    labels = {os.path.join(CORPUS, p): p for p in roundtrip_workbooks((".xls",))}
    labels.update({os.path.join(ROOT, p): p for p in tree_workbooks((".xls",))})
    readings = poi_readings(sorted(labels))
    os.makedirs(OUT, exist_ok=True)
    for path, reading in sorted(readings.items()):
        if isinstance(reading, str):
            print("POI refuses", labels[path], reading, file=sys.stderr)
            continue
        with open(os.path.join(OUT, table_name(labels[path])), "w", encoding="utf-8") as out:
            out.write("".join(line + "\n" for line in reading))


if __name__ == "__main__":
    main()
