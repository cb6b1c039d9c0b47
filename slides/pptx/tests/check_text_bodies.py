#!/usr/bin/python3
"""Reads slide part XML files with ElementTree, as an independent reader, and checks the text bodies.

For every file given: "PARSE <message>" when it does not parse; else one line "BODY <units>" per text
body in document order, the text as the slide model indexes it (paragraphs ended by U+000D, a:br as
U+000B, the characters of the a:t of every a:r) written as UTF-16 units in hexadecimal; and a line
"BAD <message>" for every a:p, a:r or a:br whose children break the schema's order (a:pPr only first,
a:endParaRPr only last, each at most once; a run: a:rPr only first, then exactly one a:t)."""
import sys
import xml.etree.ElementTree as ET

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
PARAGRAPH_CHILDREN = {A + "pPr", A + "r", A + "br", A + "fld", A + "endParaRPr"}


def units(text):
    data = text.encode("utf-16-le")
    return " ".join("%02x%02x" % (data[i + 1], data[i]) for i in range(0, len(data), 2))


def check_paragraph(p, out):
    kids = [k.tag for k in p]
    for i, tag in enumerate(kids):
        if tag not in PARAGRAPH_CHILDREN:
            out.append("BAD a:p holds %s" % tag)
        if tag == A + "pPr" and i != 0:
            out.append("BAD a:pPr at %d" % i)
        if tag == A + "endParaRPr" and i != len(kids) - 1:
            out.append("BAD a:endParaRPr at %d of %d" % (i, len(kids)))
    for name in ("pPr", "endParaRPr"):
        if kids.count(A + name) > 1:
            out.append("BAD %d a:%s" % (kids.count(A + name), name))
    for run in p:
        inner = [k.tag for k in run]
        if run.tag == A + "r":
            body = inner[1:] if inner[:1] == [A + "rPr"] else inner
            if body != [A + "t"]:
                out.append("BAD a:r holds %s" % ",".join(t.replace(A, "a:") for t in inner))
        elif run.tag == A + "br" and inner not in ([], [A + "rPr"]):
            out.append("BAD a:br holds %s" % ",".join(inner))


def body_text(body, out):
    text = []
    for p in body.findall(A + "p"):
        check_paragraph(p, out)
        for run in p:
            if run.tag == A + "r":
                t = run.find(A + "t")
                if t is not None and t.text:
                    text.append(t.text)
            elif run.tag == A + "br":
                text.append("\x0b")
        text.append("\r")
    return "".join(text)


for path in sys.argv[1:]:
    try:
        root = ET.parse(path).getroot()
    except Exception as e:  # the reader's own words are the message
        print("PARSE %s" % e)
        continue
    lines = []
    for element in root.iter():
        if element.tag in (P + "txBody", A + "txBody"):
            problems = []
            text = body_text(element, problems)
            lines.append("BODY %s" % units(text))
            lines.extend(problems)
    print("\n".join(lines))
