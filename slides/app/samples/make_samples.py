#!/usr/bin/python3
"""Makes Vistrel's sample presentations at build time, with the same words:

  1. a title slide: "Tessary sample" over "Slides made at build time";
  2. a bulleted slide, "Agenda", with two levels ("Welcome", "Plans" with "This year" and "Next year" under
     it, "Questions");
  3. "Shapes", a slide with a filled rectangle, a line with an arrowhead, a picture and a table of 2 rows by
     2 columns.
Slides 1 and 2 carry speaker notes.

sample.pptx is written here with zipfile over the parts of the built-in blank presentation
(slides/app/blank/make_blank.py); sample.ppt is typed by Vistrel's own document controller (the
vistrel_make_sample tool, which carries the same words) in a scratch device folder and copied out.

usage: make_samples.py OUTPUT_FOLDER SAMPLE_TOOL
"""
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blank"))
import make_blank as blank  # noqa: E402

TITLE = "Tessary sample"
SUBTITLE = "Slides made at build time"
AGENDA = "Agenda"
# (level, text) of the bulleted slide's body.
BULLETS = [(0, "Welcome"), (0, "Plans"), (1, "This year"), (1, "Next year"), (0, "Questions")]
SHAPES = "Shapes"
TABLE = [["Item", "Count"], ["Slides", "3"]]
NOTES = {1: "Greet the audience.", 2: "Keep the agenda short."}
FILL = "4F81BD"   # the rectangle
LINE = "C0504D"   # the arrow


def png(width, height, colour):
    """A plain RGB PNG of one colour with a white diagonal, written with zlib."""
    rows = b""
    for y in range(height):
        row = bytearray(b"\0")
        for x in range(width):
            row += bytes((255, 255, 255)) if abs(x * height - y * width) < width else bytes(colour)
        rows += bytes(row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def paragraphs(items):
    out = []
    for level, text in items:
        attrs = f' lvl="{level}"' if level else ""
        out.append(f'<a:p><a:pPr{attrs}/><a:r><a:rPr lang="en-US"/><a:t>{text}</a:t></a:r></a:p>')
    return "".join(out)


def text_sp(ident, name, ph, items):
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{ident}" name="{name}"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr>'
            f'<p:nvPr>{ph}</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>'
            f'{paragraphs(items)}</p:txBody></p:sp>')


def xfrm(x, y, cx, cy):
    return f'<a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'


def shapes_slide():
    rectangle = ('<p:sp><p:nvSpPr><p:cNvPr id="3" name="Rectangle 2"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
                 f'<p:spPr>{xfrm(457200, 1600200, 3657600, 1828800)}<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
                 f'<a:solidFill><a:srgbClr val="{FILL}"/></a:solidFill><a:ln w="12700"><a:solidFill>'
                 '<a:srgbClr val="000000"/></a:solidFill></a:ln></p:spPr></p:sp>')
    arrow = ('<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="4" name="Arrow 3"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr>'
             f'<p:spPr>{xfrm(457200, 4114800, 3657600, 914400)}<a:prstGeom prst="line"><a:avLst/></a:prstGeom>'
             f'<a:ln w="38100"><a:solidFill><a:srgbClr val="{LINE}"/></a:solidFill>'
             '<a:tailEnd type="triangle"/></a:ln></p:spPr></p:cxnSp>')
    picture = ('<p:pic><p:nvPicPr><p:cNvPr id="5" name="Picture 4"/><p:cNvPicPr><a:picLocks noChangeAspect="1"/>'
               '</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="rId2"/><a:stretch><a:fillRect/>'
               f'</a:stretch></p:blipFill><p:spPr>{xfrm(5029200, 1600200, 3200400, 1828800)}'
               '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>')
    width = 3200400
    rows = "".join(
        '<a:tr h="457200">' + "".join(
            f'<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" sz="1800"/><a:t>{cell}</a:t>'
            '</a:r></a:p></a:txBody><a:tcPr><a:lnL w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill>'
            '</a:lnL><a:lnR w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:lnR>'
            '<a:lnT w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:lnT>'
            '<a:lnB w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:lnB></a:tcPr></a:tc>'
            for cell in row) + '</a:tr>' for row in TABLE)
    table = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="6" name="Table 5"/><p:cNvGraphicFramePr>'
             '<a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>'
             f'<p:xfrm><a:off x="5029200" y="4114800"/><a:ext cx="{width}" cy="914400"/></p:xfrm>'
             '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl>'
             '<a:tblPr firstRow="1"/><a:tblGrid>' + f'<a:gridCol w="{width // 2}"/>' * 2 + '</a:tblGrid>'
             + rows + '</a:tbl></a:graphicData></a:graphic></p:graphicFrame>')
    return blank.tree([text_sp(2, "Title 1", '<p:ph type="title"/>', [(0, SHAPES)]), rectangle, arrow, picture, table])


def notes_slide(text):
    return blank.root("notes", blank.tree([
        '<p:sp><p:nvSpPr><p:cNvPr id="2" name="Slide Image Placeholder 1"/><p:cNvSpPr><a:spLocks noGrp="1" '
        'noRot="1" noChangeAspect="1"/></p:cNvSpPr><p:nvPr><p:ph type="sldImg"/></p:nvPr></p:nvSpPr><p:spPr/></p:sp>',
        text_sp(3, "Notes Placeholder 2", '<p:ph type="body" idx="1"/>', [(0, text)])])
        + '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>')


def pptx_parts():
    parts = blank.pptx_parts()
    rel = blank.REL
    ct = blank.CT_BASE
    parts["ppt/slides/slide1.xml"] = blank.root("sld", blank.tree([
        text_sp(2, "Title 1", '<p:ph type="ctrTitle"/>', [(0, TITLE)]),
        text_sp(3, "Subtitle 2", '<p:ph type="subTitle" idx="1"/>', [(0, SUBTITLE)])])
        + '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>')
    parts["ppt/slides/slide2.xml"] = blank.root("sld", blank.tree([
        text_sp(2, "Title 1", '<p:ph type="title"/>', [(0, AGENDA)]),
        text_sp(3, "Content Placeholder 2", '<p:ph idx="1"/>', BULLETS)])
        + '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>')
    parts["ppt/slides/slide3.xml"] = blank.root("sld", shapes_slide()
                                                 + '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>')
    layouts = {1: 1, 2: 2, 3: 2}
    for n, layout in layouts.items():
        items = [("rId1", f"{rel}/slideLayout", f"../slideLayouts/slideLayout{layout}.xml")]
        if n == 3:
            items.append(("rId2", f"{rel}/image", "../media/image1.png"))
        if n in NOTES:
            items.append(("rId3", f"{rel}/notesSlide", f"../notesSlides/notesSlide{n}.xml"))
        parts[f"ppt/slides/_rels/slide{n}.xml.rels"] = blank.rels(items)
    for n, text in NOTES.items():
        parts[f"ppt/notesSlides/notesSlide{n}.xml"] = notes_slide(text)
        parts[f"ppt/notesSlides/_rels/notesSlide{n}.xml.rels"] = blank.rels([
            ("rId1", f"{rel}/notesMaster", "../notesMasters/notesMaster1.xml"),
            ("rId2", f"{rel}/slide", f"../slides/slide{n}.xml")])
    parts["ppt/notesMasters/notesMaster1.xml"] = blank.root("notesMaster", blank.tree([
        text_sp(2, "Notes Placeholder 1", '<p:ph type="body" idx="1"/>', [(0, "Notes")])])
        + '<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" '
          'accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" '
          'folHlink="folHlink"/>')
    parts["ppt/notesMasters/_rels/notesMaster1.xml.rels"] = blank.rels([
        ("rId1", f"{rel}/theme", "../theme/theme1.xml")])
    parts["ppt/media/image1.png"] = png(48, 32, (0x9B, 0xBB, 0x59))
    presentation = parts["ppt/presentation.xml"]
    presentation = presentation.replace(
        '<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>',
        '<p:notesMasterIdLst><p:notesMasterId r:id="rId7"/></p:notesMasterIdLst>'
        '<p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId8"/>'
        '<p:sldId id="258" r:id="rId9"/></p:sldIdLst>')
    parts["ppt/presentation.xml"] = presentation
    parts["ppt/_rels/presentation.xml.rels"] = parts["ppt/_rels/presentation.xml.rels"].replace(
        "</Relationships>",
        f'<Relationship Id="rId7" Type="{rel}/notesMaster" Target="notesMasters/notesMaster1.xml"/>'
        f'<Relationship Id="rId8" Type="{rel}/slide" Target="slides/slide2.xml"/>'
        f'<Relationship Id="rId9" Type="{rel}/slide" Target="slides/slide3.xml"/></Relationships>')
    extra = [("/ppt/slides/slide2.xml", f"{ct}.slide+xml"), ("/ppt/slides/slide3.xml", f"{ct}.slide+xml"),
             ("/ppt/notesSlides/notesSlide1.xml", f"{ct}.notesSlide+xml"),
             ("/ppt/notesSlides/notesSlide2.xml", f"{ct}.notesSlide+xml"),
             ("/ppt/notesMasters/notesMaster1.xml", f"{ct}.notesMaster+xml")]
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        '<Default Extension="jpeg" ContentType="image/jpeg"/>',
        '<Default Extension="jpeg" ContentType="image/jpeg"/><Default Extension="png" ContentType="image/png"/>'
        + "".join(f'<Override PartName="{p}" ContentType="{c}"/>' for p, c in extra))
    parts["docProps/app.xml"] = parts["docProps/app.xml"].replace("<Slides>1</Slides><Notes>0</Notes>",
                                                                  "<Slides>3</Slides><Notes>2</Notes>")
    return parts


def write_pptx(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in pptx_parts().items():
            info = zipfile.ZipInfo(name, blank.STAMP)
            stored = name.endswith((".jpeg", ".png"))
            info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
            z.writestr(info, data if isinstance(data, bytes) else data.encode("utf-8"))


def write_ppt(path, tool):
    """Runs the controller tool in a scratch device folder beside the output and copies its file out."""
    device = path + ".device"
    shutil.rmtree(device, ignore_errors=True)
    os.makedirs(device)
    env = dict(os.environ)
    env.update(TESSARY_DEVICE=device, TESSARY_DISPLAY="headless")
    for name in ("TESSARY_INPUT", "TESSARY_SCREENSHOT"):
        env.pop(name, None)
    done = subprocess.run([tool], env=env)
    made = os.path.join(device, "My Documents", "sample.ppt")
    if done.returncode != 0 or not os.path.isfile(made):
        sys.exit("make_samples: %s did not write the .ppt sample" % tool)
    shutil.copyfile(made, path)
    shutil.rmtree(device, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, tool = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    write_pptx(os.path.join(folder, "sample.pptx"))
    write_ppt(os.path.join(folder, "sample.ppt"), tool)


if __name__ == "__main__":
    main()
