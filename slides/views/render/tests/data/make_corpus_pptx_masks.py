#!/usr/bin/python3
"""LibreOffice's ink on every slide of nine corpus .pptx decks, made once and committed, the same way as
make_corpus_masks.py makes the .ppt masks: each deck is copied to a scratch folder, exported to PDF by a
private headless LibreOffice (scripts/libreoffice_peer.py), pdftocairo draws every page 640 pixels wide at
the deck's slide aspect (640 x 480 for 4:3, 640 x 360 for 16:9), and each page is reduced to 5-6-5 and cut
into blocks of 16 x 16 pixels, 40 a row, as many whole rows as the height holds; a block is inked when at
least 8 of its pixels are unlike the page's bottom-right corner (the background). One line per slide in
corpus-pptx-masks.tsv: deck, slide index, page width, page height, inked blocks, the blocks as hex digits
(row by row, 4 blocks a digit, the first block in the digit's high bit).

    /usr/bin/python3 slides/views/render/tests/data/make_corpus_pptx_masks.py CORPUS_DIR
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402
import uno  # noqa: E402

BLOCK, COLUMNS, INKED, WIDTH = 16, 40, 8, 640
DECKS = ["backgrounds", "minimal-gradient-fill-issue", "rain", "table-with-theme", "table_test",
         "sample_pptx_grouping_issues", "layouts", "bar-chart", "pie-chart"]


def reduce565(p):
    return (p[0] >> 3, p[1] >> 2, p[2] >> 3)


def page_height(path):
    """640 scaled by the deck's slide height over its width (the renderer scales by width)."""
    with zipfile.ZipFile(path) as z:
        xml = z.read("ppt/presentation.xml").decode("utf-8", "replace")
    size = re.search(r"<p:sldSz\b[^>]*>", xml).group(0)
    cx = int(re.search(r'\bcx="(\d+)"', size).group(1))
    cy = int(re.search(r'\bcy="(\d+)"', size).group(1))
    return WIDTH * cy // cx


def mask(png, height):
    image = Image.open(png).convert("RGB").resize((WIDTH, height))
    pixels = image.load()
    background = reduce565(pixels[WIDTH - 1, height - 1])
    bits = []
    for by in range(height // BLOCK):
        for bx in range(COLUMNS):
            count = 0
            for y in range(by * BLOCK, by * BLOCK + BLOCK):
                for x in range(bx * BLOCK, bx * BLOCK + BLOCK):
                    if reduce565(pixels[x, y]) != background:
                        count += 1
            bits.append(1 if count >= INKED else 0)
    digits = "".join("%x" % (bits[i] * 8 + bits[i + 1] * 4 + bits[i + 2] * 2 + bits[i + 3]) for i in range(0, len(bits), 4))
    return sum(bits), digits


def main():
    corpus = sys.argv[1]
    lines = []
    with tempfile.TemporaryDirectory() as tmp, office(limit=1800) as (_, desktop):
        for deck in DECKS:
            name = deck + ".pptx"
            # LibreOffice works on a copy: the corpus file is never opened for writing.
            copy = os.path.join(tmp, name)
            shutil.copyfile(os.path.join(corpus, "ooxml", "pptx", name), copy)
            height = page_height(copy)
            pdf = os.path.join(tmp, "deck.pdf")
            try:
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(copy), "_blank", 0, (prop("Hidden", True),))
                doc.storeToURL(uno.systemPathToFileUrl(pdf), (prop("FilterName", "impress_pdf_Export"),))
                doc.close(True)
            except Exception as e:  # a deck LibreOffice cannot open has no line
                print(name, "not converted:", e)
                continue
            for old in glob.glob(os.path.join(tmp, "page*.png")):
                os.remove(old)
            subprocess.run(["pdftocairo", "-png", "-scale-to-x", str(WIDTH), "-scale-to-y", str(height), pdf,
                            os.path.join(tmp, "page")], check=True)
            pages = sorted(glob.glob(os.path.join(tmp, "page*.png")), key=lambda p: int(p.rsplit("-", 1)[1][:-4]))
            for index, png in enumerate(pages):
                count, digits = mask(png, height)
                lines.append("%s\t%d\t%d\t%d\t%d\t%s" % (name, index, WIDTH, height, count, digits))
            os.remove(pdf)
            os.remove(copy)
            print(name, len(pages), height)
    with open(os.path.join(HERE, "corpus-pptx-masks.tsv"), "w") as out:
        out.write("# deck\tslide\twidth\theight\tinked blocks\tblocks (40 a row, hex)\n")
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
