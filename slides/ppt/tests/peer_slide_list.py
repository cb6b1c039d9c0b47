#!/usr/bin/env python3
"""Peer check of the .ppt model's slide list commands (not run by the tests): each listed corpus deck is
copied and edited by `pptdump --edit` (slides reversed, the first slide duplicated, a new slide behind the
first with its title and body typed, the last deleted, text typed into the notes of the first slide,
which has none in most decks, so a notes page is made from the template), then saved; a headless
LibreOffice opens the saved deck. The report gives, per deck, the model's title order and what
LibreOffice reads: the slide count, the title order, the new slide's placeholders and the notes text.

Usage (with /usr/bin/python3, python3-uno imports only there):
    peer_slide_list.py BUILD_DIR CORPUS_DIR > slides/ppt/tests/data/peer_slide_list.txt
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

import uno  # noqa: E402

DECKS = ["SampleShow.ppt", "basic_test_ppt_file.ppt", "bullets.ppt", "numbers.ppt", "master_text.ppt",
         "text_shapes.ppt", "with_textbox.ppt", "WithLinks.ppt", "datetime.ppt", "headers_footers.ppt",
         "54880_chinese.ppt", "empty.ppt"]


def run(pptdump, script_lines, deck, work):
    script = os.path.join(work, "script.txt")
    with open(script, "w") as f:
        f.write("\n".join(script_lines) + "\n")
    return subprocess.run([pptdump, "--edit", script, deck], capture_output=True, text=True).stdout


def model_titles(output):
    lists = [l for l in output.splitlines() if l.startswith("slides")]
    return lists[-1] if lists else ""


def one_line(text):
    return " ".join(text.replace("\r", " ").replace("\n", " ").replace("\x0b", " ").split())


def office_reading(desktop, path):
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
    if doc is None:
        return "LibreOffice opened nothing"
    try:
        pages = doc.getDrawPages()
        titles, new_slide, notes = [], "", ""
        for i in range(pages.getCount()):
            page = pages.getByIndex(i)
            title = ""
            kinds = []
            for j in range(page.getCount()):
                shape = page.getByIndex(j)
                kind = shape.getShapeType().split(".")[-1]
                if kind == "TitleTextShape" and not title:
                    title = one_line(shape.getString())
                empty = False
                try:
                    empty = shape.getPropertyValue("IsEmptyPresentationObject")
                except Exception:  # not a presentation object
                    pass
                text = one_line(shape.getString())
                kinds.append("%s%s" % (kind.replace("TextShape", "").replace("Shape", ""),
                                       "(%s)" % text if text else "(empty placeholder)" if empty else ""))
            titles.append(title)
            if i == 1:
                new_slide = " ".join(kinds)
            if i == 0:
                notes_page = page.getNotesPage()
                for j in range(notes_page.getCount()):
                    shape = notes_page.getByIndex(j)
                    if shape.getShapeType().endswith("NotesShape"):
                        notes = one_line(shape.getString())
        return "%d slides\ttitles %s\tslide 2: %s\tnotes 1: %s" % (
            pages.getCount(), " | ".join(titles), new_slide, notes or "-")
    finally:
        doc.close(True)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pptdump = os.path.abspath(os.path.join(sys.argv[1], "bin", "pptdump"))
    corpus = os.path.abspath(os.path.join(sys.argv[2], "ole2", "ppt"))
    work = tempfile.mkdtemp(prefix="peer-slide-list-")
    lines = []
    with office(limit=600) as (_, desktop):
        for name in DECKS:
            saved = os.path.join(work, name)
            with open(os.path.join(corpus, name), "rb") as src, open(saved, "wb") as dst:
                dst.write(src.read())
            listed = run(pptdump, ["slide list"], saved, work)
            if "open ok" not in listed:
                refusal = next((l for l in listed.splitlines() if "error" in l), "error")
                lines.append(f"{name}\tnot opened\t{refusal}")
                continue
            ids = re.findall(r" (\d+):", model_titles(listed))
            script = ["slide order " + " ".join(reversed(ids)),
                      "slide goto 0", "slide duplicate",
                      "slide goto 0", "slide new",
                      "select 1 0 0", "type New title", "select 1 1 0", "type New body",
                      "slide goto %d" % (len(ids) + 1), "slide delete",
                      "select 0 notes 0", "type Notes typed into a new page",
                      "slide list", "save"]
            output = run(pptdump, script, saved, work)
            failed = [l for l in output.splitlines() if ": error" in l]
            model = model_titles(output)
            try:
                reading = office_reading(desktop, saved)
            except Exception as problem:  # LibreOffice refused the file
                reading = "LibreOffice failed: %s" % type(problem).__name__
            lines.append(f"{name}\tmodel {model}\t{'; '.join(failed) or 'all commands ok'}\n\tLibreOffice: {reading}")
    print("# deck\tthe model's slide list after the edits\tcommands that failed\n#\tLibreOffice's reading of the saved deck")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
