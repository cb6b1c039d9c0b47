#!/usr/bin/python3
"""Makes tests/data/notes_expected.tsv: for every footnote, endnote and comment reference of the main
story of the corpus packages with notes or comments, in story order, the w:id it names, the text of the
note or comment with that id (an lxml walk of its paragraphs, as make_story_text_expected.py reads the
main story), and for comments the initials as the reference keeps them (at most the first 9 bytes of
w:initials, a character cut there left out).

Run once with /usr/bin/python3 (lxml); the output is committed.
"""
import os
import sys
import zipfile

from lxml import etree

sys.path.insert(0, os.path.dirname(__file__))
from make_story_text_expected import CORPUS, W, Walk  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
OUT = os.path.join(ROOT, "word", "docx", "tests", "data", "notes_expected.tsv")
PACKAGES = ["footnotes.docx", "endnotes.docx", "form_footnotes.docx", "table_footnotes.docx", "comment.docx",
            "testComment.docx", "WordWithAttachments.docx"]
KINDS = [("footnote", "footnoteReference", "word/footnotes.xml"),
         ("endnote", "endnoteReference", "word/endnotes.xml"),
         ("comment", "commentReference", "word/comments.xml")]


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def initials(value):
    raw = value.encode("utf-8")[:9]
    return raw.decode("utf-8", errors="ignore")


def main():
    parser = etree.XMLParser(resolve_entities=False)
    rows = ["package\tkind\tindex\tid\tinitials\ttext"]
    for name in PACKAGES:
        with zipfile.ZipFile(os.path.join(CORPUS, name)) as z:
            document = etree.fromstring(z.read("word/document.xml"), parser)
            for kind, reference, part in KINDS:
                refs = [r.get(W + "id") for r in document.iter(W + reference)]
                if not refs:
                    continue
                notes = etree.fromstring(z.read(part), parser)
                by_id = {n.get(W + "id"): n for n in notes.iter(W + kind)}
                for index, id_ in enumerate(refs):
                    note = by_id.get(id_)
                    walk = Walk()
                    walk.block(note)
                    text = "".join(walk.out)
                    ini = initials(note.get(W + "initials") or "") if kind == "comment" else ""
                    rows.append("\t".join([name, kind, str(index), id_, ini, escape(text)]))
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
