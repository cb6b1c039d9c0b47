#!/usr/bin/python3
# Makes, once, what LibreOffice (python-uno) shows of .doc files our model edited and saved: the test
# DWordModelLibreOfficeTest.SavedEditsReadBackAsLibreOfficeReadsThem writes its saved files into a
# folder when TESSARY_SAVED_EDITS_DIR names one; this script runs it so, reads every saved file with
# LibreOffice and writes one file of lines per document under
# word/doc/model/tests/data/lo-saved-edits/: "p" paragraphs outside tables, "row" table rows (cells
# joined by '|', a cell's paragraphs by '\n', a nested table as its cell and row marks), the number
# of footnotes, the bookmark names (sorted) and the hyperlink addresses in text order. Beside them,
# NAME.antiword.txt holds antiword's text of the same file (antiword -w 0) and NAME.ole.txt, read with
# olefile, every stream of the saved file but the three the model writes, with its MD5 and whether it
# equals the same stream of the corpus file the case started from. The tests never need LibreOffice,
# antiword or olefile.
#
#   make_lo_saved_edits.py BUILD_FOLDER CORPUS_FOLDER
import os
import subprocess
import sys
import tempfile
import hashlib
import re

import olefile

import uno

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(root, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402
out_dir = os.path.join(root, "word", "doc", "model", "tests", "data", "lo-saved-edits")


def escape(text):
    return text.replace("\r\n", "\n").replace("\r", "\n").replace("\n", "\\n")


def cell_text(cell):
    parts = []
    e = cell.getText().createEnumeration()
    while e.hasMoreElements():
        element = e.nextElement()
        if element.supportsService("com.sun.star.text.TextTable"):
            # A nested table as its marks stand in the text: each cell's text ended by one, each row by
            # one more (the last one is the paragraph break after it).
            marks = []
            for row in table_rows(element):
                for name in row:
                    marks.append(cell_text(element.getCellByName(name)) + "\n")
                marks.append("\n")
            parts.append("".join(marks)[:-1])
        else:
            parts.append(element.getString())
    return "\n".join(parts)


def table_rows(table):
    """The cell names of each row, in order."""
    names = table.getCellNames()
    rows = []
    for r in range(table.getRows().getCount()):
        cells = [n for n in names if n.lstrip("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") == str(r + 1)]
        cells.sort(key=lambda n: (len(n.rstrip("0123456789")), n.rstrip("0123456789")))
        rows.append(cells)
    return rows


def read(desktop, path):
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
    if doc is None:
        return None
    lines, links = [], []
    elements = doc.getText().createEnumeration()
    while elements.hasMoreElements():
        p = elements.nextElement()
        if p.supportsService("com.sun.star.text.TextTable"):
            for cells in table_rows(p):
                lines.append("row\t" + escape("|".join(cell_text(p.getCellByName(n)) for n in cells)))
            continue
        if not p.supportsService("com.sun.star.text.Paragraph"):
            continue
        shown = []
        portions = p.createEnumeration()
        while portions.hasMoreElements():
            r = portions.nextElement()
            kind = r.getPropertyValue("TextPortionType")
            if kind != "Text":
                continue
            shown.append(r.getString())
            url = r.getPropertyValue("HyperLinkURL")
            if url and (not links or links[-1][1] is not r and links[-1][0] != url):
                links.append((url, r))
        lines.append("p\t" + escape("".join(shown)))
    lines.append("footnotes\t%d" % doc.getFootnotes().getCount())
    for name in sorted(doc.getBookmarks().getElementNames()):
        lines.append("bookmark\t" + name)
    for url, _ in links:
        lines.append("link\t" + url)
    doc.close(True)
    return lines


def read_with_own_office(path):
    # One office per file: a file that brings LibreOffice down costs only its own lines.
    with office(limit=300) as (context, desktop):
        return read(desktop, path)


# The corpus file each case of the test starts from.
SOURCES = {"typed": "simple.doc", "table-rows": "simple-table.doc", "footnote-gone": "footnote.doc",
           "embedded": "word_with_embeded.doc", "nested-table": "simple-table.doc",
           "nested-inner": "innertable.doc"}
WRITTEN = {"WordDocument", "0Table", "1Table", "Data"}


def ole_lines(saved, original):
    lines = []
    with olefile.OleFileIO(saved) as a, olefile.OleFileIO(original) as b:
        before = {"/".join(p) for p in b.listdir(streams=True, storages=False)}
        after = {"/".join(p) for p in a.listdir(streams=True, storages=False)}
        for name in sorted(before | after):
            if name in WRITTEN:
                continue
            if name not in after:
                lines.append("stream\t%s\tmissing\tchanged" % name)
                continue
            data = a.openstream(name).read()
            same = name in before and b.openstream(name).read() == data
            lines.append("stream\t%s\t%s\t%s" % (name, hashlib.md5(data).hexdigest(), "same" if same else "changed"))
    return lines


def footnotes_from_html(path):
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as work:
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                        "--convert-to", "html", "--outdir", work, path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=True)
        name = os.path.splitext(os.path.basename(path))[0] + ".html"
        with open(os.path.join(work, name), encoding="utf-8", errors="replace") as f:
            html = f.read()
    notes = set(re.findall(r'name="sdfootnote(\d+)anc"', html))
    return ["footnotes\t%d" % len(notes)]


def main():
    build = sys.argv[1]
    corpus = sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as saved:
        env = dict(os.environ, TESSARY_SAVED_EDITS_DIR=saved)
        subprocess.run([os.path.join(build, "tests", "WordDocModelTests"),
                        "--gtest_filter=DWordModelLibreOfficeTest.SavedEditsReadBackAsLibreOfficeReadsThem"],
                       env=env, check=True)
        paths = sorted(os.path.join(saved, n) for n in os.listdir(saved) if n.endswith(".doc"))
        for path in paths:
            try:
                lines = read_with_own_office(path)
            except Exception as error:
                # LibreOffice's python-uno import stops the office on some documents (footnote.doc of the
                # corpus among them, unedited): its HTML conversion still reads them, and gives the count
                # of footnotes.
                print("LibreOffice failed on %s: %s; counting footnotes in its HTML" %
                      (os.path.basename(path), error), file=sys.stderr)
                lines = footnotes_from_html(path)
            if lines is None:
                print("LibreOffice did not open %s" % os.path.basename(path), file=sys.stderr)
                continue
            name = os.path.basename(path)[:-4]
            with open(os.path.join(out_dir, name + ".txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
        for path in paths:
            name = os.path.basename(path)[:-4]
            text = subprocess.run(["antiword", "-w", "0", path], capture_output=True, check=True).stdout
            with open(os.path.join(out_dir, name + ".antiword.txt"), "wb") as f:
                f.write(text)
            with open(os.path.join(out_dir, name + ".ole.txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(ole_lines(path, os.path.join(corpus, "ole2", "doc", SOURCES[name]))) + "\n")


main()
