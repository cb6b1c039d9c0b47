#!/usr/bin/python3
"""Makes, once, the documents of Scribon's view and refusal tests; the tests read the committed files and
never need python-docx or LibreOffice. Run it with /usr/bin/python3 (python3-uno imports only there).

- wide-table.docx (python-docx): thirty short lines, then a table of 3 x 3 cells of 3 inches each, wider
  than the screen, then a last line: the table comes into view only below the first screen.
- wide-table.doc: the same document as LibreOffice writes it in the Word 97-2003 format.
- bound-title.docx (python-docx, then zipfile): the title, "Quarterly Report", stands in a content control
  bound to the document's title property (w:sdt with w:dataBinding to the core properties), as a cover
  page's title is; a plain paragraph follows.
- picture-cell.doc (LibreOffice from a flat OpenDocument text): a table of three 2.2-inch columns, wider
  than the screen, whose middle cell holds a small picture stored in the document, no taller than a line
  of text, so that text typed over it keeps the row's height. (A picture LibreOffice links from a file
  goes into the document as an INCLUDEPICTURE field without the picture's data, which there is nothing to
  draw or select of.)

  make_view_fixtures.py
"""
import base64
import io
import os
import sys
import tempfile
import zipfile

import docx
from docx.shared import Inches

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
TITLE = "Quarterly Report"


def word97(sources):
    """Each (source, target) pair: LibreOffice loads the source and writes the target in the Word 97-2003
    format, in one private session."""
    from libreoffice_peer import office, prop
    import uno
    with office(limit=180) as (_context, desktop):
        for source, target in sources:
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                               (prop("Hidden", True),))
            doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", "MS Word 97"),))
            doc.close(True)


def wide_table(path):
    d = docx.Document()
    for i in range(30):
        d.add_paragraph("Line %d of the text above the table." % (i + 1))
    table = d.add_table(rows=3, cols=3)
    table.style = "Table Grid"
    table.autofit = False
    for r in range(3):
        for c in range(3):
            cell = table.cell(r, c)
            cell.width = Inches(3)
            cell.text = "R%dC%d" % (r + 1, c + 1)
    d.add_paragraph("After the table.")
    d.save(path)


BOUND_SDT = (
    '<w:sdt><w:sdtPr><w:alias w:val="Title"/><w:tag w:val="Title"/><w:id w:val="15524250"/>'
    '<w:dataBinding w:prefixMappings="xmlns:ns0=\'http://schemas.openxmlformats.org/package/2006/metadata/'
    'core-properties\' xmlns:ns1=\'http://purl.org/dc/elements/1.1/\'" '
    'w:xpath="/ns0:coreProperties[1]/ns1:title[1]" w:storeItemID="{6C3C8BC8-F283-45AE-878A-BAB7291924A1}"/>'
    '<w:text/></w:sdtPr><w:sdtContent><w:r><w:t>' + TITLE + '</w:t></w:r></w:sdtContent></w:sdt>')


def bound_title(path):
    d = docx.Document()
    d.core_properties.title = TITLE
    d.add_paragraph("TITLE-HOLDER")
    d.add_paragraph("The figures of the quarter follow.")
    d.save(path)
    # The control goes in as its XML stands, in place of the holder paragraph's run.
    with zipfile.ZipFile(path) as z:
        parts = [(i, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path + ".new", "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in parts:
            if info.filename == "word/document.xml":
                text = data.decode("utf-8")
                run = "<w:r><w:t>TITLE-HOLDER</w:t></w:r>"
                if text.count(run) != 1:
                    raise SystemExit("python-docx wrote the holder run otherwise")
                data = text.replace(run, BOUND_SDT).encode("utf-8")
            z.writestr(info, data)
    os.replace(path + ".new", path)


PICTURE_FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="T1" style:family="table">
   <style:table-properties style:width="16.76cm" table:align="left"/>
  </style:style>
  <style:style style:name="T1.A" style:family="table-column">
   <style:table-column-properties style:column-width="5.59cm"/>
  </style:style>
 </office:automatic-styles>
 <office:body>
  <office:text>
   <text:p>A small picture stands in the table below.</text:p>
   <table:table table:name="T1" table:style-name="T1">
    <table:table-column table:style-name="T1.A" table:number-columns-repeated="3"/>
    <table:table-row>
     <table:table-cell><text:p>a1</text:p></table:table-cell>
     <table:table-cell><text:p><draw:frame draw:name="P1" text:anchor-type="as-char" svg:width="0.6cm"
        svg:height="0.35cm"><draw:image><office:binary-data>PICTURE</office:binary-data></draw:image>
        </draw:frame></text:p></table:table-cell>
     <table:table-cell><text:p>c1</text:p></table:table-cell>
    </table:table-row>
   </table:table>
   <text:p>Last</text:p>
  </office:text>
 </office:body>
</office:document>
"""


def picture_source(work):
    """The flat OpenDocument text of picture-cell.doc, with its picture inline."""
    from PIL import Image
    picture = io.BytesIO()
    Image.new("RGB", (24, 14), (200, 40, 40)).save(picture, "PNG")
    source = os.path.join(work, "picture-cell.fodt")
    with open(source, "w", encoding="utf-8") as f:
        f.write(PICTURE_FODT.replace("PICTURE", base64.b64encode(picture.getvalue()).decode("ascii")))
    return source


def main():
    wide_table(os.path.join(HERE, "wide-table.docx"))
    bound_title(os.path.join(HERE, "bound-title.docx"))
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as work:
        word97([(os.path.join(HERE, "wide-table.docx"), os.path.join(HERE, "wide-table.doc")),
                (picture_source(work), os.path.join(HERE, "picture-cell.doc"))])


if __name__ == "__main__":
    main()
