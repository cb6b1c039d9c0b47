#!/usr/bin/env python3
"""Peer check of the model-level edits (not run by the tests): the edit table of ModelEditTableTest runs
with TESSARY_EDIT_TABLE_OUT set, which keeps every saved package with what the model reads in it again;
then a headless LibreOffice opens each package and the report gives, per package: whether LibreOffice
opened it, its page count against the model's slide count, how many of the model's texts LibreOffice
shows on the same slide, whether the notes agree, and the chart objects per slide.

Usage (with /usr/bin/python3, python3-uno imports only there):
    peer_model_edits.py BUILD_DIR > slides/pptx/tests/data/peer_model_edits.txt
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

import uno  # noqa: E402

CHART_CLSID = "12dcae26-281f-416f-a234-c3086127382e"


def norm(text):
    """Paragraph marks and line breaks alike, no trailing ones."""
    for mark in ("\r\n", "\r", "\x0b", "\u2028", "\u2029"):
        text = text.replace(mark, "\n")
    return text.rstrip("\n")


def shape_texts(shapes):
    texts, charts = [], 0
    for i in range(shapes.getCount()):
        shape = shapes.getByIndex(i)
        if shape.getShapeType() == "com.sun.star.drawing.GroupShape":
            inner, more = shape_texts(shape)
            texts += inner
            charts += more
            continue
        try:
            if (shape.getPropertyValue("CLSID") or "").lower() == CHART_CLSID:
                charts += 1
        except Exception:  # shapes without the property are no charts
            pass
        if hasattr(shape, "getString"):
            texts.append(norm(shape.getString()))
    return texts, charts


def notes_text(page):
    notes = page.getNotesPage()
    for i in range(notes.getCount()):
        shape = notes.getByIndex(i)
        if shape.getShapeType() == "com.sun.star.presentation.NotesShape":
            return norm(shape.getString())
    return ""


def check(desktop, path, result):
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0,
                                       (prop("Hidden", True), prop("ReadOnly", True)))
    if doc is None:
        return "not opened"
    try:
        pages = doc.getDrawPages()
        model_slides = result["slides"]
        found = wanted = 0
        notes_ok = notes_wanted = 0
        charts = []
        missing = []
        for index in range(min(pages.getCount(), len(model_slides))):
            page = pages.getByIndex(index)
            texts, chart_count = shape_texts(page)
            charts.append(chart_count)
            for text in model_slides[index]["texts"]:
                if not norm(text):
                    continue
                wanted += 1
                if norm(text) in texts:
                    found += 1
                else:
                    missing.append("%d:%r" % (index, norm(text)[:40]))
            if norm(model_slides[index]["notes"]):
                notes_wanted += 1
                if notes_text(page) == norm(model_slides[index]["notes"]):
                    notes_ok += 1
        line = "pages %d/%d texts %d/%d notes %d/%d" % (pages.getCount(), len(model_slides), found, wanted,
                                                       notes_ok, notes_wanted)
        if any(charts):
            line += " charts " + ",".join(str(c) for c in charts)
        if missing:
            line += " missing " + " ".join(missing[:3])
        return line
    finally:
        doc.close(True)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.abspath(os.path.join(sys.argv[1], "tests", "SlidesPptxTests"))
    work = tempfile.mkdtemp(prefix="peer-model-edits-")
    env = dict(os.environ, TESSARY_EDIT_TABLE_OUT=work)
    run = subprocess.run([binary, "--gtest_filter=*ModelEditTable*"], env=env, capture_output=True, text=True)
    results = []
    with open(os.path.join(work, "results.jsonl")) as f:
        for line in f:
            results.append(json.loads(line))
    print("# LibreOffice opens the packages the model saved after each edit of the model-level edit table")
    print("# (ModelEditTableTest; test run exit %d). Per package: pages against the model's slides, the" % run.returncode)
    print("# model's non-empty texts LibreOffice shows on the same slide, notes that agree, chart objects.")
    with office(limit=1800) as (_, desktop):
        for result in sorted(results, key=lambda r: r["file"]):
            path = os.path.join(work, result["file"])
            try:
                verdict = check(desktop, path, result)
            except Exception as e:  # the office's own words are the verdict
                verdict = "failed: %s" % e
            print("%s\t%s\t%s" % (result["deck"], result["edit"], verdict))
    for path in glob.glob(os.path.join(work, "*")):
        os.remove(path)
    os.rmdir(work)


if __name__ == "__main__":
    main()
