#!/usr/bin/python3
"""The peer's half of XlsStructureBench: LibreOffice headless (python3-uno) opens IN, inserts COUNT
rows before row FIRST (0-based) of the first sheet, saves as .xls to OUT and quits.
usage: lo_insert_rows.py IN OUT FIRST COUNT"""
import os
import sys

import uno

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402


def main():
    source, target = sys.argv[1], sys.argv[2]
    first, count = int(sys.argv[3]), int(sys.argv[4])
    with office(kept_profile=True) as (context, desktop):
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(source)), "_blank", 0,
                                           (prop("Hidden", True),))
        doc.Sheets.getByIndex(0).Rows.insertByIndex(first, count)
        doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(target)), (prop("FilterName", "MS Excel 97"),))
        doc.close(True)


if __name__ == "__main__":
    main()
