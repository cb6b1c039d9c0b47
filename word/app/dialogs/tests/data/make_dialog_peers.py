#!/usr/bin/python3
# The peer readings of the documents the dialogs edited (WordDialogDocumentTest): runs that test once
# with its saved copies kept, then reads the .docx with python-docx, the .doc with antiword, and both
# with LibreOffice (converted to flat ODF, whose attributes name the formats). Writes
# dialog_peers.txt beside itself; commit it. The tests never need these readers.
#
#   make_dialog_peers.py <build folder>
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import docx
from docx.oxml.ns import qn

here = os.path.dirname(os.path.abspath(__file__))


def python_docx(path):
    lines = []
    d = docx.Document(path)
    first = d.paragraphs[0]
    run = first.runs[0]
    f = run.font
    rpr = run._r.rPr
    dstrike = rpr is not None and rpr.find(qn("w:dstrike")) is not None
    vert = rpr.find(qn("w:vertAlign")).get(qn("w:val")) if rpr is not None and rpr.find(qn("w:vertAlign")) is not None else None
    lines.append("first run: text=%r bold=%s size=%s color=%s vertAlign=%s dstrike=%s" % (
        run.text, f.bold, f.size.pt if f.size else None, f.color.rgb if f.color and f.color.type else None, vert, dstrike))
    pf = first.paragraph_format
    lines.append("first paragraph: alignment=%s left_indent=%s space_before=%s" % (
        first.alignment, pf.left_indent.twips if pf.left_indent is not None else None,
        pf.space_before.pt if pf.space_before is not None else None))
    for p in d.paragraphs[:4]:
        ppr = p._p.pPr
        numpr = ppr is not None and ppr.find(qn("w:numPr")) is not None
        lines.append("paragraph %r numPr=%s" % (p.text[:30], numpr))
    body = d.element.body
    names = [b.get(qn("w:name")) for b in body.iter(qn("w:bookmarkStart"))]
    lines.append("bookmarks: %s" % sorted(names))
    targets = []
    for h in body.iter(qn("w:hyperlink")):
        rid = h.get(qn("r:id"))
        if rid:
            targets.append(d.part.rels[rid].target_ref)
    for instr in body.iter(qn("w:instrText")):
        if "HYPERLINK" in (instr.text or ""):
            targets.append(instr.text.strip())
    lines.append("hyperlinks: %s" % targets)
    lines.append("tables: %s" % [(len(t.rows), len(t.columns)) for t in d.tables])
    return lines


def libreoffice(path, scratch):
    out = os.path.join(scratch, "lo")
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(scratch, "profile"), "--headless",
                    "--convert-to", "fodt", "--outdir", out, path], check=True, capture_output=True)
    text = open(os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".fodt"), encoding="utf-8").read()
    found = []
    for label, pattern in [("bold", r'fo:font-weight="bold"'), ("14pt", r'fo:font-size="14pt"'),
                           ("colour #993300", r'fo:color="#993300"'), ("subscript", r'style:text-position="sub'),
                           ("double strike", r'style:text-line-through-type="double"'),
                           ("centred", r'fo:text-align="center"'), ("left indent 0.5in", r'fo:margin-left="(0\.5in|1\.27cm)"'),
                           ("space before 12pt", r'fo:margin-top="(0\.1665in|0\.1666in|0\.4229cm|0\.423cm|12pt)"'),
                           ("a list", r"<text:list[ >]"), ("bookmark Chapter1", r'text:bookmark(-start)? text:name="Chapter1"'),
                           ("hyperlink", r'xlink:href="http://example\.org/dialogs"'),
                           ("3 x 2 table", r"<table:table-column[^>]*table:number-columns-repeated=\"3\"|(<table:table-column [^>]*/>\s*){3}")]:
        found.append("%s: %s" % (label, "yes" if re.search(pattern, text) else "no"))
    return found


def main():
    build = sys.argv[1]
    scratch = tempfile.mkdtemp()
    try:
        env = dict(os.environ, TESSARY_DIALOG_OUTPUT=os.path.join(scratch, "saved"))
        subprocess.run([os.path.join(build, "tests", "WordAppDialogsTests"), "--gtest_filter=WordDialogDocumentTest.*"],
                       env=env, check=True, capture_output=True)
        saved_docx = os.path.join(scratch, "saved", "SampleDoc.docx")
        saved_doc = os.path.join(scratch, "saved", "simple.doc")
        report = ["# SampleDoc.docx after the dialogs, read by python-docx"]
        report += python_docx(saved_docx)
        report.append("# simple.doc after the dialogs, read by antiword")
        report += subprocess.run(["antiword", saved_doc], check=True, capture_output=True, text=True).stdout.rstrip().split("\n")
        for name, path in [("SampleDoc.docx", saved_docx), ("simple.doc", saved_doc)]:
            report.append("# %s after the dialogs, read by LibreOffice" % name)
            report += libreoffice(path, scratch)
        with open(os.path.join(here, "dialog_peers.txt"), "w", encoding="utf-8") as out:
            out.write("\n".join(report) + "\n")
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
