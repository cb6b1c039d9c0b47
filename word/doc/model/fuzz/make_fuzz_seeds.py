#!/usr/bin/env python3
"""Writes the seeds of the .doc model's paste, text import and password fuzz targets, and of the
workbook password target, from files of the tree (and of the corpus, when its folder is given):

  paste-seeds/     a control byte (PasteFuzz.h) and a UTF-16LE text, or the RTF reader's seeds and the
                   smaller hostile RTF files of the paste tests
  text-seeds/      texts of each kind (8-bit, UTF-8, UTF-16LE/BE) and line end, and the corpus's .prn
  password-seeds/  encrypted documents behind their right password and behind a near miss
  workbook/fileio/fuzz/password-seeds/  the same for encrypted workbooks of the corpus

Run once from the project root: word/doc/model/fuzz/make_fuzz_seeds.py [corpus folder]. The outputs
are committed; the corpus files among them are Apache-2.0 test files (apache/poi's encrypted documents
and workbooks, SheetJS's text exports)."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
CORPUS = sys.argv[1] if len(sys.argv) > 1 else None


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def with_password(password, data):
    units = password.encode("utf-16-le")
    assert len(password) < 64
    return bytes([len(password)]) + units + data


def paste_seeds():
    out = os.path.join(HERE, "paste-seeds")
    texts = ["plain text", "two\nlines\r\nand a tab\there", "\u00e9t\u00e9 \u4e2d\u6587 \U0001F600",
             "\x01\x0b\x0c\x1e\x1f control units", "x" * 600 + "\r" * 40]
    for i, text in enumerate(texts):
        write(out, "text%d" % i, bytes([(i % 8) << 1 | (16 if i % 2 else 0)]) + text.encode("utf-16-le"))
    rtf = [os.path.join(ROOT, "word/model/rtf/fuzz/seeds", n)
           for n in sorted(os.listdir(os.path.join(ROOT, "word/model/rtf/fuzz/seeds")))]
    hostile = os.path.join(ROOT, "word/doc/model/tests/data/hostile-rtf")
    rtf += [os.path.join(hostile, n) for n in sorted(os.listdir(hostile))
            if os.path.getsize(os.path.join(hostile, n)) <= 4096]
    for i, path in enumerate(rtf):
        write(out, "rtf%02d" % i, bytes([1 | (i % 8) << 1 | (16 if i % 3 == 0 else 0)]) + read(path))


def text_seeds():
    out = os.path.join(HERE, "text-seeds")
    lines = ["Zeile eins", "gr\u00f6\u00dfer \u00bd", "", "tab\there", "end"]
    for end_name, end in (("lf", "\n"), ("cr", "\r"), ("crlf", "\r\n")):
        text = end.join(lines) + end
        write(out, "plain-" + end_name, text.encode("cp1252"))
        write(out, "utf8-" + end_name, b"\xef\xbb\xbf" + text.encode("utf-8"))
        write(out, "utf16le-" + end_name, b"\xff\xfe" + text.encode("utf-16-le"))
        write(out, "utf16be-" + end_name, b"\xfe\xff" + text.encode("utf-16-be"))
    write(out, "plain-long-line", ("word " * 3000).encode("ascii"))
    if CORPUS:
        folder = os.path.join(CORPUS, "formulas")
        for name in sorted(os.listdir(folder)):
            if name.endswith(".prn") and os.path.getsize(os.path.join(folder, name)) <= 16384:
                write(out, name, read(os.path.join(folder, name)))


def password_seeds():
    out = os.path.join(HERE, "password-seeds")
    fixtures = os.path.join(ROOT, "word/doc/model/tests/data/encrypted")
    docs = [("lo_secret.doc", "secret", "secret "),
            ("long_password.doc", "Forty characters of password, 1234567890", "Forty")]
    for name, right, wrong in docs:
        data = read(os.path.join(fixtures, name))
        write(out, name + ".right", with_password(right, data))
        write(out, name + ".wrong", with_password(wrong, data))
    if CORPUS:
        data = read(os.path.join(CORPUS, "encrypted", "password_tika_binaryrc4.doc"))
        write(out, "tika.doc.right", with_password("tika", data))
        sheets = os.path.join(ROOT, "workbook/fileio/fuzz/password-seeds")
        for name, right in (("xor-encryption-abc.xls", "abc"), ("password_2002_128_strong.xls", "password"),
                            ("password_2002_40_dss.xls", "password"), ("password_2002_40_xor.xls", "password"),
                            ("password.xls", "password")):
            data = read(os.path.join(CORPUS, "encrypted", name))
            write(sheets, name + ".right", with_password(right, data))
            write(sheets, name + ".wrong", with_password(right[:-1], data))


paste_seeds()
text_seeds()
password_seeds()
