#!/usr/bin/env python3
"""Peer check of the .ppt model's saves (not run by the tests): every corpus deck the model opens is copied,
its first slide taken into an edit and saved by `pptdump --edit` (a new persist directory and user edit
behind the file's own), and a headless LibreOffice converts the original and the saved deck to PDF. The
report gives, per deck, whether the saved deck converted, its page count and whether pdftotext finds the
same text in both PDFs.

Usage (with /usr/bin/python3, python3-uno imports only there):
    peer_saved_decks.py BUILD_DIR CORPUS_DIR > slides/ppt/tests/data/peer_saved_decks.txt
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

import uno  # noqa: E402


def to_pdf(desktop, source, target):
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0, (prop("Hidden", True),))
    if doc is None:
        return False
    try:
        doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", "impress_pdf_Export"),))
    finally:
        doc.close(True)
    return os.path.exists(target)


def pdf_text(path):
    text = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout
    # Time fields show the moment of each conversion, seconds apart.
    text = re.sub(r"\b\d\d:\d\d:\d\d\b", "hh:mm:ss", text)
    return " ".join(text.split())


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
    corpus = os.path.abspath(os.path.join(sys.argv[2], "ole2", "ppt"))
    work = tempfile.mkdtemp(prefix="peer-saved-decks-")
    script = os.path.join(work, "script.txt")
    with open(script, "w") as f:
        f.write("prepare 0\nstep\nsave\n")
    lines = []
    with office(limit=600) as (_, desktop):
        for name in sorted(os.listdir(corpus)):
            if not name.endswith(".ppt"):
                continue
            saved = os.path.join(work, name)
            with open(os.path.join(corpus, name), "rb") as src, open(saved, "wb") as dst:
                dst.write(src.read())
            run = subprocess.run([pptdump, "--edit", script, saved], capture_output=True, text=True)
            if run.returncode != 0:
                refusal = next((l for l in run.stdout.splitlines() if "error" in l), "error")
                lines.append(f"{name}\tnot saved\t{refusal}")
                continue
            before, after = saved + ".before.pdf", saved + ".after.pdf"
            try:
                ok_before = to_pdf(desktop, os.path.join(corpus, name), before)
                ok_after = to_pdf(desktop, saved, after)
            except Exception as problem:  # LibreOffice refused the file
                lines.append(f"{name}\tsaved\tLibreOffice failed: {type(problem).__name__}")
                continue
            if not ok_after:
                either = "" if ok_before else " (nor of the original)"
                lines.append(f"{name}\tsaved\tLibreOffice made no PDF{either}")
                continue
            same = ok_before and pdf_text(before) == pdf_text(after)
            lines.append(f"{name}\tsaved\t{pdf_pages(after)} pages\ttext {'same' if same else 'differs'}")
    print("# deck\tmodel\tLibreOffice on the saved deck")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
