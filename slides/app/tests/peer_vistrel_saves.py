#!/usr/bin/python3
"""Saves presentations through Vistrel's menus and has LibreOffice read each saved file.

Each case starts the built program under the headless display on a device folder of its own, drives its
menus with an input script (slide commands, Save, Save As), and then opens the saved file in LibreOffice
Impress: the slide count and every slide's texts (shapes in LibreOffice's order, paragraph breaks as \\r)
are compared with what the case expects, computed from LibreOffice's reading of the file it started from.

Then the end-to-end session of the program's tests (data/vistrel_end_to_end.script: typing in the outline,
notes, find and replace, the clipboard, the slide order dialog, undo and redo, saves from the menu and the
toolbar) on both samples, SampleShow in both formats and a new presentation of each format; LibreOffice
reads each saved file's slide order, titles, bodies and notes (white space made one space). Last, typing
killed mid-way in the outline of each sample, restored at the next start and saved: LibreOffice reads the
first title, which holds the text typed up to the marker shot and at most what was typed after it.

Run once from the project root with /usr/bin/python3 (python3-uno imports only there), after a build:
    slides/app/tests/peer_vistrel_saves.py [build folder, default build-asan]
It writes slides/app/tests/data/peer_vistrel_saves.txt: one block per case, "ok" or what differed.
"""
import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import uno  # noqa: F401  (loads the bridge before the office module)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus")
OUT = os.path.join(ROOT, "slides", "app", "tests", "data", "peer_vistrel_saves.txt")
SESSION = os.path.join(ROOT, "slides", "app", "tests", "data", "vistrel_end_to_end.script")

# Menu positions (separators not counted): File 0 (Save 2, Save As 3), Slide 3 (New 0, Duplicate 1).
MENU = "key softkey2\nwait 200\n"


def menu(top, item):
    return MENU + "key down\n" * top + "key right\nwait 100\n" + "key down\n" * item + "key enter\nwait 800\n"


BACK = "key softkey1\nwait 300\n"
SAVE = menu(0, 2)
SAVE_AS = menu(0, 3) + "text \"Copy\"\nkey softkey1\nwait 1500\n"


@contextlib.contextmanager
def draw_pages(desktop, path):
    """The file's slides as LibreOffice reads it (hidden, read-only), closed again afterwards."""
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0,
                                       (prop("Hidden", True), prop("ReadOnly", True)))
    try:
        pages = doc.getDrawPages()
        yield [pages.getByIndex(i) for i in range(pages.getCount())]
    finally:
        doc.close(True)


def shapes(page):
    return [page.getByIndex(j) for j in range(page.getCount())]


def texts(desktop, path):
    """Slide count and each slide's texts as LibreOffice reads the file."""
    with draw_pages(desktop, path) as pages:
        return [[t for t in (shape.getString().replace("\n", "\\r") for shape in shapes(page)
                             if hasattr(shape, "getString")) if t] for page in pages]


def start(build, device, script, args, name="input"):
    script_path = os.path.join(device, name + ".script")
    with open(script_path, "w") as f:
        f.write(script)
    env = dict(os.environ, TESSARY_DEVICE=device, TESSARY_DISPLAY="headless", TESSARY_SCREEN="240x320",
               TESSARY_INPUT=script_path, TESSARY_INPUT_CLOCK="skip", ASAN_OPTIONS="detect_leaks=0")
    env.pop("TESSARY_SCREENSHOT", None)
    return subprocess.Popen([os.path.join(build, "bin", "Vistrel")] + args, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run(build, device, script, args, name="input"):
    return start(build, device, script, args, name).wait(timeout=300)


def new_device(new_format=1):
    """A device folder with "My Documents", the file-type question answered and the suite's format for new
    presentations."""
    device = tempfile.mkdtemp(prefix="vistrel-peer-")
    os.makedirs(os.path.join(device, "My Documents"))
    os.makedirs(os.path.join(device, "Windows"))
    with open(os.path.join(device, "Windows", "Registry.txt"), "w") as f:
        f.write("Tessary registry 1\n[HKEY_CURRENT_USER]\n[HKEY_CURRENT_USER\\Software]\n"
                "[HKEY_CURRENT_USER\\Software\\Tessary]\n\"NewFileFormat\"=dword:%08x\n"
                "[HKEY_CURRENT_USER\\Software\\Tessary\\Vistrel]\n\"AppIsDefFileHandler\"=dword:00000000\n"
                "\"AppIsDefFileHandler2\"=dword:00000000\n" % new_format)
    return device


def report(lines, name, got, expected):
    """One case's block of the report: its verdict, the slides read, and what was expected when they differ."""
    lines.append("%s\t%s\tslides %d (expected %d)" % (name, "ok" if got == expected else "DIFFERS", len(got),
                                                      len(expected)))
    for i, slide in enumerate(got):
        lines.append("\tslide %d\t%s" % (i + 1, " | ".join(slide)))
    if got != expected:
        for i, slide in enumerate(expected):
            lines.append("\texpected %d\t%s" % (i + 1, " | ".join(slide)))


def one_space(text):
    return re.sub(r"[\s\u000b\u2028\u2029]+", " ", text).strip()


def outline(desktop, path):
    """Per slide its lines as pptdump --texts prints them: "title ...", "body ..." (placeholders in
    LibreOffice's order) and "notes ...", white space made one space, empty texts left out."""
    labels = {"com.sun.star.presentation.TitleTextShape": "title",
              "com.sun.star.presentation.OutlinerShape": "body",
              "com.sun.star.presentation.SubtitleShape": "body"}
    slides = []
    with draw_pages(desktop, path) as pages:
        for page in pages:
            lines = [labels[shape.getShapeType()] + " " + one_space(shape.getString()) for shape in shapes(page)
                     if shape.getShapeType() in labels and one_space(shape.getString())]
            lines += ["notes " + one_space(shape.getString()) for shape in shapes(page.getNotesPage())
                      if shape.getShapeType() == "com.sun.star.presentation.NotesShape"
                      and one_space(shape.getString())]
            slides.append(lines)
    return slides


def prefix(lines, kind, words):
    for i, line in enumerate(lines):
        if line.startswith(kind + " "):
            lines[i] = kind + " " + words + " " + line[len(kind) + 1:]
            return
    lines.append(kind + " " + words)


# The end-to-end session's presentations: name, the deck (None: a new one of the format), the suite's
# format for a new one, the height of the second slide's first body line in the outline.
SESSIONS = [
    ("sample.ppt", "run/sample.ppt", 1, 130),
    ("sample.pptx", "run/sample.pptx", 1, 130),
    ("SampleShow.ppt", "ole2/ppt/SampleShow.ppt", 1, 236),
    ("SampleShow.pptx", "ooxml/pptx/SampleShow.pptx", 1, 236),
    ("new .ppt", None, 1, 108),
    ("new .pptx", None, 2, 108),
]
NEW_PRESENTATION = [["title Click to add title", "body Click to add subtitle"],
                    ["title Click to add title", "body Click to add text"]]


def session_case(build, desktop, name, deck, new_format, body_y, lines):
    device = new_device(new_format)
    try:
        with open(SESSION) as f:
            script = f.read()
        out = os.path.join(device, "out")
        os.makedirs(out)
        extension = os.path.splitext(deck)[1] if deck else (".pptx" if new_format == 2 else ".ppt")
        script = (script.replace("@/", out + "/")
                  .replace("{TO_OUTLINE}", "key softkey1\nwait 300\nkey softkey1\nwait 300" if deck else "")
                  .replace("{SAVE_AS}", "" if deck else "text \"E2e\"\nkey softkey1\nwait 1500")
                  .replace("{AFTER_SAVE}", "").replace("{BODY_Y}", str(body_y)))
        args = []
        if deck:
            source = os.path.join(build, deck) if deck.startswith("run/") else os.path.join(CORPUS, deck)
            saved = os.path.join(device, "My Documents", "deck" + extension)
            shutil.copyfile(source, saved)
            original = outline(desktop, saved)
            args = [saved]
        else:
            saved = os.path.join(device, "My Documents", "E2e" + extension)
            original = [list(s) for s in NEW_PRESENTATION]
        expected = [list(s) for s in original]
        prefix(expected[0], "title", "Bilby Wombat Wombat")
        prefix(expected[0], "notes", "Bilby and Bilby")
        prefix(expected[1], "body", "Numbat Dingo")
        expected[0], expected[1] = expected[1], expected[0]
        code = run(build, device, script, args)
        if code != 0 or not os.path.exists(saved):
            lines.append("session %s\tFAILED\texit %d, saved file %s" % (name, code, "there" if os.path.exists(saved) else "missing"))
            return
        report(lines, "session " + name, outline(desktop, saved), expected)
    finally:
        shutil.rmtree(device, ignore_errors=True)


def killed_case(build, desktop, sample, lines):
    """Typing killed after a marker shot, restored at the next start, closed, restored again and saved."""
    device = new_device()
    try:
        deck = os.path.join(device, "My Documents", "typed" + os.path.splitext(sample)[1])
        shutil.copyfile(os.path.join(build, "run", sample), deck)
        title = [l for l in outline(desktop, deck)[0] if l.startswith("title ")][0][len("title "):]
        before, after = "Typed first ", "then more words " * 12
        marker = os.path.join(device, "marker.png")
        child = start(build, device, "wait 1500\nkey softkey1\nwait 300\nkey softkey1\nwait 300\n"
                      "text \"%s\"\nwait 1500\nshot %s\ntext \"%s\"\nstay\n" % (before, marker, after), [deck], "killed")
        # The marker shot written whole: its size stops growing.
        last = -1
        for _ in range(3000):
            size = os.path.getsize(marker) if os.path.exists(marker) else 0
            if size > 0 and size == last:
                break
            last = size
            time.sleep(0.02)
        child.send_signal(signal.SIGKILL)
        child.wait()
        with open(deck, "rb") as f:
            untouched = f.read()
        codes = [run(build, device, "wait 1500\nkey enter\nwait 500\nquit\n", [], "restored"),
                 run(build, device, "wait 1500\nkey enter\nwait 500\n" + SAVE + "quit\n", [], "saved")]
        with open(deck, "rb") as f:
            written = f.read() != untouched
        got = [l for l in outline(desktop, deck)[0] if l.startswith("title ")]
        saved = got[0][len("title "):] if got else ""
        between = saved[len(before):len(saved) - len(title)] if len(saved) >= len(before) + len(title) else None
        ok = (codes == [0, 0] and written and saved.startswith(before) and saved.endswith(title)
              and between is not None and after.startswith(between))
        lines.append("killed typing %s\t%s\texits %s, %s\ttitle %s" % (sample, "ok" if ok else "DIFFERS", codes,
                     "saved" if written else "file unchanged", saved))
    finally:
        shutil.rmtree(device, ignore_errors=True)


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
                report(lines, name, texts(desktop, path), expected)
            finally:
                shutil.rmtree(device, ignore_errors=True)
        lines.append("# The end-to-end session (slides as LibreOffice reads them after the toolbar's save)")
        for name, deck, new_format, body_y in SESSIONS:
            session_case(build, desktop, name, deck, new_format, body_y, lines)
        lines.append("# Typing killed mid-way, restored and saved")
        for sample in ("sample.ppt", "sample.pptx"):
            killed_case(build, desktop, sample, lines)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
