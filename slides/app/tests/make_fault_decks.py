#!/usr/bin/python3
"""Makes the small decks of Vistrel's deck table test (VistrelDeckTableRunTest), each showing one kind of
deck that other programs open and that once stopped Vistrel:

  notitle.pptx, notitle.ppt   a slide whose only text is a text box: no title or body to type into
  boxtable.ppt                an empty subtitle placeholder beside a table drawn as boxes without text
  username.ppt                a "Current User" stream that holds only a user name
  lostnotes.ppt               a notes page named in the notes list that the persist directory lacks
  template.potx, macro.potm   presentation templates, without and with macros (their content types)
  noslides.pptx, noslides.ppt decks without a slide

The .pptx decks are written here with zipfile over the parts of the built-in blank presentation; the .ppt
decks are LibreOffice's saves of .pptx decks made here, with the named damage done to their records.

Run once from the project root with /usr/bin/python3 (olefile, LibreOffice); the decks are committed:
    slides/app/tests/make_fault_decks.py
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

import olefile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "slides", "app", "blank"))
import make_blank as blank  # noqa: E402

OUT = os.path.join(ROOT, "slides", "app", "tests", "data", "decks")
CT = blank.CT_BASE
REL = blank.REL


def text_box(ident, name, x, y, cx, cy, text):
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{ident}" name="{name}"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
            f'<p:spPr><a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr wrap="square"/>'
            f'<a:lstStyle/><a:p><a:r><a:rPr lang="en-US"/><a:t>{text}</a:t></a:r></a:p></p:txBody></p:sp>')


def placeholder(ident, name, ph, text):
    body = f'<a:p><a:r><a:rPr lang="en-US"/><a:t>{text}</a:t></a:r></a:p>' if text else \
        '<a:p><a:endParaRPr lang="en-US"/></a:p>'
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{ident}" name="{name}"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr>'
            f'<p:nvPr>{ph}</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>{body}</p:txBody></p:sp>')


def grid(ident, rows, cols):
    """A table drawn as empty boxes: rectangles with an outline and no text, row by row."""
    out = []
    for r in range(rows):
        for c in range(cols):
            n = ident + r * cols + c
            out.append(f'<p:sp><p:nvSpPr><p:cNvPr id="{n}" name="Cell {n}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
                       f'<p:spPr><a:xfrm><a:off x="{457200 + c * 2743200}" y="{3886200 + r * 370840}"/>'
                       '<a:ext cx="2743200" cy="370840"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
                       '<a:noFill/><a:ln w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln>'
                       '</p:spPr></p:sp>')
    return out


def slide_parts(shapes):
    parts = blank.pptx_parts()
    parts["ppt/slides/slide1.xml"] = blank.root("sld", blank.tree(shapes)
                                                + '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>')
    return parts


def write_pptx(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            info = zipfile.ZipInfo(name, blank.STAMP)
            info.compress_type = zipfile.ZIP_STORED if name.endswith(".jpeg") else zipfile.ZIP_DEFLATED
            z.writestr(info, data if isinstance(data, bytes) else data.encode("utf-8"))


def without_slides(parts):
    parts = dict(parts)
    for name in ("ppt/slides/slide1.xml", "ppt/slides/_rels/slide1.xml.rels"):
        del parts[name]
    parts["ppt/presentation.xml"] = parts["ppt/presentation.xml"].replace(
        '<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>', "")
    parts["ppt/_rels/presentation.xml.rels"] = re.sub(r'<Relationship Id="rId2" [^>]*/>', "",
                                                      parts["ppt/_rels/presentation.xml.rels"])
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        f'<Override PartName="/ppt/slides/slide1.xml" ContentType="{CT}.slide+xml"/>', "")
    parts["docProps/app.xml"] = parts["docProps/app.xml"].replace("<Slides>1</Slides>", "<Slides>0</Slides>")
    return parts


def with_main_type(parts, main_type):
    parts = dict(parts)
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        f'ContentType="{CT}.presentation.main+xml"', f'ContentType="{main_type}"')
    return parts


# ---- .ppt records ----

def ppt_from(work, name, parts):
    """LibreOffice's .ppt save of the deck; its streams as a dict and the root's class id."""
    source = os.path.join(work, name + ".pptx")
    write_pptx(source, parts)
    profile = "file://" + os.path.join(work, "profile")
    subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", "ppt",
                    "--outdir", work, source], check=True, capture_output=True)
    with olefile.OleFileIO(os.path.join(work, name + ".ppt")) as ole:
        clsid = bytes(16)
        if ole.root.clsid:
            raw = bytes.fromhex(ole.root.clsid.replace("-", ""))
            clsid = raw[3::-1] + raw[5:3:-1] + raw[7:5:-1] + raw[8:]
        streams = {entry[0]: ole.openstream(entry[0]).read() for entry in ole.listdir() if len(entry) == 1}
    # The preview picture and the names of the machine go: the decks stay small and say nothing of it.
    streams["\x05SummaryInformation"] = blank.drop_properties(streams["\x05SummaryInformation"], {4, 8, 17})
    streams["Current User"] = blank.clear_current_user(streams["Current User"])
    return streams, clsid


def write_ppt(path, streams, clsid):
    order = ["Current User", "PowerPoint Document"] + sorted(n for n in streams
                                                             if n not in ("Current User", "PowerPoint Document"))
    blank.write_compound_file(path, [(n, streams[n]) for n in order], clsid)


def last_edit(document, user):
    return struct.unpack_from("<I", user, 16)[0]


def persist_directory(document, edit):
    """The newest user edit's persist directory: its offset and {persist id: offset}."""
    at = struct.unpack_from("<I", document, edit + 8 + 12)[0]
    _, _, length = struct.unpack_from("<HHI", document, at)
    entries, p = {}, at + 8
    while p < at + 8 + length:
        word = struct.unpack_from("<I", document, p)[0]
        first, count = word & 0xFFFFF, word >> 20
        for i in range(count):
            entries[first + i] = struct.unpack_from("<I", document, p + 4 + 4 * i)[0]
        p += 4 + 4 * count
    return at, entries


def rewrite_directory(document, user, drop):
    """The document with the newest directory written again without the persist ids in drop (every entry
    a block of its own), the user edit behind it, and the current user naming that edit."""
    edit = last_edit(document, user)
    at, entries = persist_directory(document, edit)
    assert edit > at, "the user edit follows its directory"
    body = b"".join(struct.pack("<II", pid | 1 << 20, offset) for pid, offset in sorted(entries.items())
                    if pid not in drop)
    edit_record = bytearray(document[edit:edit + 8 + struct.unpack_from("<I", document, edit + 4)[0]])
    new_document = document[:at] + struct.pack("<HHI", 0, 6002, len(body)) + body
    new_edit = len(new_document)
    new_document += bytes(edit_record)
    user = bytearray(user)
    struct.pack_into("<I", user, 16, new_edit)
    return new_document, bytes(user)


def main():
    os.makedirs(OUT, exist_ok=True)
    base = blank.pptx_parts()
    title_ph = '<p:ph type="ctrTitle"/>'
    sub_ph = '<p:ph type="subTitle" idx="1"/>'
    notitle = slide_parts([text_box(2, "TextBox 1", 914400, 2286000, 7315200, 914400, "Only a text box")])
    write_pptx(os.path.join(OUT, "notitle.pptx"), notitle)
    write_pptx(os.path.join(OUT, "noslides.pptx"), without_slides(base))
    titled = slide_parts([placeholder(2, "Title 1", title_ph, "Deck title"),
                          placeholder(3, "Subtitle 2", sub_ph, "Deck subtitle")])
    write_pptx(os.path.join(OUT, "template.potx"), with_main_type(titled, f"{CT}.template.main+xml"))
    write_pptx(os.path.join(OUT, "macro.potm"),
               with_main_type(titled, "application/vnd.ms-powerpoint.template.macroEnabled.main+xml"))

    with tempfile.TemporaryDirectory() as work:
        streams, clsid = ppt_from(work, "notitle", notitle)
        write_ppt(os.path.join(OUT, "notitle.ppt"), streams, clsid)

        # An empty subtitle placeholder beside a table drawn as boxes without text: the placeholder's
        # position names a text past the slide's only one, the title's.
        boxtable = slide_parts([placeholder(2, "Title 1", title_ph, "Sales"),
                                placeholder(3, "Subtitle 2", sub_ph, "")] + grid(4, 2, 2))
        streams, clsid = ppt_from(work, "boxtable", boxtable)
        write_ppt(os.path.join(OUT, "boxtable.ppt"), streams, clsid)

        streams, clsid = ppt_from(work, "username", titled)
        streams["Current User"] = "Jane Doe, Sales and Marketing, Room 12".encode("ascii")
        write_ppt(os.path.join(OUT, "username.ppt"), streams, clsid)

        # Notes on the slide, then the notes page's persist entry taken out of the directory.
        noted = dict(titled)
        noted["ppt/slides/_rels/slide1.xml.rels"] = blank.rels([
            ("rId1", f"{REL}/slideLayout", "../slideLayouts/slideLayout1.xml")])
        streams, clsid = ppt_from(work, "lostnotes", noted)
        document = streams["PowerPoint Document"]
        _, entries = persist_directory(document, last_edit(document, streams["Current User"]))
        notes = [pid for pid, o in entries.items() if struct.unpack_from("<H", document, o + 2)[0] == 1008]
        assert notes, "LibreOffice wrote no notes page"
        streams["PowerPoint Document"], streams["Current User"] = rewrite_directory(
            document, streams["Current User"], set(notes))
        write_ppt(os.path.join(OUT, "lostnotes.ppt"), streams, clsid)

        # LibreOffice always saves a slide: its slides' list is made a record no reader knows, so the deck
        # has no slides' list at all (the slide's container stays, named by nothing).
        streams, clsid = ppt_from(work, "noslides", without_slides(base))
        document = bytearray(streams["PowerPoint Document"])
        _, entries = persist_directory(document, last_edit(document, streams["Current User"]))
        container = entries[struct.unpack_from("<I", document, last_edit(document, streams["Current User"]) + 8 + 16)[0]]
        at, end = container + 8, container + 8 + struct.unpack_from("<I", document, container + 4)[0]
        lists = 0
        while at + 8 <= end:
            vi, kind, length = struct.unpack_from("<HHI", document, at)
            if kind == 4080 and vi >> 4 == 0:
                struct.pack_into("<H", document, at + 2, 0x0FFE)
                lists += 1
            at += 8 + length
        assert lists == 1, "no slides' list"
        streams["PowerPoint Document"] = bytes(document)
        write_ppt(os.path.join(OUT, "noslides.ppt"), streams, clsid)

    for name in sorted(os.listdir(OUT)):
        print(name, os.path.getsize(os.path.join(OUT, name)))


if __name__ == "__main__":
    main()
