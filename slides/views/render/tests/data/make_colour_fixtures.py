#!/usr/bin/python3
"""Writes the decks whose colours come through the theme: a table with scheme-coloured cells and borders
and a vertically merged cell, a rectangle and a text run in scheme colours (colour-table.pptx), a master
picture drawn at 46 % opacity (colour-alpha.pptx) and a bar chart with its title, legend and category names
over a coloured rectangle that its unfilled chart area leaves to show (colour-chart.pptx). Geometry in
master units (576 per inch); the decks are 640 x 480 pixels at 9 master units each.
make_render_peers.py colour-*.pptx draws LibreOffice's pages of them once.

    /usr/bin/python3 slides/views/render/tests/data/make_colour_fixtures.py
"""
import io
import os

from PIL import Image

from make_render_fixtures import HERE, NS, THEME, XML, emu, write_pptx

# The theme the decks share: the usual office scheme, each accent its own colour.
SCHEME = {"dk1": "000000", "lt1": "FFFFFF", "dk2": "1F497D", "lt2": "EEECE1", "accent1": "4F81BD",
          "accent2": "C0504D", "accent3": "9BBB59", "accent4": "8064A2", "accent5": "4BACC6", "accent6": "F79646",
          "hlink": "0000FF", "folHlink": "800080"}
COLOUR_THEME = THEME[:THEME.index("<a:clrScheme")] + '<a:clrScheme name="Office">' + "".join(
    f'<a:{k}><a:srgbClr val="{v}"/></a:{k}>' for k, v in SCHEME.items()) + THEME[THEME.index("</a:clrScheme>"):]


def scheme(name, *mods):
    """A scheme colour with its modifiers, each (name, value in thousandths of a percent)."""
    return f'<a:schemeClr val="{name}">' + "".join(f'<a:{m} val="{v}"/>' for m, v in mods) + "</a:schemeClr>"


def solid(colour):
    return f"<a:solidFill>{colour}</a:solidFill>"


def frame(i, name, t, l, w, h, uri, body):
    return (f'<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="{i}" name="{name}"/><p:cNvGraphicFramePr/><p:nvPr/>'
            f'</p:nvGraphicFramePr><p:xfrm><a:off x="{emu(l)}" y="{emu(t)}"/><a:ext cx="{emu(w)}" cy="{emu(h)}"/>'
            f'</p:xfrm><a:graphic><a:graphicData uri="{uri}">{body}</a:graphicData></a:graphic></p:graphicFrame>')


def rect(i, t, l, w, h, fill, line=""):
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{i}" name="r{i}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
            f'<a:xfrm><a:off x="{emu(l)}" y="{emu(t)}"/><a:ext cx="{emu(w)}" cy="{emu(h)}"/></a:xfrm>'
            f'<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>{fill}{line}</p:spPr></p:sp>')


# ---- the table deck ----
# 3 x 3 cells of 1600 x 800 at (400, 400); the first column's lower two cells are one, merged downwards.
TABLE_FILLS = [
    [scheme("accent1"), scheme("accent1", ("lumMod", 60000), ("lumOff", 40000)), scheme("accent2", ("shade", 50000))],
    [scheme("accent3"), scheme("accent4", ("tint", 40000)), scheme("accent1", ("alpha", 50000))],
    [None, scheme("bg2"), scheme("tx2")],
]
BORDER = scheme("accent2", ("lumMod", 75000))


def table_deck():
    cols = "".join(f'<a:gridCol w="{emu(1600)}"/>' for _ in range(3))
    borders = "".join(f'<a:{e} w="38100">{solid(BORDER)}</a:{e}>' for e in ("lnL", "lnR", "lnT", "lnB"))
    body = '<a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang="en-US"/></a:p></a:txBody>'
    rows = ""
    for r, fills in enumerate(TABLE_FILLS):
        cells = ""
        for c, fill in enumerate(fills):
            span = ' rowSpan="2"' if (r, c) == (1, 0) else ""
            if fill is None:
                cells += f'<a:tc vMerge="1">{body}<a:tcPr/></a:tc>'
            else:
                cells += f'<a:tc{span}>{body}<a:tcPr>{borders}{solid(fill)}</a:tcPr></a:tc>'
        rows += f'<a:tr h="{emu(800)}">{cells}</a:tr>'
    table = frame(2, "t2", 400, 400, 4800, 2400, "http://schemas.openxmlformats.org/drawingml/2006/table",
                  f'<a:tbl><a:tblPr/><a:tblGrid>{cols}</a:tblGrid>{rows}</a:tbl>')
    shape = rect(3, 3200, 400, 1600, 800, solid(scheme("accent5", ("lumMod", 50000))),
                 f'<a:ln w="76200">{solid(scheme("accent6"))}</a:ln>')
    run = (f'<a:r><a:rPr lang="en-US" sz="4800" b="1">{solid(scheme("accent2"))}<a:latin typeface="Liberation Sans"/>'
           f'</a:rPr><a:t>MMMM</a:t></a:r>')
    words = (f'<p:sp><p:nvSpPr><p:cNvPr id="4" name="x4"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>'
             f'<a:xfrm><a:off x="{emu(2400)}" y="{emu(3200)}"/><a:ext cx="{emu(2800)}" cy="{emu(800)}"/></a:xfrm>'
             f'<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr wrap="none" '
             f'lIns="0" tIns="0" rIns="0" bIns="0"/><a:lstStyle/><a:p>{run}</a:p></p:txBody></p:sp>')
    write_pptx(os.path.join(HERE, "colour-table.pptx"), [], {}, tree=table + shape + words, theme=COLOUR_THEME)


# ---- the transparent picture ----

def alpha_deck():
    img = Image.new("RGB", (40, 30), (0, 64, 160))
    b = io.BytesIO()
    img.save(b, "PNG")
    pic = (f'<p:pic><p:nvPicPr><p:cNvPr id="2" name="p2"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>'
           f'<a:blip r:embed="rId9"><a:alphaModFix amt="46000"/></a:blip><a:stretch><a:fillRect/></a:stretch>'
           f'</p:blipFill><p:spPr><a:xfrm><a:off x="{emu(800)}" y="{emu(800)}"/><a:ext cx="{emu(2400)}" '
           f'cy="{emu(1600)}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>')
    write_pptx(os.path.join(HERE, "colour-alpha.pptx"), [], {}, tree="", theme=COLOUR_THEME, master_tree=pic,
               master_links=[("rId9", "image", "../media/blue.png")], parts=[("ppt/media/blue.png", b.getvalue())])


# ---- the chart ----
C = 'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"'
CATEGORIES = ["Category 1", "Category 2", "Category 3", "Category 4"]
SERIES = [("Series 1", [4.3, 2.5, 3.5, 4.5], "accent1"), ("Series 2", [2.4, 4.4, 1.8, 2.8], "accent2")]


def chart_part():
    cats = ("<c:cat><c:strRef><c:f>Sheet1!$A$2:$A$5</c:f><c:strCache>"
            f'<c:ptCount val="{len(CATEGORIES)}"/>' +
            "".join(f'<c:pt idx="{i}"><c:v>{n}</c:v></c:pt>' for i, n in enumerate(CATEGORIES)) +
            "</c:strCache></c:strRef></c:cat>")
    series = ""
    for i, (name, values, colour) in enumerate(SERIES):
        column = "BC"[i]
        series += (f'<c:ser><c:idx val="{i}"/><c:order val="{i}"/><c:tx><c:strRef><c:f>Sheet1!${column}$1</c:f>'
                   f'<c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>{name}</c:v></c:pt></c:strCache></c:strRef>'
                   f'</c:tx><c:spPr>{solid(scheme(colour))}</c:spPr><c:invertIfNegative val="0"/>{cats}'
                   f'<c:val><c:numRef><c:f>Sheet1!${column}$2:${column}$5</c:f><c:numCache><c:formatCode>General'
                   f'</c:formatCode><c:ptCount val="4"/>' +
                   "".join(f'<c:pt idx="{k}"><c:v>{v}</c:v></c:pt>' for k, v in enumerate(values)) +
                   "</c:numCache></c:numRef></c:val></c:ser>")
    title = ('<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz="1800" b="1"/></a:pPr><a:r>'
             '<a:rPr lang="en-US" sz="1800" b="1"/><a:t>Yearly Sales</a:t></a:r></a:p></c:rich></c:tx>'
             '<c:overlay val="0"/></c:title>')
    axis_text = '<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz="1200"/></a:pPr><a:endParaRPr lang="en-US"/></a:p></c:txPr>'
    plot = (f'<c:plotArea><c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
            f'<c:varyColors val="0"/>{series}<c:gapWidth val="150"/><c:axId val="1"/><c:axId val="2"/></c:barChart>'
            f'<c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
            f'<c:axPos val="b"/><c:numFmt formatCode="General" sourceLinked="0"/><c:tickLblPos val="nextTo"/>'
            f'{axis_text}<c:crossAx val="2"/><c:crosses val="autoZero"/></c:catAx>'
            f'<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
            f'<c:axPos val="l"/><c:numFmt formatCode="General" sourceLinked="1"/><c:tickLblPos val="nextTo"/>'
            f'{axis_text}<c:crossAx val="1"/><c:crosses val="autoZero"/></c:valAx><c:spPr><a:noFill/></c:spPr></c:plotArea>')
    legend = f'<c:legend><c:legendPos val="r"/><c:overlay val="0"/>{axis_text}</c:legend>'
    return (XML + f'<c:chartSpace {C} {NS}><c:roundedCorners val="0"/><c:chart>{title}<c:autoTitleDeleted val="0"/>'
            f'{plot}{legend}<c:plotVisOnly val="1"/></c:chart><c:spPr><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr>'
            f'</c:chartSpace>')


def chart_deck():
    behind = rect(2, 400, 400, 4800, 3200, solid('<a:srgbClr val="C8E6C8"/>'))
    chart = frame(3, "c3", 400, 400, 4800, 3200, "http://schemas.openxmlformats.org/drawingml/2006/chart",
                  '<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rId9"/>')
    write_pptx(os.path.join(HERE, "colour-chart.pptx"), [], {}, tree=behind + chart, theme=COLOUR_THEME,
               slide_links=[("rId9", "chart", "../charts/chart1.xml")], parts=[("ppt/charts/chart1.xml", chart_part())],
               types=['<Override PartName="/ppt/charts/chart1.xml" '
                      'ContentType="application/vnd.openxmlformats-officedocument.drawingml.chart+xml"/>'])


if __name__ == "__main__":
    table_deck()
    alpha_deck()
    chart_deck()
