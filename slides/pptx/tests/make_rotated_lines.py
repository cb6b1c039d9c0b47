#!/usr/bin/python3
"""Writes tests/data/rotated_lines.pptx: the corpus deck rain.pptx (Apache-2.0) with its one slide replaced
by lines and connectors, unrotated, rotated by 30, 45, 90 and 135 degrees and flipped, and a rotated
rectangle, for the LibreOffice comparison of rotated lines' end points. Run once; the output is committed:
    python3 make_rotated_lines.py CORPUS/ooxml/pptx/rain.pptx OUT.pptx"""
import sys
import zipfile

NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')


def line(shape_id, x, y, cx, cy, attrs, connector, geometry="line"):
    kind, nv, cnv = ("p:cxnSp", "p:nvCxnSpPr", "p:cNvCxnSpPr") if connector else ("p:sp", "p:nvSpPr", "p:cNvSpPr")
    return ('<%s><%s><p:cNvPr id="%d" name="Line %d"/><%s/><p:nvPr/></%s><p:spPr><a:xfrm%s><a:off x="%d" y="%d"/>'
            '<a:ext cx="%d" cy="%d"/></a:xfrm><a:prstGeom prst="%s"><a:avLst/></a:prstGeom><a:ln w="19050">'
            '<a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln></p:spPr></%s>'
            % (kind, nv, shape_id, shape_id, cnv, nv, attrs, x, y, cx, cy, geometry, kind))


SHAPES = [
    line(2, 914400, 914400, 2743200, 0, '', True),
    line(3, 914400, 1828800, 2743200, 914400, ' rot="1800000"', True),
    line(4, 4572000, 914400, 1828800, 1828800, ' rot="2700000"', False),
    line(5, 4572000, 3657600, 2743200, 0, ' rot="5400000"', True, "straightConnector1"),
    line(6, 914400, 4572000, 2743200, 914400, ' rot="8100000" flipH="1"', False),
    line(7, 5486400, 5029200, 1828800, 457200, ' flipV="1"', True),
]
SLIDE = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<p:sld %s><p:cSld><p:spTree><p:nvGrpSpPr>'
         '<p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>%s</p:spTree></p:cSld>'
         '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>' % (NS, "".join(SHAPES)))


def main():
    source, out = sys.argv[1], sys.argv[2]
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = SLIDE.encode("utf-8") if item.filename == "ppt/slides/slide1.xml" else zin.read(item.filename)
            zout.writestr(item, data)


if __name__ == "__main__":
    main()
