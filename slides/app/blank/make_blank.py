#!/usr/bin/python3
"""Makes the program's two blank presentations: blank.pptx with zipfile (one title slide, 10 x 7.5 inch,
a centred title and a subtitle placeholder, Arial, a small JPEG thumbnail) and blank.ppt converted once from
it by LibreOffice. Neither carries an author or a company. Run by hand; both outputs are committed and the
build embeds them.

LibreOffice writes no text object for an empty placeholder, and the .ppt model types only into text objects
that exist. So the .ppt is converted from a copy whose placeholders hold one letter each, and our own dump
tool (pptdump --edit, built in the build folder) deletes those letters through the model and saves.

    /usr/bin/python3 make_blank.py PPTDUMP [output folder]   (default folder: this script's)
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

from PIL import Image, ImageDraw
import olefile

EMU_W, EMU_H = 9144000, 6858000  # 10 x 7.5 inches
STAMP = (2000, 1, 1, 0, 0, 0)     # fixed entry dates: the image is the same on every run

NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main"
NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS_P = "http://schemas.openxmlformats.org/presentationml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
CT_BASE = "application/vnd.openxmlformats-officedocument.presentationml"


def rels(items):
    body = "".join(f'<Relationship Id="{i}" Type="{t}" Target="{g}"/>' for i, t, g in items)
    return HEAD + f'<Relationships xmlns="{PKG_REL}">{body}</Relationships>'


def sp(ident, name, ph, x, y, cx, cy, text=None, extra=""):
    geometry = f'<a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>' if cx else ""
    body = (f'<a:p><a:r><a:rPr lang="en-US"/><a:t>{text}</a:t></a:r></a:p>' if text
            else '<a:p><a:endParaRPr lang="en-US"/></a:p>')
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{ident}" name="{name}"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr>'
            f'<p:nvPr>{ph}</p:nvPr></p:nvSpPr><p:spPr>{geometry}</p:spPr>'
            f'<p:txBody><a:bodyPr/><a:lstStyle/>{extra}{body}</p:txBody></p:sp>')


def tree(shapes):
    return ('<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
            '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/>'
            '<a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>' + "".join(shapes) + '</p:spTree></p:cSld>')


def root(tag, inner, extra=""):
    return HEAD + (f'<p:{tag} xmlns:a="{NS_A}" xmlns:r="{NS_R}" xmlns:p="{NS_P}"{extra}>{inner}</p:{tag}>')


def level_style(tag, size, bullet):
    levels = []
    for n in range(1, 10 if tag != "titleStyle" else 2):
        margin = 0 if tag == "titleStyle" else 342900 * (n - 1) + (342900 if bullet else 0)
        indent = "" if not bullet else ' indent="-342900"'
        bu = ('<a:buFont typeface="Arial"/><a:buChar char="&#8226;"/>' if bullet else "<a:buNone/>")
        sz = size if n == 1 else max(size - 400 * (n - 1), 1800)
        levels.append(f'<a:lvl{n}pPr marL="{margin}"{indent} algn="{"ctr" if tag == "titleStyle" else "l"}">'
                      f'{bu}<a:defRPr sz="{sz}"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>'
                      f'<a:latin typeface="+mn-lt"/></a:defRPr></a:lvl{n}pPr>')
    return f"<p:{tag}>" + "".join(levels) + f"</p:{tag}>"


def theme():
    colours = [("dk1", '<a:sysClr val="windowText" lastClr="000000"/>'),
               ("lt1", '<a:sysClr val="window" lastClr="FFFFFF"/>'),
               ("dk2", '<a:srgbClr val="1F497D"/>'), ("lt2", '<a:srgbClr val="EEECE1"/>'),
               ("accent1", '<a:srgbClr val="4F81BD"/>'), ("accent2", '<a:srgbClr val="C0504D"/>'),
               ("accent3", '<a:srgbClr val="9BBB59"/>'), ("accent4", '<a:srgbClr val="8064A2"/>'),
               ("accent5", '<a:srgbClr val="4BACC6"/>'), ("accent6", '<a:srgbClr val="F79646"/>'),
               ("hlink", '<a:srgbClr val="0000FF"/>'), ("folHlink", '<a:srgbClr val="800080"/>')]
    scheme = "".join(f"<a:{n}>{v}</a:{n}>" for n, v in colours)
    font = '<a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/>'
    fill = '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
    line = f'<a:ln w="9525">{fill}</a:ln>'
    return HEAD + (f'<a:theme xmlns:a="{NS_A}" name="Blank"><a:themeElements>'
                   f'<a:clrScheme name="Blank">{scheme}</a:clrScheme>'
                   f'<a:fontScheme name="Blank"><a:majorFont>{font}</a:majorFont>'
                   f'<a:minorFont>{font}</a:minorFont></a:fontScheme>'
                   f'<a:fmtScheme name="Blank"><a:fillStyleLst>{fill * 3}</a:fillStyleLst>'
                   f'<a:lnStyleLst>{line * 3}</a:lnStyleLst>'
                   '<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle>'
                   '<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>'
                   f'</a:effectStyleLst><a:bgFillStyleLst>{fill * 3}</a:bgFillStyleLst></a:fmtScheme>'
                   '</a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>')


def thumbnail():
    image = Image.new("RGB", (128, 96), "white")
    draw = ImageDraw.Draw(image)
    draw.rectangle([20, 34, 108, 44], fill=(200, 200, 200))
    draw.rectangle([32, 52, 96, 58], fill=(225, 225, 225))
    out = io.BytesIO()
    image.save(out, "JPEG", quality=75)
    return out.getvalue()


def pptx_parts():
    clr_map = ('<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" '
               'accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" '
               'folHlink="folHlink"/>')
    title_ph, sub_ph = '<p:ph type="ctrTitle"/>', '<p:ph type="subTitle" idx="1"/>'
    parts = {}
    overrides = [("/ppt/presentation.xml", f"{CT_BASE}.presentation.main+xml"),
                 ("/ppt/slides/slide1.xml", f"{CT_BASE}.slide+xml"),
                 ("/ppt/slideMasters/slideMaster1.xml", f"{CT_BASE}.slideMaster+xml"),
                 ("/ppt/slideLayouts/slideLayout1.xml", f"{CT_BASE}.slideLayout+xml"),
                 ("/ppt/slideLayouts/slideLayout2.xml", f"{CT_BASE}.slideLayout+xml"),
                 ("/ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"),
                 ("/ppt/presProps.xml", f"{CT_BASE}.presProps+xml"),
                 ("/ppt/viewProps.xml", f"{CT_BASE}.viewProps+xml"),
                 ("/ppt/tableStyles.xml", f"{CT_BASE}.tableStyles+xml"),
                 ("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"),
                 ("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml")]
    parts["[Content_Types].xml"] = HEAD + (
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Default Extension="jpeg" ContentType="image/jpeg"/>'
        + "".join(f'<Override PartName="{p}" ContentType="{c}"/>' for p, c in overrides) + "</Types>")
    parts["_rels/.rels"] = rels([
        ("rId1", f"{REL}/officeDocument", "ppt/presentation.xml"),
        ("rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
         "docProps/thumbnail.jpeg"),
        ("rId3", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
         "docProps/core.xml"),
        ("rId4", f"{REL}/extended-properties", "docProps/app.xml")])
    parts["ppt/presentation.xml"] = root("presentation", (
        '<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>'
        '<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>'
        f'<p:sldSz cx="{EMU_W}" cy="{EMU_H}" type="screen4x3"/><p:notesSz cx="{EMU_H}" cy="{EMU_W}"/>'
        '<p:defaultTextStyle>' + "".join(
            f'<a:lvl{n}pPr marL="{457200 * (n - 1)}" algn="l"><a:defRPr sz="1800"><a:solidFill>'
            '<a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mn-lt"/></a:defRPr></a:lvl{n}pPr>'
            .replace("{n}", str(n)) for n in range(1, 10)) + '</p:defaultTextStyle>'),
        ' saveSubsetFonts="1"')
    parts["ppt/_rels/presentation.xml.rels"] = rels([
        ("rId1", f"{REL}/slideMaster", "slideMasters/slideMaster1.xml"),
        ("rId2", f"{REL}/slide", "slides/slide1.xml"),
        ("rId3", f"{REL}/presProps", "presProps.xml"),
        ("rId4", f"{REL}/viewProps", "viewProps.xml"),
        ("rId5", f"{REL}/theme", "theme/theme1.xml"),
        ("rId6", f"{REL}/tableStyles", "tableStyles.xml")])
    parts["ppt/slides/slide1.xml"] = root("sld", tree([
        sp(2, "Title 1", title_ph, 0, 0, 0, 0), sp(3, "Subtitle 2", sub_ph, 0, 0, 0, 0)])
        + '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>')
    parts["ppt/slides/_rels/slide1.xml.rels"] = rels([
        ("rId1", f"{REL}/slideLayout", "../slideLayouts/slideLayout1.xml")])
    master_shapes = [
        sp(2, "Title Placeholder 1", '<p:ph type="title"/>', 457200, 274638, 8229600, 1143000, "Title"),
        sp(3, "Text Placeholder 2", '<p:ph type="body" idx="1"/>', 457200, 1600200, 8229600, 4525963, "Text")]
    parts["ppt/slideMasters/slideMaster1.xml"] = root("sldMaster", (
        '<p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>'
        + tree(master_shapes)[len("<p:cSld>"):] + clr_map
        + '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/>'
          '<p:sldLayoutId id="2147483650" r:id="rId2"/></p:sldLayoutIdLst>'
        + '<p:txStyles>' + level_style("titleStyle", 4400, False) + level_style("bodyStyle", 3200, True)
        + level_style("otherStyle", 1800, False) + '</p:txStyles>'))
    parts["ppt/slideMasters/_rels/slideMaster1.xml.rels"] = rels([
        ("rId1", f"{REL}/slideLayout", "../slideLayouts/slideLayout1.xml"),
        ("rId2", f"{REL}/slideLayout", "../slideLayouts/slideLayout2.xml"),
        ("rId3", f"{REL}/theme", "../theme/theme1.xml")])
    centred = '<a:lvl1pPr marL="0" indent="0" algn="ctr"><a:buNone/></a:lvl1pPr>'
    parts["ppt/slideLayouts/slideLayout1.xml"] = root("sldLayout", tree([
        sp(2, "Title 1", title_ph, 685800, 2130425, 7772400, 1470025, "Title"),
        sp(3, "Subtitle 2", sub_ph, 1371600, 3886200, 6400800, 1752600, "Subtitle",
           extra="")]).replace("<a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>Subtitle",
                               f"<a:lstStyle>{centred}</a:lstStyle><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>Subtitle")
        + '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>', ' type="title" preserve="1"')
    parts["ppt/slideLayouts/slideLayout2.xml"] = root("sldLayout", tree([
        sp(2, "Title 1", '<p:ph type="title"/>', 0, 0, 0, 0, "Title"),
        sp(3, "Content Placeholder 2", '<p:ph idx="1"/>', 0, 0, 0, 0, "Text")])
        + '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>', ' type="obj" preserve="1"')
    for n in (1, 2):
        parts[f"ppt/slideLayouts/_rels/slideLayout{n}.xml.rels"] = rels([
            ("rId1", f"{REL}/slideMaster", "../slideMasters/slideMaster1.xml")])
    parts["ppt/theme/theme1.xml"] = theme()
    parts["ppt/presProps.xml"] = root("presentationPr", "")
    parts["ppt/viewProps.xml"] = root("viewPr", (
        '<p:normalViewPr><p:restoredLeft sz="15620"/><p:restoredTop sz="94660"/></p:normalViewPr>'
        '<p:gridSpacing cx="76200" cy="76200"/>'), ' lastView="sldView"')
    parts["ppt/tableStyles.xml"] = HEAD + (
        f'<a:tblStyleLst xmlns:a="{NS_A}" def="{{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}}"/>')
    parts["docProps/thumbnail.jpeg"] = thumbnail()
    parts["docProps/core.xml"] = HEAD + (
        '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title></dc:title><cp:revision>1</cp:revision>'
        '</cp:coreProperties>')
    parts["docProps/app.xml"] = HEAD + (
        '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
        '<Slides>1</Slides><Notes>0</Notes><PresentationFormat>On-screen Show (4:3)</PresentationFormat>'
        '</Properties>')
    return parts


def write_pptx(path, letters=False):
    parts = pptx_parts()
    if letters:
        slide = parts["ppt/slides/slide1.xml"]
        for letter in "TS":
            slide = slide.replace('<a:p><a:endParaRPr lang="en-US"/></a:p>',
                                  f'<a:p><a:r><a:rPr lang="en-US"/><a:t>{letter}</a:t></a:r></a:p>', 1)
        parts["ppt/slides/slide1.xml"] = slide
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_STORED if name.endswith(".jpeg") else zipfile.ZIP_DEFLATED
            z.writestr(info, data if isinstance(data, bytes) else data.encode("utf-8"))


def blank_property_strings(data, ids):
    """Overwrites the characters of the named string properties of an OLE property set with zeros (the
    stream keeps its size, so olefile can write it back in place)."""
    data = bytearray(data)
    sections = struct.unpack_from("<I", data, 24)[0]
    for s in range(sections):
        offset = struct.unpack_from("<I", data, 28 + 20 * s + 16)[0]
        count = struct.unpack_from("<I", data, offset + 4)[0]
        for p in range(count):
            pid, where = struct.unpack_from("<II", data, offset + 8 + 8 * p)
            value = offset + where
            kind = struct.unpack_from("<I", data, value)[0] & 0xFFFF
            if pid in ids and kind in (0x1E, 0x1F):
                length = struct.unpack_from("<I", data, value + 4)[0]
                size = length * (2 if kind == 0x1F else 1)
                data[value + 8:value + 8 + size] = bytes(size)
    return bytes(data)


def clear_current_user(data):
    # The user name after the atom's fixed fields: blanked with zeros, its length kept.
    data = bytearray(data)
    if len(data) >= 28:
        length = struct.unpack_from("<H", data, 20)[0]
        data[28:28 + length] = bytes(min(length, len(data) - 28))
        unicode_start = 28 + length + 4
        if unicode_start + 2 * length <= len(data):
            data[unicode_start:unicode_start + 2 * length] = bytes(2 * length)
    return bytes(data)


def drop_properties(data, drop):
    """Rewrites every section of an OLE property set without the properties whose ids are in drop."""
    header = data[:28]
    sections = struct.unpack_from("<I", data, 24)[0]
    table, bodies = [], []
    place = 28 + 20 * sections
    for s in range(sections):
        fmtid = data[28 + 20 * s:44 + 20 * s]
        offset = struct.unpack_from("<I", data, 44 + 20 * s)[0]
        size, count = struct.unpack_from("<II", data, offset)
        entries = [struct.unpack_from("<II", data, offset + 8 + 8 * p) for p in range(count)]
        ends = sorted(where for _, where in entries) + [size]
        kept = []
        for pid, where in entries:
            if pid not in drop:
                value = data[offset + where:offset + ends[ends.index(where) + 1]]
                kept.append((pid, value + bytes(-len(value) % 4)))
        at, values = 8 + 8 * len(kept), b""
        pairs = b""
        for pid, value in kept:
            pairs += struct.pack("<II", pid, at + len(values))
            values += value
        body = struct.pack("<II", 8 + len(pairs) + len(values), len(kept)) + pairs + values
        table.append(fmtid + struct.pack("<I", place))
        bodies.append(body)
        place += len(body)
    return header + b"".join(table) + b"".join(bodies)


def write_compound_file(path, streams, root_clsid):
    """A version-3 compound file holding the named streams (in the root storage): streams below 4096
    bytes in the mini stream, the rest in sectors of their own."""
    sector, mini = 512, 64
    free, end, fat_sector = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
    fat, body = [], b""

    def place(data, chain):
        start = len(chain)
        count = (len(data) + sector - 1) // sector
        for n in range(count):
            chain.append(start + n + 1 if n + 1 < count else end)
        return start, data + bytes(-len(data) % sector)

    entries = []  # (name, start, size)
    mini_data, mini_fat = b"", []
    for name, data in streams:
        if len(data) >= 4096:
            start, padded = place(data, fat)
            body += padded
        elif data:
            start = len(mini_fat)
            count = (len(data) + mini - 1) // mini
            for n in range(count):
                mini_fat.append(start + n + 1 if n + 1 < count else end)
            mini_data += data + bytes(-len(data) % mini)
        else:
            start = end
        entries.append((name, start, len(data)))
    root_start = end
    if mini_data:
        root_start, padded = place(mini_data, fat)
        body += padded
    # The directory: the root, then the streams as a balanced tree (all black) under it.
    order = sorted(range(len(entries)), key=lambda i: (len(entries[i][0]), entries[i][0].upper()))
    links = {}

    def build(lo, hi):
        if lo >= hi:
            return 0xFFFFFFFF
        mid = (lo + hi) // 2
        node = order[mid]
        links[node] = (build(lo, mid), build(mid + 1, hi))
        return node + 1

    top = build(0, len(order))

    def entry(name, kind, left, right, child, clsid, start, size):
        encoded = (name + "\0").encode("utf-16-le") if name is not None else b""
        return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1)
                + struct.pack("<III", left, right, child) + clsid + bytes(4 + 16)
                + struct.pack("<IQ", start, size))

    directory = entry("Root Entry", 5, free, free, top, root_clsid, root_start, len(mini_data))
    for i, (name, start, size) in enumerate(entries):
        left, right = links[i]
        directory += entry(name, 2, left, right, free, bytes(16), start, size)
    directory += bytes(-len(directory) % sector)
    dir_start, padded = place(directory, fat)
    body += padded
    minifat_start, minifat_count = end, 0
    if mini_fat:
        raw = struct.pack(f"<{len(mini_fat)}I", *mini_fat)
        minifat_start, padded = place(raw + b"\xff" * (-len(raw) % sector), fat)
        minifat_count = len(padded) // sector
        body += padded
    # The FAT describes itself too: grow it until its own sectors fit.
    fat_count = 1
    while (len(fat) + fat_count) > fat_count * (sector // 4):
        fat_count += 1
    fat_first = len(fat)
    fat += [fat_sector] * fat_count
    raw = struct.pack(f"<{len(fat)}I", *fat)
    body += raw + b"\xff" * (fat_count * sector - len(raw))
    difat = list(range(fat_first, fat_first + fat_count)) + [free] * (109 - fat_count)
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + bytes(16) + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6)
              + bytes(6) + struct.pack("<IIIIIIIII", 0, fat_count, dir_start, 0, 4096, minifat_start,
                                       minifat_count, end, 0)
              + struct.pack("<109I", *difat))
    with open(path, "wb") as out:
        out.write(header + body)


def write_ppt(pptdump, path):
    with tempfile.TemporaryDirectory() as work:
        lettered = os.path.join(work, "lettered.pptx")
        write_pptx(lettered, letters=True)
        profile = "file://" + os.path.join(work, "profile")
        subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", "ppt",
                        "--outdir", work, lettered], check=True, capture_output=True)
        made = os.path.join(work, "lettered.ppt")
        script = os.path.join(work, "empty.txt")
        with open(script, "w") as f:
            f.write("select 0 0 0 1\ndelete\nselect 0 1 0 1\ndelete\nsave\n")
        subprocess.run([pptdump, "--edit", script, made], check=True, capture_output=True, cwd=work)
        with olefile.OleFileIO(made) as ole:
            clsid = bytes.fromhex(ole.root.clsid.replace("-", "")) if ole.root.clsid else bytes(16)
            # Stored little-endian as the directory keeps class ids.
            if ole.root.clsid:
                clsid = clsid[3::-1] + clsid[5:3:-1] + clsid[7:5:-1] + clsid[8:]
            streams = []
            for entry in ole.listdir():
                name = entry[0]
                data = ole.openstream(name).read()
                if name == "\x05SummaryInformation":
                    # Author 4 and last author 8 go; so does the preview picture (17), sixty times the deck.
                    data = drop_properties(data, {4, 8, 17})
                elif name == "\x05DocumentSummaryInformation":
                    data = drop_properties(data, {14, 15})  # manager, company
                elif name == "Current User":
                    data = clear_current_user(data)
                streams.append((name, data))
    write_compound_file(path, streams, clsid)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    pptdump = os.path.abspath(sys.argv[1])
    folder = sys.argv[2] if len(sys.argv) > 2 else os.path.dirname(os.path.abspath(__file__))
    write_pptx(os.path.join(folder, "blank.pptx"))
    write_ppt(pptdump, os.path.join(folder, "blank.ppt"))
    for name in ("blank.pptx", "blank.ppt"):
        print(name, os.path.getsize(os.path.join(folder, name)))


if __name__ == "__main__":
    main()
