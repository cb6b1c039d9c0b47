#!/usr/bin/python3
"""Workbooks whose formulas name cells they read no value of, beside one with a real cycle, for the
read-only notice test (CorpusFormulaTest) and LibreOffice's reading of them
(make_corpus_circular_peer.py):

- offset_window.xlsx and .xls: a reserve table whose F column sums the k values above it in J
  (F9 = SUM(OFFSET(J9,-k,0,k,1))) while J reads H and H reads F of its own row: OFFSET's base is a
  place to move from, and the window above never holds the row itself.
- cell_width.xlsx and .xls: A2 to I2 ask for the width of their own columns (CELL("width",A:A)).
- true_cycle.xlsx and .xls: A1 and B1 read each other (a cycle LibreOffice reports as Err:522),
  beside a plain formula.

The .xlsx files are written with zipfile and hold the results a spreadsheet program would have
stored; the .xls files are written by python3-xlwt (its stored results are 0). Run once from the
project root with /usr/bin/python3:
    sheet/edit/tests/data/make_formula_read_fixtures.py
"""
import os
import sys
import zipfile

import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
K = 3       # the window's height
ROWS = 24   # rows of the reserve table


def column_letters(column):
    letters = ""
    column += 1
    while column:
        column, rest = divmod(column - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def write_xlsx(path, sheet_name, cells):
    """cells: {(row, column): (formula or None, value)}, 0-based, values numbers or text."""
    rows = {}
    for (r, c), (formula, value) in sorted(cells.items()):
        ref = "%s%d" % (column_letters(c), r + 1)
        inner = "<f>%s</f>" % escape(formula) if formula else ""
        if isinstance(value, str):
            kind = ' t="str"' if formula else ' t="inlineStr"'
            inner += "<v>%s</v>" % escape(value) if formula else "<is><t>%s</t></is>" % escape(value)
        else:
            kind = ""
            inner += "<v>%s</v>" % (str(int(value)) if value == int(value) else repr(float(value)))
        rows.setdefault(r, []).append('<c r="%s"%s>%s</c>' % (ref, kind, inner))
    data = "".join('<row r="%d">%s</row>' % (r + 1, "".join(c)) for r, c in sorted(rows.items()))
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.'
            'openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/'
            'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/'
            'xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
            'officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s"><Relationship '
            'Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (PKG, REL),
        "xl/workbook.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="%s" xmlns:r="%s"><sheets>'
            '<sheet name="%s" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL, sheet_name),
        "xl/_rels/workbook.xml.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s"><Relationship '
            'Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % (PKG, REL),
        "xl/worksheets/sheet1.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="%s"><sheetData>%s'
            '</sheetData></worksheet>' % (MAIN, data),
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


def write_xls(path, sheet_name, cells):
    """The same cells through xlwt; whole-column references become A1:A65536."""
    book = xlwt.Workbook()
    sheet = book.add_sheet(sheet_name)
    for (r, c), (formula, value) in sorted(cells.items()):
        if formula:
            for letters in {column_letters(k) for k in range(26)}:
                formula = formula.replace("%s:%s)" % (letters, letters), "%s1:%s65536)" % (letters, letters))
            sheet.write(r, c, xlwt.Formula(formula))
        else:
            sheet.write(r, c, value)
    book.save(path)


def offset_window():
    """F, H and J of a reserve table: F sums the K values of J above it, H = F * 2, J = H + 1."""
    cells = {(0, 0): (None, "k"), (0, 1): (None, K)}
    f, h, j = {}, {}, {}
    first = 2  # 0-based row of the table's first line
    for r in range(first, first + ROWS):
        if r < first + K:
            f[r] = float(r - first + 1)
            cells[(r, 5)] = (None, f[r])
        else:
            f[r] = sum(j[r - k] for k in range(1, K + 1))
            cells[(r, 5)] = ("SUM(OFFSET(J%d,-$B$1,0,$B$1,1))" % (r + 1), f[r])
        h[r] = f[r] * 2
        j[r] = h[r] + 1
        cells[(r, 7)] = ("F%d*2" % (r + 1), h[r])
        cells[(r, 9)] = ("H%d+1" % (r + 1), j[r])
    return "Reserve", cells


def cell_width():
    cells = {}
    for c in range(9):
        letters = column_letters(c)
        cells[(0, c)] = (None, float(c + 1))
        cells[(1, c)] = ('CELL("width",%s:%s)' % (letters, letters), 8.0)
    return "Widths", cells


def true_cycle():
    cells = {(0, 0): ("B1+1", 1.0), (0, 1): ("A1*2", 0.0), (1, 0): (None, 4.0), (1, 1): ("A2*3", 12.0)}
    return "Loop", cells


def main():
    for name, make in (("offset_window", offset_window), ("cell_width", cell_width), ("true_cycle", true_cycle)):
        sheet, cells = make()
        write_xlsx(os.path.join(HERE, name + ".xlsx"), sheet, cells)
        write_xls(os.path.join(HERE, name + ".xls"), sheet, cells)
    return 0


if __name__ == "__main__":
    sys.exit(main())
