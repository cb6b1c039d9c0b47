#!/usr/bin/python3
"""Makes the small .xlsx packages the workbook reader's tests open (workbook/fileio/tests/data/xlsx/).

Each one shows one reading rule: packages written by openpyxl, and hand-made packages (python's
zipfile) for what openpyxl does not write (Strict relationship types, a workbook part in another
folder, gradient fills, empty fonts, "true"/"false" booleans, damaged zip entries, long names).
Run from the project root: /usr/bin/python3 workbook/fileio/tools/make_xlsx_fixtures.py
"""
import os
import zipfile

import openpyxl

OUT = os.path.join("workbook", "fileio", "tests", "data", "xlsx")
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
STRICT_REL = "http://purl.oclc.org/ooxml/officeDocument/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml."
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

STYLES = (DECL + f'<styleSheet xmlns="{MAIN}"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
          '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
          '<borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
          '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs></styleSheet>')


def content_types(overrides, end_tags=False):
    items = ['<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
             '<Default Extension="xml" ContentType="application/xml"/>']
    for name, kind in overrides:
        if end_tags:
            items.append(f'<Override PartName="{name}" ContentType="{kind}"></Override>')
        else:
            items.append(f'<Override PartName="{name}" ContentType="{kind}"/>')
    return DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' + "".join(items) + "</Types>"


def relationships(items, ns=REL):
    body = "".join(f'<Relationship Id="{i}" Type="{ns}/{t}" Target="{target}"/>' for i, t, target in items)
    return DECL + f'<Relationships xmlns="{PKG_REL}">{body}</Relationships>'


def workbook(sheets, pr="", views='<bookViews><workbookView activeTab="0"/></bookViews>', names=""):
    body = "".join(f'<sheet name="{n}" sheetId="{i + 1}" r:id="rId{i + 1}"{extra}/>' for i, (n, extra) in enumerate(sheets))
    return DECL + f'<workbook xmlns="{MAIN}" xmlns:r="{REL}">{pr}{views}<sheets>{body}</sheets>{names}</workbook>'


def worksheet(rows, before="", after=""):
    return DECL + f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}">{before}<sheetData>{rows}</sheetData>{after}</worksheet>'


def package(path, parts, folder="xl", rel_ns=REL, end_tags=False, sheets=None, extra_overrides=(), shared=None,
            styles=STYLES, workbook_xml=None):
    """A one-or-more sheet package: parts maps sheet file names to their XML."""
    sheets = sheets or [("Sheet1", "")]
    overrides = [(f"/{folder}/workbook.xml", CT + "sheet.main+xml"), (f"/{folder}/styles.xml", CT + "styles+xml")]
    wb_rels = []
    for i, _ in enumerate(sheets):
        overrides.append((f"/{folder}/worksheets/sheet{i + 1}.xml", CT + "worksheet+xml"))
        wb_rels.append((f"rId{i + 1}", "worksheet", f"worksheets/sheet{i + 1}.xml"))
    wb_rels.append(("rIdS", "styles", "styles.xml"))
    files = {
        "_rels/.rels": relationships([("rId1", "officeDocument", f"{folder}/workbook.xml")], rel_ns),
        f"{folder}/workbook.xml": workbook_xml or workbook(sheets),
        f"{folder}/styles.xml": styles,
    }
    if shared is not None:
        overrides.append((f"/{folder}/sharedStrings.xml", CT + "sharedStrings+xml"))
        wb_rels.append(("rIdT", "sharedStrings", "sharedStrings.xml"))
        files[f"{folder}/sharedStrings.xml"] = shared
    overrides.extend(extra_overrides)
    files["[Content_Types].xml"] = content_types(overrides, end_tags)
    files[f"{folder}/_rels/workbook.xml.rels"] = relationships(wb_rels, rel_ns)
    for i, _ in enumerate(sheets):
        files[f"{folder}/worksheets/sheet{i + 1}.xml"] = parts[i]
    with zipfile.ZipFile(os.path.join(OUT, path), "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            z.writestr(name, text.encode("utf-8") if isinstance(text, str) else text)


def sst(items, count=None, unique=None):
    attrs = ""
    if count is not None:
        attrs += f' count="{count}"'
    if unique is not None:
        attrs += f' uniqueCount="{unique}"'
    return DECL + f'<sst xmlns="{MAIN}"{attrs}>' + "".join(items) + "</sst>"


def string_cells(n):
    return "".join(f'<row r="{i + 1}"><c r="A{i + 1}" t="s"><v>{i}</v></c></row>' for i in range(n))


def column_widths():
    """A width given without customWidth (as Gnumeric writes its columns), with customWidth="0",
    with customWidth="1", and no width at all, beside a default width of 20 characters."""
    cols = ('<cols><col min="1" max="1" width="11.5" style="0"/><col min="2" max="2" width="5" customWidth="0"/>'
            '<col min="3" max="3" width="30" customWidth="1"/><col min="4" max="4" style="0"/></cols>')
    sheet = worksheet('<row r="1"><c r="A1"><v>19328</v></c></row>',
                      before='<sheetFormatPr defaultColWidth="20" defaultRowHeight="15"/>' + cols)
    package("column_widths.xlsx", [sheet])


def main():
    column_widths()
    os.makedirs(OUT, exist_ok=True)

    # openpyxl writes shared strings with uniqueCount only, targets from the package root
    # ("/xl/worksheets/sheet1.xml"), and numbers with '.'.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = "alpha"
    ws["A2"] = "beta"
    ws["B1"] = 0.35
    ws["B2"] = 1234567.125
    ws["C1"] = "=B1*2"
    ws["C2"] = True
    ws.row_dimensions[3].hidden = True
    ws.column_dimensions["D"].hidden = True
    ws.merge_cells("E1:F2")
    wb.create_sheet("Second")["A1"] = "gamma"
    wb.save(os.path.join(OUT, "openpyxl_basic.xlsx"))

    # openpyxl writes drawings and charts in the default namespace (no xdr: or c: prefix): the
    # workbook opens with its cells; the chart is not one the readers find.
    from openpyxl.chart import BarChart, Reference
    wb = openpyxl.Workbook()
    front = wb.active
    front.title = "Chart"
    data = wb.create_sheet("Data")
    for r, row in enumerate([[10, 20], [15, 5]], start=1):
        for c, v in enumerate(row, start=1):
            data.cell(row=r, column=c, value=v)
    chart = BarChart()
    chart.add_data(Reference(data, min_col=1, max_col=2, min_row=1, max_row=2), titles_from_data=False)
    front.add_chart(chart, "A1")
    wb.save(os.path.join(OUT, "openpyxl_chart.xlsx"))

    # Shared strings: no count at all, an si with neither t nor r, <t></t>, <t/>, runs with a
    # line feed, and a phonetic run that is no text of the string.
    items = ['<si><t>first</t></si>', '<si></si>', '<si><t></t></si>', '<si><t/></si>',
             '<si><r><rPr><b/></rPr><t>run</t></r><r><t xml:space="preserve"> two\nlines</t></r></si>',
             '<si><t>base</t><rPh sb="0" eb="1"><t>PHON</t></rPh><phoneticPr fontId="1"/></si>',
             '<si><t>plain\nbreak</t></si>', '<si><t>last</t></si>']
    package("shared_strings.xlsx", [worksheet(string_cells(len(items)))], shared=sst(items))
    # The same table with a count that is too small.
    package("shared_strings_count.xlsx", [worksheet(string_cells(len(items)))],
            shared=sst(items, count=2, unique=2))

    # Characters outside the BMP in a shared string and an inline string.
    rows = ('<row r="1"><c r="A1" t="s"><v>0</v></c>'
            '<c r="B1" t="inlineStr"><is><t>\U0001F363 inline</t></is></c></row>')
    package("astral.xlsx", [worksheet(rows)], shared=sst(['<si><t>sushi \U0001F363 &#x1D74A;</t></si>']))

    # Inline strings: is/t and is/r/t; a number text stays text.
    rows = ('<row r="1"><c r="A1" t="inlineStr"><is><t>inline text</t></is></c>'
            '<c r="B1" t="inlineStr"><is><r><t>rich </t></r><r><rPr><i/></rPr><t>inline</t></r></is></c>'
            '<c r="C1" t="inlineStr"><is><t>0042</t></is></c></row>')
    package("inline_strings.xlsx", [worksheet(rows)])

    # xsd:boolean written as "true"/"false" (as LibreOffice writes it) and as "1"/"0".
    styles = (DECL + f'<styleSheet xmlns="{MAIN}"><fonts count="4">'
              '<font><b val="false"/><i val="0"/><strike val="false"/><sz val="11"/></font>'
              '<font><b/><i val="true"/><sz val="11"/></font>'
              '<font><b val="1"/><strike/><sz val="10.5"/></font>'
              '<font><b val="true"/></font></fonts>'
              '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
              '<borders count="1"><border/></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="4"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
              '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="true" applyAlignment="true" applyProtection="true" quotePrefix="true">'
              '<alignment wrapText="true" shrinkToFit="false"/><protection locked="false" hidden="true"/></xf>'
              '<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="false" quotePrefix="false">'
              '<alignment wrapText="false"/><protection locked="true" hidden="false"/></xf>'
              '<xf numFmtId="0" fontId="3" fillId="0" borderId="0" xfId="0" applyFont="1" quotePrefix="1"><alignment wrapText="1"/></xf>'
              '</cellXfs></styleSheet>')
    rows = ('<row r="1"><c r="A1" s="1"><v>1</v></c><c r="B1" s="2"><v>2</v></c><c r="C1" s="3"><v>3</v></c></row>'
            '<row r="2" hidden="true"><c r="A2"><v>4</v></c></row><row r="3" hidden="false"><c r="A3"><v>5</v></c></row>'
            '<row r="4" hidden="1"/><row r="5" hidden="0" ht="30" customHeight="true"/>')
    cols = ('<cols><col min="1" max="1" width="12" customWidth="true" hidden="false"/>'
            '<col min="2" max="2" width="9" hidden="true"/><col min="3" max="3" width="9" hidden="1"/></cols>')
    protection = '<sheetProtection sheet="true" formatCells="false" sort="0" insertRows="true" selectLockedCells="true"/>'
    sheet1 = worksheet(rows, before=cols, after=protection)
    sheet2 = worksheet('<row r="1"><c r="A1"><v>1</v></c></row>', after='<sheetProtection sheet="false"/>')
    wb_xml = workbook([("Bools", ""), ("Open", ' state="hidden"')], pr='<workbookPr date1904="true"/>')
    package("booleans_true.xlsx", [sheet1, sheet2], sheets=[("Bools", ""), ("Open", ' state="hidden"')],
            styles=styles, workbook_xml=wb_xml)
    wb_xml = workbook([("Bools", "")], pr='<workbookPr date1904="false"/>')
    package("date1904_false.xlsx", [worksheet('<row r="1"><c r="A1"><v>1</v></c></row>')], workbook_xml=wb_xml)
    wb_xml = workbook([("Bools", "")], pr='<workbookPr date1904="1"/>')
    package("date1904_one.xlsx", [worksheet('<row r="1"><c r="A1"><v>1</v></c></row>')], workbook_xml=wb_xml)

    # Strict relationship types, and a workbook part in another folder whose content-types entry
    # is written with its own end tag (its relationships beside it); targets from the root.
    cell = worksheet('<row r="1"><c r="A1"><v>7</v></c><c r="B1" t="str"><v>strict</v></c></row>')
    package("strict_types.xlsx", [cell], rel_ns=STRICT_REL)
    package("other_folder.xlsx", [cell], folder="book", end_tags=True)

    # Fills: the second is a gradient, the third solid red; ids after the gradient still point at
    # their fill. Fonts: an empty <font/> between two fonts is a font of its own.
    styles = (DECL + f'<styleSheet xmlns="{MAIN}"><fonts count="3">'
              '<font><sz val="11"/><name val="Calibri"/></font><font/><font><b/><sz val="14"/><name val="Arial"/></font></fonts>'
              '<fills count="4"><fill><patternFill patternType="none"/></fill>'
              '<fill><gradientFill degree="90"><stop position="0"><color rgb="FF0000FF"/></stop>'
              '<stop position="1"><color rgb="FF00FF00"/></stop></gradientFill></fill>'
              '<fill><patternFill patternType="solid"><fgColor rgb="FFFF0000"/><bgColor indexed="64"/></patternFill></fill>'
              '<fill><patternFill patternType="darkGrid"/></fill></fills>'
              '<borders count="1"><border/></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
              '<xf numFmtId="0" fontId="2" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1"/></cellXfs></styleSheet>')
    package("fills_fonts.xlsx", [worksheet('<row r="1"><c r="A1" s="1"><v>1</v></c></row>')], styles=styles)

    # Sheet names of 31 UTF-16 units: CJK (three bytes each in UTF-8) and one ending in a
    # character outside the BMP that does not fit.
    cjk = "表計算" * 10 + "終"
    astral = "a" * 30 + "\U0001F600"
    names = [(cjk, ""), (astral, "")]
    rows = worksheet('<row r="1"><c r="A1"><v>1</v></c></row>')
    package("long_names.xlsx", [rows, rows], sheets=names, workbook_xml=workbook(names))

    # Zip damage: a part whose stored CRC is wrong, a part whose deflated bytes are broken, and an
    # entry name longer than 256 bytes (a part the workbook uses).
    good = os.path.join(OUT, "openpyxl_basic.xlsx")
    with zipfile.ZipFile(good) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    sheet_name = "xl/worksheets/sheet1.xml"
    write_crc_damage(parts, sheet_name, os.path.join(OUT, "bad_crc.xlsx"))
    write_inflate_damage(parts, sheet_name, os.path.join(OUT, "bad_deflate.xlsx"))
    long_folder = "xl/" + "deep_folder_name/" * 20
    cell = worksheet('<row r="1"><c r="A1" t="str"><v>far away</v></c></row>')
    files = {
        "[Content_Types].xml": content_types([("/xl/workbook.xml", CT + "sheet.main+xml"),
                                              ("/xl/styles.xml", CT + "styles+xml"),
                                              ("/" + long_folder + "sheet1.xml", CT + "worksheet+xml")]),
        "_rels/.rels": relationships([("rId1", "officeDocument", "xl/workbook.xml")]),
        "xl/workbook.xml": workbook([("Far", "")]),
        "xl/styles.xml": STYLES,
        "xl/_rels/workbook.xml.rels": relationships([("rId1", "worksheet", "/" + long_folder + "sheet1.xml"),
                                                     ("rIdS", "styles", "styles.xml")]),
        long_folder + "sheet1.xml": cell,
    }
    with zipfile.ZipFile(os.path.join(OUT, "long_entry_name.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            z.writestr(name, text)


def write_crc_damage(parts, victim, path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)
    blob = bytearray(open(path, "rb").read())
    # The CRC sits at offset 14 of the local header and 16 of the central one.
    name = victim.encode()
    for signature, offset in ((b"PK\x03\x04", 14), (b"PK\x01\x02", 16)):
        at = blob.find(signature)
        while at >= 0:
            name_at = at + (30 if signature == b"PK\x03\x04" else 46)
            if blob[name_at:name_at + len(name)] == name:
                blob[at + offset] ^= 0xFF
            at = blob.find(signature, at + 4)
    open(path, "wb").write(bytes(blob))


def write_inflate_damage(parts, victim, path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)
    blob = bytearray(open(path, "rb").read())
    name = victim.encode()
    at = blob.find(b"PK\x03\x04")
    while at >= 0:
        if blob[at + 30:at + 30 + len(name)] == name:
            start = at + 30 + len(name) + int.from_bytes(blob[at + 28:at + 30], "little")
            # A block type of 3 is reserved: inflate refuses it at once.
            blob[start] = 0x07
            break
        at = blob.find(b"PK\x03\x04", at + 4)
    open(path, "wb").write(bytes(blob))


if __name__ == "__main__":
    main()
