#!/usr/bin/python3
"""Writes the viewer benchmark's 1,000-page story twice: in the layout test model's text format
(story.txt) and as flat ODF (story.fodt) for LibreOffice. 10,000 paragraphs of 300 characters of
ordinary words, the same text word_viewer --paragraphs 10000 makes.

usage: make_viewer_bench_documents.py <folder>
"""
import os
import sys

WORDS = ["alpha ", "be ", "gamma ", "delt ", "epsilon ", "ze "]


def paragraph(p):
    text = ""
    i = p
    while len(text) < 300:
        text += WORDS[i % 6]
        i += 1
    return text[:300]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    paragraphs = [paragraph(p) for p in range(10000)]
    with open(os.path.join(folder, "story.txt"), "w", encoding="utf-8") as out:
        for text in paragraphs:
            out.write("para\nrun : " + text + "\n")
    with open(os.path.join(folder, "story.fodt"), "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                  'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" '
                  'office:mimetype="application/vnd.oasis.opendocument.text">\n'
                  '<office:body><office:text>\n')
        for text in paragraphs:
            out.write("<text:p>" + text + "</text:p>\n")
        out.write("</office:text></office:body></office:document>\n")


if __name__ == "__main__":
    main()
