#!/usr/bin/python3
"""LibreOffice's ink on every slide of the corpus .ppt decks, made once and committed: each deck is exported
to PDF by a private headless LibreOffice (scripts/libreoffice_peer.py), pdftocairo draws every page at
640 x 480, and each page is reduced to 5-6-5 and cut into 40 x 30 blocks of 16 x 16 pixels; a block is
inked when at least 8 of its pixels are unlike the page's bottom-right corner (the background). One line
per slide in corpus-ppt-masks.tsv: deck, slide index, inked blocks, the blocks as 300 hex digits (row by
row, 4 blocks a digit, the first block in the digit's high bit).

    /usr/bin/python3 slides/views/render/tests/data/make_corpus_masks.py CORPUS_DIR
"""
import glob
import os
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402
import uno  # noqa: E402

BLOCK, COLUMNS, ROWS, INKED = 16, 40, 30, 8


def reduce565(p):
    return (p[0] >> 3, p[1] >> 2, p[2] >> 3)


def mask(png):
    image = Image.open(png).convert("RGB").resize((640, 480))
    pixels = image.load()
    background = reduce565(pixels[639, 479])
    bits = []
    for by in range(ROWS):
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
    decks = sorted(glob.glob(os.path.join(corpus, "ole2", "ppt", "*.ppt")))
    lines = []
    with tempfile.TemporaryDirectory() as tmp, office(limit=1800) as (_, desktop):
        for path in decks:
            name = os.path.basename(path)
            pdf = os.path.join(tmp, "deck.pdf")
            try:
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
                doc.storeToURL(uno.systemPathToFileUrl(pdf), (prop("FilterName", "impress_pdf_Export"),))
                doc.close(True)
            except Exception as e:  # a deck LibreOffice cannot open has no line
                print(name, "not converted:", e)
                continue
            for old in glob.glob(os.path.join(tmp, "page*.png")):
                os.remove(old)
            subprocess.run(["pdftocairo", "-png", "-scale-to-x", "640", "-scale-to-y", "480", pdf,
                            os.path.join(tmp, "page")], check=True)
            pages = sorted(glob.glob(os.path.join(tmp, "page*.png")), key=lambda p: int(p.rsplit("-", 1)[1][:-4]))
            for index, png in enumerate(pages):
                count, digits = mask(png)
                lines.append("%s\t%d\t%d\t%s" % (name, index, count, digits))
            os.remove(pdf)
            print(name, len(pages))
    with open(os.path.join(HERE, "corpus-ppt-masks.tsv"), "w") as out:
        out.write("# deck\tslide\tinked blocks\tblocks (40 x 30, hex)\n")
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
