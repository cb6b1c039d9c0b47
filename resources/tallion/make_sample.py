#!/usr/bin/python3
"""Makes Tallion's sample workbooks at build time: a small household budget, written once as
sample.xlsx (the package put together with zipfile) and, when python3-xlwt is there, as
sample.xls. Both hold the same cells: a merged title (left-aligned, so that it shows on a handheld's
narrow screen), a bold header row on a coloured fill, three
months of spending by category with SUM formulas for the totals, a percentage share column, a
date column and a second sheet of notes.

usage: make_sample.py OUTPUT_FOLDER
"""
import datetime
import os
import sys
import zipfile
from xml.sax.saxutils import escape

TITLE = "Household Budget 2026"
HEADERS = ["Category", "January", "February", "March", "Total", "Share", "Paid on"]
ROWS = [
    ("Rent", 800, 800, 800, datetime.date(2026, 1, 3)),
    ("Food", 320, 295, 310, datetime.date(2026, 1, 9)),
    ("Transport", 95, 110, 87, datetime.date(2026, 1, 12)),
    ("Utilities", 140, 152, 133, datetime.date(2026, 1, 20)),
    ("Leisure", 60, 85, 70, datetime.date(2026, 1, 27)),
]
NOTES = ["Budget notes", "Amounts are in dollars.", "Totals and shares are formulas."]
FIRST = 3  # the first category's row (1-based)
LAST = FIRST + len(ROWS) - 1
TOTAL_ROW = LAST + 1
CURRENCY = '"$"#,##0.00'


def serial(day):
    return (day - datetime.date(1899, 12, 30)).days


def grand_total():
    return sum(sum(r[1:4]) for r in ROWS)


def cells():
    """(row, column, kind, value, style, cached) for every cell of the budget sheet; kind is s
    (text), n (number), f (formula)."""
    out = [(1, 0, "s", TITLE, "title", None)]
    for c, h in enumerate(HEADERS):
        out.append((2, c, "s", h, "header", None))
    total = grand_total()
    for i, (name, jan, feb, mar, paid) in enumerate(ROWS):
        r = FIRST + i
        out.append((r, 0, "s", name, None, None))
        for c, v in enumerate((jan, feb, mar), start=1):
            out.append((r, c, "n", v, "currency", None))
        out.append((r, 4, "f", "SUM(B%d:D%d)" % (r, r), "currency", jan + feb + mar))
        out.append((r, 5, "f", "E%d/E$%d" % (r, TOTAL_ROW), "percent", (jan + feb + mar) / total))
        out.append((r, 6, "n", serial(paid), "date", None))
    out.append((TOTAL_ROW, 0, "s", "Total", "bold", None))
    for c, letter in enumerate("BCDE", start=1):
        cached = sum(row[c] for row in ROWS) if c < 4 else total
        out.append((TOTAL_ROW, c, "f", "SUM(%s%d:%s%d)" % (letter, FIRST, letter, LAST), "boldcurrency", cached))
    return out


def column_letter(c):
    return "ABCDEFGHIJ"[c]


def write_xlsx(path):
    strings = []

    def string_index(text):
        if text not in strings:
            strings.append(text)
        return strings.index(text)

    styles = {None: 0, "header": 1, "currency": 2, "date": 3, "percent": 4, "title": 5, "bold": 6,
              "boldcurrency": 7}
    rows = {}
    for r, c, kind, value, style, cached in cells():
        ref = "%s%d" % (column_letter(c), r)
        s = styles[style]
        if kind == "s":
            xml = '<c r="%s" s="%d" t="s"><v>%d</v></c>' % (ref, s, string_index(value))
        elif kind == "n":
            xml = '<c r="%s" s="%d"><v>%s</v></c>' % (ref, s, repr(value))
        else:
            xml = '<c r="%s" s="%d"><f>%s</f><v>%s</v></c>' % (ref, s, escape(value), repr(cached))
        rows.setdefault(r, []).append(xml)
    sheet1 = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
              '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
              '<sheetViews><sheetView tabSelected="1" workbookViewId="0">'
              '<selection activeCell="A3" sqref="A3"/></sheetView></sheetViews>'
              '<cols><col min="1" max="1" width="14" customWidth="1"/><col min="2" max="7" width="12" customWidth="1"/></cols>'
              '<sheetData>' +
              "".join('<row r="%d">%s</row>' % (r, "".join(rows[r])) for r in sorted(rows)) +
              '</sheetData><mergeCells count="1"><mergeCell ref="A1:G1"/></mergeCells></worksheet>')
    notes = "".join('<row r="%d"><c r="A%d" t="s"><v>%d</v></c></row>' % (i + 1, i + 1, string_index(t))
                    for i, t in enumerate(NOTES))
    sheet2 = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
              '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
              '<sheetData>' + notes + '</sheetData></worksheet>')
    shared = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
              '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">'
              % (len(strings), len(strings)) + "".join("<si><t>%s</t></si>" % escape(t) for t in strings) + "</sst>")
    styles_xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                  '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                  '<numFmts count="1"><numFmt numFmtId="164" formatCode="%s"/></numFmts>'
                  '<fonts count="3">'
                  '<font><sz val="11"/><name val="Arial"/></font>'
                  '<font><b/><sz val="11"/><name val="Arial"/></font>'
                  '<font><b/><sz val="14"/><name val="Arial"/></font>'
                  '</fonts>'
                  '<fills count="3"><fill><patternFill patternType="none"/></fill>'
                  '<fill><patternFill patternType="gray125"/></fill>'
                  '<fill><patternFill patternType="solid"><fgColor rgb="FFFFCC99"/><bgColor indexed="64"/></patternFill></fill>'
                  '</fills>'
                  '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
                  '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
                  '<cellXfs count="8">'
                  '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
                  '<xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1"/>'
                  '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
                  '<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
                  '<xf numFmtId="10" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
                  '<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
                  '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
                  '<xf numFmtId="164" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1" applyNumberFormat="1"/>'
                  '</cellXfs>'
                  '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
                  '</styleSheet>') % escape(CURRENCY, {'"': "&quot;"})
    workbook = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                '<sheets><sheet name="Budget" sheetId="1" r:id="rId1"/><sheet name="Notes" sheetId="2" r:id="rId2"/>'
                '</sheets></workbook>')
    rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>'
            '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
            '<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
            '</Relationships>')
    root_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                 '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
                 '</Relationships>')
    types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
             '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
             '<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
             '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
             '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
             '</Types>')
    # A fixed time stamp: the same bytes at every build.
    stamp = (2026, 1, 1, 0, 0, 0)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in (("[Content_Types].xml", types), ("_rels/.rels", root_rels),
                           ("xl/workbook.xml", workbook), ("xl/_rels/workbook.xml.rels", rels),
                           ("xl/styles.xml", styles_xml), ("xl/sharedStrings.xml", shared),
                           ("xl/worksheets/sheet1.xml", sheet1), ("xl/worksheets/sheet2.xml", sheet2)):
            z.writestr(zipfile.ZipInfo(name, stamp), text.encode("utf-8"), zipfile.ZIP_DEFLATED)


def write_xls(path):
    import xlwt

    book = xlwt.Workbook()
    sheet = book.add_sheet("Budget")
    notes = book.add_sheet("Notes")
    # The same fonts, fill and widths as the .xlsx: Arial 11 pt (height in twentieths of a point),
    # the header's fill FFCC99 (the default palette's entry 47, "tan"), the title 14 pt bold.
    font = "font: name Arial, height 220"
    bold = "font: bold on, name Arial, height 220"
    styles = {
        None: xlwt.easyxf(font),
        "header": xlwt.easyxf(bold + "; pattern: pattern solid, fore_colour tan"),
        "currency": xlwt.easyxf(font, num_format_str=CURRENCY),
        "date": xlwt.easyxf(font, num_format_str="M/D/YYYY"),
        "percent": xlwt.easyxf(font, num_format_str="0.00%"),
        "title": xlwt.easyxf("font: bold on, name Arial, height 280"),
        "bold": xlwt.easyxf(bold),
        "boldcurrency": xlwt.easyxf(bold, num_format_str=CURRENCY),
    }
    for r, c, kind, value, style, _ in cells():
        if r == 1:
            sheet.write_merge(0, 0, 0, len(HEADERS) - 1, value, styles[style])
        elif kind == "f":
            sheet.write(r - 1, c, xlwt.Formula(value), styles[style])
        else:
            sheet.write(r - 1, c, value, styles[style])
    # Row heights in twips as the .xlsx's rows are fitted when they are opened (rows without a height of
    # their own follow their tallest font): the title's 14 points and the budget's 11, not custom heights.
    sheet.row(0).height = 14 * 20 + 49
    for r in range(1, TOTAL_ROW):
        sheet.row(r).height = 11 * 20 + 49
    # Column widths in 1/256 of a character, as the .xlsx's <cols> gives them.
    sheet.col(0).width = 14 * 256
    for c in range(1, len(HEADERS)):
        sheet.col(c).width = 12 * 256
    for i, t in enumerate(NOTES):
        notes.write(i, 0, t, styles[None])
    book.save(path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_xlsx(os.path.join(folder, "sample.xlsx"))
    try:
        write_xls(os.path.join(folder, "sample.xls"))
    except ImportError:
        print("make_sample: python3-xlwt is missing; sample.xls not made", file=sys.stderr)


if __name__ == "__main__":
    main()
