#!/usr/bin/env python3
"""Writes the fuzz target's seed packages into seeds/: small packages with their entries stored, not
deflated, so that a mutation of the bytes reaches the XML instead of failing the CRC of a deflated
stream. Run once; the outputs are committed."""
import os
import zipfile

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
MAIN = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"


def content_types(extra=""):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/word/document.xml" ContentType="' + MAIN + '"/>' + extra + '</Types>')


def rels(items):
    out = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
           '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">')
    for i, (kind, target) in enumerate(items, 1):
        out += '<Relationship Id="rId%d" Type="%s%s" Target="%s"/>' % (i, REL, kind, target)
    return out + '</Relationships>'


def document(body):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document ' + W +
            ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>' + body +
            '<w:sectPr/></w:body></w:document>')


def write(name, parts):
    with zipfile.ZipFile(os.path.join("seeds", name), "w", zipfile.ZIP_STORED) as z:
        for part, text in parts:
            info = zipfile.ZipInfo(part, date_time=(2020, 1, 1, 0, 0, 0))
            z.writestr(info, text)


os.makedirs("seeds", exist_ok=True)
base = [("[Content_Types].xml", content_types()), ("_rels/.rels", rels([("officeDocument", "word/document.xml")]))]

write("plain.docx", base + [("word/document.xml", document("<w:p><w:r><w:t>one</w:t></w:r></w:p>"))])

write("notes.docx", base + [
    ("word/document.xml", document(
        '<w:p><w:r><w:t xml:space="preserve">a </w:t></w:r><w:r><w:footnoteReference w:id="1"/></w:r>'
        '<w:commentRangeStart w:id="0"/><w:r><w:t>b</w:t></w:r><w:commentRangeEnd w:id="0"/>'
        '<w:r><w:commentReference w:id="0"/></w:r><w:r><w:endnoteReference w:id="1"/></w:r></w:p>')),
    ("word/_rels/document.xml.rels", rels([("footnotes", "footnotes.xml"), ("endnotes", "endnotes.xml"),
                                           ("comments", "comments.xml"), ("settings", "settings.xml")])),
    ("word/footnotes.xml", '<w:footnotes ' + W + '><w:footnote w:id="1"><w:p><w:r><w:footnoteRef/></w:r>'
                            '<w:r><w:t>f</w:t></w:r></w:p></w:footnote></w:footnotes>'),
    ("word/endnotes.xml", '<w:endnotes ' + W + '><w:endnote w:id="1"><w:p><w:r><w:endnoteRef/></w:r>'
                           '<w:r><w:t>e</w:t></w:r></w:p></w:endnote></w:endnotes>'),
    ("word/comments.xml", '<w:comments ' + W + '><w:comment w:id="0" w:author="x"><w:p><w:r>'
                           '<w:t>c</w:t></w:r></w:p></w:comment></w:comments>'),
    ("word/settings.xml", '<w:settings ' + W + '><w:footnotePr><w:numFmt w:val="lowerRoman"/>'
                           '<w:numStart w:val="3"/></w:footnotePr><w:writeProtection/></w:settings>'),
])

write("table.docx", base + [
    ("word/document.xml", document(
        '<w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>'
        '<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>'
        '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>'
        '<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r>'
        '<w:r><w:fldChar w:fldCharType="end"/></w:r><w:bookmarkStart w:id="0" w:name="m"/>'
        '<w:hyperlink w:anchor="m"><w:r><w:t>h</w:t></w:r></w:hyperlink><w:bookmarkEnd w:id="0"/></w:p>')),
    ("word/_rels/document.xml.rels", rels([("numbering", "/word/numbering.xml"), ("styles", "styles.xml")])),
    ("word/numbering.xml", '<w:numbering ' + W + '><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0">'
                            '<w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum>'
                            '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>'),
    ("word/styles.xml", '<w:styles ' + W + '><w:style w:type="paragraph" w:styleId="N"><w:name w:val="Normal"/>'
                         '<w:rPr><w:b/></w:rPr></w:style></w:styles>'),
])
