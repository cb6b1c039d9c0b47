#!/usr/bin/python3
"""Makes the expected main-story texts of the corpus .docx, .docm and .dotx packages (tests/data/story_text/).

Each package's text is read by an lxml walk of word/document.xml: paragraph and table-row ends become
line ends, tabs a TAB, line breaks a line end, text inside w:del, inside graphics (drawings, VML
pictures, objects, alternate content inside runs) and field instructions (between a begin and a
separate w:fldChar) is left out; runs inside hyperlinks, insertions, smart tags and content controls
count. Where python-docx reads a package (plain documents: no fields, tables, hyperlinks, insertions
or content controls), its paragraph texts must give the same text. LibreOffice's headless text export
is taken for the documents with fields, tables or notes; where it differs, sources.tsv says why.

With --fixtures, the project's own packages of tests/data/reading/ instead (beside them: the main story,
the text-box story, sources.tsv). Text inside w:moveFrom is left out like deleted text; a ruby gives its
base text only.

Run once with /usr/bin/python3 (lxml, python-docx, LibreOffice); the outputs are committed.
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from lxml import etree

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus", "ooxml", "docx")
OUT = os.path.join(ROOT, "word", "docx", "tests", "data", "story_text")
FIXTURES = os.path.join(ROOT, "word", "docx", "tests", "data", "reading")
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
MC = "{http://schemas.openxmlformats.org/markup-compatibility/2006}"
SKIPPED_IN_RUN = {W + "drawing", W + "pict", W + "object", MC + "AlternateContent", W + "delText",
                  W + "rPr"}


class Walk:
    def __init__(self):
        self.out = []
        self.fields = []  # per open field: True while its instruction is being read
        self.kinds = set()

    def hidden(self):
        return any(self.fields)

    def emit(self, text):
        if not self.hidden():
            self.out.append(text)

    def run(self, r, deleted):
        for child in r:
            tag = child.tag
            if tag in SKIPPED_IN_RUN:
                if tag != W + "rPr":
                    self.kinds.add("graphic")
                continue
            if tag == W + "ruby":
                # The base text is the document's; the guide above it is drawn, not read.
                self.kinds.add("ruby")
                base = child.find(W + "rubyBase")
                for inner in (base if base is not None else []):
                    if inner.tag == W + "r":
                        self.run(inner, deleted)
                continue
            if (tag == W + "t" and not deleted) or tag == W + "instrText":
                if tag == W + "instrText":
                    self.kinds.add("field")
                text = child.text or ""
                text = text.replace("\r", "")
                preserve = child.get("{http://www.w3.org/XML/1998/namespace}space") == "preserve"
                if preserve:
                    text = text.replace("\n", " ")
                else:
                    text = text.strip(" \t\n").replace("\t", " ").replace("\n", " ")
                self.emit(text)
            elif tag == W + "tab":
                self.emit("\t")
            elif tag == W + "br" or tag == W + "cr":
                self.emit("\n")
            elif tag == W + "fldChar":
                self.kinds.add("field")
                kind = child.get(W + "fldCharType")
                if kind == "begin":
                    self.fields.append(True)
                elif kind == "separate" and self.fields:
                    self.fields[-1] = False
                elif kind == "end" and self.fields:
                    self.fields.pop()
            elif tag in (W + "footnoteReference", W + "endnoteReference", W + "commentReference"):
                self.kinds.add("notes")

    def paragraph_content(self, element, deleted):
        for child in element:
            tag = child.tag
            if tag == W + "pPr":
                continue
            if tag == W + "r":
                self.run(child, deleted)
            elif tag in (W + "fldSimple", W + "hyperlink"):
                self.kinds.add("field" if tag == W + "fldSimple" else "hyperlink")
                self.paragraph_content(child, deleted)
            elif tag in (W + "del", W + "moveFrom"):
                # The source of a move is gone from the document as deleted text is; its runs' w:t too.
                self.kinds.add("revisions")
                self.paragraph_content(child, True)
            elif isinstance(tag, str):
                if tag in (W + "ins", W + "sdt", W + "smartTag", W + "customXml"):
                    self.kinds.add("wrappers")
                self.paragraph_content(child, deleted)

    def block(self, element):
        for child in element:
            tag = child.tag
            if tag == W + "p":
                self.paragraph_content(child, False)
                self.emit("\n")
            elif tag == W + "tbl":
                self.kinds.add("table")
                self.block(child)
            elif tag == W + "tr":
                self.block(child)
                self.emit("\n")
            elif tag == W + "sdt":
                self.kinds.add("wrappers")
                self.block(child)
            elif isinstance(tag, str) and tag != W + "sectPr":
                self.block(child)


def text_boxes(root):
    """The text-box story: every outermost w:txbxContent of the main story in document order."""
    out = []

    def visit(element):
        for child in element:
            if child.tag == W + "txbxContent":
                walk = Walk()
                walk.block(child)
                out.append("".join(walk.out))
            elif isinstance(child.tag, str) and child.tag != MC + "Fallback":
                visit(child)

    visit(root.find(W + "body"))
    return "".join(out)


def lxml_text(package):
    with zipfile.ZipFile(package) as z:
        root = etree.fromstring(z.read("word/document.xml"), etree.XMLParser(resolve_entities=False))
        names = z.namelist()
    walk = Walk()
    walk.block(root.find(W + "body"))
    if "word/footnotes.xml" in names or "word/endnotes.xml" in names or "word/comments.xml" in names:
        pass
    return "".join(walk.out), walk.kinds


def python_docx_text(package):
    import docx
    data = open(package, "rb").read()
    if package.endswith(".docm") or package.endswith(".dotx"):
        # python-docx refuses the macro-enabled and template content types; the story parts are the same.
        src = zipfile.ZipFile(io.BytesIO(data))
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as dst:
            for item in src.infolist():
                content = src.read(item.filename)
                if item.filename == "[Content_Types].xml":
                    for other in (b"application/vnd.ms-word.document.macroEnabled.main+xml",
                                  b"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"):
                        content = content.replace(
                            other, b"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")
                dst.writestr(item, content)
        data = buf.getvalue()
    document = docx.Document(io.BytesIO(data))
    return "".join(p.text + "\n" for p in document.paragraphs)


def libreoffice_text(package, work):
    subprocess.run(["soffice", "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir", work, package],
                   check=True, capture_output=True, timeout=300)
    name = os.path.splitext(os.path.basename(package))[0] + ".txt"
    with open(os.path.join(work, name), encoding="utf-8-sig") as f:
        return f.read()


def fixtures(work):
    """The project's own small packages (make_reading_fixtures.py): the main story's text beside each,
    the text-box story's where it has boxes, and the peers' verdicts in sources.tsv there."""
    # Why a peer's text differs from the walk's, where it does.
    reasons = {
        "move-from.docx": "python-docx reads only a paragraph's direct runs: the move's goal is left out too",
        "ruby.docx": "python-docx reads only a paragraph's direct runs: the ruby base is left out",
    }
    rows = ["package\tpython-docx\tLibreOffice\tkinds\twhy a peer differs"]
    for name in sorted(os.listdir(FIXTURES)):
        if not name.endswith(".docx"):
            continue
        package = os.path.join(FIXTURES, name)
        text, kinds = lxml_text(package)
        with zipfile.ZipFile(package) as z:
            root = etree.fromstring(z.read("word/document.xml"), etree.XMLParser(resolve_entities=False))
        boxes = text_boxes(root)
        try:
            pd = "same" if python_docx_text(package) == text else "differs"
        except Exception as error:  # noqa: BLE001
            pd = "cannot open: " + type(error).__name__
        try:
            lo_text = libreoffice_text(package, work)
            norm = lambda s: "\n".join(line.rstrip() for line in s.replace("\t", " ").split("\n")).strip()
            lo = "same" if norm(lo_text) == norm(text) else "differs: " + repr(norm(lo_text))
        except Exception:  # noqa: BLE001 - no LibreOffice that loads documents on this machine
            lo = "-"
        with open(os.path.join(FIXTURES, name + ".txt"), "w", encoding="utf-8", newline="") as f:
            f.write(text)
        if boxes:
            with open(os.path.join(FIXTURES, name + ".boxes.txt"), "w", encoding="utf-8", newline="") as f:
                f.write(boxes)
        rows.append("\t".join([name, pd, lo, ",".join(sorted(kinds)), reasons.get(name, "-")]))
    with open(os.path.join(FIXTURES, "sources.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(rows) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    if "--fixtures" in sys.argv:
        work = tempfile.mkdtemp()
        try:
            fixtures(work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return
    rows = ["package\tsource\tpython-docx\tLibreOffice\tkinds"]
    work = tempfile.mkdtemp()
    try:
        for name in sorted(os.listdir(CORPUS)):
            if not (name.endswith(".docx") or name.endswith(".docm") or name.endswith(".dotx")):
                continue
            package = os.path.join(CORPUS, name)
            text, kinds = lxml_text(package)
            plain = not (kinds & {"field", "table", "hyperlink", "wrappers", "revisions", "graphic", "notes"})
            pd = "-"
            try:
                pd_text = python_docx_text(package)
                pd = "same" if pd_text == text else "differs"
                if plain and pd != "same":
                    sys.exit("python-docx and the lxml walk disagree on plain " + name)
            except Exception as error:  # noqa: BLE001 - a package python-docx cannot open
                pd = "cannot open: " + type(error).__name__
            lo = "-"
            if kinds & {"field", "table", "notes"}:
                try:
                    lo_text = libreoffice_text(package, work)
                    norm = lambda s: "\n".join(line.rstrip() for line in s.replace("\t", " ").split("\n")).strip()
                    lo = "same" if norm(lo_text) == norm(text) else "differs"
                except Exception as error:  # noqa: BLE001
                    lo = "failed: " + type(error).__name__
            with open(os.path.join(OUT, name + ".txt"), "w", encoding="utf-8", newline="") as f:
                f.write(text)
            rows.append("\t".join([name, "python-docx" if plain else "lxml", pd, lo, ",".join(sorted(kinds))]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(OUT, "sources.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
