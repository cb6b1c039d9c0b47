#!/usr/bin/python3
"""Writes tests/data/by_paragraph_builds.pptx, the small package the slide part's animation and chart tests
open: slide 1 has a title and a four-paragraph body (shape 3) built paragraph by paragraph in three click
groups (the second with two effects, the last also animating the whole title), slide 2 one chart frame
whose relationship resolves and one whose relationship is missing, and a notes page for slide 1.
It also writes two seeds of the slide part's fuzz target (one byte for the kind, then the part): slide 1
(kind 0) and its notes page (kind 3), to ../fuzz/seeds/slide-timing and notes-outline.
Run once; the outputs are committed: python3 make_timing_fixture.py [output]."""
import os
import sys
import zipfile

NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def sp(shape_id, name, ph, paragraphs):
    body = "".join('<a:p><a:r><a:rPr lang="en-US"/><a:t>%s</a:t></a:r></a:p>' % t for t in paragraphs)
    return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="%s"/><p:cNvSpPr/><p:nvPr>%s</p:nvPr></p:nvSpPr>'
            '<p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>%s</p:txBody></p:sp>' % (shape_id, name, ph, body))


def behaviour(spid, st, end, inner_id):
    return ('<p:set><p:cBhvr><p:cTn id="%d" dur="1" fill="hold"/><p:tgtEl><p:spTgt spid="%d"><p:txEl>'
            '<p:pRg st="%d" end="%d"/></p:txEl></p:spTgt></p:tgtEl><p:attrNameLst><p:attrName>style.visibility'
            '</p:attrName></p:attrNameLst></p:cBhvr><p:to><p:strVal val="visible"/></p:to></p:set>'
            % (inner_id, spid, st, end))


def effect(effect_id, node_type, content):
    return ('<p:par><p:cTn id="%d" presetID="1" presetClass="entr" fill="hold" nodeType="%s"><p:stCondLst>'
            '<p:cond delay="0"/></p:stCondLst><p:childTnLst>%s</p:childTnLst></p:cTn></p:par>'
            % (effect_id, node_type, content))


def group(group_id, inner_id, effects):
    return ('<p:par><p:cTn id="%d" fill="hold"><p:stCondLst><p:cond delay="indefinite"/></p:stCondLst>'
            '<p:childTnLst><p:par><p:cTn id="%d" fill="hold"><p:stCondLst><p:cond delay="0"/></p:stCondLst>'
            '<p:childTnLst>%s</p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>'
            % (group_id, inner_id, "".join(effects)))


def whole_shape(spid, inner_id):
    return ('<p:set><p:cBhvr><p:cTn id="%d" dur="1" fill="hold"/><p:tgtEl><p:spTgt spid="%d"/></p:tgtEl>'
            '<p:attrNameLst><p:attrName>style.visibility</p:attrName></p:attrNameLst></p:cBhvr><p:to>'
            '<p:strVal val="visible"/></p:to></p:set>' % (inner_id, spid))


def slide1():
    groups = [
        group(3, 4, [effect(5, "clickEffect", behaviour(3, 0, 0, 6))]),
        group(7, 8, [effect(9, "clickEffect", behaviour(3, 1, 1, 10)),
                     effect(11, "withEffect", behaviour(3, 2, 3, 12) + behaviour(3, 2, 3, 13))]),
        group(14, 15, [effect(16, "clickEffect", whole_shape(2, 17)),
                       effect(18, "afterEffect", behaviour(3, 3, 3, 19))]),
    ]
    timing = ('<p:timing><p:tnLst><p:par><p:cTn id="1" dur="indefinite" restart="never" nodeType="tmRoot">'
              '<p:childTnLst><p:seq concurrent="1" nextAc="seek"><p:cTn id="2" dur="indefinite" nodeType="mainSeq">'
              '<p:childTnLst>%s</p:childTnLst></p:cTn><p:prevCondLst><p:cond evt="onPrev" delay="0"><p:tgtEl>'
              '<p:sldTgt/></p:tgtEl></p:cond></p:prevCondLst><p:nextCondLst><p:cond evt="onNext" delay="0">'
              '<p:tgtEl><p:sldTgt/></p:tgtEl></p:cond></p:nextCondLst></p:seq></p:childTnLst></p:cTn></p:par>'
              '</p:tnLst><p:bldLst><p:bldP spid="3" grpId="0" build="p"/></p:bldLst></p:timing>' % "".join(groups))
    tree = ('<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
            + sp(2, "Title 1", '<p:ph type="title"/>', ["Four steps"])
            + sp(3, "Content 2", '<p:ph idx="1"/>', ["One", "Two", "Three", "Four"]))
    return (DECL + '<p:sld %s><p:cSld><p:spTree>%s</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/>'
            '</p:clrMapOvr>%s</p:sld>' % (NS, tree, timing))


def chart_frame(shape_id, rid, x):
    return ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="%d" name="Chart"/><p:cNvGraphicFramePr/><p:nvPr/>'
            '</p:nvGraphicFramePr><p:xfrm><a:off x="%d" y="200"/><a:ext cx="3000" cy="4000"/></p:xfrm><a:graphic>'
            '<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart '
            'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="%s"/></a:graphicData>'
            '</a:graphic></p:graphicFrame>' % (shape_id, x, rid))


def slide2():
    tree = ('<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
            + sp(2, "Title 1", '<p:ph type="title"/>', ["Charts"])
            + chart_frame(4, "rId9", 100) + chart_frame(5, "rId2", 5000))
    return DECL + '<p:sld %s><p:cSld><p:spTree>%s</p:spTree></p:cSld></p:sld>' % (NS, tree)


def notes1():
    tree = ('<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
            + sp(2, "Slide Image 1", '<p:ph type="sldImg"/>', [])
            + sp(3, "Notes 2", '<p:ph type="body" idx="1"/>', ["Say it", "twice"]))
    return DECL + '<p:notes %s><p:cSld><p:spTree>%s</p:spTree></p:cSld></p:notes>' % (NS, tree)


def rels(items):
    body = "".join('<Relationship Id="%s" Type="%s%s" Target="%s"/>' % (i, REL, t, target) for i, t, target in items)
    return (DECL + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s'
            '</Relationships>' % body)


CHART = (DECL + '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart>'
         '<c:plotArea><c:layout/></c:plotArea></c:chart></c:chartSpace>')

CONTENT_TYPES = (DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-'
                 'officedocument.presentationml.presentation.main+xml"/>'
                 '<Override PartName="/ppt/slides/slide1.xml" ContentType="application/vnd.openxmlformats-'
                 'officedocument.presentationml.slide+xml"/>'
                 '<Override PartName="/ppt/slides/slide2.xml" ContentType="application/vnd.openxmlformats-'
                 'officedocument.presentationml.slide+xml"/>'
                 '<Override PartName="/ppt/notesSlides/notesSlide1.xml" ContentType="application/vnd.openxmlformats-'
                 'officedocument.presentationml.notesSlide+xml"/>'
                 '<Override PartName="/ppt/charts/chart1.xml" ContentType="application/vnd.openxmlformats-'
                 'officedocument.drawingml.chart+xml"/></Types>')

PRESENTATION = (DECL + '<p:presentation %s><p:sldIdLst><p:sldId id="256" r:id="rId1"/><p:sldId id="257" r:id="rId2"/>'
                '</p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/>'
                '</p:presentation>' % NS)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data",
                                                              "by_paragraph_builds.pptx")
    entries = [
        ("[Content_Types].xml", CONTENT_TYPES),
        ("_rels/.rels", rels([("rId1", "officeDocument", "ppt/presentation.xml")])),
        ("ppt/presentation.xml", PRESENTATION),
        ("ppt/_rels/presentation.xml.rels", rels([("rId1", "slide", "slides/slide1.xml"),
                                                  ("rId2", "slide", "slides/slide2.xml")])),
        ("ppt/slides/slide1.xml", slide1()),
        ("ppt/slides/_rels/slide1.xml.rels", rels([("rId1", "notesSlide", "../notesSlides/notesSlide1.xml")])),
        ("ppt/slides/slide2.xml", slide2()),
        ("ppt/slides/_rels/slide2.xml.rels", rels([("rId2", "chart", "../charts/chart1.xml")])),
        ("ppt/notesSlides/notesSlide1.xml", notes1()),
        ("ppt/charts/chart1.xml", CHART),
    ]
    seeds = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "seeds")
    for name, kind, data in (("slide-timing", 0, slide1()), ("notes-outline", 3, notes1())):
        with open(os.path.join(seeds, name), "wb") as f:
            f.write(bytes([kind]) + data.encode("utf-8"))
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8"))


if __name__ == "__main__":
    main()
