#!/usr/bin/env python3
"""Peer check of the .ppt model's text edits (not run by the tests): each deck of the edit table is copied,
edited and saved by `pptdump --edit` (a word typed at the start of the first body text, else the first text that
may be edited, Enter and a line at its end, a backspace across the new mark and a forward delete, the second paragraph demoted,
notes typed into the first slide without notes), then read back three ways: the independent walker
(ppt_walk.py), olefile's stream list, and a headless LibreOffice. The report gives, per deck, the walker's
and olefile's answers and LibreOffice's slide count, title order, the edited text and the notes text. Two
decks of the test data follow: the numbered lists (levels changed, a paragraph mark deleted), with the
model's own bullets beside LibreOffice's paragraphs and levels, and LibreOffice's deck with builds by
paragraph (a built paragraph deleted, the next slide typed into).

Usage (with /usr/bin/python3, python3-uno imports only there):
    peer_text_edits.py BUILD_DIR CORPUS_DIR > slides/ppt/tests/data/peer_text_edits.txt
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

import olefile  # noqa: E402
import uno  # noqa: E402

DECKS = ["SampleShow.ppt", "basic_test_ppt_file.ppt", "bullets.ppt", "numbers.ppt", "master_text.ppt",
         "text_shapes.ppt", "with_textbox.ppt", "WithLinks.ppt", "datetime.ppt", "headers_footers.ppt",
         "54880_chinese.ppt", "empty.ppt"]


def first_editable(pptdump, path):
    """(slide, text object, length) of the text to edit, and the first slide without notes (or None)."""
    out = subprocess.run([pptdump, "--slides", path], capture_output=True, text=True).stdout
    slide, editable, body, notes_missing, has_notes = None, None, None, None, False
    for line in out.splitlines():
        m = re.match(r"slide (\d+) id=", line)
        if m:
            if slide is not None and not has_notes and notes_missing is None:
                notes_missing = slide
            slide, has_notes = int(m.group(1)), False
            continue
        if line.startswith("masters") or line.startswith("master "):
            break
        m = re.match(r'text (\d+) type=(\d+) flags=(\d+) "(.*)"$', line)
        if m and slide is not None and m.group(3) == "0":
            found = (slide, int(m.group(1)), len(m.group(4).replace("\\r", "\r")))
            # A body text first (it has levels), else the first text that may be edited.
            if m.group(2) in ("1", "7", "8") and (body is None):
                body = found
            if editable is None:
                editable = found
        if line.startswith("notes "):
            has_notes = True
    if slide is not None and not has_notes and notes_missing is None:
        notes_missing = slide
    return body or editable, notes_missing


def walker(path):
    out = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "slides", "ppt", "tests", "ppt_walk.py"), path],
                         capture_output=True, text=True)
    return "refused: " + out.stdout.strip().splitlines()[-1] if "error" in out.stdout or out.returncode else "walks"


def streams(path):
    try:
        ole = olefile.OleFileIO(path)
        return ",".join(sorted("/".join(e) for e in ole.listdir()))
    except Exception as e:  # noqa: BLE001
        return "olefile refuses: %s" % e


def office_view(desktop, path, slide, notes_slide):
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
    if doc is None:
        return "LibreOffice cannot open it"
    try:
        pages = doc.getDrawPages()
        titles, edited, notes = [], "", ""
        for i in range(pages.getCount()):
            page = pages.getByIndex(i)
            title = ""
            for k in range(page.getCount()):
                shape = page.getByIndex(k)
                if not hasattr(shape, "getString"):
                    continue
                text = shape.getString()
                if shape.getShapeType() in ("com.sun.star.presentation.TitleTextShape",) and not title:
                    title = text
                if i == slide and text.startswith("Eded"):
                    edited = text
            titles.append(title)
            if i == notes_slide:
                np = page.getNotesPage()
                for k in range(np.getCount()):
                    shape = np.getByIndex(k)
                    if shape.getShapeType() == "com.sun.star.presentation.NotesShape":
                        notes = shape.getString()
        flat = lambda s: s.replace("\r", "|").replace("\n", "|")  # noqa: E731
        return "slides %d; titles [%s]; edited %r; notes %r" % (
            pages.getCount(), ", ".join(flat(t) for t in titles[:6]) + (", ..." if len(titles) > 6 else ""),
            flat(edited), flat(notes))
    finally:
        doc.close(True)


# Decks of the test data, each with its own edits: the numbered lists (levels changed and a mark joined) and
# LibreOffice's own deck with builds by paragraph (a paragraph deleted).
FIXTURES = [
    ("numbered_lists.ppt", ["select 0 1 22 22", "demote", "select 0 1 8 8", "promote", "save"]),
    ("numbered_lists.ppt", ["select 0 1 5 5", "demote", "select 0 1 19 20", "delete", "save"]),
    ("paragraph_builds.ppt", ["select 0 1 12 25", "delete", "select 1 1 0 0", "type Now ", "save"]),
]


def model_bullets(pptdump, path):
    """The model's own reading of the saved deck: the bullet (or number) of every paragraph of slide 0."""
    out = subprocess.run([pptdump, "--slides", path], capture_output=True, text=True).stdout
    bullets = []
    for line in out.splitlines():
        if line.startswith("slide 1 "):
            break
        m = re.match(r'bullet 1 at=(\d+) (char|number) "(.*)"$', line)
        if m:
            bullets.append(m.group(3) if m.group(2) == "number" else "*")
    return " ".join(bullets)


def office_paragraphs(desktop, path):
    """LibreOffice's paragraphs of every text of slide 0 and 1: text, outline level, and whether it numbers."""
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
    if doc is None:
        return "LibreOffice cannot open it"
    try:
        pages = doc.getDrawPages()
        shown = []
        for i in range(min(2, pages.getCount())):
            page = pages.getByIndex(i)
            for k in range(page.getCount()):
                shape = page.getByIndex(k)
                if not hasattr(shape, "getText"):
                    continue
                paragraphs = []
                en = shape.getText().createEnumeration()
                while en.hasMoreElements():
                    p = en.nextElement()
                    level = p.getPropertyValue("NumberingLevel")
                    paragraphs.append("%s[%s]" % (p.getString(), level))
                shown.append("%d: %s" % (i, " | ".join(paragraphs)))
        return "slides %d; %s" % (pages.getCount(), "; ".join(shown))
    finally:
        doc.close(True)


def fixtures(pptdump, desktop, work):
    data = os.path.join(ROOT, "slides", "ppt", "tests", "data")
    lines = []
    for n, (name, script) in enumerate(FIXTURES):
        path = os.path.join(work, "%d-%s" % (n, name))
        shutil.copyfile(os.path.join(data, name), path)
        os.chmod(path, 0o644)
        script_path = path + ".txt"
        with open(script_path, "w") as f:
            f.write("\n".join(script) + "\n")
        run = subprocess.run([pptdump, "--edit", script_path, path], capture_output=True, text=True, cwd=work)
        answers = [l.rsplit(": ", 1)[-1] for l in run.stdout.splitlines()[1:len(script) + 1]]
        failed = [a for a in answers if a != "ok"]
        status = "%s; %d lines %s" % ("; ".join(script[:-1]), len(script), "ok" if not failed else
                                      "failed: " + ", ".join(failed))
        lines.append("\t".join([name, status, walker(path), streams(path), "model: " + model_bullets(pptdump, path),
                                office_paragraphs(desktop, path)]))
    return lines


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pptdump = os.path.abspath(os.path.join(sys.argv[1], "bin", "pptdump"))
    corpus = os.path.abspath(os.path.join(sys.argv[2], "ole2", "ppt"))
    work = tempfile.mkdtemp(prefix="peer-text-edits-")
    lines = ["# deck\tscript answers\twalker\tstreams\tLibreOffice"]
    with office(limit=900) as (_, desktop):
        for name in DECKS:
            source = os.path.join(corpus, name)
            if not os.path.exists(source):
                continue
            path = os.path.join(work, name)
            shutil.copyfile(source, path)
            os.chmod(path, 0o644)
            editable, notes_slide = first_editable(pptdump, path)
            script = []
            if editable:
                s, o, n = editable
                script += ["select %d %d 0 0" % (s, o), "type Edited ", "select %d %d %d %d" % (s, o, n + 7, n + 7),
                           "enter", "type End", "backspace 4", "select %d %d 2 2" % (s, o), "delete 2",
                           "select %d %d %d %d" % (s, o, n + 6, n + 6), "demote"]
            if notes_slide is not None:
                script += ["select %d notes 0 0" % notes_slide, "type Notes typed here"]
            script.append("save")
            script_path = os.path.join(work, name + ".txt")
            with open(script_path, "w") as f:
                f.write("\n".join(script) + "\n")
            run = subprocess.run([pptdump, "--edit", script_path, path], capture_output=True, text=True, cwd=work)
            answers = [l.rsplit(": ", 1)[-1] for l in run.stdout.splitlines()[1:len(script) + 1]]
            failed = [a for a in answers if a != "ok"]
            status = "open " + run.stdout.splitlines()[0].split(" ", 1)[1] if run.stdout else "no output"
            status += "; %d lines %s" % (len(script), "ok" if not failed else "failed: " + ", ".join(failed))
            view = office_view(desktop, path, editable[0] if editable else -1,
                               notes_slide if notes_slide is not None else -1)
            lines.append("\t".join([name, status, walker(path), streams(path), view]))
        lines.append("# test deck\tedits and answers\twalker\tstreams\tthe model's bullets of slide 0\t"
                     "LibreOffice's paragraphs[level]")
        lines += fixtures(pptdump, desktop, work)
    print("\n".join(lines).replace(work + os.sep, ""))


if __name__ == "__main__":
    main()
