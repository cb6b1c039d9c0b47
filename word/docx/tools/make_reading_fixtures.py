#!/usr/bin/python3
"""Makes the small packages of tests/data/reading/: each holds one construction that real documents use
and that a reader can lose (a main part typed only by its extension's Default, the source of a tracked
move, ruby text, text boxes grouped under one VML shape).

python-docx writes a plain package; its document part is then replaced (and, for the Default case, its
content types rewritten) with zipfile. The main-story texts the peers read from these packages are made
by make_story_text_expected.py beside the corpus's. Run once with /usr/bin/python3; outputs are committed.
"""
import io
import os
import re
import zipfile

import docx

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
OUT = os.path.join(ROOT, "word", "docx", "tests", "data", "reading")
W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<w:document xmlns:w="%s" xmlns:v="urn:schemas-microsoft-com:vml" '
        'xmlns:o="urn:schemas-microsoft-com:office:office" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>' % W_NS)
TAIL = '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" ' \
       'w:left="1440" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr></w:body></w:document>'


def para(text):
    return '<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % text


def box(*paragraphs):
    return ('<v:textbox><w:txbxContent>%s</w:txbxContent></v:textbox>' % "".join(para(p) for p in paragraphs))


def ruby(base, guide):
    return ('<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val="distributeSpace"/><w:hps w:val="10"/>'
            '<w:hpsRaise w:val="20"/><w:hpsBaseText w:val="21"/><w:lid w:val="ja-JP"/></w:rubyPr>'
            '<w:rt><w:r><w:rPr><w:sz w:val="10"/></w:rPr><w:t>%s</w:t></w:r></w:rt>'
            '<w:rubyBase><w:r><w:rPr><w:sz w:val="21"/></w:rPr><w:t>%s</w:t></w:r></w:rubyBase></w:ruby></w:r>'
            % (guide, base))


BODIES = {
    "default-content-type.docx": para("A main part typed by the Default of its extension.")
    + para("Second paragraph."),
    "move-from.docx": '<w:p><w:r><w:t xml:space="preserve">a </w:t></w:r>'
    '<w:moveFromRangeStart w:id="1" w:author="t" w:date="2020-01-01T00:00:00Z" w:name="move1"/>'
    '<w:moveFrom w:id="2" w:author="t" w:date="2020-01-01T00:00:00Z"><w:r><w:t>b</w:t></w:r></w:moveFrom>'
    '<w:moveFromRangeEnd w:id="1"/><w:r><w:t xml:space="preserve"> c </w:t></w:r>'
    '<w:moveToRangeStart w:id="3" w:author="t" w:date="2020-01-01T00:00:00Z" w:name="move1"/>'
    '<w:moveTo w:id="4" w:author="t" w:date="2020-01-01T00:00:00Z"><w:r><w:t>b</w:t></w:r></w:moveTo>'
    '<w:moveToRangeEnd w:id="3"/></w:p>',
    "ruby.docx": '<w:p>' + ruby("\u6771\u4eac", "\u3068\u3046\u304d\u3087\u3046")
    + '<w:r><w:t>\u306b\u884c\u304f</w:t></w:r></w:p>' + '<w:p>' + ruby("\u6f22\u5b57", "\u304b\u3093\u3058")
    + '</w:p>',
    "vml-group.docx": para("Before the group.")
    + '<w:p><w:r><w:pict><v:group id="g1" style="position:absolute;width:300pt;height:200pt" '
    'coordsize="3000,2000"><v:shape id="s1" type="#_x0000_t202" style="position:absolute;width:1400;height:900">'
    + box("first box") + '</v:shape><v:rect id="s2" style="position:absolute;left:1500;width:1400;height:900"/>'
    '<v:shape id="s3" type="#_x0000_t202" style="position:absolute;top:1000;width:1400;height:900">'
    + box("second box", "its second line") + '</v:shape><v:group id="g2" style="position:absolute;left:1500;'
    'top:1000;width:1400;height:900" coordsize="1400,900"><v:shape id="s4" type="#_x0000_t202" '
    'style="position:absolute;width:1400;height:900">' + box("inner group box")
    + '</v:shape></v:group></v:group></w:pict></w:r></w:p>' + para("After the group."),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    base = io.BytesIO()
    docx.Document().save(base)
    for name, body in BODIES.items():
        src = zipfile.ZipFile(io.BytesIO(base.getvalue()))
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
            for item in src.infolist():
                content = src.read(item.filename)
                if item.filename == "word/document.xml":
                    content = (HEAD + body + TAIL).encode("utf-8")
                elif item.filename == "[Content_Types].xml" and name == "default-content-type.docx":
                    text = content.decode("utf-8")
                    text = re.sub(r'<Override PartName="/word/document.xml"[^>]*/>', "", text)
                    main = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"
                    text = re.sub(r'<Default Extension="xml" ContentType="[^"]*"/>',
                                  '<Default Extension="xml" ContentType="%s"/>' % main, text)
                    if main not in text or "/word/document.xml" in text:
                        raise SystemExit("content types not rewritten")
                    content = text.encode("utf-8")
                dst.writestr(item, content)
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(out.getvalue())
        print(name)


if __name__ == "__main__":
    main()
