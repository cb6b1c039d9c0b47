#!/usr/bin/python3
"""Lists what LibreOffice reads from every .ppt of the corpus, for the slide text tests.

For each deck: the slide count; per slide every shape that carries text or is a placeholder or a
picture, with its kind (the presentation object's kind: title, subtitle, outline, text, graphic, or the
shape type), its position and size in master units (576 to the inch) and its string (paragraph breaks
as \\r, line breaks as \\v); the notes body text; and, for the decks whose properties the tests compare,
each paragraph's alignment and level and each portion's bold, italic, size, font name and colour.

Run once from the project root with /usr/bin/python3 (python3-uno imports only there):
    slides/ppt/tests/make_ppt_text_peer.py
It writes slides/ppt/tests/data/ppt_text_peer.txt; the tests compare pptdump's reading with it.
"""
import glob
import os
import sys

import uno  # noqa: F401  (loads the bridge before the office module)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus")
OUT = os.path.join(ROOT, "slides", "ppt", "tests", "data", "ppt_text_peer.txt")
PROPERTY_DECKS = {"bullets.ppt", "numbers.ppt", "master_text.ppt", "text-margins.ppt",
                  "Single_Coloured_Page_With_Fonts_and_Alignments.ppt"}

KINDS = {
    "com.sun.star.presentation.TitleTextShape": "title",
    "com.sun.star.presentation.SubtitleShape": "subtitle",
    "com.sun.star.presentation.OutlinerShape": "outline",
    "com.sun.star.presentation.NotesShape": "notes",
    "com.sun.star.presentation.GraphicObjectShape": "graphic",
    "com.sun.star.drawing.GraphicObjectShape": "graphic",
    "com.sun.star.drawing.TextShape": "text",
    "com.sun.star.drawing.TableShape": "table",
    "com.sun.star.presentation.TableShape": "table",
}


def mu(hundredths_mm):
    return round(hundredths_mm * 576 / 2540)


def escape(text):
    out = []
    for ch in text:
        if ch == "\n":
            out.append("\\r")
        elif ch in "\u2028\x0b":
            out.append("\\v")
        elif ch == "\\":
            out.append("\\\\")
        elif ord(ch) < 0x20:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def shape_lines(shape, lines, depth=0):
    kind = KINDS.get(shape.ShapeType, shape.ShapeType.rsplit(".", 1)[-1])
    if shape.ShapeType == "com.sun.star.drawing.GroupShape":
        for i in range(shape.getCount()):
            shape_lines(shape.getByIndex(i), lines, depth + 1)
        return
    text = ""
    if hasattr(shape, "getString"):
        try:
            text = shape.getString()
        except Exception:
            text = ""
    pos, size = shape.Position, shape.Size
    lines.append('shape %s depth=%d at=%d,%d size=%d,%d "%s"' % (
        kind, depth, mu(pos.X), mu(pos.Y), mu(size.Width), mu(size.Height), escape(text)))
    return


def property_lines(shape, lines):
    if not hasattr(shape, "createEnumeration"):
        return
    try:
        paragraphs = shape.createEnumeration()
    except Exception:
        return
    index = 0
    while paragraphs.hasMoreElements():
        para = paragraphs.nextElement()
        level = getattr(para, "NumberingLevel", 0) or 0
        lines.append("para %d align=%s level=%d \"%s\"" % (
            index, int(para.ParaAdjust or 0), level, escape(para.getString())))
        portions = para.createEnumeration()
        while portions.hasMoreElements():
            portion = portions.nextElement()
            if portion.getString() == "":
                continue
            lines.append("portion bold=%d italic=%d size=%g font=%s color=%06X \"%s\"" % (
                1 if portion.CharWeight > 100 else 0, 0 if portion.CharPosture.value == "NONE" else 1,
                portion.CharHeight, portion.CharFontName.replace(" ", "_"), portion.CharColor & 0xFFFFFF,
                escape(portion.getString())))
        index += 1


def main():
    decks = sorted(glob.glob(os.path.join(CORPUS, "ole2", "ppt", "*.ppt")))
    lines = []
    with office(limit=1800) as (context, desktop):
        for path in decks:
            name = os.path.basename(path)
            lines.append("== %s" % name)
            try:
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0,
                                                   (prop("Hidden", True), prop("ReadOnly", True)))
            except Exception as e:  # LibreOffice refuses it
                lines.append("error %s" % type(e).__name__)
                continue
            if doc is None or not hasattr(doc, "getDrawPages"):
                lines.append("error not-a-presentation")
                if doc is not None:
                    doc.close(True)
                continue
            pages = doc.getDrawPages()
            lines.append("slides %d" % pages.getCount())
            for i in range(pages.getCount()):
                page = pages.getByIndex(i)
                lines.append("slide %d" % i)
                for s in range(page.getCount()):
                    shape = page.getByIndex(s)
                    shape_lines(shape, lines)
                    if name in PROPERTY_DECKS:
                        property_lines(shape, lines)
                notes = page.getNotesPage()
                for s in range(notes.getCount()):
                    shape = notes.getByIndex(s)
                    if shape.ShapeType == "com.sun.star.presentation.NotesShape":
                        lines.append('notes "%s"' % escape(shape.getString()))
            doc.close(True)
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
