#!/usr/bin/python3
# Makes, once, what LibreOffice (python-uno) reads from every Word 97-2003 file of the corpus: per
# paragraph of the main text outside tables, its alignment (as the file's jc: 0 left, 1 centre, 2 right,
# 3 justified), its list label and its style's name, and per text portion of it its length, bold,
# italic, font name and size in half-points. One file per document under
# word/doc/model/tests/data/lo-paragraphs/; the tests never need LibreOffice.
#
#   make_lo_paragraphs.py [CORPUS_FOLDER]
import glob
import os
import sys

import uno

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(root, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402
out_dir = os.path.join(root, "word", "doc", "model", "tests", "data", "lo-paragraphs")
corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "..", "shared", "corpus", "ole2", "doc")

# com.sun.star.style.ParagraphAdjust to the file's jc.
JC = {0: 0, 1: 2, 2: 3, 3: 1, 4: 3}


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def read(desktop, path):
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
    if doc is None:
        return None
    rows = []
    elements = doc.getText().createEnumeration()
    while elements.hasMoreElements():
        p = elements.nextElement()
        if not p.supportsService("com.sun.star.text.Paragraph"):
            continue  # tables are left out
        label = p.getPropertyValue("ListLabelString") or ""
        style = p.getPropertyValue("ParaStyleName") or ""
        jc = JC.get(int(p.getPropertyValue("ParaAdjust")), -1)
        rows.append("paragraph\t%d\t%s\t%s" % (jc, escape(label), escape(style)))
        portions = p.createEnumeration()
        while portions.hasMoreElements():
            r = portions.nextElement()
            if r.getPropertyValue("TextPortionType") != "Text":
                continue
            text = r.getString()
            if not text:
                continue
            bold = 1 if r.getPropertyValue("CharWeight") >= 150 else 0
            italic = 0 if r.getPropertyValue("CharPosture").value == "NONE" else 1
            size = int(round(r.getPropertyValue("CharHeight") * 2))
            rows.append("run\t%d\t%d\t%d\t%s\t%d" % (len(text), bold, italic, escape(r.getPropertyValue("CharFontName")),
                                                     size))
    doc.close(True)
    return rows


def read_with_own_office(path):
    # One office per file: a document that brings LibreOffice down costs only its own table, and one
    # it hangs on is given up after two minutes.
    with office(limit=120) as (context, desktop):
        return read(desktop, path)


def main():
    os.makedirs(out_dir, exist_ok=True)
    files = sorted(glob.glob(os.path.join(corpus, "*.doc")) + glob.glob(os.path.join(corpus, "*.DOC")))
    for path in files:
        try:
            rows = read_with_own_office(path)
        except Exception as error:
            print("skipped %s: %s" % (os.path.basename(path), error), file=sys.stderr)
            continue
        if rows is None:
            continue
        with open(os.path.join(out_dir, os.path.basename(path) + ".tsv"), "w", encoding="utf-8") as f:
            f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
