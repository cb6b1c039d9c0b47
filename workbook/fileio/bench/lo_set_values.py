#!/usr/bin/python3
"""The peer's half of XlsEditBench: LibreOffice headless (python3-uno) opens IN, sets the values
first + 0.5 .. into ROWS x COLUMNS cells from FIRST_ROW, FIRST_COLUMN (row by row, as the benchmark
does), saves as .xls to OUT and quits.
usage: lo_set_values.py IN OUT FIRST_ROW ROWS FIRST_COLUMN COLUMNS"""
import os
import sys

import uno

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402


def main():
    source, target = sys.argv[1], sys.argv[2]
    first_row, rows, first_column, columns = (int(v) for v in sys.argv[3:7])
    with office(kept_profile=True) as (context, desktop):
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(source)), "_blank", 0,
                                           (prop("Hidden", True),))
        sheet = doc.Sheets.getByIndex(0)
        for i in range(rows * columns):
            sheet.getCellByPosition(first_column + i % columns, first_row + i // columns).setValue(i + 0.5)
        doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(target)), (prop("FilterName", "MS Excel 97"),))
        doc.close(True)


if __name__ == "__main__":
    main()
