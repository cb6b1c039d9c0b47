#!/usr/bin/python3
"""Slide texts, notes texts and (for a few decks) paragraph and portion properties of the corpus
presentations as LibreOffice reads them, for the model's slide-text tests. Run once with /usr/bin/python3;
the table it writes is committed. The decks are copied to a scratch folder first and opened read-only there,
so nothing is ever written beside the corpus:
    make_libreoffice_texts.py CORPUS/ooxml/pptx OUT.tsv

Lines (tab-separated; TEXT escaped as pptx_slide_values.py escapes: paragraph ends '|', line breaks '^',
anything outside printable ASCII as \\uXXXX; the text comes last):
    text   PACKAGE SLIDE KIND TEXT         every shape with text, groups walked; KIND title, outline, subtitle
                                           or other; no closing mark after the last paragraph
    notes  PACKAGE SLIDE TEXT              the notes page's notes shape text ("" without one)
    para   PACKAGE SLIDE LEVEL ALIGN BULLET TEXT    (property decks) every paragraph with text: level, ParaAdjust
                                           (0 left, 1 right, 2 justify, 3 centre), BULLET "-" for none,
                                           "char:XXXX" or "num:TYPE:START:PREFIX:SUFFIX" from the level's rule
    run    PACKAGE SLIDE OFFSET BOLD ITALIC SIZE FONT COLOUR PARATEXT   (property decks) every text portion of
                                           those paragraphs: its offset in the paragraph, weight >= 150,
                                           posture, points, font name, RRGGBB
"""
import os
import shutil
import sys
import tempfile

import uno

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

PROPERTY_PACKAGES = {"highlight-test-case.pptx", "sample.pptx", "themes.pptx", "with_japanese.pptx",
                     "layouts.pptx", "numbered_paragraphs.pptx"}
# Made by make_numbered_paragraphs.py, beside the table this script writes (no corpus slide is numbered).
OWN_PACKAGES = ["numbered_paragraphs.pptx"]
EXTENSIONS = (".pptx", ".pptm", ".ppsx")
KINDS = {"TitleTextShape": "title", "OutlinerShape": "outline", "SubtitleShape": "subtitle"}


def escape(text):
    out = []
    for ch in text:
        c = ord(ch)
        if c in (13, 0x2029):
            out.append("|")
        elif c in (10, 11, 0x2028):
            out.append("^")
        elif 0x20 <= c < 0x7F and ch not in "\\|^":
            out.append(ch)
        elif c > 0xFFFF:
            c -= 0x10000
            out.append("\\u%04X\\u%04X" % (0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF)))
        else:
            out.append("\\u%04X" % c)
    return "".join(out)


def short_type(shape):
    return shape.getShapeType().split(".")[-1]


def walk(shapes, out):
    for i in range(shapes.getCount()):
        s = shapes.getByIndex(i)
        if short_type(s) == "GroupShape":
            walk(s, out)
        else:
            out.append(s)


def paragraphs(shape):
    try:
        e = shape.createEnumeration()
    except Exception:
        return []
    out = []
    while e.hasMoreElements():
        p = e.nextElement()
        if p.supportsService("com.sun.star.text.Paragraph"):
            out.append(p)
    return out


def bullet(p):
    try:
        level = p.NumberingLevel
        rules = p.NumberingRules
        if rules is None or level is None or level < 0:
            return "-"
        values = {v.Name: v.Value for v in rules.getByIndex(level)}
    except Exception:
        return "-"
    kind = values.get("NumberingType")
    if kind is None or kind == 5:  # NUMBER_NONE
        return "-"
    if kind == 6:  # CHAR_SPECIAL
        ch = values.get("BulletChar") or ""
        return "char:%04X" % ord(ch[0]) if ch else "-"
    return "num:%d:%d:%s:%s" % (kind, values.get("StartWith", 1), escape(values.get("Prefix", "")),
                                escape(values.get("Suffix", "")))


def shape_lines(name, slide, shape, with_properties, rows):
    if not hasattr(shape, "getString"):
        return
    texts = []
    for p in paragraphs(shape):
        texts.append(p.getString())
        if not with_properties or not p.getString():
            continue
        text = escape(p.getString())
        rows.append("\t".join(map(str, ["para", name, slide, p.NumberingLevel if p.NumberingLevel is not None else 0,
                                        p.ParaAdjust.value if hasattr(p.ParaAdjust, "value") else p.ParaAdjust,
                                        bullet(p), text])))
        offset = 0
        e = p.createEnumeration()
        while e.hasMoreElements():
            r = e.nextElement()
            piece = r.getString()
            if piece:
                rows.append("\t".join(map(str, [
                    "run", name, slide, offset, 1 if r.CharWeight >= 150 else 0,
                    0 if r.CharPosture.value == "NONE" else 1, "%g" % r.CharHeight, r.CharFontName,
                    "%06X" % (r.CharColor & 0xFFFFFF), text])))
            offset += len(piece.encode("utf-16-le")) // 2
    if not texts:
        return
    kind = KINDS.get(short_type(shape), "other")
    rows.append("\t".join(map(str, ["text", name, slide, kind, escape("\r".join(texts))])))


def notes_text(page):
    try:
        notes = page.getNotesPage()
    except Exception:
        return ""
    for i in range(notes.getCount()):
        s = notes.getByIndex(i)
        if short_type(s) == "NotesShape":
            return escape("\r".join(p.getString() for p in paragraphs(s)))
    return ""


def main():
    folder, out = sys.argv[1], sys.argv[2]
    rows = []
    names = sorted(n for n in os.listdir(folder) if n.endswith(EXTENSIONS) and not n.startswith("."))
    own = os.path.dirname(os.path.abspath(out))
    with tempfile.TemporaryDirectory(prefix="lo-texts-") as scratch, office(limit=1800) as (context, desktop):
        for name in names + OWN_PACKAGES:
            copy = os.path.join(scratch, name)
            shutil.copyfile(os.path.join(own if name in OWN_PACKAGES else folder, name), copy)
            doc = None
            for _ in range(3):  # the first load of a session now and then answers nothing
                try:
                    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(copy), "_blank", 0,
                                                       (prop("Hidden", True), prop("ReadOnly", True)))
                except Exception:
                    doc = None
                if doc is not None:
                    break
            if doc is None or not hasattr(doc, "getDrawPages"):
                rows.append("\t".join(["unreadable", name]))
                continue
            try:
                pages = doc.getDrawPages()
                for k in range(pages.getCount()):
                    page = pages.getByIndex(k)
                    shapes = []
                    walk(page, shapes)
                    for s in shapes:
                        shape_lines(name, k, s, name in PROPERTY_PACKAGES, rows)
                    rows.append("\t".join(map(str, ["notes", name, k, notes_text(page)])))
            finally:
                doc.close(True)
    with open(out, "w") as f:
        f.write("# LibreOffice's slide texts, notes texts and text properties of corpus decks "
                "(make_libreoffice_texts.py)\n")
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
