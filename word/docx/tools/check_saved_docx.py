#!/usr/bin/python3
"""Checks the packages the .docx model saves, with peers (not part of CI; its report is committed).

The model's save test, run with TESSARY_DOCX_SAVED_DIR set, leaves every corpus package it changed and
saved in that folder: the text "QQ" inserted at the start of the first w:t of the main part (and the blank
package, as blank-package.docx, with a run "QQ" added to its paragraph). For each saved package this script
checks:
- `unzip -t` and python's zipfile testzip find no damaged entry;
- python-docx opens it and finds "QQ" in its paragraphs (body, tables, or as the text of the first w:t
  when python-docx's paragraph walk does not reach it);
- LibreOffice converts it headless to text, and "QQ" is in that text.

Usage: check_saved_docx.py <test program> [report]
The report goes to word/docx/model/tests/data/saved_peer_report.txt unless given.
"""
import os
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
REPORT = os.path.join(ROOT, "word", "docx", "model", "tests", "data", "saved_peer_report.txt")


def docx_text(path):
    import docx

    document = docx.Document(path)
    parts = [p.text for p in document.paragraphs]
    for table in document.tables:
        for row in table.rows:
            for cell in row.cells:
                parts.extend(p.text for p in cell.paragraphs)
    return "\n".join(parts)


def first_text(path):
    from lxml import etree

    with zipfile.ZipFile(path) as z:
        main = None
        for name in z.namelist():
            if name.lower() == "word/document.xml":
                main = name
        root = etree.fromstring(z.read(main))
    ns = {"w": "http://schemas.openxmlformats.org/wordprocessingml/2006/main"}
    found = root.xpath("//w:t", namespaces=ns)
    return found[0].text if found else ""


def libreoffice_text(path, work):
    subprocess.run(["soffice", "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir", work, path],
                   check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
    out = os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".txt")
    if not os.path.exists(out):
        return None
    with open(out, encoding="utf-8", errors="replace") as f:
        return f.read()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    report_path = sys.argv[2] if len(sys.argv) > 2 else REPORT
    lines = ["package\tunzip -t\ttestzip\tpython-docx\tLibreOffice"]
    with tempfile.TemporaryDirectory() as saved, tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, TESSARY_DOCX_SAVED_DIR=saved)
        tests = "DXmlWordModelSaveTest.CorpusPackages*:DXmlWordModelSaveTest.TheBlankPackage*"
        subprocess.run([program, "--gtest_filter=" + tests], env=env, check=False, cwd=ROOT,
                       stdout=subprocess.DEVNULL)
        for name in sorted(os.listdir(saved)):
            path = os.path.join(saved, name)
            unzip = subprocess.run(["unzip", "-tqq", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with zipfile.ZipFile(path) as z:
                bad = z.testzip()
            try:
                text = docx_text(path)
                pd = "QQ found" if "QQ" in text or (first_text(path) or "").startswith("QQ") else "QQ missing"
            except Exception as e:  # python-docx refuses some valid packages (macro-enabled types)
                pd = "not read: " + type(e).__name__
            lo = libreoffice_text(path, work)
            lo_result = "no output" if lo is None else ("QQ found" if "QQ" in lo else "QQ missing")
            lines.append("\t".join([name, "clean" if unzip.returncode == 0 else "errors",
                                    "clean" if bad is None else "bad " + bad, pd, lo_result]))
    with open(report_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
