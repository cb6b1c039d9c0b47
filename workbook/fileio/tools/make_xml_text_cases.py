#!/usr/bin/python3
"""Makes tests/data/xml_text_cases.tsv: random texts escaped by python's own XML escaping.

Each text mixes markup characters, white space (carriage returns included), and characters of
every Unicode plane. It is escaped with xml.sax.saxutils (the five entities), a carriage return
as "&#13;" (a literal one would not survive a parser), and a random share of its characters as
decimal or hexadecimal numeric references. Every escaped text is checked with python's own parser
(ElementTree) to decode back to the text. Lines: escaped<TAB>text, both as hexadecimal UTF-8.

Usage: make_xml_text_cases.py [output]
"""
import random
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

OUT = sys.argv[1] if len(sys.argv) > 1 else "workbook/fileio/tests/data/xml_text_cases.tsv"
rng = random.Random(69)


def random_char():
    pick = rng.random()
    if pick < 0.3:
        return rng.choice('&<>"\'\t\n\r _xX;#0123456789abcdef')
    if pick < 0.55:
        return chr(rng.randrange(0x20, 0x7F))
    if pick < 0.75:
        return chr(rng.randrange(0x80, 0xD800))
    if pick < 0.85:
        return chr(rng.randrange(0xE000, 0xFFFE))
    return chr(rng.randrange(0x10000, 0x110000))


def python_escape(text):
    out = []
    for ch in text:
        roll = rng.random()
        if ch == "\r":
            out.append("&#13;")
        elif roll < 0.1:
            out.append("&#%d;" % ord(ch))
        elif roll < 0.2:
            out.append("&#x%X;" % ord(ch))
        else:
            out.append(escape(ch, {'"': "&quot;", "'": "&apos;"}))
    return "".join(out)


lines = ["# escaped<TAB>text, hexadecimal UTF-8; made by workbook/fileio/tools/make_xml_text_cases.py"]
for _ in range(600):
    text = "".join(random_char() for _ in range(rng.randrange(0, 30)))
    escaped = python_escape(text)
    # python's parser is the judge: the escaped text must decode to the text.
    parsed = ET.fromstring("<t>" + escaped + "</t>").text or ""
    assert parsed == text, (escaped, text)
    lines.append(escaped.encode("utf-8").hex() + "\t" + text.encode("utf-8").hex())
with open(OUT, "w") as f:
    f.write("\n".join(lines) + "\n")
