#!/usr/bin/python3
"""Writes the font list each corpus package should give through the .docx model, read with lxml (run
once; the output is committed): the names of the w:font children of the font table's w:fonts, the six
fonts the model declares when the table lacks them (Arial, Calibri, Courier New, Symbol, Times New Roman,
Wingdings; also into a table the model makes for a package without one), and Calibri when the theme's
minor Latin typeface is not among them (a table without its w:fonts root declares nothing). One line per package: the file name, then the names sorted and
separated by tabs.

Usage: make_fonts_expected.py <corpus ooxml/docx folder> [output]
The output goes to word/docx/model/tests/data/fonts_expected.tsv unless given.
"""
import os
import posixpath
import sys
import zipfile

from lxml import etree

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
OUT = os.path.join(ROOT, "word", "docx", "model", "tests", "data", "fonts_expected.tsv")
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
R = "{http://schemas.openxmlformats.org/package/2006/relationships}"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
DECLARED = ["Arial", "Calibri", "Courier New", "Symbol", "Times New Roman", "Wingdings"]


def entry(package, name):
    for info in package.infolist():
        if info.filename.lower() == name.lower():
            return package.read(info)
    return None


def targets(package, rels_name, folder):
    data = entry(package, rels_name)
    found = {}
    if data is None:
        return found
    for rel in etree.fromstring(data).iter(R + "Relationship"):
        target = rel.get("Target", "")
        if rel.get("TargetMode") == "External":
            continue
        path = target[1:] if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
        found.setdefault(rel.get("Type", ""), path)
    return found


def fonts_of(path):
    with zipfile.ZipFile(path) as package:
        main = targets(package, "_rels/.rels", "").get(REL + "officeDocument")
        if not main:
            return None
        folder = posixpath.dirname(main)
        rels = targets(package, posixpath.join(folder, "_rels", posixpath.basename(main) + ".rels"), folder)
        names = set()
        table = entry(package, rels[REL + "fontTable"]) if REL + "fontTable" in rels else None
        has_table_end = True
        if table is not None:
            root = etree.fromstring(table)
            has_table_end = root.tag == W + "fonts"
            for font in root.findall(W + "font"):
                name = font.get(W + "name")
                if name is not None and "\0" not in name:
                    names.add(name)
        if has_table_end:
            names.update(DECLARED)
        minor = None
        theme = entry(package, rels[REL + "theme"]) if REL + "theme" in rels else None
        if theme is not None:
            for element in etree.fromstring(theme).iter(A + "minorFont"):
                for latin in element.iter(A + "latin"):
                    minor = latin.get("typeface")
        if minor not in names:
            names.add("Calibri")
        return sorted(names)


def main():
    folder = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else OUT
    lines = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith((".docx", ".docm")):
            continue
        fonts = fonts_of(os.path.join(folder, name))
        if fonts is not None:
            lines.append("\t".join([name] + fonts))
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


main()
