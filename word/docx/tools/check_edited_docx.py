#!/usr/bin/python3
"""Checks the packages the .docx model saves after editing, with peers (not part of CI; its report is
committed).

The model's edit tests, run with TESSARY_DOCX_EDITED_DIR set, leave their saved packages in that folder:
- the random editing test (typing, Backspace, Delete, Enter and replaced selections through the model's
  commands) leaves "<name>" with "<name>.txt", the main story as the model reads it after the save;
- the edit table on the corpus set leaves "<name>.step-NN-<edit>.docx" after every edit it saved (step 00
  is the package as opened), each with "<package>.<story>.txt" for the main story, the footnotes, the
  endnotes and the comments as the model reads them.
For each package this script checks:
- every XML part of the package parses in lxml;
- python-docx opens it, and its section count equals the original package's (the corpus file, or step 00);
- each story read by the lxml walk of make_story_text_expected.py (the note and comment parts walked
  note by note, separators left out) equals the model's text;
- every w:rPrChange and w:pPrChange still holds its w:rPr / w:pPr;
- every w:bookmarkEnd has a w:bookmarkStart of the same id, and the bookmark names are unique;
- every range marker (bookmark, comment, move, permission and custom XML revision ranges) has its partner of
  the same id on the right side of it, unless the original package lacks that partner too;
- LibreOffice converts it headless to text, and that text is the model's main story (list labels,
  blank lines and runs of spaces aside); where it is not, the pieces that differ must be ones LibreOffice
  shows differently in the package as opened too (step 00: tracked deletions it prints, note numbers).

Usage: check_edited_docx.py <WordDocxModelTests program> [report [gtest filter]]
The report goes to word/docx/model/tests/data/edited_peer_report.txt unless given; the filter names the edit
tests that leave packages (the random and corpus edit tests unless given). The custom XML range fixture's
report: check_edited_docx.py <program> word/docx/model/tests/data/custom_xml_ranges_peer_report.txt \
    'DXmlWordModelEditTest.CustomXmlRanges*'
"""
import collections
import difflib
import importlib.util
import os
import re
import shutil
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
    return module


NOTE_PARTS = (("footnotes", "word/footnotes.xml", W + "footnote"), ("endnotes", "word/endnotes.xml", W + "endnote"),
              ("comments", "word/comments.xml", W + "comment"))
SEPARATORS = ("separator", "continuationSeparator", "continuationNotice")


def notes_text(path, walk_class):
    """The text of each note and comment part, note by note, as the walk reads a body."""
    out = {}
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        for story, part, tag in NOTE_PARTS:
            if part not in names:
                out[story] = ""
                continue
            root = etree.fromstring(z.read(part), etree.XMLParser(resolve_entities=False))
            walk = walk_class()
            for note in root.iter(tag):
                if note.get(W + "type") not in SEPARATORS:
                    walk.block(note)
            out[story] = "".join(walk.out)
    return out


RANGE_KINDS = ("bookmark", "commentRange", "moveFromRange", "moveToRange", "perm", "customXmlInsRange",
               "customXmlDelRange", "customXmlMoveFromRange", "customXmlMoveToRange")


def unpaired_markers(path):
    """The range markers of the package's XML parts whose partner is missing or on the wrong side of them."""
    out = set()
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if not name.startswith("word/") or not name.endswith(".xml"):
                continue
            try:
                root = etree.fromstring(z.read(name), etree.XMLParser(resolve_entities=False))
            except etree.XMLSyntaxError:
                continue
            for kind in RANGE_KINDS:
                open_ids = {}
                for element in root.iter(W + kind + "Start", W + kind + "End"):
                    marker_id = element.get(W + "id")
                    if element.tag.endswith("Start"):
                        open_ids[marker_id] = open_ids.get(marker_id, 0) + 1
                    elif open_ids.get(marker_id):
                        open_ids[marker_id] -= 1
                    else:
                        out.add("%s: a %sEnd without its start before it (id %s)" % (name, kind, marker_id))
                for marker_id, count in open_ids.items():
                    if count:
                        out.add("%s: a %sStart without its end after it (id %s)" % (name, kind, marker_id))
    return out


def sections(path):
    import docx

    return len(docx.Document(path).sections)


def check(path, original, walk, stories):
    """Problems found in the package at path; stories maps a story name to the model's text of it."""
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
    problems.extend(sorted(unpaired_markers(path) - (unpaired_markers(original) if original else set())))
    try:
        count = sections(path)
        if original and count != sections(original):
            problems.append("python-docx: %d sections, the original has %d" % (count, sections(original)))
    except Exception as error:  # noqa: BLE001 - python-docx refuses the package
        problems.append("python-docx cannot open it: %s" % error)
    read = {"main": walk.lxml_text(path)[0]}
    read.update(notes_text(path, walk.Walk))
    for story, expected in sorted(stories.items()):
        if read.get(story, "") != expected:
            problems.append("the lxml walk's %s story differs from the model's" % story)
    return problems


# A list label LibreOffice's text export puts before an indented paragraph.
LABEL = re.compile(r"^\s+(?:[\u2022\u25e6\u25aa\uf0b7\uf0a7o\-\u2013]|\(?[0-9A-Za-z]{1,6}[.)])\s+")


def normal_text(text, labels):
    lines = []
    for line in text.replace("\ufeff", "").replace("\r", "").split("\n"):
        if labels:
            line = LABEL.sub("", line, count=1)
        line = " ".join(line.replace("\t", " ").split())
        if line:
            lines.append(line)
    return "\n".join(lines)


def differing_pieces(lo_text, model_text):
    """The pieces only LibreOffice's text holds ("-") and only the model's holds ("+")."""
    a, b = normal_text(lo_text, True), normal_text(model_text, False)
    pieces = collections.Counter()
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
        if tag != "equal":
            if i2 > i1:
                pieces["-" + a[i1:i2]] += 1
            if j2 > j1:
                pieces["+" + b[j1:j2]] += 1
    return pieces


def lo_verdict(pieces, opened):
    if not pieces:
        return "LibreOffice reads the model's text"
    extra = pieces - (opened or collections.Counter())
    if not extra:
        return "LibreOffice reads the model's text but for %d pieces it shows in the opened package too" % sum(
            pieces.values())
    return "LibreOffice's text differs: " + "; ".join(repr(piece) for piece in list(extra)[:4])


def convert_all(paths, work):
    """The packages LibreOffice converts headless to text (one run per batch of packages)."""
    converted = set()
    for first in range(0, len(paths), 40):
        batch = paths[first:first + 40]
        subprocess.run(["soffice", "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir", work] + batch,
                       capture_output=True, timeout=1800)
        for path in batch:
            if os.path.exists(os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".txt")):
                converted.add(path)
    # A package LibreOffice stumbles on ends its batch: the rest of that batch goes again one by one.
    for path in paths:
        if path not in converted:
            subprocess.run(["soffice", "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir", work,
                            path], capture_output=True, timeout=300)
            if os.path.exists(os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".txt")):
                converted.add(path)
    return converted


def story_files(path):
    """The model's story texts left beside a saved package."""
    if os.path.exists(path + ".txt"):
        return {"main": open(path + ".txt", encoding="utf-8").read()}
    out = {}
    for story in ("main", "footnotes", "endnotes", "comments"):
        name = "%s.%s.txt" % (path, story)
        if os.path.exists(name):
            out[story] = open(name, encoding="utf-8").read()
    return out


def main():
    program = os.path.abspath(sys.argv[1])
    report = sys.argv[2] if len(sys.argv) > 2 else REPORT
    tests = sys.argv[3] if len(sys.argv) > 3 else ("DXmlWordModelEditTest.RandomCommands*:"
                                                   "DXmlWordModelEditTest.AUsersEditsOnTheCorpus*")
    walk = load_walk()
    folder = tempfile.mkdtemp()
    work = tempfile.mkdtemp()
    env = dict(os.environ, TESSARY_DOCX_EDITED_DIR=folder)
    subprocess.run([program, "--gtest_filter=" + tests], env=env, check=True, cwd=os.path.dirname(program))
    packages = sorted(name for name in os.listdir(folder) if name.endswith(".docx"))
    paths = [os.path.join(folder, name) for name in packages]
    converted = convert_all(paths, work)
    # Step 00 first: what LibreOffice reads differently in each package as opened.
    opened = {}
    for name in packages:
        if ".step-00-" in name and os.path.join(folder, name) in converted:
            lo = os.path.join(work, os.path.splitext(name)[0] + ".txt")
            opened[name[:name.index(".step-")]] = differing_pieces(
                open(lo, encoding="utf-8-sig").read(), story_files(os.path.join(folder, name)).get("main", ""))
    lines = []
    for name in packages:
        path = os.path.join(folder, name)
        stem = name[:name.index(".step-")] if ".step-" in name else name
        original = os.path.join(folder, stem + ".step-00-opened.docx") if ".step-" in name else os.path.join(CORPUS, name)
        stories = story_files(path)
        problems = check(path, original if os.path.exists(original) else None, walk, stories)
        if path in converted:
            lo_text = open(os.path.join(work, os.path.splitext(name)[0] + ".txt"), encoding="utf-8-sig").read()
            lo = lo_verdict(differing_pieces(lo_text, stories.get("main", "")), opened.get(stem))
        else:
            lo = "LibreOffice fails"
        lines.append("%s\t%s\t%s" % (name, "; ".join(problems) if problems else "clean", lo))
    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)
    with open(report, "w", encoding="utf-8") as f:
        f.write("package\tlxml, python-docx, story texts, revisions, bookmarks, range markers\tLibreOffice\n")
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
