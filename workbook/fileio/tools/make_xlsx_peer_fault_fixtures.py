#!/usr/bin/python3
"""Makes the .xlsx fixtures of workbook/fileio/tests/data/peer_faults/, written with python's zipfile
the way the writers that first showed each case write them; openpyxl and LibreOffice read both.
- prefixed_namespace.xlsx: every spreadsheet part names its namespace by the prefix x (<x:worksheet>,
  <x:c>), as .NET's Open XML SDK writes them; the cells carry no addresses, the first is an inline
  string, then a shared string, a number and a formula with its stored result; a second sheet has
  addresses and a shared string.
- empty_string_result.xlsx: formulas whose stored text result is empty (t="str" with <v/> or
  <v></v>; plain, array and shared formulas) beside one whose result is a non-empty text.
Run from the project root with /usr/bin/python3.
"""
import os
import zipfile

OUT = os.path.join("workbook", "fileio", "tests", "data", "peer_faults")
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
TYPES = "http://schemas.openxmlformats.org/package/2006/content-types"
SHEET_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"
DECLARATION = '<?xml version="1.0" encoding="utf-8"?>'


def package(path, sheets, prefix, strings):
    """Writes a package of the sheets' XML bodies (sheetData only), its parts in the prefix given."""
    p = prefix + ":" if prefix else ""
    ns = ' xmlns:%s="%s"' % (prefix, MAIN) if prefix else ' xmlns="%s"' % MAIN
    overrides = "".join(
        '<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="%s"/>' % (i + 1, SHEET_TYPE)
        for i in range(len(sheets)))
    types = (DECLARATION + '<Types xmlns="%s"><Default Extension="rels" ContentType="application/'
             'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.'
             'spreadsheetml.sheet.main+xml"/><Override PartName="/xl/styles.xml" ContentType="application/'
             'vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/sharedStrings.xml"'
             ' ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>%s'
             '</Types>' % (TYPES, overrides))
    root_rels = (DECLARATION + '<Relationships xmlns="%s"><Relationship Id="R1" Type="%s/officeDocument" '
                 'Target="/xl/workbook.xml"/></Relationships>' % (PKG, REL))
    book_sheets = "".join('<%ssheet name="%s" sheetId="%d" r:id="R%d"/>' % (p, name, i + 1, i + 1)
                          for i, (name, _) in enumerate(sheets))
    workbook = (DECLARATION + '<%sworkbook%s xmlns:r="%s"><%ssheets>%s</%ssheets></%sworkbook>' %
                (p, ns, REL, p, book_sheets, p, p))
    book_rels = "".join('<Relationship Id="R%d" Type="%s/worksheet" Target="/xl/worksheets/sheet%d.xml"/>' %
                        (i + 1, REL, i + 1) for i in range(len(sheets)))
    book_rels += ('<Relationship Id="R%d" Type="%s/styles" Target="/xl/styles.xml"/>'
                  '<Relationship Id="R%d" Type="%s/sharedStrings" Target="/xl/sharedStrings.xml"/>' %
                  (len(sheets) + 1, REL, len(sheets) + 2, REL))
    book_rels = DECLARATION + '<Relationships xmlns="%s">%s</Relationships>' % (PKG, book_rels)
    styles = (DECLARATION + '<{p}styleSheet{ns}><{p}fonts count="1"><{p}font><{p}sz val="11"/><{p}name val="Calibri"/>'
              '</{p}font></{p}fonts><{p}fills count="1"><{p}fill><{p}patternFill patternType="none"/></{p}fill>'
              '</{p}fills><{p}borders count="1"><{p}border/></{p}borders><{p}cellStyleXfs count="1"><{p}xf/>'
              '</{p}cellStyleXfs><{p}cellXfs count="1"><{p}xf/></{p}cellXfs></{p}styleSheet>').format(p=p, ns=ns)
    sst = "".join("<{p}si><{p}t>{t}</{p}t></{p}si>".format(p=p, t=t) for t in strings)
    sst = DECLARATION + '<{p}sst{ns} count="{n}" uniqueCount="{n}">{s}</{p}sst>'.format(p=p, ns=ns, n=len(strings),
                                                                                    s=sst)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", root_rels)
        z.writestr("xl/workbook.xml", workbook)
        z.writestr("xl/_rels/workbook.xml.rels", book_rels)
        z.writestr("xl/styles.xml", styles)
        z.writestr("xl/sharedStrings.xml", sst)
        for i, (_, data) in enumerate(sheets):
            sheet = DECLARATION + "<{p}worksheet{ns}><{p}sheetData>{d}</{p}sheetData></{p}worksheet>".format(
                p=p, ns=ns, d=data.format(p=p))
            z.writestr("xl/worksheets/sheet%d.xml" % (i + 1), sheet)


def main():
    os.makedirs(OUT, exist_ok=True)
    first = ('<{p}row><{p}c t="inlineStr"><{p}is><{p}t>Hello</{p}t></{p}is></{p}c><{p}c t="s"><{p}v>0</{p}v></{p}c>'
             '<{p}c><{p}v>42</{p}v></{p}c><{p}c><{p}f>C1*2</{p}f><{p}v>84</{p}v></{p}c></{p}row>'
             '<{p}row><{p}c><{p}v>1.5</{p}v></{p}c></{p}row>')
    second = '<{p}row r="3"><{p}c r="B3" t="s"><{p}v>1</{p}v></{p}c></{p}row>'
    package(os.path.join(OUT, "prefixed_namespace.xlsx"), [("Data", first), ("More", second)], "x",
            ["World", "Again"])
    cells = ('<row r="1"><c r="A1" t="s"><v>0</v></c>'
             '<c r="B1" t="str"><f>MID(A1,9,1)</f><v/></c>'
             '<c r="C1" t="str"><f>LEFT(A1,0)</f><v></v></c>'
             '<c r="D1" t="str"><f>LEFT(A1,3)</f><v>abc</v></c></row>'
             '<row r="2">'
             '<c r="B2" t="str"><f t="array" ref="B2:C2">MID(A1,9,{{1,2}})</f><v/></c><c r="C2" t="str"><v/></c>'
             '<c r="D2" t="str"><f t="shared" ref="D2:E2" si="0">MID(A1,9,1)</f><v/></c>'
             '<c r="E2" t="str"><f t="shared" si="0"/><v/></c></row>')
    package(os.path.join(OUT, "empty_string_result.xlsx"), [("Sheet1", cells)], "", ["abcdefg"])


if __name__ == "__main__":
    main()
