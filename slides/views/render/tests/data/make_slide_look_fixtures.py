#!/usr/bin/python3
"""Writes the fixtures of the slide's own shape and of theme fonts (two decks and a .docx), and has
LibreOffice render them and save the 16:9 deck's .ppt twin, once; all are committed.

    /usr/bin/python3 slides/views/render/tests/data/make_slide_look_fixtures.py

- look-wide.pptx: a 16:9 slide (13.333 x 7.5 in) on a blue background with a red block in its bottom-right
  corner; look-wide.ppt is LibreOffice's save of it.
- look-theme-fonts.pptx: the theme names Calibri (minor) and Cambria (major); one box's run asks for
  +mn-lt, another's for +mj-lt, in large type.
- word/app/tests/data/theme-fonts.docx: python-docx's document whose runs take their face through the
  theme (w:rFonts asciiTheme minorHAnsi and majorHAnsi; the template's theme names Cambria as its minor
  face and Calibri as its major one).

LibreOffice's renderings: each .pptx's first slide as PNG (*.peer.png), and the .docx's first page
(theme-fonts.docx.peer.png beside it). The tests read the committed files and never run LibreOffice.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
WORD_DATA = os.path.abspath(os.path.join(HERE, "..", "..", "..", "..", "..", "word", "app", "tests", "data"))
sys.path.insert(0, HERE)
from make_render_fixtures import CLR_MAP, EMPTY_TREE, NS, REL, XML  # noqa: E402

EMU_IN = 914400


def theme(minor, major):
    return (XML + '<a:theme ' + NS + ' name="T"><a:themeElements>'
            '<a:clrScheme name="T"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>'
            '<a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2>'
            + "".join(f'<a:accent{n}><a:srgbClr val="4F81BD"/></a:accent{n}>' for n in range(1, 7)) +
            '<a:hlink><a:srgbClr val="0000FF"/></a:hlink><a:folHlink><a:srgbClr val="800080"/></a:folHlink></a:clrScheme>'
            f'<a:fontScheme name="T"><a:majorFont><a:latin typeface="{major}"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont>'
            f'<a:minorFont><a:latin typeface="{minor}"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme>'
            '<a:fmtScheme name="T"><a:fillStyleLst>' + '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>' * 3 +
            '</a:fillStyleLst><a:lnStyleLst>' + '<a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>' * 3 +
            '</a:lnStyleLst><a:effectStyleLst>' + '<a:effectStyle><a:effectLst/></a:effectStyle>' * 3 +
            '</a:effectStyleLst><a:bgFillStyleLst>' + '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>' * 3 +
            '</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>')


def rect(i, x, y, cx, cy, colour):
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{i}" name="r{i}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
            f'<a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>'
            f'</a:prstGeom><a:solidFill><a:srgbClr val="{colour}"/></a:solidFill><a:ln><a:noFill/></a:ln></p:spPr></p:sp>')


def text_box(i, x, y, cx, cy, runs):
    """runs: (text, attributes of a:rPr, inner xml of a:rPr) each."""
    body = "".join(f'<a:r><a:rPr lang="en-US"{attrs}>{inner}</a:rPr><a:t>{t}</a:t></a:r>' for t, attrs, inner in runs)
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{i}" name="x{i}"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>'
            f'<a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>'
            '</a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr wrap="square" lIns="91440" tIns="45720" rIns="91440" '
            'bIns="45720" anchor="t"><a:noAutofit/></a:bodyPr><a:lstStyle/><a:p><a:pPr marL="0" indent="0"><a:buNone/>'
            f'</a:pPr>{body}</a:p></p:txBody></p:sp>')


def write_pptx(path, size, shapes, background="FFFFFF", minor="Liberation Sans", major="Liberation Sans"):
    cx, cy = size
    bg = f'<p:bg><p:bgPr><a:solidFill><a:srgbClr val="{background}"/></a:solidFill><a:effectLst/></p:bgPr></p:bg>'
    slide = (XML + f'<p:sld {NS}>' + EMPTY_TREE.format("".join(shapes)).replace("<p:cSld>", "<p:cSld>" + bg) +
             '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>')
    rels = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    parts = [
        ("[Content_Types].xml",
         XML + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>'
         '<Override PartName="/ppt/slides/slide1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>'
         '<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/>'
         '<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/>'
         '<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>'
         '</Types>'),
        ("_rels/.rels", XML + rels + f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="ppt/presentation.xml"/>'
         '</Relationships>'),
        ("ppt/presentation.xml",
         XML + f'<p:presentation {NS}><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>'
         f'<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst><p:sldSz cx="{cx}" cy="{cy}"/>'
         '<p:notesSz cx="6858000" cy="9144000"/></p:presentation>'),
        ("ppt/_rels/presentation.xml.rels",
         XML + rels + f'<Relationship Id="rId1" Type="{REL}/slideMaster" Target="slideMasters/slideMaster1.xml"/>'
         f'<Relationship Id="rId2" Type="{REL}/slide" Target="slides/slide1.xml"/>'
         f'<Relationship Id="rId3" Type="{REL}/theme" Target="theme/theme1.xml"/></Relationships>'),
        ("ppt/slides/slide1.xml", slide),
        ("ppt/slides/_rels/slide1.xml.rels",
         XML + rels + f'<Relationship Id="rId1" Type="{REL}/slideLayout" Target="../slideLayouts/slideLayout1.xml"/>'
         '</Relationships>'),
        ("ppt/slideMasters/slideMaster1.xml",
         XML + f'<p:sldMaster {NS}>' + EMPTY_TREE.format("") + CLR_MAP +
         '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst></p:sldMaster>'),
        ("ppt/slideMasters/_rels/slideMaster1.xml.rels",
         XML + rels + f'<Relationship Id="rId1" Type="{REL}/slideLayout" Target="../slideLayouts/slideLayout1.xml"/>'
         f'<Relationship Id="rId2" Type="{REL}/theme" Target="../theme/theme1.xml"/></Relationships>'),
        ("ppt/slideLayouts/slideLayout1.xml",
         XML + f'<p:sldLayout {NS} type="blank">' + EMPTY_TREE.format("") +
         '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>'),
        ("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
         XML + rels + f'<Relationship Id="rId1" Type="{REL}/slideMaster" Target="../slideMasters/slideMaster1.xml"/>'
         '</Relationships>'),
        ("ppt/theme/theme1.xml", theme(minor, major)),
    ]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts:
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data)


BLACK = '<a:solidFill><a:srgbClr val="000000"/></a:solidFill>'
WIDE = (12192000, 6858000)
STANDARD = (9144000, 6858000)


def decks():
    # The red block fills the last tenth of the slide's width and height.
    write_pptx(os.path.join(HERE, "look-wide.pptx"), WIDE,
               [rect(2, WIDE[0] * 9 // 10, WIDE[1] * 9 // 10, WIDE[0] // 10, WIDE[1] // 10, "E02020")],
               background="2060A0")
    write_pptx(os.path.join(HERE, "look-theme-fonts.pptx"), STANDARD,
               [text_box(2, EMU_IN // 2, EMU_IN // 2, 9 * EMU_IN, 2 * EMU_IN,
                         [("Minor iiiillll", ' sz="4400"', BLACK + '<a:latin typeface="+mn-lt"/>')]),
                text_box(3, EMU_IN // 2, 3 * EMU_IN, 9 * EMU_IN, 2 * EMU_IN,
                         [("Major iiiillll", ' sz="4400"', BLACK + '<a:latin typeface="+mj-lt"/>')])],
               minor="Calibri", major="Cambria")


def docx():
    import docx as python_docx
    from docx.oxml.ns import qn
    from docx.shared import Pt

    d = python_docx.Document()
    for words, reference in (("Minor iiiillll", "minorHAnsi"), ("Major iiiillll", "majorHAnsi")):
        run = d.add_paragraph().add_run(words)
        run.font.size = Pt(24)
        fonts = run._r.get_or_add_rPr().get_or_add_rFonts()
        for name in ("w:asciiTheme", "w:hAnsiTheme"):
            fonts.set(qn(name), reference)
    d.save(os.path.join(WORD_DATA, "theme-fonts.docx"))


def libreoffice(args, cwd):
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + os.path.join(cwd, "profile")] + args,
                   cwd=cwd, check=True, capture_output=True, timeout=300)


def peers():
    with tempfile.TemporaryDirectory() as tmp:
        for name in ("look-wide", "look-theme-fonts"):
            shutil.copy(os.path.join(HERE, name + ".pptx"), tmp)
            libreoffice(["--convert-to", "png", name + ".pptx"], tmp)
            shutil.copy(os.path.join(tmp, name + ".png"), os.path.join(HERE, name + ".peer.png"))
        libreoffice(["--convert-to", "ppt", "look-wide.pptx"], tmp)
        shutil.copy(os.path.join(tmp, "look-wide.ppt"), os.path.join(HERE, "look-wide.ppt"))
        shutil.copy(os.path.join(WORD_DATA, "theme-fonts.docx"), tmp)
        libreoffice(["--convert-to", "png", "theme-fonts.docx"], tmp)
        shutil.copy(os.path.join(tmp, "theme-fonts.png"), os.path.join(WORD_DATA, "theme-fonts.docx.peer.png"))


if __name__ == "__main__":
    decks()
    docx()
    peers()
