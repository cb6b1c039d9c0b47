#!/usr/bin/env python3
"""Peer check of the .pptx model's saves (not run by the tests): every corpus package (.pptx, .pptm,
.ppsx, .ppsm) is copied, the first slide text gets an insertion and the copy is saved by
`pptdump --edit` (the slide's entry replaced, every other entry kept), and a headless LibreOffice opens
the saved copy and the original and converts both to PDF. The report gives, per package, whether the
model saved it, whether LibreOffice converted the saved copy, its page count against the original's, and
whether pdftotext finds the inserted text in it.

Usage (with /usr/bin/python3, python3-uno imports only there):
    peer_saved_pptx.py BUILD_DIR CORPUS_DIR > slides/pptx/tests/data/peer_saved_pptx.txt
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

import uno  # noqa: E402

MARK = "Peersaved"
FILTERS = {".pptx": "impress_pdf_Export", ".pptm": "impress_pdf_Export", ".ppsx": "impress_pdf_Export",
           ".ppsm": "impress_pdf_Export"}


def first_slide_with_text(path):
    with zipfile.ZipFile(path) as z:
        names = sorted(n for n in z.namelist() if re.fullmatch(r"ppt/slides/[^/]+\.xml", n))
        for name in names:
            if re.search(rb"<a:t>[^<]", z.read(name)):
                return name
    return None


def to_pdf(desktop, source, target):
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                       (prop("Hidden", True), prop("ReadOnly", True)))
    if doc is None:
        return False
    try:
        doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", "impress_pdf_Export"),))
    finally:
        doc.close(True)
    return os.path.exists(target)


def pdf_text(path):
    return subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout


def pdf_pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    for line in info.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pptdump = os.path.abspath(os.path.join(sys.argv[1], "bin", "pptdump"))
    corpus = os.path.abspath(os.path.join(sys.argv[2], "ooxml", "pptx"))
    work = tempfile.mkdtemp(prefix="peer-saved-pptx-")
    lines = []
    with office(limit=900) as (_, desktop):
        for name in sorted(os.listdir(corpus)):
            ext = os.path.splitext(name)[1]
            if name.startswith(".") or ext not in FILTERS:
                continue
            original = os.path.join(work, "original-" + name)
            saved = os.path.join(work, name)
            shutil.copyfile(os.path.join(corpus, name), original)
            shutil.copyfile(original, saved)
            os.chmod(saved, stat.S_IRUSR | stat.S_IWUSR)
            part = first_slide_with_text(original)
            if part is None:
                lines.append(f"{name}\tno slide text")
                continue
            script = os.path.join(work, "script.txt")
            with open(script, "w") as f:
                f.write(f"edit {part} 0 {MARK} \nsave\n")
            run = subprocess.run([pptdump, "--edit", script, saved], capture_output=True, text=True)
            if run.returncode != 0:
                refusal = next((l for l in run.stdout.splitlines() if "error" in l), "error")
                lines.append(f"{name}\tnot saved\t{refusal}")
                continue
            before, after = original + ".pdf", saved + ".pdf"
            try:
                ok_before = to_pdf(desktop, original, before)
                ok_after = to_pdf(desktop, saved, after)
            except Exception as problem:  # LibreOffice refused the file
                lines.append(f"{name}\tsaved {part}\tLibreOffice failed: {type(problem).__name__}")
                continue
            if not ok_after:
                either = "" if ok_before else " (nor of the original)"
                lines.append(f"{name}\tsaved {part}\tLibreOffice made no PDF{either}")
                continue
            pages = pdf_pages(after)
            same = "same pages" if ok_before and pages == pdf_pages(before) else "pages differ"
            found = "text found" if MARK in pdf_text(after) else "text not found"
            lines.append(f"{name}\tsaved {part}\t{pages} pages, {same}\t{found}")
    shutil.rmtree(work, ignore_errors=True)
    print("# package\tmodel\tLibreOffice on the saved copy\tinserted text in its PDF")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
