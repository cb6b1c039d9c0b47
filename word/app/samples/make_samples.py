#!/usr/bin/python3
"""Makes Scribon's sample documents at build time, both with the same content: a heading, a paragraph
with a bold and an italic word, a bulleted and a numbered list of two items each, a hyperlink, a
bookmarked line and a table of 2 rows by 3 columns.

sample.docx is written with python-docx; sample.doc is typed and formatted by Scribon's own document
controller (the scribon_make_sample tool) in a scratch device folder and copied out.

usage: make_samples.py OUTPUT_FOLDER SAMPLE_TOOL
"""
import copy
import os
import shutil
import subprocess
import sys

import docx
from docx.opc.constants import RELATIONSHIP_TYPE
from docx.oxml import OxmlElement
from docx.oxml.ns import qn

HEADING = "Tessary sample"
TABLE = [["Item", "Count", "Price"], ["Tea", "2", "3.50"]]
LINK_ADDRESS = "https://example.com/tessary"
BOOKMARK = "Totals"


def add_hyperlink(paragraph, text, address):
    rel = paragraph.part.relate_to(address, RELATIONSHIP_TYPE.HYPERLINK, is_external=True)
    link = OxmlElement("w:hyperlink")
    link.set(qn("r:id"), rel)
    run = OxmlElement("w:r")
    props = OxmlElement("w:rPr")
    style = OxmlElement("w:rStyle")
    style.set(qn("w:val"), "Hyperlink")
    props.append(style)
    colour = OxmlElement("w:color")
    colour.set(qn("w:val"), "0000FF")
    props.append(colour)
    underline = OxmlElement("w:u")
    underline.set(qn("w:val"), "single")
    props.append(underline)
    run.append(props)
    words = OxmlElement("w:t")
    words.text = text
    run.append(words)
    link.append(run)
    paragraph._p.append(link)


def add_bookmark(paragraph, name, text):
    start = OxmlElement("w:bookmarkStart")
    start.set(qn("w:id"), "0")
    start.set(qn("w:name"), name)
    paragraph._p.append(start)
    paragraph.add_run(text)
    end = OxmlElement("w:bookmarkEnd")
    end.set(qn("w:id"), "0")
    paragraph._p.append(end)


def add_list_item(document, text, style):
    """A list paragraph that names its list itself, as well as through its style, for readers that follow
    only a paragraph's own numbering."""
    paragraph = document.add_paragraph(text, style=style)
    numbering = document.styles[style].element.pPr.find(qn("w:numPr"))
    if numbering is not None:
        own = copy.deepcopy(numbering)
        if own.find(qn("w:ilvl")) is None:
            level = OxmlElement("w:ilvl")
            level.set(qn("w:val"), "0")
            own.insert(0, level)
        paragraph._p.get_or_add_pPr().append(own)
    return paragraph


def write_docx(path):
    document = docx.Document()
    document.add_heading(HEADING, level=1)
    body = document.add_paragraph("This document shows ")
    body.add_run("bold").bold = True
    body.add_run(" and ")
    body.add_run("italic").italic = True
    body.add_run(" words.")
    add_list_item(document, "Bulleted first", "List Bullet")
    add_list_item(document, "Bulleted second", "List Bullet")
    add_list_item(document, "Numbered first", "List Number")
    add_list_item(document, "Numbered second", "List Number")
    link = document.add_paragraph("Read more on the ")
    add_hyperlink(link, "Tessary site", LINK_ADDRESS)
    link.add_run(".")
    add_bookmark(document.add_paragraph(), BOOKMARK, "Totals")
    table = document.add_table(rows=len(TABLE), cols=len(TABLE[0]))
    table.style = "Table Grid"
    for r, row in enumerate(TABLE):
        for c, words in enumerate(row):
            table.cell(r, c).text = words
    document.core_properties.title = HEADING
    document.save(path)


def write_doc(path, tool):
    """Runs the controller tool in a scratch device folder beside the output and copies its file out."""
    device = path + ".device"
    shutil.rmtree(device, ignore_errors=True)
    os.makedirs(device)
    env = dict(os.environ)
    env.update(TESSARY_DEVICE=device, TESSARY_DISPLAY="headless")
    for name in ("TESSARY_INPUT", "TESSARY_SCREENSHOT"):
        env.pop(name, None)
    done = subprocess.run([tool], env=env)
    made = os.path.join(device, "My Documents", "sample.doc")
    if done.returncode != 0 or not os.path.isfile(made):
        sys.exit("make_samples: %s did not write the .doc sample" % tool)
    shutil.copyfile(made, path)
    shutil.rmtree(device, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, tool = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    write_docx(os.path.join(folder, "sample.docx"))
    write_doc(os.path.join(folder, "sample.doc"), tool)


if __name__ == "__main__":
    main()
