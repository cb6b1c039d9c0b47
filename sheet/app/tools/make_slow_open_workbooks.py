#!/usr/bin/python3
"""Writes workbooks of the shapes that once kept Tallion from answering for minutes after its first
screen: every formula holds its result (so the open shows them and the calculation chain is built
in the first idle time), and the formulas read ranges that grow with the sheet.
  running-totals-N.xls   (python3-xlwt) column A numbers, B =A*2.5, C =SUM($B$1:Bn) (a total
                         down to its own row), D =VLOOKUP(An,$A$1:$C$N,3,FALSE) (one table looked up
                         by every row), N rows
  table-columns-N.xlsx   (zipfile) a table whose rows compute =[@Qty]*[@Price] as structured
                         references, and a share of the whole column, =Cn/SUM(C:C), N rows
A workbook already in the folder is kept.
Usage: make_slow_open_workbooks.py OUTPUT_FOLDER [ROWS]"""
import os
import sys
import zipfile


def running_totals(path, rows):
    import xlwt

    book = xlwt.Workbook()
    sheet = book.add_sheet("Totals")
    for r in range(rows):
        n = r + 1
        sheet.write(r, 0, n)
        sheet.write(r, 1, xlwt.Formula("A%d*2.5" % n))
        sheet.write(r, 2, xlwt.Formula("SUM($B$1:B%d)" % n))
        sheet.write(r, 3, xlwt.Formula("VLOOKUP(A%d,$A$1:$C$%d,3,FALSE)" % (n, rows)))
    book.save(path)


XLSX_PARTS = {
    "[Content_Types].xml": """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/tables/table1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"/>
</Types>""",
    "_rels/.rels": """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>""",
    "xl/workbook.xml": """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Orders" sheetId="1" r:id="rId1"/></sheets></workbook>""",
    "xl/_rels/workbook.xml.rels": """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
</Relationships>""",
    "xl/worksheets/_rels/sheet1.xml.rels": """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" Target="../tables/table1.xml"/>
</Relationships>""",
}


def table_columns(path, rows):
    totals = [((r % 7) + 1) * ((r % 5) + 2) for r in range(2, rows + 2)]
    whole = sum(totals)
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
           'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
           '<dimension ref="A1:D%d"/><sheetData>' % (rows + 1),
           '<row r="1">' + "".join('<c r="%s1" t="inlineStr"><is><t>%s</t></is></c>' % (c, t)
                                   for c, t in zip("ABCD", ["Qty", "Price", "Total", "Share"])) + '</row>']
    for i, r in enumerate(range(2, rows + 2)):
        qty, price = (r % 7) + 1, (r % 5) + 2
        out.append('<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d"><v>%d</v></c>'
                   '<c r="C%d"><f>Orders[[#This Row],[Qty]]*Orders[[#This Row],[Price]]</f><v>%d</v></c>'
                   '<c r="D%d"><f>C%d/SUM(C:C)</f><v>%r</v></c></row>'
                   % (r, r, qty, r, price, r, totals[i], r, r, totals[i] / whole))
    out.append('</sheetData><tableParts count="1"><tablePart r:id="rId1"/></tableParts></worksheet>')
    table = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Orders" '
             'displayName="Orders" ref="A1:D%d" totalsRowShown="0"><autoFilter ref="A1:D%d"/>'
             '<tableColumns count="4"><tableColumn id="1" name="Qty"/><tableColumn id="2" name="Price"/>'
             '<tableColumn id="3" name="Total"><calculatedColumnFormula>Orders[[#This Row],[Qty]]*'
             'Orders[[#This Row],[Price]]</calculatedColumnFormula></tableColumn><tableColumn id="4" name="Share"/>'
             '</tableColumns><tableStyleInfo name="TableStyleMedium2" showRowStripes="1"/></table>'
             % (rows + 1, rows + 1))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in XLSX_PARTS.items():
            z.writestr(name, text)
        z.writestr("xl/worksheets/sheet1.xml", "".join(out))
        z.writestr("xl/tables/table1.xml", table)


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    folder = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) == 3 else 30000
    os.makedirs(folder, exist_ok=True)
    for name, make in (("running-totals-%d.xls", running_totals), ("table-columns-%d.xlsx", table_columns)):
        path = os.path.join(folder, name % rows)
        if not os.path.exists(path):
            make(path + ".part", rows)
            os.replace(path + ".part", path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
