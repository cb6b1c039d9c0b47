#!/usr/bin/env python3
"""Writes the seeds of the .doc model's paste, text import and password fuzz targets, and of the
workbook password target, from files of the tree (and of the corpus, when its folder is given):

  paste-seeds/     a control byte (PasteFuzz.h) and a UTF-16LE text, or the RTF reader's seeds and the
                   smaller hostile RTF files of the paste tests, and an input a paste target stopped on
  text-seeds/      texts of each kind (8-bit, UTF-8, UTF-16LE/BE) and line end, and the corpus's .prn
  password-seeds/  encrypted documents behind their right password and behind a near miss
  workbook/fileio/fuzz/password-seeds/  the same for encrypted workbooks of the corpus

Run once from the project root: word/doc/model/fuzz/make_fuzz_seeds.py [corpus folder]. The outputs
are committed; the corpus files among them are Apache-2.0 test files (apache/poi's encrypted documents
and workbooks, SheetJS's text exports)."""
import base64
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


# An input the .docx paste target stopped on (a UTF-16LE text of 545 units whose first 511-unit piece
# ended in U+F01F, which the .docx model read back as a soft hyphen), kept as it was found.
FOUND_PASTE = (
    "UEsD/wBrZd/0F0vvl/8AIh/w2/8Aso/9Ft8J/wDfGsf/ACso/wCIzeGH/RYZb/4Lxv8A8yh/a2Xf9BdL75f/ACIf8Nv/ALKP/RbfCf8A"
    "3xrH/wArKP8AiM3hh/0WGW/+C8b/APMof2tl3/QXS++X/wAiH/Db/wCyj/0W3wn/AN8ax/8AKyj/AIjN4Yf9Fhlv/gvG/wDzKH9rZd/0"
    "F0vvl/8AIh/w2/8Aso/9Ft8J/wDfGsf/ACso/wCIzeGH/RYZb/4Lxv8A8yh/a2Xf9BdL75f/ACIf8Nv/ALKP/RbfCf8A3xrH/wArKP8A"
    "iM3hh/0WGW/+C8b/APMof2tl3/QXS++X/wAiH/Db/wCyj/0W3wn/AN8ax/8AKyj/AIjN4Yf9Fhlv/gvG/wDzKH9rZd/0F0vvl/8AIh/w"
    "2/8Aso/9Ft8J/wDfGsf/ACso/wCIzeGH/RYZb/4Lxv8A8yh/a2Xf9BdL75f/ACIf8Nv/ALKP/RbfCf8A3xrH/wArKP8AiM3hh/0WGW/+"
    "C8b/APMof2tl3/QXS++X/wAiH/Db/wCyj/0W3wn/AN8ax/8AKyj/AIjN4Yf9Fhlv/gvG/wDzKH9rZd/0F0vvl/8AIh/w2/8Aso/9Ft8J"
    "/wDfGsf/ACso/wCIzeGH/RYZb/4Lxv8A8yh/a2Xf9BdL75f/ACIf8Nv/ALKP/RbfCf8A3xrH/wArKP8AiM3hh/0WGW/+C8b/APMof2tl"
    "3/QXS++X/wAiH/Db/wCyj/0W3wn/AN8ax/8AKyj/AIjN4Yf9Fhlv/gvG/wDzKH9rZd/0F0vvl/8AInpPw1+P/wAHPjDf6npfwz8faN4w"
    "1DRrOG/1S10xb4SWdncTNbwXEv2u0t12STq0a7GZtwOQBzX0XDvHXCXFlfE4bh3PMLmtfCUoV8TTw8cRGVKlUn7OM5OtRpppz933W2nu"
    "tUb0MbhcVKUcPWhVlFKUlG+ibsnql1PYa+sOoKACgAoAKACgAoAKACgAoAKACgAoAKACgAoAKACgAoAKACgAoAKAVGltZXMgTmV3KACg"
    "AoAKACgAoAKAPNtc+DXwi8Tard654j+F3w917Wr9o3vtX1nwd4e1PUrx4oY7eJ7q+vNPmubho4IYoUaWRysUaRghUUD57G8I8K5jiquN"
    "zDhrIcdjK7i6+LxeUYDEYms4wjCLq162HnUqOMIxgnOTajFRWiRhPDYapJzqYehOb3lOlTlJ+spRbfzZk/8ADPnwH/6Iv8Kv/Df+Ff8A"
    "5VVy/wConBP/AESHDH/hiyv/AOZSfqeD/wCgXDf+CKX/AMiH/DPnwH/6Iv8ACr/w3/hX/wCVVH+onBP/AESHDH/hiyv/AOZQ+p4P/oFw"
    "3/gil/8AIh/wz58B/wDoi/z/ALWtif5Qldvvu+Zpg3Eix1EvANZ7oUrWQSEXMgAAAAAAAAAAAAAAAAAAlsXDaDoeH/r//4wAAAAAACJF")


def paste_seeds():
    out = os.path.join(HERE, "paste-seeds")
    texts = ["plain text", "two\nlines\r\nand a tab\there", "\u00e9t\u00e9 \u4e2d\u6587 \U0001F600",
             "\x01\x0b\x0c\x1e\x1f control units", "x" * 600 + "\r" * 40,
             # Characters a model stores differently, at the end of the paste's first 511-unit piece.
             "x" * 510 + "\uf01f\uf00d\uf007yz", "x" * 510 + "\U0001F600yz" + "\ud83d\udc00\ufffe\uffff" * 4]
    for i, text in enumerate(texts):
        write(out, "text%d" % i,
              bytes([(i % 8) << 1 | (16 if i % 2 else 0)]) + text.encode("utf-16-le", "surrogatepass"))
    write(out, "text-found-f01f-piece-edge", base64.b64decode(FOUND_PASTE))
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
