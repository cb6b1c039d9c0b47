#!/usr/bin/env python3
"""Makes the small workbooks Tallion's program tests open: written by hand with
zipfile so that every byte is known.

  blank.xlsx   one empty worksheet "Sheet1", A1 active, nothing scrolled
  sheets.xlsx  worksheets "Sheet1", "R&D" and "Hidden" (hidden), A1 active

usage: make_tallion_fixtures.py OUTPUT_FOLDER
"""
import os
import sys
import zipfile

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>
{sheets}
</Types>"""
SHEET_TYPE = ('<Override PartName="/xl/worksheets/sheet{n}.xml" '
              'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>')
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets>{sheets}</sheets>
</workbook>"""
WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
{rels}
</Relationships>"""
SHEET_REL = ('<Relationship Id="rId{n}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
             'Target="worksheets/sheet{n}.xml"/>')
STYLES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs></styleSheet>"""
WORKSHEET = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<sheetViews><sheetView workbookViewId="0"{selected}><selection activeCell="A1" sqref="A1"/></sheetView></sheetViews>
<sheetData/>
</worksheet>"""


def workbook(path, sheets):
    """sheets: (name, hidden) pairs."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        def put(name, text):
            info = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))
        n = range(1, len(sheets) + 1)
        put("[Content_Types].xml", CONTENT_TYPES.format(sheets="\n".join(SHEET_TYPE.format(n=i) for i in n)))
        put("_rels/.rels", ROOT_RELS)
        entries = []
        for i, (name, hidden) in zip(n, sheets):
            escaped = name.replace("&", "&amp;")
            state = ' state="hidden"' if hidden else ""
            entries.append('<sheet name="%s" sheetId="%d"%s r:id="rId%d"/>' % (escaped, i, state, i))
        put("xl/workbook.xml", WORKBOOK.format(sheets="".join(entries)))
        rels = [SHEET_REL.format(n=i) for i in n]
        rels.append('<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" '
                    'Target="styles.xml"/>')
        put("xl/_rels/workbook.xml.rels", WORKBOOK_RELS.format(rels="\n".join(rels)))
        put("xl/styles.xml", STYLES)
        for i in n:
            put("xl/worksheets/sheet%d.xml" % i, WORKSHEET.format(selected=' tabSelected="1"' if i == 1 else ""))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    workbook(os.path.join(out, "blank.xlsx"), [("Sheet1", False)])
    workbook(os.path.join(out, "sheets.xlsx"), [("Sheet1", False), ("R&D", False), ("Hidden", True)])


if __name__ == "__main__":
    main()
