#!/usr/bin/python3
"""Makes circular.xlsx: two sheets whose formulas refer to each other in a circle ("First" C3 and
D3 to each other, "Second" B2 to itself), so that the workbook opens with cells that cannot be
calculated. Its styles come from blank.xlsx beside it. Run once; the workbook is committed beside it.

usage: make_circular.py BLANK.xlsx OUTPUT.xlsx
"""
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"


def sheet(cells):
    rows = {}
    for ref, formula in cells:
        rows.setdefault(int(ref[1:]), []).append('<c r="%s"><f>%s</f><v>0</v></c>' % (ref, formula))
    data = "".join('<row r="%d">%s</row>' % (r, "".join(c)) for r, c in sorted(rows.items()))
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="%s">'
            '<sheetData>%s</sheetData></worksheet>' % (MAIN, data))


def main():
    sheets = [("First", [("C3", "D3+1"), ("D3", "C3+1")]), ("Second", [("B2", "B2*2")])]
    with zipfile.ZipFile(sys.argv[1]) as blank:
        styles = blank.read("xl/styles.xml")
    with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/styles.xml", styles)
        overrides = '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-' \
            'officedocument.spreadsheetml.styles+xml"/>' + "".join(
            '<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % (i + 1) for i in range(len(sheets)))
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.'
                   'openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="'
                   'application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" '
                   'ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="'
                   'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>%s</Types>'
                   % overrides)
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                   'relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>' % PKG)
        z.writestr("xl/workbook.xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="%s" '
                   'xmlns:r="%s"><sheets>%s</sheets></workbook>'
                   % (MAIN, REL, "".join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (n, i + 1, i + 1)
                                         for i, (n, _) in enumerate(sheets))))
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s">%s'
                   '<Relationship Id="rIdS" Type="%s/styles" Target="styles.xml"/></Relationships>'
                   % (PKG, "".join('<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>'
                                   % (i + 1, REL, i + 1) for i in range(len(sheets))), REL))
        for i, (_, cells) in enumerate(sheets):
            z.writestr("xl/worksheets/sheet%d.xml" % (i + 1), sheet(cells))


if __name__ == "__main__":
    main()
