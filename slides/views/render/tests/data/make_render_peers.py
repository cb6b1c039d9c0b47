#!/usr/bin/python3
"""LibreOffice's pages of the slide-rendering fixtures, made once and committed: each render-*.pptx is
exported to PDF by a private headless LibreOffice (scripts/libreoffice_peer.py) and pdftocairo draws the
page at 640 x 480 (render-*.peer.png). Run after make_render_fixtures.py; patterns given as arguments
choose other decks of this folder (colour-*.pptx after make_colour_fixtures.py):

    /usr/bin/python3 slides/views/render/tests/data/make_render_peers.py [pattern ...]
"""
import glob
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402
import uno  # noqa: E402


def main():
    patterns = sys.argv[1:] or ["render-*.pptx"]
    decks = sorted(path for pattern in patterns for path in glob.glob(os.path.join(HERE, pattern)))
    with tempfile.TemporaryDirectory() as tmp, office(limit=600) as (_, desktop):
        for path in decks:
            name = os.path.basename(path)[:-5]
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
            pdf = os.path.join(tmp, name + ".pdf")
            doc.storeToURL(uno.systemPathToFileUrl(pdf), (prop("FilterName", "impress_pdf_Export"),))
            doc.close(True)
            out = os.path.join(HERE, name + ".peer")
            subprocess.run(["pdftocairo", "-png", "-singlefile", "-scale-to-x", "640", "-scale-to-y", "480", pdf, out],
                           check=True)
            print(name)


if __name__ == "__main__":
    main()
