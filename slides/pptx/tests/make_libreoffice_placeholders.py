#!/usr/bin/python3
"""Where LibreOffice shows the slide placeholders that have no frame of their own (they inherit it from
their layout or master), for the slide part's tests. Run once with /usr/bin/python3; the table it writes is
committed:
    make_libreoffice_placeholders.py CORPUS/ooxml/pptx OUT.tsv PACKAGE...

Columns: package, slide part, shape id (p:cNvPr id), x, y, width, height in 1/100 mm (LibreOffice's unit).
Shapes are matched by their p:cNvPr name, which LibreOffice keeps as the shape's name.
"""
import os
import posixpath
import sys
import xml.etree.ElementTree as ET
import zipfile

import uno

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from libreoffice_peer import office, prop  # noqa: E402
from pptx_values import entry, rels_of  # noqa: E402

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"


def slide_parts(path):
    """The slide part names in presentation order."""
    z = zipfile.ZipFile(path)
    rels = rels_of(z, "ppt/presentation.xml")
    root = ET.fromstring(entry(z, "ppt/presentation.xml"))
    return z, [rels[s.get(R + "id")][1] for s in root.iter(P + "sldId")]


def inheriting_placeholders(z, part):
    """name -> id of the slide's placeholders without an a:xfrm of their own."""
    out = {}
    for sp in ET.fromstring(z.read(part)).iter(P + "sp"):
        nv = sp.find(P + "nvSpPr")
        pr = sp.find(P + "spPr")
        if nv is None or nv.find(P + "nvPr/" + P + "ph") is None:
            continue
        if pr is not None and pr.find(A + "xfrm") is not None:
            continue
        c = nv.find(P + "cNvPr")
        out[c.get("name")] = int(c.get("id"))
    return out


def main():
    folder, out, packages = sys.argv[1], sys.argv[2], sys.argv[3:]
    rows = []
    with office(limit=300) as (context, desktop):
        for name in packages:
            path = os.path.abspath(os.path.join(folder, name))
            z, parts = slide_parts(path)
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
            pages = doc.getDrawPages()
            for i, part in enumerate(parts):
                wanted = inheriting_placeholders(z, part)
                page = pages.getByIndex(i)
                for k in range(page.getCount()):
                    shape = page.getByIndex(k)
                    if shape.Name in wanted:
                        p, s = shape.Position, shape.Size
                        rows.append("%s\t%s\t%d\t%d\t%d\t%d\t%d" % (name, part, wanted[shape.Name], p.X, p.Y,
                                                                   s.Width, s.Height))
            doc.close(True)
    with open(out, "w") as f:
        f.write("# package\tslide part\tshape id\tx\ty\twidth\theight (1/100 mm): LibreOffice, made by "
                "make_libreoffice_placeholders.py\n")
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
