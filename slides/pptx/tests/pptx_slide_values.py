#!/usr/bin/env python3
"""Reads the shapes and texts of every slide, layout, master and notes part of .pptx packages with zipfile
and ElementTree alone, as the slide part's tests compare them: per part its shapes in list order
(placeholders first, then the others, each in reading order; a graphic frame holding a table is left out),
with kind, id, flags, placeholder type, index and size, parent group and a graphic frame's frame in EMU;
then per shape with a text body its indexed text (paragraph marks and line breaks escaped), paragraph
starts with their levels and run starts. Usage: pptx_slide_values.py PACKAGE..."""
import posixpath
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
TABLE_URI = "http://schemas.openxmlformats.org/drawingml/2006/table"
FOLDERS = {"ppt/slides/": (1, "sld"), "ppt/slideMasters/": (2, "sldMaster"),
           "ppt/slideLayouts/": (3, "sldLayout"), "ppt/notesSlides/": (4, "notes")}
PH_TYPES = ["body", "chart", "clipArt", "ctrTitle", "dgm", "dt", "ftr", "hdr", "media", "obj", "pic",
            "sldImg", "sldNum", "subTitle", "tbl", "title"]
KINDS = {P + "sp": 1, P + "cxnSp": 2, P + "pic": 3, P + "graphicFrame": 4}
NV = {P + "nvSpPr", P + "nvCxnSpPr", P + "nvPicPr", P + "nvGraphicFramePr"}
UNSET = None


def decimal(text):
    """The value of the leading decimal digits modulo 2^32; anything else reads as 0."""
    m = re.match(r"[0-9]+", text or "")
    return int(m.group(0)) % (1 << 32) if m else 0


def signed(text):
    m = re.match(r"-?[0-9]+", text or "")
    return int(m.group(0)) if m else 0


def xsd_true(value):
    return value in ("1", "true")


def units(text):
    """UTF-16 code units, as the model keeps text."""
    out = []
    for ch in text:
        c = ord(ch)
        if c >= 0x10000:
            c -= 0x10000
            out += [0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF)]
        else:
            out.append(c)
    return out


def escape(text):
    out = []
    for c in text:
        if c == 13:
            out.append("|")
        elif c == 11:
            out.append("^")
        elif 0x20 <= c < 0x7F and c not in (ord("\\"), ord("|"), ord("^")):
            out.append(chr(c))
        else:
            out.append("\\u%04X" % c)
    return "".join(out)


def index_text(body, indexed):
    text, paragraphs, runs = [], [], []

    def add_run(start):
        if not runs or runs[-1] != start:
            runs.append(start)

    for p in body:
        if p.tag != A + "p" or not indexed:
            continue
        start, level = len(text), 0
        for c in p:
            if c.tag == A + "pPr":
                level = decimal(c.get("lvl"))
            elif c.tag == A + "r":
                run_start = len(text)
                for t in c:
                    if t.tag == A + "t":
                        text += units(t.text or "")
                if len(text) > run_start:
                    add_run(run_start)
            elif c.tag == A + "br":
                at = len(text)
                text.append(11)
                add_run(at)
        text.append(13)
        if not runs:
            add_run(0)
        add_run(len(text))
        if not paragraphs or paragraphs[-1][0] != start:
            paragraphs.append((start, level))
    if indexed and runs and runs[-1] == len(text):
        runs.pop()
    return text, paragraphs, runs


class Shape:
    def __init__(self, element, kind, parent):
        self.element, self.kind, self.parent = element, kind, parent
        self.id, self.flags, self.ph_type, self.idx, self.size = 0, 0, UNSET, 0, 0
        self.frame, self.body = None, None


def read_shape(element, kind, parent, shapes):
    s = Shape(element, kind, parent)
    table = False
    for c in element:
        if c.tag in NV:
            for n in c:
                if n.tag == P + "cNvPr":
                    s.id = decimal(n.get("id"))
                elif n.tag == P + "cNvSpPr" and xsd_true(n.get("txBox")):
                    s.flags |= 1
                elif n.tag == P + "nvPr":
                    for ph in n:
                        if ph.tag == P + "ph":
                            s.flags |= 2
                            s.ph_type = PH_TYPES.index(ph.get("type")) if ph.get("type") in PH_TYPES else 0
                            s.size = {"full": 0, "half": 1, "quarter": 2}.get(ph.get("sz"), 0)
                            s.idx = decimal(ph.get("idx"))
        elif c.tag == P + "txBody":
            s.body = c
        elif c.tag == P + "xfrm" and kind == 4:
            x = y = cx = cy = 0
            for v in c:
                if v.tag == A + "off":
                    x, y = signed(v.get("x")), signed(v.get("y"))
                elif v.tag == A + "ext":
                    cx, cy = signed(v.get("cx")), signed(v.get("cy"))
            s.frame = (x, y, x + cx, y + cy)
        elif c.tag == A + "graphic":
            for data in c:
                if data.tag == A + "graphicData" and data.get("uri") == TABLE_URI:
                    table = True
    if not table:
        shapes.append(s)


def read_group(element, parent, shapes):
    g = Shape(element, 5, parent)
    shapes.append(g)
    for c in element:
        if c.tag == P + "nvGrpSpPr":
            for n in c:
                if n.tag == P + "cNvPr":
                    g.id = decimal(n.get("id"))
    for c in element:
        if c.tag in KINDS:
            read_shape(c, KINDS[c.tag], g.id, shapes)
        elif c.tag == P + "grpSp":
            read_group(c, g.id, shapes)


def part_lines(name, kind, root):
    shapes = []
    for c in root:
        if c.tag != P + "cSld":
            continue
        for tree in c:
            if tree.tag != P + "spTree":
                continue
            for s in tree:
                if s.tag in KINDS:
                    read_shape(s, KINDS[s.tag], UNSET, shapes)
                elif s.tag == P + "grpSp":
                    read_group(s, UNSET, shapes)
    ordered = [s for s in shapes if s.flags & 2] + [s for s in shapes if not s.flags & 2]
    lines = ["part %s kind %d shapes %d" % (name, kind, len(ordered))]
    for i, s in enumerate(ordered):
        indexed = not (s.flags & 2 and kind in (2, 3))
        if s.body is not None:
            s.index = index_text(s.body, indexed)
            if not s.flags & 3 and len(s.index[0]) > 1:
                s.flags |= 4
        line = "shape %d kind %d id %d flags %d ph %s idx %d sz %d group %s" % (
            i, s.kind, s.id, s.flags, "-" if s.ph_type is None else s.ph_type, s.idx, s.size,
            "-" if s.parent is None else s.parent)
        if s.frame is not None:
            line += " frame %d %d %d %d" % s.frame
        lines.append(line)
    for i, s in enumerate(ordered):
        if s.body is None:
            continue
        text, paragraphs, runs = s.index
        lines.append("text %d %s" % (i, escape(text)))
        lines.append("paragraphs %d%s" % (i, "".join(" %d:%d" % p for p in paragraphs)))
        lines.append("runs %d%s" % (i, "".join(" %d" % r for r in runs)))
    return lines


def values(path):
    z = zipfile.ZipFile(path)
    lines = []
    for name in sorted(z.namelist()):
        for folder, (kind, root_name) in FOLDERS.items():
            base = name[len(folder):]
            if name.startswith(folder) and "/" not in base and base.endswith(".xml"):
                root = ET.fromstring(z.read(name))
                if root.tag != P + root_name:
                    lines.append("part %s kind %d refused" % (name, kind))
                else:
                    lines += part_lines(name, kind, root)
    return lines


def main():
    for path in sys.argv[1:]:
        print("package " + posixpath.basename(path))
        try:
            for line in values(path):
                print(line)
        except Exception as error:  # a package python cannot read either
            print("unreadable %s" % type(error).__name__)


if __name__ == "__main__":
    main()
