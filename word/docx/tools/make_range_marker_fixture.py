#!/usr/bin/python3
"""Makes model/tests/data/custom-xml-ranges.docx: four paragraphs "one range two", each with the word
"range" between the start and end elements of one custom XML revision range (inserted, deleted, moved
from, moved to), for the model's test of typing at range edges and deleting across them.

The package holds only what a reader needs (content types, the package relationship, the main part),
written with zipfile; python-docx then reads it back. Run once with /usr/bin/python3; the output is
committed.
"""
import os
import zipfile

import docx

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
OUT = os.path.join(ROOT, "word", "docx", "model", "tests", "data", "custom-xml-ranges.docx")
W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<w:document xmlns:w="%s" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>' % W_NS)
TAIL = ('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" '
        'w:left="1440" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr></w:body></w:document>')
KINDS = ("customXmlInsRange", "customXmlDelRange", "customXmlMoveFromRange", "customXmlMoveToRange")


def paragraph(kind, number):
    return ('<w:p><w:r><w:t xml:space="preserve">one </w:t></w:r>'
            '<w:%sStart w:id="%d" w:author="Tessary" w:date="2024-01-02T03:04:05Z"/>'
            '<w:r><w:t>range</w:t></w:r><w:%sEnd w:id="%d"/>'
            '<w:r><w:t xml:space="preserve"> two</w:t></w:r></w:p>' % (kind, number, kind, number))


CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Override PartName="/word/document.xml" ContentType="application/'
                 'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
PACKAGE_RELS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                'relationships/officeDocument" Target="word/document.xml"/></Relationships>')


def main():
    body = "".join(paragraph(kind, i + 1) for i, kind in enumerate(KINDS))
    parts = (("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", PACKAGE_RELS),
             ("word/document.xml", HEAD + body + TAIL))
    with zipfile.ZipFile(OUT, "w", zipfile.ZIP_DEFLATED) as dst:
        for name, content in parts:
            # A fixed time keeps the committed bytes the same on every run.
            dst.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), content.encode("utf-8"), zipfile.ZIP_DEFLATED)
    # Both peers read it: python-docx sees the four paragraphs' text.
    texts = [p.text for p in docx.Document(OUT).paragraphs]
    assert texts == ["one range two"] * 4, texts


if __name__ == "__main__":
    main()
