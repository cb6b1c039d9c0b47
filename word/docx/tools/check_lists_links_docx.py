#!/usr/bin/python3
"""Checks with peers the lists and links the .docx model writes (not part of CI; its report is committed).

The model's edit tests, run with TESSARY_DOCX_EDITED_DIR set, leave the packages they saved:
- lists.docx: a bullet list made from the gallery over "one" (a new w:num through FindOrAddList), list
  off for "two", "three" left in its numbered list at its second level;
- links.docx: a link inserted over "the site" (a HYPERLINK field, address http://new.example/a"b) and the
  file's own w:hyperlink over "old link" (http://old.example/);
- link-split.docx: Enter typed inside the file's link "old link" and "X" typed in its second half: two
  paragraphs, each holding a link to http://old.example/.
For each package this script reports what python-docx reads (the paragraphs' list membership, the links
with their targets) and what LibreOffice shows once it has converted the package to HTML (the list
elements around each paragraph, the links with their addresses), and whether that is what the model
meant.

Usage: check_lists_links_docx.py <WordDocxModelTests program> [report]
The report goes to word/docx/model/tests/data/lists_links_peer_report.txt unless given.
"""
import os
import re
import subprocess
import sys
import tempfile
import zipfile

from lxml import etree

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
REPORT = os.path.join(ROOT, "word", "docx", "model", "tests", "data", "lists_links_peer_report.txt")
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
TESTS = "DXmlWordModelEditTest.HyperlinksAreInsertedAndTakenApart:" \
        "DXmlWordModelEditTest.ListsAreSwitchedOnAndOffThroughTheNumberingPart:" \
        "DXmlWordModelEditTest.EnterInsideALinkMakesTwoLinksToTheSameTarget"

# What each package must show: per paragraph text, its list kind ("bullet", "number" or "none") in
# LibreOffice, and the links (text, address) LibreOffice and python-docx give it.
EXPECTED = {
    "lists.docx": {"lists": [("one", "bullet"), ("two", "none"), ("three", "number")]},
    "link-split.docx": {"links": [("old", "http://old.example/"), ("Xlink", "http://old.example/")]},
    "links.docx": {"links": [("the site", 'http://new.example/a"b'), ("old link", "http://old.example/")]},
}

# Deliberate differences, with their reason: what LibreOffice shows instead.
KNOWN = {
    ("links.docx", ("the site", 'http://new.example/a"b')): (
        ("the site", 'http://new.example/a\\"b'),
        "LibreOffice keeps the backslash of a quote escaped inside a field's quoted address; Word's field "
        "syntax and the model read it as the quote"),
}


def field_address(code):
    """The first argument of a field instruction, a quoted one with its backslash escapes read."""
    match = re.match(r'\s*HYPERLINK\s+"((?:[^"\\]|\\.)*)"', code)
    return re.sub(r"\\(.)", r"\1", match.group(1)) if match else None


def parses(path):
    problems = []
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.endswith(".xml") or name.endswith(".rels"):
                try:
                    etree.fromstring(z.read(name), etree.XMLParser(resolve_entities=False))
                except etree.XMLSyntaxError as error:
                    problems.append("%s does not parse: %s" % (name, error))
    return problems


def python_docx_view(path):
    import docx

    document = docx.Document(path)
    rels = document.part.rels
    paragraphs = []
    for paragraph in document.paragraphs:
        element = paragraph._p
        numbering = element.find(W + "pPr/" + W + "numPr")
        number = None
        if numbering is not None:
            number = (numbering.find(W + "numId").get(W + "val"), numbering.find(W + "ilvl").get(W + "val"))
        links = []
        for link in element.iter(W + "hyperlink"):
            text = "".join(t.text or "" for t in link.iter(W + "t"))
            target = rels[link.get(R + "id")].target_ref if link.get(R + "id") else "#" + link.get(W + "anchor")
            links.append((text.strip(), target))
        code = "".join(t.text or "" for t in element.iter(W + "instrText")).strip()
        if code.startswith("HYPERLINK"):
            links.append(("field", field_address(code)))
        paragraphs.append((paragraph.text, number, links))
    return paragraphs


def libreoffice_view(path, work):
    subprocess.run(["soffice", "--headless", "--convert-to", "html", "--outdir", work, path],
                   capture_output=True, timeout=300)
    out = os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".html")
    if not os.path.exists(out):
        return None
    html = open(out, encoding="utf-8").read()
    body = html[html.find("<body"):]
    links = [(re.sub(r"<[^>]+>|\s+", " ", text).strip(), href.replace("%5C", "\\").replace("%22", '"'))
             for href, text in re.findall(r'<a href="([^"]*)">(.*?)</a>', body, re.S)]
    lists = []
    depth = []
    for tag in re.finditer(r"<(/?)(ul|ol)\b[^>]*>|<p\b[^>]*>(.*?)</p>", body, re.S):
        if tag.group(2):
            if tag.group(1):
                depth.pop()
            else:
                depth.append(tag.group(2))
            continue
        text = re.sub(r"<[^>]+>|\s+", " ", tag.group(3)).strip()
        kind = "none" if not depth else ("bullet" if depth[-1] == "ul" else "number")
        lists.append((text, kind))
    return {"links": links, "lists": lists}


def main():
    program = sys.argv[1]
    report = sys.argv[2] if len(sys.argv) > 2 else REPORT
    folder = tempfile.mkdtemp()
    work = tempfile.mkdtemp()
    env = dict(os.environ, TESSARY_DOCX_EDITED_DIR=folder)
    subprocess.run([program, "--gtest_filter=" + TESTS], env=env, check=True, cwd=os.path.dirname(program))
    lines = ["package\tpython-docx\tLibreOffice\tverdict"]
    for name in sorted(EXPECTED):
        path = os.path.join(folder, name)
        problems = parses(path)
        try:
            seen = python_docx_view(path)
        except Exception as error:  # noqa: BLE001 - python-docx refuses the package
            seen = None
            problems.append("python-docx cannot open it: %s" % error)
        lo = libreoffice_view(path, work)
        if lo is None:
            problems.append("LibreOffice cannot convert it")
        expected = EXPECTED[name]
        known = []
        for key, wanted in expected.items():
            got = lo[key] if lo else []
            for item in wanted:
                if item in got:
                    continue
                instead, reason = KNOWN.get((name, item), (None, None))
                if instead in got:
                    known.append(reason)
                else:
                    problems.append("LibreOffice: %s not shown as %r (shows %r)" % (key, item, got))
        if seen is not None and "links" in expected:
            targets = [link for _, _, links in seen for link in links]
            for text, address in expected["links"]:
                if (text, address) not in targets and ("field", address) not in targets:
                    problems.append("python-docx: no link %r to %s" % (text, address))
        docx_text = "; ".join("%r%s%s" % (text, " list %s.%s" % number if number else "",
                                          "".join(" link %r->%s" % link for link in links))
                              for text, number, links in (seen or []))
        lo_text = "; ".join("%s:%s" % item for item in (lo or {}).get("lists", [])) + " | " + \
            "; ".join("%r->%s" % item for item in (lo or {}).get("links", []))
        verdict = "; ".join(problems) if problems else "as meant"
        if known and not problems:
            verdict += " (known difference: %s)" % "; ".join(known)
        lines.append("%s\t%s\t%s\t%s" % (name, docx_text, lo_text, verdict))
    with open(report, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
