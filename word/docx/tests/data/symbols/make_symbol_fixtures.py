#!/usr/bin/python3
"""Makes the symbol documents of the dump tools' tests (this folder), once; the outputs are committed.
Run with /usr/bin/python3 (python-docx, olefile) and LibreOffice installed.

- symbols.docx: "Angle 30", then a degree sign, alpha and mu of the Symbol font and a tick of Wingdings,
  each a w:sym of its own run between words (python-docx; the w:sym elements added by hand).
- symbols.doc: the same document as LibreOffice writes it: each symbol a private-use character in a run of
  its font.
- symbols-inserted.doc: symbols.doc with the degree sign stored as Word stores an inserted symbol: a "(" in
  the text whose run carries the symbol's font and character (sprmCSymbol).
"""
import os
import shutil
import struct
import subprocess
import tempfile

import docx
import olefile
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls

OUT = os.path.dirname(os.path.abspath(__file__))
SYMBOLS = (("Symbol", "F0B0", " alpha "), ("Symbol", "F061", " mu "), ("Symbol", "F06D", " tick "),
           ("Wingdings", "F0FC", " done"))


def make_docx():
    d = docx.Document()
    p = d.add_paragraph("Angle 30")
    for font, char, after in SYMBOLS:
        p._p.append(parse_xml('<w:r %s><w:sym w:font="%s" w:char="%s"/></w:r>' % (nsdecls("w"), font, char)))
        p.add_run(after)
    d.add_paragraph("The second paragraph.")
    path = os.path.join(OUT, "symbols.docx")
    d.save(path)
    return path


def libreoffice_doc(source, folder):
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(["soffice", "--headless", "--invisible", "--nologo", "--norestore",
                        "-env:UserInstallation=file://" + profile, "--convert-to", "doc", "--outdir", folder,
                        source], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(folder, os.path.splitext(os.path.basename(source))[0] + ".doc")


def insert_symbol(path, target):
    """The first U+F0B0 of the text becomes "(" with sprmCSymbol (Symbol's font index, 0xF0B0)."""
    ole = olefile.OleFileIO(path)
    word = bytearray(ole.openstream("WordDocument").read())
    flags = struct.unpack_from("<H", word, 10)[0]
    table = ole.openstream("1Table" if flags & 0x0200 else "0Table").read()
    ole.close()
    csw = struct.unpack_from("<H", word, 32)[0]
    cslw = struct.unpack_from("<H", word, 34 + 2 * csw)[0]
    fclcb = 34 + 2 * csw + 2 + 4 * cslw + 2
    fc_symbol = word.find("\uf0b0".encode("utf-16le"))
    assert fc_symbol > 0 and fc_symbol % 2 == 0
    word[fc_symbol:fc_symbol + 2] = b"(\x00"
    fc, lcb = struct.unpack_from("<II", word, fclcb + 8 * 12)  # the characters' bin table
    n = (lcb - 4) // 8
    for page_number in struct.unpack_from("<%dI" % n, table, fc + 4 * (n + 1)):
        base = page_number * 512
        crun = word[base + 511]
        fcs = struct.unpack_from("<%dI" % (crun + 1), word, base)
        for i in range(crun):
            if not fcs[i] <= fc_symbol < fcs[i + 1]:
                continue
            assert fcs[i + 1] - fcs[i] == 2, "the symbol has a run of its own"
            b = word[base + 4 * (crun + 1) + i]
            grpprl = bytes(word[base + 2 * b + 1:base + 2 * b + 1 + word[base + 2 * b]])
            at = grpprl.find(b"\x4f\x4a")  # sprmCRgFtc0: the run's font, Symbol
            assert at >= 0
            ftc = grpprl[at + 2:at + 4]
            chpx = grpprl + b"\x09\x6a" + ftc + struct.pack("<H", 0xF0B0)
            used = [2 * word[base + 4 * (crun + 1) + k] for k in range(crun) if word[base + 4 * (crun + 1) + k]]
            place = (min(used) - 1 - len(chpx)) & ~1
            assert place > 4 * (crun + 1) + crun, "no room on the page"
            word[base + place] = len(chpx)
            word[base + place + 1:base + place + 1 + len(chpx)] = chpx
            word[base + 4 * (crun + 1) + i] = place // 2
            shutil.copyfile(path, target)
            out = olefile.OleFileIO(target, write_mode=True)
            out.write_stream("WordDocument", bytes(word))
            out.close()
            return
    raise AssertionError("no run holds the symbol")


def main():
    source = make_docx()
    with tempfile.TemporaryDirectory() as folder:
        doc = libreoffice_doc(source, folder)
        shutil.copyfile(doc, os.path.join(OUT, "symbols.doc"))
        insert_symbol(doc, os.path.join(OUT, "symbols-inserted.doc"))


if __name__ == "__main__":
    main()
