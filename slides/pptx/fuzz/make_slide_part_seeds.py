#!/usr/bin/env python3
"""Writes the seeds of SlidePartFuzz: one byte for the part kind (0 slide, 1 master, 2 layout, 3 notes;
plus 4: the load pass keeps the text indexes it builds), then a small slide part. Run from this folder: python3 make_slide_part_seeds.py"""
import os

NS = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ' \
     'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" ' \
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
TABLE = 'http://schemas.openxmlformats.org/drawingml/2006/table'


def sp(i, inner, ph='', box=' txBox="1"'):
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{i}" name="s{i}"/><p:cNvSpPr{box}/><p:nvPr>{ph}</p:nvPr>'
            f'</p:nvSpPr><p:spPr><a:xfrm rot="5400000" flipH="1"><a:off x="100" y="-200"/><a:ext cx="300000" '
            f'cy="0"/></a:xfrm><a:prstGeom prst="line"/><a:solidFill><a:schemeClr val="accent1"><a:lumMod '
            f'val="75000"/></a:schemeClr></a:solidFill><a:ln w="12700"><a:solidFill><a:srgbClr val="FF0000"/>'
            f'</a:solidFill></a:ln></p:spPr><p:style><a:lnRef idx="1"/></p:style>{inner}</p:sp>')


def body(text):
    return (f'<p:txBody><a:bodyPr lIns="0" anchor="ctr" anchorCtr="true"/><a:lstStyle/><a:p><a:pPr lvl="1"/>'
            f'<a:r><a:rPr b="1"/><a:t>{text}</a:t></a:r><a:br/><a:r><a:t>x</a:t></a:r></a:p><a:p/></p:txBody>')


def table():
    merged = ' hMerge="1"'
    rows = ''.join('<a:tr h="370840">' + ''.join(
        f'<a:tc gridSpan="{2 if (r, c) == (0, 0) else 1}"{merged if (r, c) == (0, 1) else ""}>'
        f'<a:txBody><a:bodyPr/><a:p><a:r><a:t>{r}{c}</a:t></a:r></a:p></a:txBody><a:tcPr><a:lnL w="12700">'
        f'<a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:lnL><a:solidFill><a:srgbClr val="DDEEFF">'
        f'<a:alpha val="50000"/></a:srgbClr></a:solidFill></a:tcPr></a:tc>' for c in range(3)) + '</a:tr>'
                   for r in range(3))
    return (f'<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="20" name="t"/><p:cNvGraphicFramePr/><p:nvPr/>'
            f'</p:nvGraphicFramePr><p:xfrm><a:off x="914400" y="914400"/><a:ext cx="6096000" cy="2000000"/>'
            f'</p:xfrm><a:graphic><a:graphicData uri="{TABLE}"><a:tbl><a:tblPr firstRow="1" bandRow="1">'
            f'<a:tableStyleId>{{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}}</a:tableStyleId></a:tblPr><a:tblGrid>'
            f'<a:gridCol w="2032000"/><a:gridCol w="2032000"/><a:gridCol w="2032000"/></a:tblGrid>{rows}'
            f'</a:tbl></a:graphicData></a:graphic></p:graphicFrame>')


def group(inner):
    return ('<p:grpSp><p:nvGrpSpPr><p:cNvPr id="30" name="g"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>'
            '<a:xfrm><a:off x="0" y="0"/><a:ext cx="1000000" cy="1000000"/><a:chOff x="0" y="0"/>'
            f'<a:chExt cx="5000" cy="5000"/></a:xfrm></p:grpSpPr>{inner}</p:grpSp>')


PIC = ('<p:pic><p:nvPicPr><p:cNvPr id="40" name="p"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>'
       '<a:blip r:embed="rId2"/><a:srcRect l="50000" t="10000"/><a:stretch/></p:blipFill><p:spPr/></p:pic>')
BG = ('<p:bg><p:bgPr><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="0000FF"/></a:gs><a:gs pos="100000">'
      '<a:schemeClr val="bg1"/></a:gs></a:gsLst><a:lin ang="5400000"/></a:gradFill><a:effectLst/></p:bgPr></p:bg>')
PATT = ('<p:bg><p:bgPr><a:pattFill prst="pct5"><a:fgClr><a:srgbClr val="000000"/></a:fgClr><a:bgClr>'
        '<a:srgbClr val="FFFFFF"/></a:bgClr></a:pattFill></p:bgPr></p:bg>')


def part(root, tree, bg='', extra=''):
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<{root} {NS}><p:cSld>{bg}<p:spTree>'
            f'<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>{tree}'
            f'</p:spTree></p:cSld>{extra}</{root}>')


SEEDS = {
    'slide-shapes': (0, part('p:sld', sp(2, body('Title'), '<p:ph type="title"/>') + PIC + sp(3, body('A&amp;b')) +
                             group(sp(31, body('in group'))), BG)),
    'slide-table': (0, part('p:sld', table(), PATT)),
    'master': (1, part('p:sldMaster', sp(2, body('M'), '<p:ph type="body" idx="1"/>'),
                       '<p:bg><p:bgPr><a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill></p:bgPr></p:bg>',
                       '<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" hlink="hlink"/>'
                       '<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz="4400"/></a:lvl1pPr></p:titleStyle>'
                       '</p:txStyles>')),
    'layout': (2, part('p:sldLayout', sp(2, '', '<p:ph type="dt" sz="half" idx="10"/>'))),
    'notes': (3, part('p:notes', sp(2, body('notes'), '<p:ph type="body" idx="1"/>'))),
    # Ordinary shapes whose text the load pass indexes: with text, with one empty paragraph, with text that
    # is no UTF-8 (@BAD@ becomes a lone continuation byte), and a placeholder.
    'slide-indexed': (4, part('p:sld', sp(2, body('Title'), '<p:ph type="title"/>') + sp(3, body('A&amp;b'), '', '') +
                              sp(4, '<p:txBody><a:bodyPr/><a:p/></p:txBody>', '', '') +
                              sp(5, body('ok@BAD@'), '', '') + group(sp(31, body('in group'), '', '')))),
}

os.makedirs('seeds', exist_ok=True)
for name, (kind, xml) in SEEDS.items():
    with open(os.path.join('seeds', name), 'wb') as f:
        f.write(bytes([kind]) + xml.encode('utf-8').replace(b'@BAD@', b'\x80'))
