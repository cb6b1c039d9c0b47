#!/usr/bin/python3
"""Checks the packages the .docx model saves after editing, with peers (not part of CI; its report is
committed).

The model's edit test, run with TESSARY_DOCX_EDITED_DIR set, leaves in that folder every package it
edited (random typing, Backspace, Delete, Enter and replaced selections through the model's commands)
and saved, each with "<name>.txt": the main story as the model reads it after the save. For each
package this script checks:
- every XML part of the package parses in lxml;
- python-docx opens it, and its section count equals the original package's;
- the main story read by the lxml walk of make_story_text_expected.py equals the model's text;
- every w:rPrChange and w:pPrChange still holds its w:rPr / w:pPr;
- every w:bookmarkEnd has a w:bookmarkStart of the same id, and the bookmark names are unique;
- LibreOffice converts it headless to text.

Usage: check_edited_docx.py <WordDocxModelTests program> [report]
The report goes to word/docx/model/tests/data/edited_peer_report.txt unless given.
"""
import importlib.util
import os
import subprocess
import sys
import tempfile
import zipfile

from lxml import etree

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus", "ooxml", "docx")
REPORT = os.path.join(ROOT, "word", "docx", "model", "tests", "data", "edited_peer_report.txt")
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


def load_walk():
    spec = importlib.util.spec_from_file_location(
        "story_text", os.path.join(ROOT, "word", "docx", "tools", "make_story_text_expected.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.lxml_text


def sections(path):
    import docx

    return len(docx.Document(path).sections)


def check(path, original, lxml_text, work):
    problems = []
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.endswith(".xml") or name.endswith(".rels"):
                try:
                    root = etree.fromstring(z.read(name), etree.XMLParser(resolve_entities=False))
                except etree.XMLSyntaxError as error:
                    problems.append("%s does not parse: %s" % (name, error))
                    continue
                for change, child in ((W + "rPrChange", W + "rPr"), (W + "pPrChange", W + "pPr")):
                    for element in root.iter(change):
                        if element.find(child) is None:
                            problems.append("%s: a %s without its %s" % (name, change[len(W):], child[len(W):]))
                starts = {e.get(W + "id"): e.get(W + "name") for e in root.iter(W + "bookmarkStart")}
                names = [n for n in starts.values()]
                if len(names) != len(set(names)):
                    problems.append("%s: bookmark names repeated" % name)
                for end in root.iter(W + "bookmarkEnd"):
                    if end.get(W + "id") not in starts:
                        problems.append("%s: a bookmark end without its start (id %s)" % (name, end.get(W + "id")))
    try:
        count = sections(path)
        if original and count != sections(original):
            problems.append("python-docx: %d sections, the original has %d" % (count, sections(original)))
    except Exception as error:  # noqa: BLE001 - python-docx refuses the package
        problems.append("python-docx cannot open it: %s" % error)
    expected = open(path + ".txt", encoding="utf-8").read()
    text, _ = lxml_text(path)
    if text != expected:
        problems.append("the lxml walk's main story differs from the model's")
    result = subprocess.run(["soffice", "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir", work,
                             path], capture_output=True, timeout=300)
    out = os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".txt")
    lo = "LibreOffice converts it" if result.returncode == 0 and os.path.exists(out) else "LibreOffice fails"
    return problems, lo


def main():
    program = sys.argv[1]
    report = sys.argv[2] if len(sys.argv) > 2 else REPORT
    lxml_text = load_walk()
    folder = tempfile.mkdtemp()
    work = tempfile.mkdtemp()
    env = dict(os.environ, TESSARY_DOCX_EDITED_DIR=folder)
    subprocess.run([program, "--gtest_filter=DXmlWordModelEditTest.RandomCommands*"], env=env, check=True,
                   cwd=os.path.dirname(program))
    lines = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".docx"):
            continue
        original = os.path.join(CORPUS, name)
        problems, lo = check(os.path.join(folder, name), original if os.path.exists(original) else None,
                             lxml_text, work)
        lines.append("%s\t%s\t%s" % (name, "; ".join(problems) if problems else "clean", lo))
    with open(report, "w", encoding="utf-8") as f:
        f.write("package\tlxml, python-docx, story text, revisions, bookmarks\tLibreOffice\n")
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
