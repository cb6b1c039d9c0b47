#!/usr/bin/python3
"""Makes tests/data/xml_query_expected.tsv: what python's ElementTree finds along the paths that
the workbook and chart readers query, in every part of every package of the corpus's
ooxml/xlsx folder.

Each part is classified by its root element. The table lists the walks first, one line each,

    S<TAB>id<TAB>container<TAB>item<TAB>find<TAB>inner container<TAB>inner item<TAB>inner find

then each part as P<TAB>package<TAB>part, followed for each walk of its kind by W<TAB>id and the
result lines the test must reproduce with XmlQueryPath and XmlLeavePath:

    E name attrs     the container (an absolute path; each step the first child of that name)
    absent           no container
    I1 name attrs    each child of the container named item, in order
    F1 name attrs    the element a relative find path reaches from the item (or the container)
    T1 text          ... or its text, when the path ends in text()
    N1               ... or nothing
    I2/F2/T2/N2      the same one level down: the inner container is a path from the item, the
                     inner items its children
    H count hash     after the first 16 result lines of a walk: the number of the remaining
                     lines and their 64-bit FNV-1a hash (each line with its line feed, UTF-8)

Names are written with the prefixes the part uses (element names are matched as written, prefix
included). Attributes follow the name sorted, as name=value; namespace declarations are not
attributes. Texts and values are as the parser reports them, with the spreadsheet's _xHHHH_ form
decoded as the suite decodes it; tab, line feed, carriage return and backslash are written \\t,
\\n, \\r, \\\\. A text that is empty counts as none.

Usage: make_xml_query_expected.py [corpus folder] [output]
"""
import io
import os
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
CORPUS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "..", "shared", "corpus", "ooxml", "xlsx")
OUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "tests", "data", "xml_query_expected.tsv")

CHART_TYPES = ["barChart", "bar3DChart", "lineChart", "line3DChart", "pieChart", "pie3DChart",
               "doughnutChart", "areaChart", "area3DChart", "scatterChart", "radarChart",
               "bubbleChart", "stockChart", "surfaceChart", "surface3DChart", "ofPieChart"]
SCHEME = ["dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5",
          "accent6", "hlink", "folHlink"]

# container, item, find, inner container, inner item, inner find
WALKS = {
    "Types": [("/Types", "Override", "", "", "", ""), ("/Types", "Default", "", "", "", "")],
    "Relationships": [("/Relationships", "Relationship", "", "", "", "")],
    "workbook": [
        ("/workbook/sheets", "sheet", "", "", "", ""),
        ("/workbook/definedNames", "definedName", "text()", "", "", ""),
        ("/workbook/workbookPr", "", "", "", "", ""),
        ("/workbook/bookViews/workbookView", "", "", "", "", ""),
        ("/workbook/calcPr", "", "", "", "", ""),
    ],
    "worksheet": [
        ("/worksheet/sheetData", "row", "", "", "c", "v/text()"),
        ("/worksheet/sheetData", "row", "", "", "c", "is/t/text()"),
        ("/worksheet/sheetData", "row", "", "", "c", "f/text()"),
        ("/worksheet/dimension", "", "", "", "", ""),
        ("/worksheet/sheetViews/sheetView", "selection", "", "", "", ""),
        ("/worksheet/sheetViews/sheetView", "", "pane", "", "", ""),
        ("/worksheet/sheetFormatPr", "", "", "", "", ""),
        ("/worksheet/cols", "col", "", "", "", ""),
        ("/worksheet/mergeCells", "mergeCell", "", "", "", ""),
        ("/worksheet/sheetProtection", "", "", "", "", ""),
        ("/worksheet/drawing", "", "", "", "", ""),
        ("/worksheet/legacyDrawing", "", "", "", "", ""),
    ],
    "chartsheet": [("/chartsheet/drawing", "", "", "", "", "")],
    "styleSheet": [
        ("/styleSheet/numFmts", "numFmt", "", "", "", ""),
        ("/styleSheet/fonts", "font", "name", "", "", ""),
        ("/styleSheet/fonts", "font", "color", "", "", ""),
        ("/styleSheet/fills", "fill", "patternFill", "", "", ""),
        ("/styleSheet/fills", "fill", "patternFill/fgColor", "", "", ""),
        ("/styleSheet/borders", "border", "left", "", "", ""),
        ("/styleSheet/cellStyleXfs", "xf", "", "", "", ""),
        ("/styleSheet/cellXfs", "xf", "alignment", "", "", ""),
        ("/styleSheet/cellStyles", "cellStyle", "", "", "", ""),
        ("/styleSheet/dxfs", "dxf", "font/color", "", "", ""),
        ("/styleSheet/colors/indexedColors", "rgbColor", "", "", "", ""),
    ],
    "theme": [("/a:theme/a:themeElements/a:clrScheme/a:" + name, "", "a:srgbClr", "", "", "")
              for name in SCHEME]
    + [("/a:theme/a:themeElements/a:clrScheme/a:" + name, "", "a:sysClr", "", "", "") for name in SCHEME],
    "sst": [("/sst", "si", "t/text()", "", "", ""), ("/sst", "si", "", "", "r", "t/text()")],
    "comments": [
        ("/comments/authors", "author", "text()", "", "", ""),
        ("/comments/commentList", "comment", "text/t/text()", "", "", ""),
        ("/comments/commentList", "comment", "", "text", "r", "t/text()"),
    ],
    "calcChain": [("/calcChain", "c", "", "", "", "")],
    "wsDr": [
        ("/xdr:wsDr", "xdr:twoCellAnchor", "xdr:graphicFrame/a:graphic/a:graphicData/c:chart", "", "", ""),
        ("/xdr:wsDr", "xdr:twoCellAnchor", "xdr:from/xdr:row/text()", "", "", ""),
        ("/xdr:wsDr", "xdr:oneCellAnchor", "xdr:from/xdr:col/text()", "", "", ""),
        ("/xdr:wsDr", "xdr:absoluteAnchor", "xdr:graphicFrame/a:graphic/a:graphicData/c:chart", "", "", ""),
    ],
    "chartSpace": [
        ("/c:chartSpace/c:chart/c:title", "", "c:tx/c:rich/a:p/a:r/a:t/text()", "", "", ""),
        ("/c:chartSpace/c:chart/c:title", "", "c:tx/c:strRef/c:f/text()", "", "", ""),
        ("/c:chartSpace/c:chart", "", "c:plotArea", "", "", ""),
        ("/c:chartSpace/c:style", "", "", "", "", ""),
        ("/c:chartSpace/c:chart/c:legend", "", "c:legendPos", "", "", ""),
    ]
    + [("/c:chartSpace/c:chart/c:plotArea/c:" + t, "c:ser", "c:tx/c:strRef/c:f/text()", "", "", "")
       for t in CHART_TYPES]
    + [("/c:chartSpace/c:chart/c:plotArea/c:" + t, "c:ser", "c:spPr/a:solidFill/a:srgbClr", "", "", "")
       for t in CHART_TYPES]
    + [("/c:chartSpace/c:chart/c:plotArea/c:" + t, "c:ser", "", "c:val/c:numRef/c:numCache", "c:pt",
        "c:v/text()") for t in CHART_TYPES]
    + [("/c:chartSpace/c:chart/c:plotArea/c:" + t, "c:ser", "", "c:cat/c:strRef/c:strCache", "c:pt",
        "c:v/text()") for t in CHART_TYPES]
    + [("/c:chartSpace/c:chart/c:plotArea/c:scatterChart", "c:ser", "c:yVal/c:numRef/c:f/text()", "", "", "")],
}

UNDERSCORE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def decode_forms(text):
    """The spreadsheet's _xHHHH_ form, two surrogate forms making one character."""
    units = []
    pos = 0
    for m in UNDERSCORE.finditer(text):
        units.append(text[pos:m.start()])
        units.append(chr(int(m.group(1), 16)))
        pos = m.end()
    units.append(text[pos:])
    joined = "".join(units)
    return joined.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "surrogatepass")


def show(text):
    text = decode_forms(text)
    out = text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")
    return out.encode("utf-8", "surrogatepass").decode("utf-8", "surrogateescape")


class Doc:
    def __init__(self, data):
        self.prefix = {"http://www.w3.org/XML/1998/namespace": "xml"}
        root = None
        for event, item in ET.iterparse(io.BytesIO(data), events=("start-ns", "start")):
            if event == "start-ns":
                prefix, uri = item
                self.prefix.setdefault(uri, prefix)
            elif root is None:
                root = item
        self.root = root

    def name(self, tag):
        if tag.startswith("{"):
            uri, local = tag[1:].split("}", 1)
            prefix = self.prefix.get(uri, "")
            return prefix + ":" + local if prefix else local
        return tag

    def describe(self, element):
        attrs = []
        for key, value in element.attrib.items():
            attrs.append(self.name(key) + "=" + show(value))
        return "\t".join([self.name(element.tag)] + sorted(attrs))

    def child(self, element, name):
        for c in element:
            if self.name(c.tag) == name:
                return c
        return None

    def children(self, element, name):
        return [c for c in element if self.name(c.tag) == name]

    def follow(self, element, path):
        """An element or a text along a relative path; None when it is not there."""
        steps = path.split("/")
        for i, step in enumerate(steps):
            if step == "text()":
                return ("T", element.text) if element.text else None
            element = self.child(element, step)
            if element is None:
                return None
        return ("F", element)


def find_lines(doc, element, path, level):
    found = doc.follow(element, path)
    if found is None:
        return ["N%d" % level]
    kind, value = found
    if kind == "T":
        return ["T%d\t%s" % (level, show(value))]
    return ["F%d\t%s" % (level, doc.describe(value))]


def walk(doc, spec):
    container, item, find, inner, innerItem, innerFind = spec
    steps = container.lstrip("/").split("/")
    element = doc.root if doc.name(doc.root.tag) == steps[0] else None
    for step in steps[1:]:
        if element is None:
            break
        element = doc.child(element, step)
    if element is None:
        return ["absent"]
    lines = ["E\t" + doc.describe(element)]
    targets = doc.children(element, item) if item else [element]
    for target in targets:
        if item:
            lines.append("I1\t" + doc.describe(target))
        if find:
            lines += find_lines(doc, target, find, 1)
        if innerItem:
            box = target
            if inner:
                found = doc.follow(target, inner)
                if found is None:
                    continue
                box = found[1]
            for sub in doc.children(box, innerItem):
                lines.append("I2\t" + doc.describe(sub))
                if innerFind:
                    lines += find_lines(doc, sub, innerFind, 2)
    return lines


KEPT_LINES = 16


def fnv1a64(lines):
    h = 0xcbf29ce484222325
    for line in lines:
        for byte in (line + "\n").encode("utf-8", "surrogateescape"):
            h = ((h ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    out = ["# made by workbook/fileio/tools/make_xml_query_expected.py from python's ElementTree"]
    ids = {}
    for kind in sorted(WALKS):
        for spec in WALKS[kind]:
            ids[(kind, spec)] = len(ids)
            out.append("\t".join(["S", str(ids[(kind, spec)])] + list(spec)))
    for package in sorted(os.listdir(CORPUS)):
        if not package.lower().endswith((".xlsx", ".xlsm", ".xltx")):
            continue
        try:
            archive = zipfile.ZipFile(os.path.join(CORPUS, package))
        except zipfile.BadZipFile:
            continue
        for part in sorted(archive.namelist()):
            if not part.lower().endswith((".xml", ".rels")):
                continue
            try:
                doc = Doc(archive.read(part))
            except (ET.ParseError, RuntimeError, KeyError, NotImplementedError):
                continue
            kind = doc.root.tag.split("}")[-1]
            if kind not in WALKS:
                continue
            out.append("\t".join(["P", package, part]))
            for spec in WALKS[kind]:
                out.append("W\t%d" % ids[(kind, spec)])
                lines = walk(doc, spec)
                out += lines[:KEPT_LINES]
                rest = lines[KEPT_LINES:]
                if rest:
                    out.append("H\t%d\t%016x" % (len(rest), fnv1a64(rest)))
    with open(OUT, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(out) + "\n")


main()
