#!/usr/bin/python3
"""Writes tests/data/numbered_paragraphs.pptx: the corpus deck rain.pptx (Apache-2.0) with its one slide
replaced by a title and a body placeholder of automatically numbered paragraphs (arabic with an empty and a
deeper paragraph inside the list, letters one level down, roman from a start number, a character bullet
after them), for the LibreOffice comparison of bullets and numbers. Run once; the output is committed:
    python3 make_numbered_paragraphs.py CORPUS/ooxml/pptx/rain.pptx OUT.pptx"""
import sys
import zipfile

NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')


def para(text, ppr):
    run = '<a:r><a:rPr lang="en-US"/><a:t>%s</a:t></a:r>' % text if text else ""
    return "<a:p>%s%s</a:p>" % (ppr, run)


def numbered(kind, level=0, start=None):
    return ('<a:pPr marL="%d" lvl="%d" indent="-457200"><a:buFont typeface="+mj-lt"/>'
            '<a:buAutoNum type="%s"%s/></a:pPr>' % (457200 * (level + 1), level, kind,
                                                   ' startAt="%d"' % start if start else ""))


PARAGRAPHS = [
    para("First arabic", numbered("arabicPeriod")),
    para("Second arabic", numbered("arabicPeriod")),
    para("", numbered("arabicPeriod")),
    para("Letter one down", numbered("alphaLcParenR", 1)),
    para("Letter two down", numbered("alphaLcParenR", 1)),
    para("Third arabic", numbered("arabicPeriod")),
    para("Roman from four", numbered("romanUcPeriod", 0, 4)),
    para("Roman five", numbered("romanUcPeriod", 0, 4)),
    para("A dash bullet", '<a:pPr><a:buFont typeface="Arial"/><a:buChar char="&#8211;"/></a:pPr>'),
    para("No bullet at all", "<a:pPr><a:buNone/></a:pPr>"),
]


def shape(shape_id, ph, y, cy, body):
    return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="Shape %d"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr>'
            '<p:nvPr>%s</p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="457200" y="%d"/><a:ext cx="8229600" cy="%d"/>'
            '</a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>%s</p:txBody></p:sp>'
            % (shape_id, shape_id, ph, y, cy, body))


SLIDE = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<p:sld %s><p:cSld><p:spTree><p:nvGrpSpPr>'
         '<p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>%s%s</p:spTree></p:cSld>'
         '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>'
         % (NS, shape(2, '<p:ph type="title"/>', 274638, 1143000, para("Numbered paragraphs", "")),
            shape(3, '<p:ph idx="1"/>', 1600200, 4525963, "".join(PARAGRAPHS))))


def main():
    source, out = sys.argv[1], sys.argv[2]
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = SLIDE.encode("utf-8") if item.filename == "ppt/slides/slide1.xml" else zin.read(item.filename)
            zout.writestr(item, data)


if __name__ == "__main__":
    main()
