#!/usr/bin/python3
# Makes, once, what LibreOffice (python-uno) shows of .doc files our model edited and saved: the test
# DWordModelLibreOfficeTest.SavedEditsReadBackAsLibreOfficeReadsThem writes its saved files into a
# folder when TESSARY_SAVED_EDITS_DIR names one; this script runs it so, reads every saved file with
# LibreOffice and writes one file of lines per document under
# word/doc/model/tests/data/lo-saved-edits/: "p" paragraphs outside tables, "row" table rows (cells
# joined by '|', a cell's paragraphs by '\n'), the number of footnotes, the bookmark names (sorted)
# and the hyperlink addresses in text order. The tests never need LibreOffice.
#
#   make_lo_saved_edits.py BUILD_FOLDER
import os
import subprocess
import sys
import tempfile
import threading
import time

import uno
from com.sun.star.beans import PropertyValue

from make_lo_paragraphs import connect, prop  # noqa: E402

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", ".."))
out_dir = os.path.join(root, "word", "doc", "model", "tests", "data", "lo-saved-edits")




def escape(text):
    return text.replace("\r\n", "\n").replace("\r", "\n").replace("\n", "\\n")


def cell_text(cell):
    parts = []
    e = cell.getText().createEnumeration()
    while e.hasMoreElements():
        parts.append(e.nextElement().getString())
    return "\n".join(parts)


def read(desktop, path):
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
    if doc is None:
        return None
    lines, links = [], []
    elements = doc.getText().createEnumeration()
    while elements.hasMoreElements():
        p = elements.nextElement()
        if p.supportsService("com.sun.star.text.TextTable"):
            rows = p.getRows().getCount()
            names = p.getCellNames()
            for r in range(rows):
                cells = [n for n in names if n.lstrip("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") == str(r + 1)]
                cells.sort(key=lambda n: (len(n.rstrip("0123456789")), n.rstrip("0123456789")))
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
    pipe = "tessary_saved_edits_%d" % os.getpid()
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        office = subprocess.Popen(["soffice", "--headless", "--invisible", "--nologo", "--norestore",
                                   "-env:UserInstallation=file://" + profile,
                                   "--accept=pipe,name=%s;urp;" % pipe],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        watchdog = threading.Timer(300, office.kill)
        watchdog.start()
        try:
            context = connect(pipe)
            desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
            lines = read(desktop, path)
            try:
                desktop.terminate()
            except Exception:
                pass
            return lines
        finally:
            watchdog.cancel()
            if office.poll() is None:
                office.kill()
            office.wait(timeout=60)


def main():
    build = sys.argv[1]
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
                print("LibreOffice failed on %s: %s" % (os.path.basename(path), error), file=sys.stderr)
                continue
            if lines is None:
                print("LibreOffice did not open %s" % os.path.basename(path), file=sys.stderr)
                continue
            name = os.path.basename(path)[:-4]
            with open(os.path.join(out_dir, name + ".txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")


main()
