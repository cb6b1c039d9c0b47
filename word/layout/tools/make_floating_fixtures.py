#!/usr/bin/python3
"""Makes tests/data/floating.docx, a document whose two pictures float (wp:anchor), and the peer file
tests/data/floating_peer.tsv: where LibreOffice draws each picture's colour on its first page.

The pictures are flat colours, so a screenshot shows each by its colour alone: a red one in front of the
text (positioned from the column and the paragraph) and a blue one behind it (behindDoc, positioned from
the margin and the page). python-docx writes the package with the two pictures inline; their wp:inline
elements are then rewritten as wp:anchor with zipfile. LibreOffice converts the package to PDF once and
pdftocairo draws its first page; the peer file gives, per colour, the pixel box at 96 dpi and the page
size. Run once with /usr/bin/python3; the outputs are committed.
"""
import io
import os
import re
import subprocess
import sys
import tempfile
import zipfile

import docx
from docx.shared import Inches
from PIL import Image

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
OUT = os.path.join(ROOT, "word", "layout", "tools", "tests", "data")
sys.path.insert(0, os.path.join(ROOT, "scripts"))

COLOURS = {"red": (230, 20, 20), "blue": (20, 40, 230)}
WORDS = ("The quick brown fox jumps over the lazy dog while the picture floats beside these words. " * 3).strip()


def flat_png(rgb, size):
    data = io.BytesIO()
    Image.new("RGB", size, rgb).save(data, "PNG")
    data.seek(0)
    return data


# (colour, behind the text, horizontal base and offset in EMU, vertical base and offset in EMU)
ANCHORS = [("red", False, "column", 1828800, "paragraph", 190500),
           ("blue", True, "margin", 3657600, "page", 4572000)]


def anchor_xml(inline, behind, h_from, h_offset, v_from, v_offset, index):
    """wp:anchor around the inline picture's extent, properties and graphic."""
    body = inline.group(2)
    extent = re.search(r"<wp:extent [^>]*/>", body).group(0)
    rest = body[body.index(extent) + len(extent):]
    rest = re.sub(r"<wp:effectExtent [^>]*/>", "", rest)
    # The namespaces python-docx declares on the inline element go with it.
    spaces = "".join(" " + d for d in re.findall(r'xmlns:\w+="[^"]*"', inline.group(1)))
    return ('<wp:anchor%s distT="0" distB="0" distL="114300" distR="114300" simplePos="0" '
            'relativeHeight="%d" behindDoc="%d" locked="0" layoutInCell="1" allowOverlap="1">'
            '<wp:simplePos x="0" y="0"/>'
            '<wp:positionH relativeFrom="%s"><wp:posOffset>%d</wp:posOffset></wp:positionH>'
            '<wp:positionV relativeFrom="%s"><wp:posOffset>%d</wp:posOffset></wp:positionV>'
            '%s<wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapNone/>%s</wp:anchor>'
            % (spaces, 251659264 + index, 1 if behind else 0, h_from, h_offset, v_from, v_offset, extent, rest))


def make_docx(path):
    document = docx.Document()
    document.add_paragraph("A document with two floating pictures.")
    for i, (colour, _behind, *_rest) in enumerate(ANCHORS):
        paragraph = document.add_paragraph("Paragraph %d. " % (i + 1))
        run = paragraph.add_run()
        run.add_picture(flat_png(COLOURS[colour], (160, 80)), width=Inches(1.5))
        paragraph.add_run(" " + WORDS)
    document.add_paragraph("The last paragraph.")
    data = io.BytesIO()
    document.save(data)
    with zipfile.ZipFile(data) as source:
        items = [(info, source.read(info.filename)) for info in source.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as target:
        for info, content in items:
            if info.filename == "word/document.xml":
                xml = content.decode("utf-8")
                inlines = list(re.finditer(r"<wp:inline([^>]*)>(.*?)</wp:inline>", xml, re.S))
                assert len(inlines) == len(ANCHORS)
                for index in reversed(range(len(inlines))):
                    m = inlines[index]
                    _colour, behind, h_from, h_offset, v_from, v_offset = ANCHORS[index]
                    xml = xml[:m.start()] + anchor_xml(m, behind, h_from, h_offset, v_from, v_offset, index) + \
                        xml[m.end():]
                content = xml.encode("utf-8")
            target.writestr(info, content)


def colour_boxes(png):
    image = Image.open(png).convert("RGB")
    width, height = image.size
    pixels = image.load()
    boxes = {}
    for y in range(height):
        for x in range(width):
            r, g, b = pixels[x, y]
            for name, (cr, cg, cb) in COLOURS.items():
                if abs(r - cr) < 40 and abs(g - cg) < 40 and abs(b - cb) < 40:
                    left, top, right, bottom = boxes.get(name, (x, y, x, y))
                    boxes[name] = (min(left, x), min(top, y), max(right, x), max(bottom, y))
    return (width, height), boxes


def main():
    os.makedirs(OUT, exist_ok=True)
    target = os.path.join(OUT, "floating.docx")
    make_docx(target)
    from libreoffice_peer import office, prop
    import uno
    with tempfile.TemporaryDirectory() as work:
        pdf = os.path.join(work, "floating.pdf")
        with office(limit=180) as (_context, desktop):
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(target), "_blank", 0,
                                               (prop("Hidden", True),))
            doc.storeToURL(uno.systemPathToFileUrl(pdf), (prop("FilterName", "writer_pdf_Export"),))
            doc.close(True)
        subprocess.run(["pdftocairo", "-png", "-r", "96", "-f", "1", "-l", "1", "-singlefile", pdf,
                        os.path.join(work, "page")], check=True)
        (width, height), boxes = colour_boxes(os.path.join(work, "page.png"))
    with open(os.path.join(OUT, "floating_peer.tsv"), "w") as out:
        out.write("# LibreOffice's first page of floating.docx at 96 dpi (make_floating_fixtures.py): the page\n"
                  "# size, then per picture colour the box of its pixels (left, top, right, bottom).\n")
        out.write("page\t%d\t%d\n" % (width, height))
        for name in COLOURS:
            if name in boxes:
                out.write("%s\t%d\t%d\t%d\t%d\n" % ((name,) + boxes[name]))


if __name__ == "__main__":
    main()
