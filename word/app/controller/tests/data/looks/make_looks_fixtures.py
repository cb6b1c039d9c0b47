#!/usr/bin/python3
"""Makes the documents of the controller's drawing tests (this folder), once; the outputs are committed.
Run with /usr/bin/python3 (python-docx) and LibreOffice installed.

- style-lists.docx: paragraphs in lists only by their styles: List Bullet, List Number, and Heading 1 to 3
  numbered "1", "1.1", "1.1.1" by a numbering their styles name (python-docx; the numbering and the
  headings' numPr added by hand), and a List Number paragraph taken out of its list by a numId of 0.
- wide-table-right.docx, wide-table-right.doc: a document that starts with a table as wide as the page
  whose first paragraph is right-aligned, as a letterhead is (python-docx; the .doc by LibreOffice).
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


def libreoffice_doc(source):
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(["soffice", "--headless", "--invisible", "--nologo", "--norestore",
                        "-env:UserInstallation=file://" + profile, "--convert-to", "doc", "--outdir", OUT,
                        source], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    style_lists()
    libreoffice_doc(wide_table_right())


if __name__ == "__main__":
    main()
