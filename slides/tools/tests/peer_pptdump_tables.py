#!/usr/bin/python3
"""Makes the peer tables pptdump --texts is compared with: Apache POI's and LibreOffice Impress's reading of
every corpus presentation, of the two samples made at build time and of files Vistrel saved.

Per file each table holds, as pptdump --texts prints it: the slide count, per slide its title placeholders'
texts ("title"), its other text placeholders' (body, subtitle, half and quarter bodies: "body") and its
notes, each text with its breaks and runs of white space made one space. A file a peer cannot read has
"error WHY".

The files Vistrel saves are made first by driving the built program through its menus (as
slides/app/tests/peer_vistrel_saves.py does) and kept in data/saved/, so the test reads the same bytes.

Run once from the project root with /usr/bin/python3 (python3-uno imports only there), after a build,
with Debian's libapache-poi-java and a JDK (javac) installed:
    slides/tools/tests/peer_pptdump_tables.py [build folder, default build-asan]
It writes slides/tools/tests/data/peer_poi_texts.txt and peer_libreoffice_texts.txt.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

import uno  # noqa: F401  (loads the bridge before the office module)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus")
DATA = os.path.join(HERE, "data")
SAVED = os.path.join(DATA, "saved")
POI_JARS = ["poi", "poi-scratchpad", "poi-ooxml", "poi-ooxml-schemas", "xmlbeans", "commons-collections4",
            "commons-compress", "commons-math3", "commons-codec", "curvesapi", "commons-io"]
SPACES = {" ", "\t", "\r", "\n", "\x0b", "\xa0", "\u2028", "\u2029"}


def normalise(text):
    out, space = [], False
    for c in text:
        if c in SPACES:
            space = bool(out)
            continue
        if ord(c) < 0x20 or c == "\ufffc":
            continue
        if space:
            out.append(" ")
        space = False
        out.append(c)
    return "".join(out)


def files(build):
    """(name, path) of every file the tables cover; names as the test resolves them."""
    out = []
    for pattern in ("ole2/ppt/*.ppt", "ooxml/pptx/*.pptx", "ooxml/pptx/*.pptm", "ooxml/pptx/*.ppsx"):
        for path in sorted(glob.glob(os.path.join(CORPUS, pattern))):
            out.append(("corpus:" + os.path.relpath(path, CORPUS), path))
    for name in ("sample.ppt", "sample.pptx"):
        out.append(("sample:" + name, os.path.join(build, "run", name)))
    for path in sorted(glob.glob(os.path.join(SAVED, "*"))):
        out.append(("saved:" + os.path.basename(path), path))
    return out


# ---- Files Vistrel saves ----

MENU = "key softkey2\nwait 200\n"


def menu(top, item):
    return MENU + "key down\n" * top + "key right\nwait 100\n" + "key down\n" * item + "key enter\nwait 800\n"


BACK = "key softkey1\nwait 300\n"
SAVE = menu(0, 2)
SAVE_AS = menu(0, 3) + "text \"Copy\"\nkey softkey1\nwait 1500\n"


def run_vistrel(build, device, script, args, suite_format=None):
    script_path = os.path.join(device, "input.script")
    with open(script_path, "w") as f:
        f.write(script)
    env = dict(os.environ, TESSARY_DEVICE=device, TESSARY_DISPLAY="headless", TESSARY_SCREEN="240x320",
               TESSARY_INPUT=script_path, TESSARY_INPUT_CLOCK="skip", ASAN_OPTIONS="detect_leaks=0")
    env.pop("TESSARY_SCREENSHOT", None)
    return subprocess.run([os.path.join(build, "bin", "Vistrel")] + args, env=env, timeout=300,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).returncode


def make_saved(build):
    """Drives Vistrel to save presentations into data/saved/."""
    deck = os.path.join(CORPUS, "ole2", "ppt", "basic_test_ppt_file.ppt")
    cases = [
        # saved name, script, the file it saves (relative to the device), whether it starts on the deck
        ("new-presentation.ppt", "wait 1500\n" + SAVE_AS + "quit\n", "My Documents/Copy.ppt", False),
        ("new-slide-saved.ppt", "wait 1500\n" + menu(3, 0) + BACK + SAVE + "quit\n", "My Documents/deck.ppt", True),
        ("duplicate-saved-as.ppt", "wait 1500\n" + menu(3, 1) + BACK + SAVE_AS + "quit\n", "My Documents/Copy.ppt",
         True),
    ]
    shutil.rmtree(SAVED, ignore_errors=True)
    os.makedirs(SAVED)
    for name, script, saved, on_deck in cases:
        device = tempfile.mkdtemp(prefix="vistrel-peer-")
        try:
            os.makedirs(os.path.join(device, "My Documents"))
            args = []
            if on_deck:
                shutil.copyfile(deck, os.path.join(device, "My Documents", "deck.ppt"))
                args = [os.path.join(device, "My Documents", "deck.ppt")]
            code = run_vistrel(build, device, script, args)
            path = os.path.join(device, saved)
            if code != 0 or not os.path.exists(path):
                print("%s: Vistrel ended with %d, saved file %s" % (name, code, "there" if os.path.exists(path) else "missing"))
                continue
            shutil.copyfile(path, os.path.join(SAVED, name))
        finally:
            shutil.rmtree(device, ignore_errors=True)


# ---- Apache POI ----

def poi_table(listed):
    jars = []
    for jar in POI_JARS:
        path = "/usr/share/java/%s.jar" % jar
        if not os.path.exists(path):
            sys.exit("missing %s: apt-get install libapache-poi-java" % path)
        jars.append(path)
    classes = tempfile.mkdtemp(prefix="poi-classes-")
    try:
        classpath = ":".join(jars)
        subprocess.run(["javac", "-d", classes, "-cp", classpath, os.path.join(HERE, "PoiSlideTexts.java")],
                       check=True)
        args = []
        for name, path in listed:
            args += [name, path]
        result = subprocess.run(["java", "-cp", classes + ":" + classpath, "PoiSlideTexts"] + args,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True, timeout=1800)
        return result.stdout.decode("utf-8")
    finally:
        shutil.rmtree(classes, ignore_errors=True)


# ---- LibreOffice ----

TITLE = {"com.sun.star.presentation.TitleTextShape"}
BODY = {"com.sun.star.presentation.OutlinerShape", "com.sun.star.presentation.SubtitleShape"}


def libreoffice_block(desktop, name, path):
    lines = ["== " + name]
    try:
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0,
                                           (prop("Hidden", True), prop("ReadOnly", True)))
    except Exception as e:  # noqa: BLE001  (the office's own exceptions)
        return lines + ["error " + type(e).__name__]
    if doc is None or not hasattr(doc, "getDrawPages"):
        if doc is not None:
            doc.close(True)
        return lines + ["error not a presentation"]
    try:
        pages = doc.getDrawPages()
        lines.append("slides %d" % pages.getCount())
        for i in range(pages.getCount()):
            page = pages.getByIndex(i)
            lines.append("slide %d" % i)
            for j in range(page.getCount()):
                shape = page.getByIndex(j)
                kind = shape.getShapeType()
                tag = "title" if kind in TITLE else "body" if kind in BODY else None
                # An empty placeholder shows its prompt text, which is no text of the slide.
                if tag is None or not hasattr(shape, "getString") or shape.IsEmptyPresentationObject:
                    continue
                text = normalise(shape.getString())
                if text:
                    lines.append("%s %s" % (tag, text))
            notes_page = page.getNotesPage()
            texts = []
            for j in range(notes_page.getCount()):
                shape = notes_page.getByIndex(j)
                if shape.getShapeType() == "com.sun.star.presentation.NotesShape" and \
                        not shape.IsEmptyPresentationObject:
                    texts.append(shape.getString())
            notes = normalise("\n".join(texts))
            if notes:
                lines.append("notes " + notes)
    finally:
        doc.close(True)
    return lines


def libreoffice_table(listed):
    lines = []
    with office(limit=1800) as (_, desktop):
        for name, path in listed:
            lines += libreoffice_block(desktop, name, path)
    return "\n".join(lines) + "\n"


def main():
    build = os.path.join(ROOT, sys.argv[1] if len(sys.argv) > 1 else "build-asan")
    make_saved(build)
    listed = files(build)
    head = "# %s's reading of every corpus presentation, the samples and files Vistrel saved " \
           "(slides/tools/tests/peer_pptdump_tables.py)\n"
    with open(os.path.join(DATA, "peer_poi_texts.txt"), "w") as f:
        f.write(head % "Apache POI" + poi_table(listed))
    with open(os.path.join(DATA, "peer_libreoffice_texts.txt"), "w") as f:
        f.write(head % "LibreOffice Impress" + libreoffice_table(listed))


if __name__ == "__main__":
    main()
