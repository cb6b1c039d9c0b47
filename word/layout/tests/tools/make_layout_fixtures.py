#!/usr/bin/python3
# Makes the layout's expected line tables with LibreOffice, once; the tests never need it.
#
# Writes ../data/lo_layout.twm, paragraphs in the test model's text format (Liberation Serif, Sans and
# Mono in whole points, the four alignments, mixed runs, no indents and no hyphenation), and for each text
# width W (200, 320 and 450 pixels at 96 dpi) the same paragraphs as a flat ODF document whose text is
# W x 72 / 96 points wide. soffice --headless turns each into PDF, mutool reads the lines
# back (mutool's structured text: each character's origin), and ../data/lo_layout_lines.tsv gets one row
# per line: width, paragraph, line, first word, x of the first word and the line's baseline (points, from
# the text's left edge and the page's top).
#
# Each paragraph starts with a marker word ("p00" ...) so that the lines can be given to their paragraphs.
import os
import random
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
WIDTHS = (200, 320, 450)
FONTS = ((0, "roman", "Liberation Serif"), (1, "swiss", "Liberation Sans"), (2, "modern", "Liberation Mono"))
SIZES = (8, 9, 10, 11, 12, 14)
ALIGN = ("start", "center", "end", "justify")
WORDS = ("the quick brown fox jumps over a lazy dog while seven wizards box and quietly judge "
         "every sphinx of black quartz in an old market near the river where small boats wait for "
         "morning light and people walk slowly past houses gardens bridges towers windows doors "
         "mountains clouds letters numbers paper ink stone glass water iron silver summer winter").split()


def make_paragraphs():
    rng = random.Random(20261214)
    paragraphs = []
    for p in range(36):
        runs = []
        for r in range(rng.randint(2, 5)):
            font = rng.randrange(3)
            size = rng.choice(SIZES)
            bold = rng.random() < 0.25
            italic = rng.random() < 0.25
            words = [rng.choice(WORDS) for _ in range(rng.randint(3, 14))]
            if r == 0:
                words[0] = "p%02d" % p
            runs.append((font, size, bold, italic, " ".join(words) + " "))
        last = runs[-1]
        runs[-1] = last[:4] + (last[4].rstrip(),)
        paragraphs.append((p % 4, runs))
    return paragraphs


def write_model(paragraphs, path):
    lines = ["# Paragraphs laid out by LibreOffice for the layout's comparison (made by tools/make_layout_fixtures.py)."]
    for index, family, name in FONTS:
        lines.append("font %d %s %s" % (index, family, name))
    for align, runs in paragraphs:
        lines.append("para align=%d" % (3 if align == 3 else align))
        for font, size, bold, italic, text in runs:
            keys = "font=%d size=%d" % (font, 2 * size) + (" b" if bold else "") + (" i" if italic else "")
            lines.append("run %s : %s" % (keys, text))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_fodt(paragraphs, width_px, path):
    text_width = width_px * 72.0 / 96.0
    margin = 36.0
    styles = []
    for a, name in enumerate(ALIGN):
        styles.append('<style:style style:name="P%d" style:family="paragraph"><style:paragraph-properties '
                      'fo:text-align="%s" fo:margin-top="0pt" fo:margin-bottom="0pt" fo:margin-left="0pt" '
                      'fo:margin-right="0pt" fo:text-indent="0pt" fo:line-height="100%%" fo:hyphenate="false" '
                      'fo:orphans="0" fo:widows="0" style:justify-single-word="false"/>'
                      '<style:text-properties fo:hyphenate="false"/></style:style>' % (a, name))
    spans = {}
    body = []
    for align, runs in paragraphs:
        parts = []
        for font, size, bold, italic, text in runs:
            key = (font, size, bold, italic)
            if key not in spans:
                spans[key] = "T%d" % len(spans)
            parts.append('<text:span text:style-name="%s">%s</text:span>' % (spans[key], escape(text)))
        body.append('<text:p text:style-name="P%d">%s</text:p>' % (align, "".join(parts)))
    for (font, size, bold, italic), name in spans.items():
        styles.append('<style:style style:name="%s" style:family="text"><style:text-properties '
                      'style:font-name="%s" fo:font-family="\'%s\'" fo:font-size="%dpt" fo:font-weight="%s" '
                      'fo:font-style="%s" fo:hyphenate="false"/></style:style>'
                      % (name, FONTS[font][2], FONTS[font][2], size, "bold" if bold else "normal",
                         "italic" if italic else "normal"))
    doc = ('<?xml version="1.0" encoding="UTF-8"?>\n'
           '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
           'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
           'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
           'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
           'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
           'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">'
           '<office:font-face-decls>%s</office:font-face-decls>'
           '<office:styles><style:default-style style:family="paragraph"><style:paragraph-properties '
           'fo:hyphenate="false"/><style:text-properties fo:hyphenate="false" fo:language="en" '
           'fo:country="US"/></style:default-style></office:styles>'
           '<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties '
           'fo:page-width="%.3fpt" fo:page-height="2000pt" fo:margin-left="%.1fpt" fo:margin-right="%.1fpt" '
           'fo:margin-top="%.1fpt" fo:margin-bottom="%.1fpt"/></style:page-layout>%s</office:automatic-styles>'
           '<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/>'
           '</office:master-styles><office:body><office:text>%s</office:text></office:body></office:document>'
           % ("".join('<style:font-face style:name="%s" svg:font-family="\'%s\'"/>' % (f[2], f[2]) for f in FONTS),
              text_width + 2 * margin, margin, margin, margin, margin, "".join(styles), "".join(body)))
    with open(path, "w") as f:
        f.write(doc)
    return margin


def read_lines(pdf, margin):
    # mutool's structured text gives every character's origin: the characters of one baseline make a line.
    xml = subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", pdf], check=True, capture_output=True,
                         text=True).stdout
    out = []
    page_offset = 0.0
    for page in ET.fromstring(xml).iter("page"):
        baselines = {}
        for char in page.iter("char"):
            y = round(float(char.get("y")), 1)
            baselines.setdefault(y, []).append((float(char.get("x")), char.get("c")))
        for y in sorted(baselines):
            chars = sorted(baselines[y])
            text = "".join(c for _, c in chars).lstrip()
            first = text.split(" ")[0]
            x = next(x for x, c in chars if c != " ")
            out.append((first, x - margin, y + page_offset))
        page_offset += float(page.get("height"))
    return out


def main():
    paragraphs = make_paragraphs()
    os.makedirs(DATA, exist_ok=True)
    write_model(paragraphs, os.path.join(DATA, "lo_layout.twm"))
    rows = ["# width\tparagraph\tline\tfirst word\tx (pt)\tbaseline (pt)"]
    with tempfile.TemporaryDirectory() as work:
        for width in WIDTHS:
            fodt = os.path.join(work, "layout%d.fodt" % width)
            margin = write_fodt(paragraphs, width, fodt)
            subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                            "--convert-to", "pdf", "--outdir", work, fodt], check=True, capture_output=True)
            paragraph, line = -1, 0
            for first, x, baseline in read_lines(os.path.join(work, "layout%d.pdf" % width), margin):
                m = re.fullmatch(r"p(\d\d)", first)
                if m:
                    paragraph, line = int(m.group(1)), 0
                rows.append("%d\t%d\t%d\t%s\t%.2f\t%.2f" % (width, paragraph, line, first, x, baseline))
                line += 1
    with open(os.path.join(DATA, "lo_layout_lines.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    sys.exit(main())
