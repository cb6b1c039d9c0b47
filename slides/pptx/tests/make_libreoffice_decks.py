#!/usr/bin/python3
"""Slide count and page size of every corpus presentation package as LibreOffice reads them, for the
Open XML model's tests. Run once with /usr/bin/python3; the table it writes is committed:
    make_libreoffice_decks.py CORPUS/ooxml/pptx OUT.tsv

Columns: package, slide count, page width and height in 1/100 mm (LibreOffice's unit); "unreadable"
when LibreOffice does not load the package.
"""
import os
import sys

import uno

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402


def main():
    folder, out = sys.argv[1], sys.argv[2]
    rows = []
    with office() as (context, desktop):
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".pptx", ".pptm", ".ppsx")):
                continue
            url = uno.systemPathToFileUrl(os.path.abspath(os.path.join(folder, name)))
            try:
                doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))
            except Exception:
                doc = None
            if doc is None or not hasattr(doc, "getDrawPages"):
                rows.append("%s\tunreadable" % name)
                continue
            pages = doc.getDrawPages()
            first = pages.getByIndex(0) if pages.getCount() else None
            width = first.Width if first is not None else 0
            height = first.Height if first is not None else 0
            rows.append("%s\t%d\t%d\t%d" % (name, pages.getCount(), width, height))
            doc.close(True)
    with open(out, "w") as f:
        f.write("# package\tslides\twidth (1/100 mm)\theight (1/100 mm): LibreOffice, made by make_libreoffice_decks.py\n")
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
