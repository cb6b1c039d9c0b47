#!/usr/bin/python3
"""Saves presentations through Vistrel's menus and has LibreOffice read each saved file.

Each case starts the built program under the headless display on a device folder of its own, drives its
menus with an input script (slide commands, Save, Save As), and then opens the saved file in LibreOffice
Impress: the slide count and every slide's texts (shapes in LibreOffice's order, paragraph breaks as \\r)
are compared with what the case expects, computed from LibreOffice's reading of the file it started from.

Run once from the project root with /usr/bin/python3 (python3-uno imports only there), after a build:
    slides/app/tests/peer_vistrel_saves.py [build folder, default build-asan]
It writes slides/app/tests/data/peer_vistrel_saves.txt: one block per case, "ok" or what differed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import uno  # noqa: F401  (loads the bridge before the office module)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus")
OUT = os.path.join(ROOT, "slides", "app", "tests", "data", "peer_vistrel_saves.txt")

# Menu positions (separators not counted): File 0 (Save 2, Save As 3), Slide 3 (New 0, Duplicate 1).
MENU = "key softkey2\nwait 200\n"


def menu(top, item):
    return MENU + "key down\n" * top + "key right\nwait 100\n" + "key down\n" * item + "key enter\nwait 800\n"


BACK = "key softkey1\nwait 300\n"
SAVE = menu(0, 2)
SAVE_AS = menu(0, 3) + "text \"Copy\"\nkey softkey1\nwait 1500\n"


def texts(desktop, path):
    """Slide count and each slide's texts as LibreOffice reads the file."""
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0,
                                       (prop("Hidden", True), prop("ReadOnly", True)))
    try:
        slides = []
        pages = doc.getDrawPages()
        for i in range(pages.getCount()):
            page = pages.getByIndex(i)
            found = []
            for j in range(page.getCount()):
                shape = page.getByIndex(j)
                if hasattr(shape, "getString"):
                    text = shape.getString().replace("\n", "\\r")
                    if text:
                        found.append(text)
            slides.append(found)
        return slides
    finally:
        doc.close(True)


def run(build, device, script, args):
    script_path = os.path.join(device, "input.script")
    with open(script_path, "w") as f:
        f.write(script)
    env = dict(os.environ, TESSARY_DEVICE=device, TESSARY_DISPLAY="headless", TESSARY_SCREEN="240x320",
               TESSARY_INPUT=script_path, TESSARY_INPUT_CLOCK="skip", ASAN_OPTIONS="detect_leaks=0")
    env.pop("TESSARY_SCREENSHOT", None)
    return subprocess.run([os.path.join(build, "bin", "Vistrel")] + args, env=env, timeout=300,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).returncode


def main():
    build = os.path.join(ROOT, sys.argv[1] if len(sys.argv) > 1 else "build-asan")
    deck = os.path.join(CORPUS, "ole2", "ppt", "basic_test_ppt_file.ppt")
    lines = []
    with office(limit=600) as (_, desktop):
        original = texts(desktop, deck)
        n = len(original)
        cases = [
            # name, script, the saved file (relative to the device), the expected slides
            ("new slide, Save", "wait 1500\n" + menu(3, 0) + BACK + SAVE + "quit\n", "My Documents/deck.ppt",
             original[:1] + [[]] + original[1:]),
            ("duplicate, Save As", "wait 1500\n" + menu(3, 1) + BACK + SAVE_AS + "quit\n",
             "My Documents/Copy.ppt", original[:1] + original[:1] + original[1:]),
            ("new presentation, Save As", "wait 1500\n" + SAVE_AS + "quit\n", "My Documents/Copy.ppt",
             [["Click to add title", "Click to add subtitle"], ["Click to add title", "Click to add text"]]),
        ]
        lines.append("# LibreOffice's reading of files Vistrel saved; %s has %d slides" % (os.path.basename(deck), n))
        for name, script, saved, expected in cases:
            device = tempfile.mkdtemp(prefix="vistrel-peer-")
            try:
                os.makedirs(os.path.join(device, "My Documents"))
                args = []
                if not name.startswith("new presentation"):
                    shutil.copyfile(deck, os.path.join(device, "My Documents", "deck.ppt"))
                    args = [os.path.join(device, "My Documents", "deck.ppt")]
                code = run(build, device, script, args)
                path = os.path.join(device, saved)
                if code != 0 or not os.path.exists(path):
                    lines.append("%s\tFAILED\texit %d, saved file %s" % (name, code, "there" if os.path.exists(path) else "missing"))
                    continue
                got = texts(desktop, path)
                verdict = "ok" if got == expected else "DIFFERS"
                lines.append("%s\t%s\tslides %d (expected %d)" % (name, verdict, len(got), len(expected)))
                for i, slide in enumerate(got):
                    lines.append("\tslide %d\t%s" % (i + 1, " | ".join(slide)))
                if got != expected:
                    for i, slide in enumerate(expected):
                        lines.append("\texpected %d\t%s" % (i + 1, " | ".join(slide)))
            finally:
                shutil.rmtree(device, ignore_errors=True)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
