#!/usr/bin/python3
"""Where LibreOffice shows every slide placeholder of the corpus presentations, and which kind of fill
each slide's background has (the slide's own, else its master page's), for the slide-drawing tests. Run
once with /usr/bin/python3; the table it writes is committed:
    make_libreoffice_drawing.py CORPUS/ooxml/pptx OUT.tsv

The packages are copied to a scratch folder first, so LibreOffice never leaves a lock file in the corpus.
Lines (tab-separated, lengths in 1/100 mm):
    placeholder PACKAGE SLIDEPART ID X Y W H     a p:ph shape (matched by its p:cNvPr name, unique names only)
    background  PACKAGE SLIDEPART KIND           NONE, SOLID, GRADIENT, HATCH or BITMAP
    unreadable  PACKAGE
"""
import os
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

import uno

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from libreoffice_peer import office, prop  # noqa: E402
from pptx_values import entry, rels_of  # noqa: E402

P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
EXTENSIONS = (".pptx", ".pptm", ".ppsx")


def slide_parts(z):
    """The slide part names in presentation order."""
    rels = rels_of(z, "ppt/presentation.xml")
    root = ET.fromstring(entry(z, "ppt/presentation.xml"))
    return [rels[s.get(R + "id")][1] for s in root.iter(P + "sldId")]


def placeholders(z, part):
    """name -> id of the slide's placeholders whose name occurs once on the slide."""
    names, ids = {}, {}
    for sp in ET.fromstring(z.read(part)).iter(P + "sp"):
        nv = sp.find(P + "nvSpPr")
        if nv is None:
            continue
        c = nv.find(P + "cNvPr")
        name = c.get("name")
        names[name] = names.get(name, 0) + 1
        if nv.find(P + "nvPr/" + P + "ph") is not None:
            ids[name] = int(c.get("id"))
    return {n: i for n, i in ids.items() if names[n] == 1}


def fill_kind(background):
    try:
        if background is not None:
            return background.FillStyle.value
    except Exception:
        pass
    return "NONE"


def main():
    folder, out = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="lo-drawing-")
    rows = []
    try:
        with office(limit=600) as (context, desktop):
            for name in sorted(os.listdir(folder)):
                if not name.endswith(EXTENSIONS) or name.startswith("."):
                    continue
                path = os.path.join(scratch, name)
                shutil.copyfile(os.path.join(folder, name), path)
                try:
                    z = zipfile.ZipFile(path)
                    parts = slide_parts(z)
                except Exception:
                    rows.append("unreadable\t" + name)
                    continue
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0,
                                                   (prop("Hidden", True), prop("ReadOnly", True)))
                if doc is None or not hasattr(doc, "getDrawPages"):
                    rows.append("unreadable\t" + name)
                    continue
                pages = doc.getDrawPages()
                for i, part in enumerate(parts):
                    if i >= pages.getCount():
                        break
                    page = pages.getByIndex(i)
                    kind = fill_kind(page.Background)
                    if kind == "NONE":
                        kind = fill_kind(page.MasterPage.Background)
                    rows.append("background\t%s\t%s\t%s" % (name, part, kind))
                    wanted = placeholders(z, part)
                    for k in range(page.getCount()):
                        shape = page.getByIndex(k)
                        if shape.Name in wanted:
                            p, s = shape.Position, shape.Size
                            rows.append("placeholder\t%s\t%s\t%d\t%d\t%d\t%d\t%d" % (
                                name, part, wanted[shape.Name], p.X, p.Y, s.Width, s.Height))
                doc.close(True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    with open(out, "w") as f:
        f.write("# LibreOffice's slide placeholders and background kinds of the corpus decks "
                "(make_libreoffice_drawing.py); lengths 1/100 mm\n")
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
