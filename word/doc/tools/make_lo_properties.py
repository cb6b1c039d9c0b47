#!/usr/bin/python3
# Makes, once, a Word 97-2003 document of known paragraph and character formatting with LibreOffice
# (python-uno), and the table of what LibreOffice reads back from it: a paragraph per style of a small
# set (Heading 1 to 3, a custom paragraph style based on another, a character style), each alignment,
# indents, spacing, sizes, fonts, colours and underline kinds. Both are committed under
# word/doc/tests/data/ (lo-properties.doc, lo-properties.tsv); the tests never need LibreOffice.
# Lengths are written in twips, sizes in half-points, colours as RRGGBB, alignment and underline in the
# file's own numbering.
import os
import sys

import uno

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
sys.path.insert(0, os.path.join(root, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402
out_dir = os.path.join(root, "word", "doc", "tests", "data")

# LibreOffice's alignment (LEFT, RIGHT, BLOCK, CENTER) and underline numbers to the file's.
JC = {0: 0, 1: 2, 2: 3, 3: 1}
KUL = {0: 0, 1: 1, 2: 3, 3: 4, 5: 7, 7: 9, 8: 10, 10: 11, 12: 6}

# (text, paragraph style, character style, paragraph properties, character properties)
PARAGRAPHS = [
    ("Heading one text", "Heading 1", None, {}, {}),
    ("Heading two text", "Heading 2", None, {}, {}),
    ("Heading three text", "Heading 3", None, {}, {}),
    ("Base style text", "Tessary Base", None, {}, {}),
    ("Derived style text", "Tessary Derived", None, {}, {}),
    ("Emphasised text", "Standard", "Tessary Emphasis", {}, {}),
    ("Left aligned", "Standard", None, {"ParaAdjust": 0}, {}),
    ("Centred", "Standard", None, {"ParaAdjust": 3}, {}),
    ("Right aligned", "Standard", None, {"ParaAdjust": 1}, {}),
    ("Justified paragraph", "Standard", None, {"ParaAdjust": 2}, {}),
    ("Indented", "Standard", None, {"ParaLeftMargin": 1270, "ParaRightMargin": 635,
                                    "ParaFirstLineIndent": -635}, {}),
    ("First line in", "Standard", None, {"ParaFirstLineIndent": 889}, {}),
    ("Spaced", "Standard", None, {"ParaTopMargin": 254, "ParaBottomMargin": 508}, {}),
    ("Size fourteen", "Standard", None, {}, {"CharHeight": 14.0}),
    ("Size nine", "Standard", None, {}, {"CharHeight": 9.0}),
    ("Arial face", "Standard", None, {}, {"CharFontName": "Arial"}),
    ("Courier face", "Standard", None, {}, {"CharFontName": "Courier New"}),
    ("Red text", "Standard", None, {}, {"CharColor": 0xFF0000}),
    ("Teal text", "Standard", None, {}, {"CharColor": 0x008080}),
    ("Single underline", "Standard", None, {}, {"CharUnderline": 1}),
    ("Double underline", "Standard", None, {}, {"CharUnderline": 2}),
    ("Dotted underline", "Standard", None, {}, {"CharUnderline": 3}),
    ("Dashed underline", "Standard", None, {}, {"CharUnderline": 5}),
    ("Wave underline", "Standard", None, {}, {"CharUnderline": 10}),
    ("Bold italic", "Standard", None, {}, {"CharWeight": 150.0, "CharPosture": 2}),
]


def twips(mm100):
    return int(round(mm100 * 1440.0 / 2540.0))


def make_styles(doc):
    families = doc.getStyleFamilies()
    para = families.getByName("ParagraphStyles")
    base = doc.createInstance("com.sun.star.style.ParagraphStyle")
    para.insertByName("Tessary Base", base)
    base.setParentStyle("Standard")
    base.setPropertyValue("ParaLeftMargin", 635)
    base.setPropertyValue("ParaAdjust", 3)
    base.setPropertyValue("CharHeight", 16.0)
    derived = doc.createInstance("com.sun.star.style.ParagraphStyle")
    para.insertByName("Tessary Derived", derived)
    derived.setParentStyle("Tessary Base")
    derived.setPropertyValue("ParaRightMargin", 1270)
    derived.setPropertyValue("CharWeight", 150.0)
    char = families.getByName("CharacterStyles")
    emphasis = doc.createInstance("com.sun.star.style.CharacterStyle")
    char.insertByName("Tessary Emphasis", emphasis)
    emphasis.setPropertyValue("CharPosture", 2)
    emphasis.setPropertyValue("CharColor", 0x0000FF)


def write(desktop, path):
    doc = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, (prop("Hidden", True),))
    make_styles(doc)
    text = doc.getText()
    cursor = text.createTextCursor()
    for i, (content, *_rest) in enumerate(PARAGRAPHS):
        if i:
            text.insertControlCharacter(cursor, 0, False)  # PARAGRAPH_BREAK
        text.insertString(cursor, content, False)
    paragraphs = text.createEnumeration()
    for content, style, char_style, para_props, char_props in PARAGRAPHS:
        p = paragraphs.nextElement()
        p.setPropertyValue("ParaStyleName", style)
        for k, v in para_props.items():
            p.setPropertyValue(k, v)
        run = text.createTextCursorByRange(p.getStart())
        run.gotoEndOfParagraph(True)
        if char_style:
            run.setPropertyValue("CharStyleName", char_style)
        for k, v in char_props.items():
            run.setPropertyValue(k, v)
    doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "MS Word 97"),))
    doc.close(True)


def read_back(desktop, path, table):
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
    rows = ["# text\tjc\tleft\tright\tfirstLine\tbefore\tafter\thalfPoints\tfont\tcolour\tunderline\tbold\titalic"]
    paragraphs = doc.getText().createEnumeration()
    while paragraphs.hasMoreElements():
        p = paragraphs.nextElement()
        first = p.createEnumeration().nextElement()  # the first portion
        colour = first.getPropertyValue("CharColor")
        rows.append("\t".join(str(v) for v in [
            p.getString(), JC[int(p.getPropertyValue("ParaAdjust"))], twips(p.getPropertyValue("ParaLeftMargin")),
            twips(p.getPropertyValue("ParaRightMargin")), twips(p.getPropertyValue("ParaFirstLineIndent")),
            twips(p.getPropertyValue("ParaTopMargin")), twips(p.getPropertyValue("ParaBottomMargin")),
            int(round(first.getPropertyValue("CharHeight") * 2)), first.getPropertyValue("CharFontName"),
            "%06X" % (colour if colour >= 0 else 0), KUL.get(int(first.getPropertyValue("CharUnderline")), -1),
            1 if first.getPropertyValue("CharWeight") > 100 else 0,
            1 if int(first.getPropertyValue("CharPosture").value != "NONE") else 0]))
    doc.close(True)
    with open(table, "w", encoding="utf-8") as f:
        f.write("\n".join(rows) + "\n")


def main():
    with office() as (context, desktop):
        doc_path = os.path.join(out_dir, "lo-properties.doc")
        write(desktop, doc_path)
        read_back(desktop, doc_path, os.path.join(out_dir, "lo-properties.tsv"))
    print("wrote lo-properties.doc and lo-properties.tsv", file=sys.stderr)


main()
