#!/usr/bin/python3
"""Makes tests/data/color_cases.tsv and tests/data/color_cases.xlsx: the colour notations of the
Open XML formats as LibreOffice draws them.

The workbook made here has a theme, one cell per SpreadsheetML case (a solid fill whose fgColor
carries rgb, indexed, theme and tint attributes) and a bar chart with one point per DrawingML case
(a c:dPt whose solid fill is an a:srgbClr, a:schemeClr with lumMod, lumOff, tint or shade, a:hslClr,
a:sysClr, a:scrgbClr or a:prstClr). LibreOffice headless exports it as PDF; the fill colours are
read from the PDF with mutool trace (cell backgrounds top to bottom, bars left to right).

The table lists the theme (theme<TAB>name<TAB>RRGGBB) and each case:

    cell<TAB>fgColor tag<TAB>LibreOffice's colour
    chart<TAB>colour element<TAB>LibreOffice's colour[<TAB>our colour<TAB>why they differ]

The test reads the cases with the suite's colour routines and expects LibreOffice's colour within
2 per channel, or, for a deliberate difference, exactly our colour. Needs LibreOffice (soffice) and
mutool; the test suite needs neither.

Usage: make_color_cases.py
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")

THEME = [("dk1", "000000"), ("lt1", "FFFFFF"), ("dk2", "44546A"), ("lt2", "E7E6E6"),
         ("accent1", "4472C4"), ("accent2", "ED7D31"), ("accent3", "A5A5A5"), ("accent4", "FFC000"),
         ("accent5", "5B9BD5"), ("accent6", "70AD47"), ("hlink", "0563C1"), ("folHlink", "954F72")]

CELLS = [
    '<fgColor rgb="FF4F81BD"/>',
    '<fgColor rgb="FF00B050"/>',
    '<fgColor indexed="10"/>',
    '<fgColor indexed="22"/>',
    '<fgColor indexed="53"/>',
    '<fgColor theme="0"/>',
    '<fgColor theme="1"/>',
    '<fgColor theme="2"/>',
    '<fgColor theme="3"/>',
    '<fgColor theme="4"/>',
    '<fgColor theme="5"/>',
    '<fgColor theme="9"/>',
    '<fgColor theme="4" tint="0.39997558519241921"/>',
    '<fgColor theme="5" tint="0.79998168889431442"/>',
    '<fgColor theme="4" tint="-0.249977111117893"/>',
    '<fgColor theme="9" tint="-0.499984740745262"/>',
]

POINTS = [
    '<a:srgbClr val="4F81BD"/>',
    '<a:srgbClr val="1F497D"><a:lumMod val="100000"/></a:srgbClr>',
    '<a:srgbClr val="4F81BD"><a:lumMod val="75000"/></a:srgbClr>',
    '<a:schemeClr val="accent2"/>',
    '<a:schemeClr val="accent1"><a:lumMod val="60000"/><a:lumOff val="40000"/></a:schemeClr>',
    '<a:schemeClr val="accent1"><a:lumMod val="50000"/></a:schemeClr>',
    '<a:schemeClr val="accent6"><a:lumMod val="20000"/><a:lumOff val="80000"/></a:schemeClr>',
    '<a:schemeClr val="accent3"><a:tint val="50000"/></a:schemeClr>',
    '<a:schemeClr val="accent5"><a:shade val="75000"/></a:schemeClr>',
    '<a:schemeClr val="accent4"><a:tint val="77000"/></a:schemeClr>',
    '<a:schemeClr val="accent2"><a:shade val="50000"/></a:schemeClr>',
    '<a:hslClr hue="14400000" sat="100000" lum="50000"/>',
    '<a:hslClr hue="7200000" sat="50000" lum="40000"/>',
    '<a:sysClr val="windowText" lastClr="000000"/>',
    '<a:sysClr val="window" lastClr="FFFFFF"><a:lumMod val="85000"/></a:sysClr>',
    '<a:scrgbClr r="50000" g="25000" b="75000"/>',
    '<a:scrgbClr r="100000" g="0" b="0"/>',
    '<a:prstClr val="red"/>',
]

# Cases where the suite's colour routines deliberately give another colour than LibreOffice:
# case -> (our colour, why).
FIXED = "the theme colour list starts with four fixed entries (lt1, dk1, lt2, dk2), which theme 0-3 select"
TINT = "a tint moves each channel toward white by the amount whatever its sign (LibreOffice: HSL lightness)"
DML_TINT = "a:tint moves each channel val/100000 of the way to white (DrawingML: keeps val of the colour)"
DML_SHADE = "a:shade scales each channel by 1 - val/100000 (DrawingML: keeps val of the colour)"
DELIBERATE = {
    '<fgColor theme="2"/>': ("EEECE1", FIXED),
    '<fgColor theme="3"/>': ("1F497D", FIXED),
    '<fgColor theme="4" tint="-0.249977111117893"/>': ("154EB5", TINT),
    '<fgColor theme="9" tint="-0.499984740745262"/>': ("288400", TINT),
    '<a:schemeClr val="accent3"><a:tint val="50000"/></a:schemeClr>': ("D2D2D2", DML_TINT),
    '<a:schemeClr val="accent4"><a:tint val="77000"/></a:schemeClr>': ("FFF0C4", DML_TINT),
    '<a:schemeClr val="accent5"><a:shade val="75000"/></a:schemeClr>': ("162635", DML_SHADE),
    '<a:schemeClr val="accent2"><a:shade val="50000"/></a:schemeClr>': ("763E18", DML_SHADE),
    '<a:scrgbClr r="50000" g="25000" b="75000"/>':
        ("7F3FBF", "scRGB components are taken as channels without gamma (they are linear light)"),
    '<a:prstClr val="red"/>': ("FFFFFF", "every preset colour gives white"),
}

NS_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
NS_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main"
NS_C = "http://schemas.openxmlformats.org/drawingml/2006/chart"
NS_XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
RT = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
CT = "application/vnd.openxmlformats-officedocument."


def theme_xml():
    colors = []
    for name, value in THEME:
        if name in ("dk1", "lt1"):
            system = "windowText" if name == "dk1" else "window"
            colors.append('<a:%s><a:sysClr val="%s" lastClr="%s"/></a:%s>' % (name, system, value, name))
        else:
            colors.append('<a:%s><a:srgbClr val="%s"/></a:%s>' % (name, value, name))
    fonts = ('<a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/>')
    fill = '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
    line = '<a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<a:theme xmlns:a="%s" name="Office Theme"><a:themeElements><a:clrScheme name="Office">%s'
            '</a:clrScheme><a:fontScheme name="Office"><a:majorFont>%s</a:majorFont><a:minorFont>%s</a:minorFont>'
            '</a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst>%s%s%s</a:fillStyleLst>'
            '<a:lnStyleLst>%s%s%s</a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle>'
            '<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>'
            '</a:effectStyleLst><a:bgFillStyleLst>%s%s%s</a:bgFillStyleLst></a:fmtScheme></a:themeElements>'
            '</a:theme>' % (NS_A, "".join(colors), fonts, fonts, fill, fill, fill, line, line, line,
                            fill, fill, fill))


def styles_xml():
    fills = ['<fill><patternFill patternType="none"/></fill>', '<fill><patternFill patternType="gray125"/></fill>']
    fills += ['<fill><patternFill patternType="solid">%s<bgColor indexed="64"/></patternFill></fill>' % c
              for c in CELLS]
    xfs = ['<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>']
    xfs += ['<xf numFmtId="0" fontId="0" fillId="%d" borderId="0" xfId="0" applyFill="1"/>' % (i + 2)
            for i in range(len(CELLS))]
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<styleSheet xmlns="%s"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
            '<fills count="%d">%s</fills><borders count="1"><border><left/><right/><top/><bottom/>'
            '<diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" '
            'borderId="0"/></cellStyleXfs><cellXfs count="%d">%s</cellXfs><cellStyles count="1"><cellStyle '
            'name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>'
            % (NS_MAIN, len(fills), "".join(fills), len(xfs), "".join(xfs)))


def sheet_xml():
    rows = []
    for i in range(max(len(CELLS), len(POINTS))):
        cells = ''
        if i < len(CELLS):
            cells += '<c r="A%d" s="%d"/>' % (i + 1, i + 1)
        if i < len(POINTS):
            cells += '<c r="C%d"><v>1</v></c>' % (i + 1)
        rows.append('<row r="%d" ht="24" customHeight="1">%s</row>' % (i + 1, cells))
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<worksheet xmlns="%s" xmlns:r="%s"><dimension ref="A1:C%d"/><sheetViews><sheetView '
            'workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/><cols><col min="1" max="1" '
            'width="20" customWidth="1"/></cols><sheetData>%s</sheetData><drawing r:id="rId1"/></worksheet>'
            % (NS_MAIN, NS_REL, len(rows), "".join(rows)))


def chart_xml():
    points = "".join('<c:dPt><c:idx val="%d"/><c:invertIfNegative val="0"/><c:bubble3D val="0"/><c:spPr>'
                     '<a:solidFill>%s</a:solidFill><a:ln><a:noFill/></a:ln></c:spPr></c:dPt>' % (i, p)
                     for i, p in enumerate(POINTS))
    n = len(POINTS)
    cache = "".join('<c:pt idx="%d"><c:v>1</c:v></c:pt>' % i for i in range(n))
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<c:chartSpace xmlns:c="%s" xmlns:a="%s" xmlns:r="%s"><c:chart><c:autoTitleDeleted val="1"/>'
            '<c:plotArea><c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
            '<c:varyColors val="0"/><c:ser><c:idx val="0"/><c:order val="0"/><c:spPr><a:solidFill>'
            '<a:srgbClr val="808080"/></a:solidFill></c:spPr><c:invertIfNegative val="0"/>%s'
            '<c:val><c:numRef><c:f>Sheet1!$C$1:$C$%d</c:f><c:numCache><c:formatCode>General</c:formatCode>'
            '<c:ptCount val="%d"/>%s</c:numCache></c:numRef></c:val></c:ser><c:gapWidth val="40"/>'
            '<c:axId val="1"/><c:axId val="2"/></c:barChart><c:catAx><c:axId val="1"/><c:scaling>'
            '<c:orientation val="minMax"/></c:scaling><c:delete val="1"/><c:axPos val="b"/><c:crossAx val="2"/>'
            '</c:catAx><c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/><c:max val="1"/>'
            '<c:min val="0"/></c:scaling><c:delete val="1"/><c:axPos val="l"/><c:crossAx val="1"/></c:valAx>'
            '<c:spPr><a:noFill/></c:spPr></c:plotArea><c:plotVisOnly val="1"/></c:chart><c:spPr><a:noFill/>'
            '<a:ln><a:noFill/></a:ln></c:spPr></c:chartSpace>' % (NS_C, NS_A, NS_REL, points, n, n, cache))


def drawing_xml():
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s"><xdr:twoCellAnchor><xdr:from><xdr:col>4</xdr:col>'
            '<xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to>'
            '<xdr:col>14</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>14</xdr:row><xdr:rowOff>0</xdr:rowOff>'
            '</xdr:to><xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/>'
            '<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/>'
            '</xdr:xfrm><a:graphic><a:graphicData uri="%s"><c:chart xmlns:c="%s" xmlns:r="%s" r:id="rId1"/>'
            '</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>'
            % (NS_XDR, NS_A, NS_C, NS_C, NS_REL))


def rels(entries):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.'
            'openxmlformats.org/package/2006/relationships">%s</Relationships>'
            % "".join('<Relationship Id="%s" Type="%s%s" Target="%s"/>' % e for e in entries))


def make_workbook(path):
    types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.'
             'openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/'
             'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/'
             'xml"/><Override PartName="/xl/workbook.xml" ContentType="%sspreadsheetml.sheet.main+xml"/>'
             '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%sspreadsheetml.worksheet+xml"/>'
             '<Override PartName="/xl/theme/theme1.xml" ContentType="%stheme+xml"/><Override PartName="/xl/'
             'styles.xml" ContentType="%sspreadsheetml.styles+xml"/><Override PartName="/xl/drawings/'
             'drawing1.xml" ContentType="%sdrawing+xml"/><Override PartName="/xl/charts/chart1.xml" '
             'ContentType="%sdrawingml.chart+xml"/></Types>' % ((CT,) * 6))
    workbook = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="%s" xmlns:r="%s">'
                '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>' % (NS_MAIN, NS_REL))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", rels([("rId1", RT, "officeDocument", "xl/workbook.xml")]))
        z.writestr("xl/workbook.xml", workbook)
        z.writestr("xl/_rels/workbook.xml.rels", rels([
            ("rId1", RT, "worksheet", "worksheets/sheet1.xml"), ("rId2", RT, "theme", "theme/theme1.xml"),
            ("rId3", RT, "styles", "styles.xml")]))
        z.writestr("xl/theme/theme1.xml", theme_xml())
        z.writestr("xl/styles.xml", styles_xml())
        z.writestr("xl/worksheets/sheet1.xml", sheet_xml())
        z.writestr("xl/worksheets/_rels/sheet1.xml.rels", rels([("rId1", RT, "drawing", "../drawings/drawing1.xml")]))
        z.writestr("xl/drawings/drawing1.xml", drawing_xml())
        z.writestr("xl/drawings/_rels/drawing1.xml.rels", rels([("rId1", RT, "chart", "../charts/chart1.xml")]))
        z.writestr("xl/charts/chart1.xml", chart_xml())


def filled_rectangles(pdf):
    """(x, y, width, height, RRGGBB) of every rectangle filled in a DeviceRGB colour on the first page."""
    trace = subprocess.run(["mutool", "trace", pdf, "1"], capture_output=True, text=True, check=True).stdout
    found = []
    for m in re.finditer(r'<fill_path[^>]*colorspace="DeviceRGB" color="([^"]+)"[^>]*>(.*?)</fill_path>', trace, re.S):
        rgb = "".join("%02X" % round(float(v) * 255) for v in m.group(1).split())
        xs = [float(v) for v in re.findall(r'x="([-0-9.]+)"', m.group(2))]
        ys = [float(v) for v in re.findall(r'y="([-0-9.]+)"', m.group(2))]
        if xs and ys:
            found.append((min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys), rgb))
    return found


def main():
    work = tempfile.mkdtemp()
    try:
        xlsx = os.path.join(work, "color_cases.xlsx")
        make_workbook(xlsx)
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", "pdf", "--outdir", work, xlsx], check=True, capture_output=True)
        rects = filled_rectangles(os.path.join(work, "color_cases.pdf"))
        if "--dump" in sys.argv:
            for r in rects:
                print(r)
        # Cell backgrounds: the column of the cells, top to bottom (y grows upwards in PDF space).
        left = min(r[0] for r in rects if r[2] > 20 and r[3] > 10)
        cells = sorted((r for r in rects if abs(r[0] - left) < 2 and r[3] > 10), key=lambda r: -r[1])
        # Bars: the tallest rectangles right of the cells, left to right.
        bars = [r for r in rects if r[0] > left + 100]
        tallest = max(r[3] for r in bars)
        bars = sorted((r for r in bars if abs(r[3] - tallest) < 1), key=lambda r: r[0])
        if len(cells) != len(CELLS) or len(bars) != len(POINTS):
            sys.exit("found %d cells and %d bars, expected %d and %d" % (len(cells), len(bars), len(CELLS),
                                                                       len(POINTS)))
        lines = ["# made by workbook/fileio/tools/make_color_cases.py with LibreOffice and mutool"]
        lines += ["theme\t%s\t%s" % t for t in THEME]
        lines += ["cell\t%s\t%s" % (c, r[4]) + ("\t%s\t%s" % DELIBERATE[c] if c in DELIBERATE else "")
                  for c, r in zip(CELLS, cells)]
        lines += ["chart\t%s\t%s" % (p, r[4]) + ("\t%s\t%s" % DELIBERATE[p] if p in DELIBERATE else "")
                  for p, r in zip(POINTS, bars)]
        with open(os.path.join(DATA, "color_cases.tsv"), "w") as f:
            f.write("\n".join(lines) + "\n")
        shutil.copy(xlsx, os.path.join(DATA, "color_cases.xlsx"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
