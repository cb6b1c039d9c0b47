#!/usr/bin/python3
"""Makes frozen_panes.xlsx and frozen_panes.xls for the Go To tests: one sheet per pane layout, each
opened scrolled away from the cells the tests go to.

- "Rows": rows 1-2 frozen, the panes scrolled right to column BM (65) with BM3 active.
- "Columns": columns A-B frozen, the right pane scrolled to E500.
- "Both": row 1-2 and column A frozen, the lower right pane scrolled to BM900.
- "Offset": the window scrolled to B2 before rows 2-3 and column B were frozen, so row 1 and
  column A lie above and left of the frozen panes; the lower right pane scrolled to BM900.

Each sheet holds the text of its name in its first cell. The .xlsx is written as Excel writes
these views (sheetView topLeftCell, pane topLeftCell); the .xls with xlwt (WINDOW2 and PANE). Run
once; the workbooks are committed beside it.

usage: make_frozen_panes.py OUTPUT.xlsx OUTPUT.xls
"""
import sys
import zipfile

import xlwt

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
TYPES = "application/vnd.openxmlformats-officedocument.spreadsheetml."

# name, window top row, window left column, frozen rows, frozen columns, pane top row, pane left
# column (all counted from 0).
LAYOUTS = [
    ("Rows", 0, 64, 2, 0, 2, 64),
    ("Columns", 0, 0, 0, 2, 499, 4),
    ("Both", 0, 0, 2, 1, 899, 64),
    ("Offset", 1, 1, 2, 1, 899, 64),
]


def cell(row, column):
    letters = ""
    column += 1
    while column:
        column, rest = divmod(column - 1, 26)
        letters = chr(65 + rest) + letters
    return "%s%d" % (letters, row + 1)


def sheet_view(top, left, rows, columns, pane_top, pane_left, selected):
    split = ""
    if columns:
        split += ' xSplit="%d"' % columns
    if rows:
        split += ' ySplit="%d"' % rows
    active = "bottomRight" if rows and columns else "bottomLeft" if rows else "topRight"
    pane = cell(pane_top, pane_left)
    return ('<sheetViews><sheetView%s workbookViewId="0" topLeftCell="%s"><pane%s topLeftCell="%s" '
            'activePane="%s" state="frozen"/><selection pane="%s" activeCell="%s" sqref="%s"/></sheetView>'
            '</sheetViews>' % (' tabSelected="1"' if selected else "", cell(top, left), split, pane, active,
                               active, pane, pane))


def write_xlsx(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.'
                   'openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="'
                   'application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" '
                   'ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="%s'
                   'sheet.main+xml"/>%s</Types>'
                   % (TYPES, "".join('<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="%s'
                                     'worksheet+xml"/>' % (i + 1, TYPES) for i in range(len(LAYOUTS)))))
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s">'
                   '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/>'
                   '</Relationships>' % (PKG, REL))
        z.writestr("xl/workbook.xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="%s" xmlns:r="%s">'
                   '<sheets>%s</sheets></workbook>'
                   % (MAIN, REL, "".join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (layout[0], i + 1, i + 1)
                                         for i, layout in enumerate(LAYOUTS))))
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s">%s'
                   '</Relationships>'
                   % (PKG, "".join('<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>'
                                   % (i + 1, REL, i + 1) for i in range(len(LAYOUTS)))))
        for i, (name, *view) in enumerate(LAYOUTS):
            z.writestr("xl/worksheets/sheet%d.xml" % (i + 1),
                       '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="%s">%s'
                       '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>%s</t></is></c></row></sheetData>'
                       '</worksheet>' % (MAIN, sheet_view(*view, selected=i == 0), name))


def write_xls(path):
    book = xlwt.Workbook()
    for name, top, left, rows, columns, pane_top, pane_left in LAYOUTS:
        sheet = book.add_sheet(name)
        sheet.write(0, 0, name)
        sheet.panes_frozen = True
        sheet.remove_splits = True
        sheet.first_visible_row = top
        sheet.first_visible_col = left
        sheet.horz_split_pos = rows
        sheet.vert_split_pos = columns
        sheet.horz_split_first_visible = pane_top
        sheet.vert_split_first_visible = pane_left
    book.save(path)


def main():
    write_xlsx(sys.argv[1])
    write_xls(sys.argv[2])


if __name__ == "__main__":
    main()
