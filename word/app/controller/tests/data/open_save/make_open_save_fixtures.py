#!/usr/bin/python3
"""Makes the documents of the controller's open and save tests (this folder), once; the outputs are
committed. Run with /usr/bin/python3 (python-docx, olefile, PIL) and LibreOffice installed.

- scripts-and-picture.docx: Arabic, mixed right-to-left and left-to-right text, a table and a picture
  stored without compression (python-docx). Drawing the picture keeps a reader of the package open while
  the document is shown.
- bound-title.docx: a content control inside a paragraph and one around a paragraph, both bound to the
  core properties' title, which holds the same text (python-docx; the controls' XML added by hand).
- template-type.docx: a python-docx document whose main part carries the template content type.
- template.dotx: a template as LibreOffice writes one.
- padded-exception.doc: LibreOffice's .doc whose first paragraph's exception is stored in the long form
  with one padding byte after its last sprm, as Word stores some.
- style-past-sheet.doc: LibreOffice's .doc whose first paragraph names a style index past the end of the
  style sheet.
- older-ident.doc: LibreOffice's .doc with the identifier 0xA699 of a Far East Word 95 file.
"""
import io
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile

import docx
import olefile
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls
from docx.shared import Inches
from PIL import Image

OUT = os.path.dirname(os.path.abspath(__file__))
TITLE = "Quarterly Report"
CORE_STORE = "{6C3C8BC8-F283-45AE-878A-BAB7291924A1}"
CORE_PREFIXES = ("xmlns:ns0='http://purl.org/dc/elements/1.1/' "
                 "xmlns:ns1='http://schemas.openxmlformats.org/package/2006/metadata/core-properties'")
CORE_TITLE = "/ns1:coreProperties[1]/ns0:title[1]"


def save(document, name):
    path = os.path.join(OUT, name)
    document.save(path)
    return path


def scripts_and_picture():
    d = docx.Document()
    d.add_paragraph("مرحبا بالعالم. هذا نص عربي في فقرة كاملة يلتف على أكثر من سطر واحد.")
    d.add_paragraph("Mixed: English words, العربية بين الكلمات, עברית, 12345 and Ελληνικά.")
    picture = io.BytesIO()
    Image.new("RGB", (64, 48), (200, 40, 40)).save(picture, "PNG")
    picture.seek(0)
    d.add_picture(picture, width=Inches(1.0))
    table = d.add_table(rows=2, cols=2)
    for r, row in enumerate(table.rows):
        for c, cell in enumerate(row.cells):
            cell.text = "خلية %d %d" % (r, c)
    d.add_paragraph("The last paragraph.")
    path = save(d, "scripts-and-picture.docx")
    # The picture stored, not deflated, as cameras' JPEGs often are: it is read straight from the package.
    with zipfile.ZipFile(path) as source:
        items = [(info, source.read(info.filename)) for info in source.infolist()]
    with zipfile.ZipFile(path, "w") as target:
        for info, data in items:
            info.compress_type = zipfile.ZIP_STORED if info.filename.startswith("word/media/") else zipfile.ZIP_DEFLATED
            target.writestr(info, data)


def bound_title():
    d = docx.Document()
    d.core_properties.title = TITLE
    binding = ('<w:dataBinding w:prefixMappings="%s" w:xpath="%s" w:storeItemID="%s"/>'
               % (CORE_PREFIXES, CORE_TITLE, CORE_STORE))
    p = d.add_paragraph("Title: ")
    p._p.append(parse_xml(
        '<w:sdt %s><w:sdtPr><w:alias w:val="Title"/><w:id w:val="11"/>%s<w:text/></w:sdtPr>'
        '<w:sdtContent><w:r><w:t>%s</w:t></w:r></w:sdtContent></w:sdt>' % (nsdecls("w"), binding, TITLE)))
    p.add_run(" (end)")
    d.add_paragraph("Between the controls.")
    block = parse_xml(
        '<w:sdt %s><w:sdtPr><w:alias w:val="Title"/><w:id w:val="12"/>%s<w:text/></w:sdtPr>'
        '<w:sdtContent><w:p><w:r><w:t>%s</w:t></w:r></w:p></w:sdtContent></w:sdt>'
        % (nsdecls("w"), binding, TITLE))
    body = d.element.body
    body.insert(len(body) - 1, block)  # before w:sectPr
    d.add_paragraph("After the controls.")
    save(d, "bound-title.docx")


def template_type():
    d = docx.Document()
    d.add_paragraph("A document whose main part is typed as a template's.")
    path = save(d, "template-type.docx")
    rewrite_entry(path, "[Content_Types].xml",
                  lambda xml: xml.replace(b"wordprocessingml.document.main+xml",
                                          b"wordprocessingml.template.main+xml"))


def rewrite_entry(path, entry, change):
    with zipfile.ZipFile(path) as source:
        items = [(info, source.read(info.filename)) for info in source.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as target:
        for info, data in items:
            target.writestr(info, change(data) if info.filename == entry else data)


def libreoffice(source, kind, folder):
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(["soffice", "--headless", "--invisible", "--nologo", "--norestore",
                        "-env:UserInstallation=file://" + profile, "--convert-to", kind, "--outdir", folder,
                        source], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(folder, os.path.splitext(os.path.basename(source))[0] + "." + kind)


def plain_source(folder):
    d = docx.Document()
    d.add_paragraph("The first paragraph, where the test types.")
    for n in range(2, 5):
        d.add_paragraph(("Paragraph %d holds more words, so that every reader takes the text for a document's. "
                         % n) * 12)
    d.add_paragraph("The last paragraph.")
    path = os.path.join(folder, "plain.docx")
    d.save(path)
    return path


class WordFile:
    """The WordDocument and table streams of a .doc, and the places in them the patches need."""

    def __init__(self, path):
        self.path = path
        ole = olefile.OleFileIO(path)
        self.word = bytearray(ole.openstream("WordDocument").read())
        flags = struct.unpack_from("<H", self.word, 10)[0]
        self.table_name = "1Table" if flags & 0x0200 else "0Table"
        self.table = ole.openstream(self.table_name).read()
        ole.close()
        csw = struct.unpack_from("<H", self.word, 32)[0]
        cslw = struct.unpack_from("<H", self.word, 34 + 2 * csw)[0]
        self.fclcb = 34 + 2 * csw + 2 + 4 * cslw + 2

    def pair(self, index):
        return struct.unpack_from("<II", self.word, self.fclcb + 8 * index)

    def first_papx_page(self):
        fc, lcb = self.pair(13)  # the paragraphs' bin table
        n = (lcb - 4) // 8
        pages = struct.unpack_from("<%dI" % n, self.table, fc + 4 * (n + 1))
        return min(pages)

    def style_count(self):
        fc, _ = self.pair(1)  # the style sheet: cbStshi, then cstd
        return struct.unpack_from("<H", self.table, fc + 2)[0]

    def first_papx(self):
        """The page offset, the form and the bytes (style index and sprms) of the first run's PAPX."""
        base = self.first_papx_page() * 512
        page = self.word[base:base + 512]
        crun = page[511]
        bx = page[4 * (crun + 1)]
        offset = 2 * bx
        if page[offset]:
            length, start = 2 * page[offset] - 1, offset + 1
        else:
            length, start = 2 * page[offset + 1], offset + 2
        return base, page, crun, offset, bytes(page[start:start + length])

    def write(self, target):
        shutil.copyfile(self.path, target)
        ole = olefile.OleFileIO(target, write_mode=True)
        ole.write_stream("WordDocument", bytes(self.word))
        ole.close()


def padded_exception(source, folder):
    f = WordFile(libreoffice(source, "doc", folder))
    base, page, crun, _, papx = f.first_papx()
    if len(papx) % 2 == 0:
        papx += b"\x05\x24\x00"  # keep-together off: what the paragraph has, one sprm longer
    papx += b"\x00"  # the padding byte
    framed = bytes([0, len(papx) // 2]) + papx
    used = [2 * page[4 * (crun + 1) + 13 * i] for i in range(crun) if page[4 * (crun + 1) + 13 * i]]
    place = (min(used) - len(framed)) & ~1
    assert place > 4 * (crun + 1) + 13 * crun, "no room on the page"
    f.word[base + place:base + place + len(framed)] = framed
    f.word[base + 4 * (crun + 1)] = place // 2
    f.write(os.path.join(OUT, "padded-exception.doc"))


def style_past_sheet(source, folder):
    f = WordFile(libreoffice(source, "doc", folder))
    base, page, crun, offset, _ = f.first_papx()
    start = offset + (1 if page[offset] else 2)
    struct.pack_into("<H", f.word, base + start, f.style_count() + 7)
    f.write(os.path.join(OUT, "style-past-sheet.doc"))


def older_ident(source, folder):
    f = WordFile(libreoffice(source, "doc", folder))
    struct.pack_into("<H", f.word, 0, 0xA699)
    f.write(os.path.join(OUT, "older-ident.doc"))


def main():
    scripts_and_picture()
    bound_title()
    template_type()
    with tempfile.TemporaryDirectory() as folder:
        source = plain_source(folder)
        padded_exception(source, folder)
        style_past_sheet(source, folder)
        older_ident(source, folder)
        template = libreoffice(source, "dotx", folder)
        shutil.copyfile(template, os.path.join(OUT, "template.dotx"))


if __name__ == "__main__":
    main()
