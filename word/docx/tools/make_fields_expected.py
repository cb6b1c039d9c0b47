#!/usr/bin/python3
"""Makes tests/data/fields_expected.tsv: the fields and graphics of the main story of FieldCodes, FldSimple,
VariousPictures, drawing and WithGIF, in story order, read with lxml.

Fields (rows "F"): every complex field (its instruction: the w:instrText texts between its begin and its
separator, nested fields' instructions left out), w:fldSimple (w:instr) and w:hyperlink (w:anchor, or the
target its r:id names in word/_rels/document.xml.rels). Kind: 0 HYPERLINK to an address or a hyperlink
with r:id, 1 HYPERLINK \\l or a hyperlink with w:anchor, 2 PAGEREF, 3 TOC, 4 anything else; the value is
the first argument (quotes removed), texts decoded.

Graphics (rows "G"): every w:drawing, w:pict and w:object inside a run (not inside alternate content):
kind 1 for exactly one picture item (a:blip or v:imagedata), 8 when that one item is a text box, 15
otherwise; for one picture its part name (the relationship target resolved against word/, none for an
external link) and its size in twips (the last a:ext with cx and cy, EMU / 635, or the width and height of
the VML shape's style in pt or in).

Run once with /usr/bin/python3 (lxml); the output is committed.
"""
import os
import posixpath
import re
import zipfile

from lxml import etree

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus", "ooxml", "docx")
OUT = os.path.join(ROOT, "word", "docx", "tests", "data", "fields_expected.tsv")
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
MC = "{http://schemas.openxmlformats.org/markup-compatibility/2006}"
V = "{urn:schemas-microsoft-com:vml}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
PACKAGES = ["FieldCodes.docx", "FldSimple.docx", "VariousPictures.docx", "drawing.docx", "WithGIF.docx"]


def parse_instruction(text):
    words = re.split(r"[\t\n\r ]+", text.strip("\t\n\r "))
    if not words or words[0] not in ("HYPERLINK", "PAGEREF", "TOC"):
        return 4, ""
    if words[0] == "TOC":
        return 3, ""
    kind = 0 if words[0] == "HYPERLINK" else 2
    for w in words[1:]:
        if w.startswith("\\"):
            if w == "\\l" and kind == 0:
                kind = 1
            continue
        if len(w) >= 2 and w[0] == '"' and w[-1] == '"':
            w = w[1:-1]
        if w:
            return kind, w
    return kind, ""


def length(value):
    if len(value) <= 2 or value[-2:] not in ("pt", "in"):
        return 0
    digits = re.match(r"\d*", value[:-2]).group(0)
    return int(digits or "0") * (20 if value[-2:] == "pt" else 1440)


class Walk:
    def __init__(self, rels):
        self.rels = rels
        self.rows = []
        self.stack = []  # open complex fields: [row index, reading instruction]

    def graphic(self, element):
        items = []
        size = None
        style = None
        for e in element.iter():
            if e.tag == V + "shape" and e.get("style") is not None:
                style = e.get("style")
            elif e.tag == V + "textbox":
                items.append(("textbox", None, None))
            elif e.tag == V + "imagedata":
                vml = None
                if style is not None and not items:
                    d = dict(part.split(":", 1) for part in style.split(";") if ":" in part)
                    vml = (length(d["width"]) if "width" in d else 0, length(d["height"]) if "height" in d else 0)
                items.append(("picture", e.get(R + "id"), vml))
            elif e.tag == A + "blip":
                items.append(("picture", e.get(R + "embed"), None))
            elif e.tag == A + "ext" and e.get("cx") is not None and e.get("cy") is not None:
                size = (int(e.get("cx")) // 635, int(e.get("cy")) // 635)
        # v:textbox content is skipped whole; items inside it do not count
        boxes = [e for e in element.iter(V + "textbox")]
        inside = set()
        for b in boxes:
            for e in b.iter():
                if e is not b:
                    inside.add(e)
        items = []
        style = None
        for e in element.iter():
            if e in inside:
                continue
            if e.tag == V + "shape" and e.get("style") is not None:
                style = e.get("style")
            elif e.tag == V + "textbox":
                items.append(("textbox", None, None))
            elif e.tag == V + "imagedata":
                vml = None
                if style is not None and not items:
                    d = dict(part.split(":", 1) for part in style.split(";") if ":" in part)
                    vml = (length(d["width"]) if "width" in d else 0, length(d["height"]) if "height" in d else 0)
                items.append(("picture", e.get(R + "id"), vml))
            elif e.tag == A + "blip":
                items.append(("picture", e.get(R + "embed"), None))
        if len(items) != 1:
            return "G\t15\t\t0\t0\t0"
        kind, rid, vml = items[0]
        if kind == "textbox":
            return "G\t8\t\t%d\t%d\t%d" % ((8,) + size if size else (0, 0, 0))
        target = ""
        rel = self.rels.get(rid)
        if rel and rel[1] != "External":
            target = posixpath.normpath(posixpath.join("word", rel[0]))
        if vml is not None:
            size = vml
        return "G\t1\t%s\t%d\t%d\t%d" % ((target,) + ((8,) + size if size else (0, 0, 0)))

    def run(self, r):
        for child in r:
            tag = child.tag
            if tag in (W + "drawing", W + "pict", W + "object"):
                self.rows.append(self.graphic(child))
            elif tag == W + "fldChar":
                kind = child.get(W + "fldCharType")
                if kind == "begin":
                    self.rows.append(None)
                    self.stack.append([len(self.rows) - 1, True, ""])
                elif kind == "separate" and self.stack:
                    self.stack[-1][1] = False
                elif kind == "end" and self.stack:
                    index, _, instruction = self.stack.pop()
                    self.rows[index] = "F\t%d\t%s" % parse_instruction(instruction)
            elif tag == W + "instrText" and self.stack and self.stack[-1][1]:
                self.stack[-1][2] += child.text or ""

    def paragraph(self, element):
        for child in element:
            tag = child.tag
            if tag == W + "r":
                self.run(child)
            elif tag == W + "hyperlink":
                if child.get(W + "anchor") is not None:
                    self.rows.append("F\t1\t" + child.get(W + "anchor"))
                elif child.get(R + "id") in self.rels:
                    self.rows.append("F\t0\t" + self.rels[child.get(R + "id")][0])
                else:
                    self.rows.append("F\t4\t")
                self.paragraph(child)
            elif tag == W + "fldSimple":
                self.rows.append("F\t%d\t%s" % parse_instruction(child.get(W + "instr") or ""))
                self.paragraph(child)
            elif tag in (W + "pPr", MC + "AlternateContent"):
                continue
            elif isinstance(tag, str):
                self.paragraph(child)

    def block(self, element):
        for child in element:
            if child.tag == W + "p":
                self.paragraph(child)
            elif isinstance(child.tag, str):
                self.block(child)


def main():
    parser = etree.XMLParser(resolve_entities=False)
    rows = ["package\tindex\trow"]
    for name in PACKAGES:
        with zipfile.ZipFile(os.path.join(CORPUS, name)) as z:
            document = etree.fromstring(z.read("word/document.xml"), parser)
            rels = {}
            if "word/_rels/document.xml.rels" in z.namelist():
                for rel in etree.fromstring(z.read("word/_rels/document.xml.rels"), parser):
                    rels[rel.get("Id")] = (rel.get("Target"), rel.get("TargetMode"))
        walk = Walk(rels)
        walk.block(document.find(W + "body"))
        for index, row in enumerate(r for r in walk.rows if r is not None):
            rows.append("%s\t%d\t%s" % (name, index, row))
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
