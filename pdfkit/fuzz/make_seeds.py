#!/usr/bin/python3
"""Writes the PDF kit fuzz target's seeds: a page of text and shapes with an exact cross-reference
table, the same page compressed, and a file whose cross-reference table points nowhere. The seed
mediabox-overflow.pdf is not made here: it is an input the fuzzer found (a media box number too long
for MuPDF's integers), kept as found and linked to the kit test's copy in ../tests/data."""
import os
import sys
import zlib

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'seeds')
os.makedirs(out, exist_ok=True)

CONTENT = (b'0.2 0.4 0.8 rg 20 20 100 60 re f 1 0 0 RG 4 w 10 10 m 190 130 l S\n'
           b'BT /F1 18 Tf 30 100 Td (Find me) Tj ET\n')


def document(content, compressed=False, broken_xref=False):
    stream_dict = b'<< /Length %d >>' % len(content)
    if compressed:
        content = zlib.compress(content)
        stream_dict = b'<< /Length %d /Filter /FlateDecode >>' % len(content)
    objects = [
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R'
        b' /Resources << /Font << /F1 5 0 R >> >> >>',
        stream_dict + b'\nstream\n' + content + b'\nendstream',
        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    ]
    body = b'%PDF-1.4\n'
    offsets = []
    for number, text in enumerate(objects, 1):
        offsets.append(len(body))
        body += b'%d 0 obj\n' % number + text + b'\nendobj\n'
    xref = len(body)
    body += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for offset in offsets:
        body += b'%010d 00000 n \n' % (offset + 7 if broken_xref else offset)
    body += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    return body


for name, data in (('page.pdf', document(CONTENT)), ('compressed.pdf', document(CONTENT, compressed=True)),
                   ('broken-xref.pdf', document(CONTENT, broken_xref=True))):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
