#!/usr/bin/python3
"""Writes the slide-rendering fixture decks twice: as .pptx (hand-written DrawingML in a zip) for
LibreOffice, and in the test model's text format (.deck) with the same geometry in master units (576 per
inch; 8 per point, 12700 EMU per point). make_render_peers.py turns the .pptx files into LibreOffice's
pages; RenderPeerTest draws the .deck files and compares.

    /usr/bin/python3 slides/views/render/tests/data/make_render_fixtures.py
"""
import io
import os
import struct
import zipfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", "..", "..", ".."))
EMU_PER_MU = 12700 // 8  # 1587.5 exactly for multiples of 8: keep every value a multiple of 8 master units
W, H = 5760, 4320


def emu(mu):
    assert mu % 8 == 0, mu
    return mu // 8 * 12700


def bgr(rgb):
    """rrggbb as the file's colour value (red in the low byte), for the .deck side."""
    v = int(rgb, 16)
    if v == 0:
        return 0x08000001  # black through the colour scheme: a value of 0 means scheme colour 0 (the background)
    return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16)


# ---- pictures ----

def make_pictures():
    media = {}
    img = Image.new("RGB", (64, 48), (40, 120, 200))
    for x in range(64):
        for y in range(48):
            if (x // 8 + y // 8) % 2:
                img.putpixel((x, y), (230, 160, 20))
    b = io.BytesIO(); img.save(b, "PNG"); media["checks.png"] = b.getvalue()
    img2 = Image.new("RGB", (80, 60), (200, 40, 60))
    for x in range(20, 60):
        for y in range(15, 45):
            img2.putpixel((x, y), (20, 140, 60))
    b = io.BytesIO(); img2.save(b, "JPEG", quality=95); media["block.jpg"] = b.getvalue()
    pat = Image.new("1", (8, 8), 1)
    for x in range(8):
        for y in range(8):
            if (x + y) % 2 == 0:
                pat.putpixel((x, y), 0)
    b = io.BytesIO(); pat.save(b, "PNG"); media["pattern.png"] = b.getvalue()
    for name in ("shapes.wmf", "shapes.emf"):
        with open(os.path.join(ROOT, "platformlib", "metafile", "tests", "iou", name), "rb") as f:
            media[name] = f.read()
    return media


KINDS = {"png": 4, "jpg": 3, "wmf": 5, "emf": 6}
CONTENT = {"png": "image/png", "jpg": "image/jpeg", "wmf": "image/x-wmf", "emf": "image/x-emf"}

# ---- shapes: each a dict; both writers read the same description ----
# kinds: rect (fill, line, lw), grad (c1, c2, mode), line (x1, y1, x2, y2, flipH, flipV), pic (name, crop),
# pattern (fg, bg), group (box, child, children), table (cells), text (align, anchor, paras)


def rect(t, l, r, b, fill=None, line=None, lw=8):
    return dict(kind="rect", t=t, l=l, r=r, b=b, fill=fill, line=line, lw=lw)


def grad(t, l, r, b, c1, c2, mode):
    return dict(kind="grad", t=t, l=l, r=r, b=b, c1=c1, c2=c2, mode=mode)


def line(t, l, r, b, flipH=False, flipV=False, colour="000000", lw=48):
    return dict(kind="line", t=t, l=l, r=r, b=b, flipH=flipH, flipV=flipV, colour=colour, lw=lw)


def pic(t, l, r, b, name, crop=None):
    return dict(kind="pic", t=t, l=l, r=r, b=b, name=name, crop=crop)


def text(t, l, r, b, paras, align="l", anchor="t", size=18, bullet=False, underline=False, tab=False):
    return dict(kind="text", t=t, l=l, r=r, b=b, paras=paras, align=align, anchor=anchor, size=size, bullet=bullet,
                underline=underline, tab=tab)


DECKS = {
    "fill-solid": [rect(400, 400, 2000, 1600, fill="FF0000"), rect(400, 2400, 4000, 1600, fill="00A040", line="000000", lw=24),
                   rect(2400, 400, 2000, 4000, fill="2040C0"), rect(2400, 2400, 5200, 3600, line="800080", lw=48)],
    "fill-gradient": [grad(400, 400, 2400, 1800, "FF0000", "0000FF", "lin0"), grad(400, 3000, 4200, 1800, "FFFF00", "008000", "lin45"),
                      grad(400, 4400, 5400, 1800, "FF8000", "000080", "shape"),
                      grad(2400, 400, 2400, 3800, "00FFFF", "800000", "lin90"), grad(2400, 3000, 5200, 3800, "FFFFFF", "404040", "centre")],
    "lines": [line(800, 400, 5200, 800), line(1600, 400, 5200, 3600), line(1600, 400, 5200, 3600, flipH=True, colour="C00000"),
              line(2400, 800, 2400, 4000, lw=64), line(3600, 3000, 5400, 4000, flipV=True, colour="0000C0")],
    "pictures": [pic(400, 400, 2000, 1600, "checks.png"), pic(400, 2400, 4000, 1600, "block.jpg"),
                 pic(2200, 400, 2000, 3400, "checks.png", crop=(0.25, 0.0, 0.25, 0.5)),
                 pic(2200, 2400, 4000, 3400, "shapes.wmf"), pic(2200, 4400, 5600, 3400, "shapes.emf"),
                 dict(kind="picfill", t=400, l=4400, r=5600, b=1600, name="block.jpg")],
    "pattern": [dict(kind="pattern", t=800, l=800, r=4800, b=3200, fg="000080", bg="FFFFFF")],
    "group": [dict(kind="group", t=800, l=800, r=3200, b=2400, child=(0, 0, 4800, 3200),
                   children=[rect(0, 0, 2400, 1600, fill="C04000"), rect(1600, 2400, 4800, 3200, fill="0060C0")])],
    "table": [dict(kind="table", t=800, l=800, colw=1600, rowh=800, rows=2, cols=3, fill="DDE6F0", border="000000")],
    "text": [text(400, 400, 2800, 1600, ["Left aligned words in a box", "second paragraph"], align="l", anchor="t"),
             text(400, 3000, 5400, 1600, ["Centred middle", "two lines"], align="ctr", anchor="ctr"),
             text(2000, 400, 2800, 3400, ["Right and bottom"], align="r", anchor="b"),
             text(2000, 3000, 5400, 3400, ["First bullet", "Second bullet"], bullet=True),
             text(3600, 400, 5400, 4200, ["Tab\tstop and underline"], underline=True, tab=True, size=20)],
}

# ---- .pptx ----

NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')


def xfrm(s, flipH=False, flipV=False, tag="a:xfrm"):
    fl = (' flipH="1"' if flipH else "") + (' flipV="1"' if flipV else "")
    return (f'<{tag}{fl}><a:off x="{emu(s["l"])}" y="{emu(s["t"])}"/>'
            f'<a:ext cx="{emu(s["r"] - s["l"])}" cy="{emu(s["b"] - s["t"])}"/></{tag}>')


def solid(c):
    return f'<a:solidFill><a:srgbClr val="{c}"/></a:solidFill>'


def ln(c, w):
    return f'<a:ln w="{emu(w)}">{solid(c)}</a:ln>' if c else "<a:ln><a:noFill/></a:ln>"


def sp_xml(s, ids, rels):
    i = next(ids)
    nv = f'<p:nvSpPr><p:cNvPr id="{i}" name="s{i}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
    k = s["kind"]
    if k == "rect":
        fill = solid(s["fill"]) if s["fill"] else "<a:noFill/>"
        return (f'<p:sp>{nv}<p:spPr>{xfrm(s)}<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>{fill}'
                f'{ln(s["line"], s["lw"])}</p:spPr></p:sp>')
    if k == "grad":
        stops = f'<a:gsLst><a:gs pos="0"><a:srgbClr val="{s["c1"]}"/></a:gs><a:gs pos="100000"><a:srgbClr val="{s["c2"]}"/></a:gs></a:gsLst>'
        shade = {"lin0": '<a:lin ang="0" scaled="0"/>', "lin45": '<a:lin ang="2700000" scaled="0"/>',
                 "lin90": '<a:lin ang="5400000" scaled="0"/>',
                 "centre": '<a:path path="rect"><a:fillToRect l="50000" t="50000" r="50000" b="50000"/></a:path>',
                 "shape": '<a:path path="shape"><a:fillToRect l="50000" t="50000" r="50000" b="50000"/></a:path>'}[s["mode"]]
        return (f'<p:sp>{nv}<p:spPr>{xfrm(s)}<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
                f'<a:gradFill rotWithShape="1">{stops}{shade}</a:gradFill>{ln(None, 8)}</p:spPr></p:sp>')
    if k == "line":
        l, r, t, b = s["l"], s["r"], s["t"], s["b"]
        box = dict(l=min(l, r), r=max(l, r), t=min(t, b), b=max(t, b))
        return (f'<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="{i}" name="l{i}"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr>'
                f'<p:spPr>{xfrm(box, s["flipH"], s["flipV"])}<a:prstGeom prst="line"><a:avLst/></a:prstGeom>'
                f'{ln(s["colour"], s["lw"])}</p:spPr></p:cxnSp>')
    if k == "pic":
        rid = rels(s["name"])
        crop = ""
        if s["crop"]:
            l, t, r, b = (int(v * 100000) for v in s["crop"])
            crop = f'<a:srcRect l="{l}" t="{t}" r="{r}" b="{b}"/>'
        return (f'<p:pic><p:nvPicPr><p:cNvPr id="{i}" name="p{i}"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>'
                f'<p:blipFill><a:blip r:embed="{rid}"/>{crop}<a:stretch><a:fillRect/></a:stretch></p:blipFill>'
                f'<p:spPr>{xfrm(s)}<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>')
    if k == "picfill":
        rid = rels(s["name"])
        return (f'<p:sp>{nv}<p:spPr>{xfrm(s)}<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
                f'<a:blipFill><a:blip r:embed="{rid}"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>'
                f'{ln(None, 8)}</p:spPr></p:sp>')
    if k == "pattern":
        return (f'<p:sp>{nv}<p:spPr>{xfrm(s)}<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
                f'<a:pattFill prst="pct50"><a:fgClr><a:srgbClr val="{s["fg"]}"/></a:fgClr>'
                f'<a:bgClr><a:srgbClr val="{s["bg"]}"/></a:bgClr></a:pattFill>{ln(None, 8)}</p:spPr></p:sp>')
    if k == "group":
        ct, cl, cr, cb = s["child"]
        inner = "".join(sp_xml(c, ids, rels) for c in s["children"])
        return (f'<p:grpSp><p:nvGrpSpPr><p:cNvPr id="{i}" name="g{i}"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
                f'<p:grpSpPr><a:xfrm><a:off x="{emu(s["l"])}" y="{emu(s["t"])}"/><a:ext cx="{emu(s["r"] - s["l"])}" '
                f'cy="{emu(s["b"] - s["t"])}"/><a:chOff x="{emu(cl)}" y="{emu(ct)}"/><a:chExt cx="{emu(cr - cl)}" '
                f'cy="{emu(cb - ct)}"/></a:xfrm></p:grpSpPr>{inner}</p:grpSp>')
    if k == "table":
        cols = "".join(f'<a:gridCol w="{emu(s["colw"])}"/>' for _ in range(s["cols"]))
        border = "".join(f'<a:{e} w="12700">{solid(s["border"])}</a:{e}>' for e in ("lnL", "lnR", "lnT", "lnB"))
        cell = f'<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang="en-US"/></a:p></a:txBody><a:tcPr>{border}{solid(s["fill"])}</a:tcPr></a:tc>'
        rows = "".join(f'<a:tr h="{emu(s["rowh"])}">{cell * s["cols"]}</a:tr>' for _ in range(s["rows"]))
        w, h = s["colw"] * s["cols"], s["rowh"] * s["rows"]
        return (f'<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="{i}" name="t{i}"/><p:cNvGraphicFramePr/><p:nvPr/>'
                f'</p:nvGraphicFramePr><p:xfrm><a:off x="{emu(s["l"])}" y="{emu(s["t"])}"/><a:ext cx="{emu(w)}" cy="{emu(h)}"/></p:xfrm>'
                f'<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl><a:tblPr/>'
                f'<a:tblGrid>{cols}</a:tblGrid>{rows}</a:tbl></a:graphicData></a:graphic></p:graphicFrame>')
    if k == "text":
        anchor = {"t": "t", "ctr": "ctr", "b": "b"}[s["anchor"]]
        paras = ""
        for ptext in s["paras"]:
            bu = ('<a:buFont typeface="Liberation Sans"/><a:buChar char="&#8226;"/>' if s["bullet"] else "<a:buNone/>")
            indent = ' marL="228600" indent="-228600"' if s["bullet"] else ' marL="0" indent="0"'
            u = ' u="sng"' if s["underline"] else ""
            rpr = (f'<a:rPr lang="en-US" sz="{s["size"] * 100}"{u}><a:solidFill><a:srgbClr val="000000"/></a:solidFill>'
                   f'<a:latin typeface="Liberation Sans"/></a:rPr>')
            body = ptext.replace("\t", "</a:t></a:r><a:r>" + rpr + "<a:t>\t") if False else ptext
            paras += (f'<a:p><a:pPr algn="{s["align"]}"{indent}><a:lnSpc><a:spcPct val="100000"/></a:lnSpc>'
                      f'<a:spcBef><a:spcPts val="0"/></a:spcBef><a:spcAft><a:spcPts val="0"/></a:spcAft>{bu}</a:pPr>'
                      f'<a:r>{rpr}<a:t>{body}</a:t></a:r></a:p>')
        body = (f'<p:txBody><a:bodyPr wrap="square" lIns="114300" tIns="0" rIns="0" bIns="0" anchor="{anchor}">'
                f'<a:noAutofit/></a:bodyPr><a:lstStyle/>{paras}</p:txBody>')
        return (f'<p:sp><p:nvSpPr><p:cNvPr id="{i}" name="x{i}"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
                f'<p:spPr>{xfrm(s)}<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>{body}</p:sp>')
    raise ValueError(k)


THEME = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><a:theme ' + NS + ' name="T"><a:themeElements>'
         '<a:clrScheme name="T"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>'
         '<a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2>'
         + "".join(f'<a:accent{n}><a:srgbClr val="4F81BD"/></a:accent{n}>' for n in range(1, 7)) +
         '<a:hlink><a:srgbClr val="0000FF"/></a:hlink><a:folHlink><a:srgbClr val="800080"/></a:folHlink></a:clrScheme>'
         '<a:fontScheme name="T"><a:majorFont><a:latin typeface="Liberation Sans"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont>'
         '<a:minorFont><a:latin typeface="Liberation Sans"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme>'
         '<a:fmtScheme name="T"><a:fillStyleLst>' + '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>' * 3 +
         '</a:fillStyleLst><a:lnStyleLst>' + '<a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>' * 3 +
         '</a:lnStyleLst><a:effectStyleLst>' + '<a:effectStyle><a:effectLst/></a:effectStyle>' * 3 +
         '</a:effectStyleLst><a:bgFillStyleLst>' + '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>' * 3 +
         '</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>')
XML = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
CLR_MAP = ('<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" '
           'accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>')
EMPTY_TREE = ('<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
              '<p:grpSpPr/>{}</p:spTree></p:cSld>')


def write_pptx(path, shapes, media, tree=None, theme=None, master_tree="", parts=(), slide_links=(), types=(),
               master_links=()):
    """The deck: its slide holds the shapes (or a ready spTree body), its master master_tree; parts are extra
    (name, bytes) entries, slide_rels extra (id, type, target) relationships and types extra Override lines."""
    used = {}

    def rels(name):
        if name not in used:
            used[name] = f"rId{len(used) + 2}"
        return used[name]

    ids = iter(range(2, 1000))
    if tree is None:
        tree = "".join(sp_xml(s, ids, rels) for s in shapes)
    bg = '<p:bg><p:bgPr><a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill><a:effectLst/></p:bgPr></p:bg>'
    slide = (XML + f'<p:sld {NS}>' + EMPTY_TREE.format(tree).replace("<p:cSld>", "<p:cSld>" + bg) +
             '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>')
    slide_rels = (XML + f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                  f'<Relationship Id="rId1" Type="{REL}/slideLayout" Target="../slideLayouts/slideLayout1.xml"/>' +
                  "".join(f'<Relationship Id="{rid}" Type="{REL}/image" Target="../media/{name}"/>' for name, rid in used.items()) +
                  "".join(f'<Relationship Id="{rid}" Type="{REL}/{kind}" Target="{target}"/>'
                          for rid, kind, target in slide_links) +
                  '</Relationships>')
    ct = (XML + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Default Extension="xml" ContentType="application/xml"/>' +
          "".join(f'<Default Extension="{e}" ContentType="{c}"/>' for e, c in CONTENT.items()) +
          '<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>'
          '<Override PartName="/ppt/slides/slide1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>'
          '<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/>'
          '<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/>'
          '<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>' +
          "".join(types) + '</Types>')
    rels_root = (XML + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="ppt/presentation.xml"/></Relationships>')
    pres = (XML + f'<p:presentation {NS}><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>'
            '<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>'
            f'<p:sldSz cx="{emu(W)}" cy="{emu(H)}"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>')
    pres_rels = (XML + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 f'<Relationship Id="rId1" Type="{REL}/slideMaster" Target="slideMasters/slideMaster1.xml"/>'
                 f'<Relationship Id="rId2" Type="{REL}/slide" Target="slides/slide1.xml"/>'
                 f'<Relationship Id="rId3" Type="{REL}/theme" Target="theme/theme1.xml"/></Relationships>')
    master = (XML + f'<p:sldMaster {NS}>' + EMPTY_TREE.format(master_tree) + CLR_MAP +
              '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst></p:sldMaster>')
    master_rels = (XML + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/slideLayout" Target="../slideLayouts/slideLayout1.xml"/>'
                   f'<Relationship Id="rId2" Type="{REL}/theme" Target="../theme/theme1.xml"/>' +
                   "".join(f'<Relationship Id="{rid}" Type="{REL}/{kind}" Target="{target}"/>'
                           for rid, kind, target in master_links) + '</Relationships>')
    layout = (XML + f'<p:sldLayout {NS} type="blank">' + EMPTY_TREE.format("") +
              '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>')
    layout_rels = (XML + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/slideMaster" Target="../slideMasters/slideMaster1.xml"/></Relationships>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [("[Content_Types].xml", ct), ("_rels/.rels", rels_root), ("ppt/presentation.xml", pres),
                           ("ppt/_rels/presentation.xml.rels", pres_rels), ("ppt/slides/slide1.xml", slide),
                           ("ppt/slides/_rels/slide1.xml.rels", slide_rels), ("ppt/slideMasters/slideMaster1.xml", master),
                           ("ppt/slideMasters/_rels/slideMaster1.xml.rels", master_rels),
                           ("ppt/slideLayouts/slideLayout1.xml", layout),
                           ("ppt/slideLayouts/_rels/slideLayout1.xml.rels", layout_rels), ("ppt/theme/theme1.xml", theme or THEME)] + list(parts):
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data)
        for name in used:
            z.writestr(zipfile.ZipInfo("ppt/media/" + name, (2020, 1, 1, 0, 0, 0)), media[name])


# ---- .deck (the test model's format) ----

def deck_lines(shapes, media_order):
    out, texts = [], []
    solid_props = lambda c: f"prop fillColor {bgr(c)} prop fillBooleans 0x100010"

    def anchor(s):
        return f"anchor {s['t']} {s['l']} {s['r']} {s['b']}"

    def shape(s):
        k = s["kind"]
        if k == "rect":
            p = solid_props(s["fill"]) if s["fill"] else "prop fillBooleans 0x100000"
            if s["line"]:
                p += f" prop lineColor {bgr(s['line'])} prop lineWidth {s['lw'] // 8 * 12700} prop lineBooleans 0x80008"
            else:
                p += " prop lineBooleans 0x80000"
            out.append(f"shape 1 {anchor(s)} {p}")
        elif k == "grad":
            mode = {"lin0": "prop fillType 7 prop fillAngle 0 prop fillFocus 100",
                    "lin45": "prop fillType 7 prop fillAngle 0xFFD30000 prop fillFocus 100",
                    "lin90": "prop fillType 7 prop fillAngle 0xFFA60000 prop fillFocus 100",
                    "centre": "prop fillType 5 prop fillFocus 100 prop fillToRight 1 prop fillToBottom 1",
                    "shape": "prop fillType 6 prop fillFocus 100"}[s["mode"]]
            out.append(f"shape 1 {anchor(s)} {mode} prop fillColor {bgr(s['c2'])} prop fillBackColor {bgr(s['c1'])} "
                       "prop fillBooleans 0x100010 prop lineBooleans 0x80000")
        elif k == "line":
            flags = (0x40 if s["flipH"] else 0) | (0x80 if s["flipV"] else 0)
            out.append(f"shape 20 {anchor(s)} flags {flags} prop lineColor {bgr(s['colour'])} "
                       f"prop lineWidth {s['lw'] // 8 * 12700} prop lineBooleans 0x80008")
        elif k == "pic":
            p = f"prop pib {media_order.index(s['name']) + 1}"
            if s["crop"]:
                l, t, r, b = (int(v * 65536) for v in s["crop"])
                p += f" prop cropFromLeft {l} prop cropFromTop {t} prop cropFromRight {r} prop cropFromBottom {b}"
            out.append(f"shape 75 {anchor(s)} {p}")
        elif k == "picfill":
            out.append(f"shape 1 {anchor(s)} prop fillType 3 prop fillBlip {media_order.index(s['name']) + 1} "
                       "prop lineBooleans 0x80000")
        elif k == "pattern":
            out.append(f"shape 1 {anchor(s)} prop fillType 1 prop fillBlip {media_order.index('pattern.png') + 1} "
                       f"prop fillColor {bgr(s['fg'])} prop fillBackColor {bgr(s['bg'])} prop fillBooleans 0x100010 "
                       "prop lineBooleans 0x80000")
        elif k == "group":
            ct, cl, cr, cb = s["child"]
            out.append(f"group {anchor(s)} child {ct} {cl} {cr} {cb}")
            for c in s["children"]:
                shape(c)
            out.append("end")
        elif k == "table":
            for row in range(s["rows"]):
                for col in range(s["cols"]):
                    t, l = s["t"] + row * s["rowh"], s["l"] + col * s["colw"]
                    cell = dict(t=t, l=l, r=l + s["colw"], b=t + s["rowh"])
                    borders = " ".join(f"prop {e}Border 12700 {bgr(s['border'])}" for e in ("left", "right", "top", "bottom"))
                    out.append(f"shape 1 {anchor(cell)} flags 0x10000000 {solid_props(s['fill'])} {borders}")
        elif k == "text":
            index = len(texts)
            texts.append(s)
            anchor_text = {"t": 0, "ctr": 1, "b": 2}[s["anchor"]]
            out.append(f"shape 202 {anchor(s)} text {index} prop anchorText {anchor_text} "
                       "prop dxTextLeft 0 prop dxTextRight 0 prop lineBooleans 0x80000")
    for s in shapes:
        shape(s)
    head = []
    for s in texts:
        head.append("text 4")
        for p in s["paras"]:
            head.append("para 0 " + p)
        length = sum(len(p) for p in s["paras"]) + len(s["paras"]) - 1
        align = {"l": 0, "ctr": 1, "r": 2}[s["align"]]
        bullet = " bullet 1 char 0x2022 font 0 margin 144 indent 0" if s["bullet"] else ""
        head.append(f"prun {length} align {align} spacing 100{bullet}")
        head.append(f"crun {length} size {s['size']} font 0 colour 0x08000001" + (" style 4" if s["underline"] else ""))
        if s["bullet"]:
            head.append("bullettext \u2022")
    return head, out


def main():
    media = make_pictures()
    order = sorted(media)
    for name, data in media.items():
        if name.endswith((".png", ".jpg")):
            with open(os.path.join(HERE, "render-" + name), "wb") as f:
                f.write(data)
    for name, shapes in DECKS.items():
        write_pptx(os.path.join(HERE, f"render-{name}.pptx"), shapes, media)
        head, body = deck_lines(shapes, order)
        pics = [f"picture {KINDS[n.rsplit('.', 1)[1]]} " + ("render-" + n if n.endswith((".png", ".jpg"))
                                                           else "../../../../../platformlib/metafile/tests/iou/" + n)
                for n in order]
        with open(os.path.join(HERE, f"render-{name}.deck"), "w", encoding="utf-8") as f:
            f.write(f"# {name}: written by make_render_fixtures.py\nslide 256\nfont 2 Liberation Sans\n")
            f.write("background prop fillColor 0xFFFFFF prop fillBooleans 0x100010\n")
            f.write("\n".join(pics + head + body) + "\n")


if __name__ == "__main__":
    main()
