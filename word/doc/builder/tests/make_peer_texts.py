#!/usr/bin/python3
"""Reads the committed golden documents with antiword, catdoc and LibreOffice once and writes what each
shows into peer_texts.tsv (name, peer, text with paragraphs joined by a literal backslash-n).

The peers' layouts differ, so each text is normalised the same way: a byte-order mark dropped, trailing
spaces of each line and blank lines at the start and the end removed. Run from anywhere:
    /usr/bin/python3 word/doc/builder/tests/make_peer_texts.py
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")


def normalise(text):
    text = text.lstrip("\ufeff").replace("\r\n", "\n").replace("\r", "\n")
    lines = [line.rstrip(" ") for line in text.split("\n")]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return "\\n".join(lines)


def antiword(path):
    return subprocess.run(["antiword", "-m", "UTF-8.txt", "-w", "0", path], check=True,
                          capture_output=True).stdout.decode("utf-8")


def catdoc(path):
    return subprocess.run(["catdoc", "-d", "utf-8", "-w", path], check=True,
                          capture_output=True).stdout.decode("utf-8")


def libreoffice(path, work):
    profile = "file://" + os.path.join(work, "profile")
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                    "txt:Text (encoded):UTF8", "--outdir", work, path], check=True, capture_output=True)
    out = os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".txt")
    with open(out, encoding="utf-8") as f:
        return f.read()


def main():
    names = sorted(n for n in os.listdir(DATA) if n.endswith(".doc"))
    if not names:
        sys.exit("no golden documents: run the builder test with TESSARY_UPDATE_GOLDEN set first")
    rows = []
    work = tempfile.mkdtemp()
    try:
        for name in names:
            path = os.path.join(DATA, name)
            stem = name[:-4]
            rows.append((stem, "antiword", normalise(antiword(path))))
            rows.append((stem, "catdoc", normalise(catdoc(path))))
            rows.append((stem, "libreoffice", normalise(libreoffice(path, work))))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(DATA, "peer_texts.tsv"), "w", encoding="utf-8", newline="\n") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
