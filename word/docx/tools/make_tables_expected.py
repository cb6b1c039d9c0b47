#!/usr/bin/python3
"""Makes tests/data/tables_expected.tsv: every table row of the main story of TestTableColumns,
TestTableCellAlign, table_footnotes and IllustrativeCases, in the order their rows end (a nested table's
rows before the row that holds them), read with lxml: the row's alignment (w:trPr/w:jc: left 0, center 1,
right 2), its cell boundaries in twips (the table's w:tblInd, then each cell with properties adding the
widths of the grid columns it spans, or its w:tcW when the table's first grid column is 0 or missing; a
missing or zero width counts 1440; "pct" widths are their share of 8640 twips) and each cell's
vertical-merge flags (0x20 merged, 0x40 also its start).

Run once with /usr/bin/python3 (lxml); the output is committed.
"""
import os
import zipfile

from lxml import etree

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus", "ooxml", "docx")
OUT = os.path.join(ROOT, "word", "docx", "tests", "data", "tables_expected.tsv")
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
PACKAGES = ["TestTableColumns.docx", "TestTableCellAlign.docx", "table_footnotes.docx", "IllustrativeCases.docx"]


def clamp16(v):
    return max(-32768, min(32767, v))


def width(element, default=0):
    if element is None:
        return default
    if element.get(W + "type") == "auto":
        return 0
    w = int(element.get(W + "w") or "0")
    if element.get(W + "type") == "pct":
        w = int(w * 8640 / 5000)
    return clamp16(w)


def nearest(element, tags):
    parent = element.getparent()
    while parent is not None and parent.tag not in tags:
        parent = parent.getparent()
    return parent


def row_record(row):
    table = nearest(row, {W + "tbl"})
    properties = table.find(W + "tblPr")
    indent = width(properties.find(W + "tblInd")) if properties is not None else 0
    grid = [width(g) for g in table.findall(W + "tblGrid/" + W + "gridCol")][:64]
    grid += [0] * (64 - len(grid))
    jc = row.find(W + "trPr/" + W + "jc")
    align = {"center": 1, "right": 2}.get(jc.get(W + "val") if jc is not None else "", 0)
    boundaries = [indent]
    flags = []
    column = 0
    for tc_pr in row.iter(W + "tcPr"):
        if nearest(tc_pr, {W + "tr"}) is not row or nearest(tc_pr, {W + "p", W + "tr"}) is not row:
            continue
        if len(flags) >= 64:
            break
        span_element = tc_pr.find(W + "gridSpan")
        span = int(span_element.get(W + "val")) if span_element is not None else 1
        span = max(1, min(64, span))
        w = width(tc_pr.find(W + "tcW"), 1440) or 1440
        if grid[0] != 0:
            span = min(span, 64 - column)
            w = clamp16(sum(grid[column:column + span]))
        column = min(64, column + span)
        boundaries.append(clamp16(boundaries[-1] + w))
        merge = tc_pr.find(W + "vMerge")
        f = 0
        if merge is not None:
            f = 0x20 | (0x40 if merge.get(W + "val") == "restart" else 0)
        flags.append(f)
    return align, boundaries, flags


def main():
    rows = ["package\trow\talignment\tboundaries\tmerge flags"]
    for name in PACKAGES:
        with zipfile.ZipFile(os.path.join(CORPUS, name)) as z:
            root = etree.fromstring(z.read("word/document.xml"), etree.XMLParser(resolve_entities=False))
        body = root.find(W + "body")
        ended = []
        # Rows in the order their end tags come: a post-order walk.
        def walk(element):
            for child in element:
                if not isinstance(child.tag, str):
                    continue
                if child.tag in (W + "drawing", W + "pict", W + "object"):
                    continue
                walk(child)
                if child.tag == W + "tr":
                    ended.append(child)
        walk(body)
        for index, row in enumerate(ended):
            align, boundaries, flags = row_record(row)
            rows.append("\t".join([name, str(index), str(align), ",".join(map(str, boundaries)),
                                   ",".join(map(str, flags))]))
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
