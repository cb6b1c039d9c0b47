#!/usr/bin/python3
# Makes, once, a Word 97-2003 document of known lists with LibreOffice (python-uno), and the table of
# what LibreOffice reads back from it: bullets, decimal, upper and lower letters, upper and lower Roman
# numbering, an outline of three levels, a list restarted and one continued, and a list that starts at
# 5. Both are committed under word/doc/lists/tests/data/ (lo-lists.doc, lo-lists.tsv); the tests never
# need LibreOffice. One row per paragraph: its text, whether it is in a list, its level, the level's
# number format in the file's numbering, the level's start value, the label LibreOffice shows, and
# whether it is the first item of its list (so the label is the level's first number text). Bullets
# have no label.
import os
import sys

import uno

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(root, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

out_dir = os.path.join(root, "word", "doc", "lists", "tests", "data")

# LibreOffice's numbering types to the file's number formats.
NFC = {4: 0, 0: 3, 1: 4, 9: 3, 10: 4, 2: 1, 3: 2, 6: 23, 5: 255}

# (text, numbering style or None, level, restart, start value or None, first item of its list)
PARAGRAPHS = [
    ("Plain before", None, 0, False, None, False),
    ("Bullet one", "List 1", 0, False, None, True),
    ("Bullet two", "List 1", 0, False, None, False),
    ("Plain between", None, 0, False, None, False),
    ("Decimal one", "Numbering 123", 0, False, None, True),
    ("Decimal two", "Numbering 123", 0, False, None, False),
    ("Decimal three", "Numbering 123", 0, False, None, False),
    ("Upper letter one", "Numbering ABC", 0, False, None, True),
    ("Upper letter two", "Numbering ABC", 0, False, None, False),
    ("Lower letter one", "Numbering abc", 0, False, None, True),
    ("Upper Roman one", "Numbering IVX", 0, False, None, True),
    ("Upper Roman two", "Numbering IVX", 0, False, None, False),
    ("Lower Roman one", "Numbering ivx", 0, False, None, True),
    ("Outline top", "Numbering 123", 0, True, None, True),
    ("Outline second", "Numbering 123", 1, False, None, True),
    ("Outline third", "Numbering 123", 2, False, None, True),
    ("Outline top again", "Numbering 123", 0, False, None, False),
    ("Restarted one", "Numbering 123", 0, True, None, True),
    ("Restarted two", "Numbering 123", 0, False, None, False),
    ("Plain inside", None, 0, False, None, False),
    ("Continued three", "Numbering 123", 0, False, None, False),
    ("Starts at five", "Numbering ABC", 0, True, 5, True),
    ("Then six", "Numbering ABC", 0, False, None, False),
    ("Plain after", None, 0, False, None, False),
]


def write(desktop, path):
    doc = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, (prop("Hidden", True),))
    text = doc.getText()
    cursor = text.createTextCursor()
    for i, (content, *_rest) in enumerate(PARAGRAPHS):
        if i:
            text.insertControlCharacter(cursor, 0, False)  # PARAGRAPH_BREAK
        text.insertString(cursor, content, False)
    paragraphs = text.createEnumeration()
    for content, style, level, restart, start, _first in PARAGRAPHS:
        p = paragraphs.nextElement()
        if not style:
            continue
        p.setPropertyValue("NumberingStyleName", style)
        p.setPropertyValue("NumberingLevel", level)
        if restart:
            p.setPropertyValue("ParaIsNumberingRestart", True)
        if start is not None:
            p.setPropertyValue("NumberingStartValue", start)
    doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "MS Word 97"),))
    doc.close(True)


def read_back(desktop, path, table):
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
    rows = ["# text\tinList\tlevel\tnfc\tstart\tlabel\tfirst"]
    paragraphs = doc.getText().createEnumeration()
    firsts = {content: first for content, _s, _l, _r, _st, first in PARAGRAPHS}
    while paragraphs.hasMoreElements():
        p = paragraphs.nextElement()
        content = p.getString()
        rules = p.getPropertyValue("NumberingRules")
        label = p.getPropertyValue("ListLabelString") or ""
        if rules is None or not p.getPropertyValue("ListId"):
            rows.append("\t".join([content, "0", "0", "-", "-", "-", "0"]))
            continue
        level = int(p.getPropertyValue("NumberingLevel"))
        props = {v.Name: v.Value for v in rules.getByIndex(level)}
        start = props.get("StartWith", 1)
        if p.getPropertyValue("ParaIsNumberingRestart"):
            value = p.getPropertyValue("NumberingStartValue")
            if value is not None and value >= 0:
                start = value
        nfc = NFC.get(int(props["NumberingType"]), -1)
        if nfc == 23:
            label = "-"  # a bullet shows its character, not a label
        rows.append("\t".join([content, "1", str(level), str(nfc),
                               str(start), label.encode("unicode_escape").decode("ascii"),
                               "1" if firsts.get(content) else "0"]))
    doc.close(True)
    with open(table, "w", encoding="utf-8") as f:
        f.write("\n".join(rows) + "\n")


def main():
    os.makedirs(out_dir, exist_ok=True)
    with office() as (context, desktop):
        doc_path = os.path.join(out_dir, "lo-lists.doc")
        write(desktop, doc_path)
        read_back(desktop, doc_path, os.path.join(out_dir, "lo-lists.tsv"))
    print("wrote lo-lists.doc and lo-lists.tsv", file=sys.stderr)


main()
