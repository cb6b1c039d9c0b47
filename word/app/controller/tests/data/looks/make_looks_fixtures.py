#!/usr/bin/python3
"""Makes the documents of the controller's drawing tests (this folder), once; the outputs are committed.
Run with /usr/bin/python3 (python-docx) and LibreOffice installed.

- style-lists.docx: paragraphs in lists only by their styles: List Bullet, List Number, and Heading 1 to 3
  numbered "1", "1.1", "1.1.1" by a numbering their styles name (python-docx; the numbering and the
  headings' numPr added by hand), and a List Number paragraph taken out of its list by a numId of 0.
- wide-table-right.docx, wide-table-right.doc: a document that starts with a table as wide as the page
  whose first paragraph is right-aligned, as a letterhead is (python-docx; the .doc by LibreOffice).
- borders-grey, borders-double, borders-none, borders-nil-cell (.docx by python-docx with the border
  elements added by hand, .doc by LibreOffice): a document that starts with a table of two rows and two
  cells whose borders are light grey; black with a double rule under its first row; not given at all
  (no style, no borders); the Table Grid style's with the last cell's borders set to nil.
"""
import os
import subprocess
import tempfile

import docx
from docx.enum.table import WD_TABLE_ALIGNMENT
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls, qn

OUT = os.path.dirname(os.path.abspath(__file__))


def style_lists():
    d = docx.Document()
    numbering = d.part.numbering_part.element
    levels = "".join(
        '<w:lvl w:ilvl="%d"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:pStyle w:val="Heading%d"/>'
        '<w:lvlText w:val="%s"/><w:lvlJc w:val="left"/></w:lvl>'
        % (i, i + 1, ".".join("%%%d" % (k + 1) for k in range(i + 1))) for i in range(3))
    numbering.insert(0, parse_xml('<w:abstractNum %s w:abstractNumId="90"><w:multiLevelType w:val="multilevel"/>%s'
                                  '</w:abstractNum>' % (nsdecls("w"), levels)))
    numbering.append(parse_xml('<w:num %s w:numId="90"><w:abstractNumId w:val="90"/></w:num>' % nsdecls("w")))
    for level in range(3):
        ppr = d.styles["Heading %d" % (level + 1)].element.get_or_add_pPr()
        ppr.insert(0, parse_xml('<w:numPr %s><w:ilvl w:val="%d"/><w:numId w:val="90"/></w:numPr>'
                                % (nsdecls("w"), level)))
    d.add_paragraph("First bullet", style="List Bullet")
    d.add_paragraph("Second bullet", style="List Bullet")
    d.add_paragraph("First number", style="List Number")
    d.add_paragraph("Second number", style="List Number")
    d.add_heading("Chapter", 1)
    d.add_heading("Section", 2)
    d.add_heading("Subsection", 3)
    plain = d.add_paragraph("Not in a list", style="List Number")
    plain._p.get_or_add_pPr().insert(0, parse_xml('<w:numPr %s><w:numId w:val="0"/></w:numPr>' % nsdecls("w")))
    d.save(os.path.join(OUT, "style-lists.docx"))


def wide_table_right():
    d = docx.Document()
    table = d.add_table(rows=2, cols=1)
    table.alignment = WD_TABLE_ALIGNMENT.CENTER
    first = table.cell(0, 0).paragraphs[0]
    first.add_run("ACME")
    first.alignment = WD_ALIGN_PARAGRAPH.RIGHT
    table.cell(1, 0).text = "second row"
    d.add_paragraph("Body text after the table, long enough to wrap on the narrow screen of the device.")
    path = os.path.join(OUT, "wide-table-right.docx")
    d.save(path)
    return path


def border_elements(tag, sides, val, color):
    return parse_xml('<w:%s %s>%s</w:%s>' % (tag, nsdecls("w"), "".join(
        '<w:%s w:val="%s" w:sz="4" w:space="0" w:color="%s"/>' % (side, val, color) for side in sides), tag))


def bordered_table(name, setup):
    d = docx.Document()
    table = d.add_table(rows=2, cols=2)
    for r in range(2):
        for c in range(2):
            table.cell(r, c).text = "cell %d%d" % (r, c)
    setup(table)
    d.add_paragraph("Text after the table.")
    path = os.path.join(OUT, name + ".docx")
    d.save(path)
    return path


def borders():
    every = ("top", "left", "bottom", "right", "insideH", "insideV")

    def grey(table):
        table._tbl.tblPr.append(border_elements("tblBorders", every, "single", "BFBFBF"))

    def double(table):
        table.style = "Table Grid"
        for c in range(2):
            table.cell(0, c)._tc.get_or_add_tcPr().append(
                border_elements("tcBorders", ("bottom",), "double", "000000"))

    def nil_cell(table):
        table.style = "Table Grid"
        table.cell(1, 1)._tc.get_or_add_tcPr().append(
            border_elements("tcBorders", ("top", "left", "bottom", "right"), "nil", "auto"))

    return [bordered_table("borders-grey", grey), bordered_table("borders-double", double),
            bordered_table("borders-none", lambda table: None), bordered_table("borders-nil-cell", nil_cell)]


def libreoffice_doc(source):
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(["soffice", "--headless", "--invisible", "--nologo", "--norestore",
                        "-env:UserInstallation=file://" + profile, "--convert-to", "doc", "--outdir", OUT,
                        source], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    style_lists()
    libreoffice_doc(wide_table_right())
    for path in borders():
        libreoffice_doc(path)


if __name__ == "__main__":
    main()
