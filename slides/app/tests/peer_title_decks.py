#!/usr/bin/python3
"""LibreOffice's reading of the decks Vistrel's title test saves (VistrelTitleRunTest), for the test to
compare with what Vistrel draws: LibreOffice is not on every machine that runs the tests.

For each deck that takes a typed title, the built program opens it, switches to the outline, types the
title and saves (the test's own input script). LibreOffice then opens the saved file: the shape that holds
the title (its kind, its box as thousandths of the slide's width and height), and in its rendering of the
first slide (960 pixels wide) the dark pixels inside that box. The row names the saved slide by its
digest (FNV-1a of the whole .ppt, or of the .pptx's slide part): the test takes the row only for the same
bytes, so a change in what Vistrel saves asks for this script to run again.

Run once from the project root with /usr/bin/python3 (python3-uno imports only there), after a build:
    slides/app/tests/peer_title_decks.py [build folder, default build-asan]
It writes slides/app/tests/data/title_decks_peer.tsv.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import uno  # noqa: F401  (loads the bridge before the office module)
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402
from peer_vistrel_saves import SAVE, new_device, run  # noqa: E402

DECKS = os.path.join(ROOT, "slides", "app", "tests", "data", "decks")
OUT = os.path.join(ROOT, "slides", "app", "tests", "data", "title_decks_peer.tsv")
TITLE = "Zebrafish"
# The decks that take the title; the test's table names the same.
TAKEN = ["notitle.ppt", "outlinetitle.ppt", "notitle.pptx"]
# The test's keys: the view key twice (slide, notes, outline), the title, the view key back to the slide,
# then File > Save.
SCRIPT = ("wait 1500\nkey softkey1\nwait 300\nkey softkey1\nwait 300\n"
          f"text \"{TITLE}\"\nwait 1000\nkey softkey1\nwait 300\n" + SAVE + "quit\n")


def fnv1a(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def saved_digest(path):
    if path.endswith(".pptx"):
        with zipfile.ZipFile(path) as z:
            return fnv1a(z.read("ppt/slides/slide1.xml"))
    with open(path, "rb") as f:
        return fnv1a(f.read())


def type_and_save(build, deck):
    """The deck typed into and saved by the built program on a device of its own; the device folder and
    the saved file's path."""
    device = new_device()
    target = os.path.join(device, "My Documents", deck)
    shutil.copy(os.path.join(DECKS, deck), target)
    if run(build, device, SCRIPT, [target]) != 0:
        raise SystemExit("Vistrel failed on " + deck)
    return device, target


def title_shape(desktop, path):
    """The kind of the shape holding the title, its box in thousandths of the slide, and the slide's
    size in 1/100 mm."""
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0,
                                       (prop("Hidden", True), prop("ReadOnly", True)))
    try:
        page = doc.getDrawPages().getByIndex(0)
        width, height = page.Width, page.Height
        for i in range(page.getCount()):
            shape = page.getByIndex(i)
            if hasattr(shape, "getString") and shape.getString() == TITLE:
                p, s = shape.getPosition(), shape.getSize()
                box = (p.X * 1000 // width, p.Y * 1000 // height, (p.X + s.Width) * 1000 // width,
                       (p.Y + s.Height) * 1000 // height)
                return shape.getShapeType().split(".")[-1], box
        return "none", (0, 0, 0, 0)
    finally:
        doc.close(True)


def ink_in_box(path, box, work):
    profile = "file://" + os.path.join(work, "profile")
    subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", "png",
                    "--outdir", work, path], check=True, capture_output=True, timeout=120)
    image = Image.open(os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".png")).convert("L")
    w, h = image.size
    x0, y0, x1, y1 = box[0] * w // 1000, box[1] * h // 1000, box[2] * w // 1000, box[3] * h // 1000
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if image.getpixel((x, y)) < 128)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-asan"))
    lines = ["# deck\tdigest of the saved slide\tLibreOffice's title shape\tits box (thousandths: left top right "
             "bottom)\tdark pixels in it at 960 wide"]
    with tempfile.TemporaryDirectory() as work, office(limit=600) as (_, desktop):
        for deck in TAKEN:
            where = os.path.join(work, deck)
            os.makedirs(where)
            device, saved = type_and_save(build, deck)
            try:
                kind, box = title_shape(desktop, saved)
                ink = ink_in_box(saved, box, where)
                lines.append("\t".join([deck, saved_digest(saved), kind, " ".join(map(str, box)), str(ink)]))
            finally:
                shutil.rmtree(device, ignore_errors=True)
            print(lines[-1])
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
