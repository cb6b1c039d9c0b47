#!/usr/bin/python3
"""Has LibreOffice read the decks Vistrel's kill sweep restored and saved.

The sweep keeps each restored and saved deck, with the first slide's title as pptdump read it, when
TESSARY_KILL_SWEEP_SAVED_DIR names a folder:

    TESSARY_KILL_SWEEP_SAVED_DIR=/tmp/swept TESSARY_KILL_SWEEP_PROGRAMS=Vistrel bash scripts/kill-sweep.sh
    /usr/bin/python3 slides/app/tests/peer_kill_sweep.py /tmp/swept

Each deck must open in LibreOffice Impress with the two slides of SampleShow, which the sweep types into,
and LibreOffice's first title must be pptdump's (white space left out). Prints one line per deck and ends
with status 1 when any deck differs. Run with /usr/bin/python3 (python3-uno imports only there).
"""
import os
import re
import sys

import uno

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

TITLE_SHAPES = ("com.sun.star.presentation.TitleTextShape",)


def squash(text):
    return re.sub(r"[\s\u000b\u2028\u2029]+", "", text)


def read(desktop, path):
    """The slide count and the first slide's title as LibreOffice reads the file."""
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0,
                                       (prop("Hidden", True), prop("ReadOnly", True)))
    if doc is None:
        return 0, None
    try:
        pages = doc.getDrawPages()
        first = pages.getByIndex(0)
        title = ""
        for i in range(first.getCount()):
            shape = first.getByIndex(i)
            if shape.getShapeType() in TITLE_SHAPES:
                title = shape.getString()
                break
        return pages.getCount(), title
    finally:
        doc.close(True)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("TESSARY_KILL_SWEEP_SAVED_DIR", "")
    if not folder or not os.path.isfile(os.path.join(folder, "titles.tsv")):
        print("usage: peer_kill_sweep.py FOLDER (holding the sweep's titles.tsv)", file=sys.stderr)
        return 2
    with open(os.path.join(folder, "titles.tsv"), encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t", 1) for line in f if "\t" in line]
    differ = 0
    with office(limit=1800) as (_, desktop):
        for name, expected in rows:
            slides, title = read(desktop, os.path.abspath(os.path.join(folder, name)))
            ok = slides == 2 and title is not None and squash(title) == squash(expected)
            differ += not ok
            print("%s\t%s\tslides %d\tLibreOffice: %s\tpptdump: %s" % (name, "ok" if ok else "DIFFERS", slides,
                                                                        title, expected))
    print("%d decks, %d differ" % (len(rows), differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
