#!/usr/bin/env python3
"""Writes the large deck every slideshow benchmark uses: a flat-ODF presentation of SLIDES slides (a title,
five bullets and a small table on each, a picture on every tenth), converted by a headless LibreOffice to
.ppt and .pptx beside it. Made at benchmark time, never committed; benchmarks skip without soffice.

Usage: make_large_deck.py OUT_FOLDER [SLIDES]   (default 600) -> OUT_FOLDER/large-deck.{fodp,ppt,pptx}
"""
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "presentation": "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
}


def png(width, height):
    """A small gradient picture, written by hand so nothing but the standard library is needed."""
    rows = b"".join(b"\0" + b"".join(bytes((x * 255 // width, y * 255 // height, 128)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def frame(x, y, w, h, inner, cls=None):
    # LibreOffice takes a frame for a title or body placeholder only with a presentation style (put on the
    # layout layer, as it writes its own); without it the texts become free text boxes and the deck has no
    # outline.
    klass = (f' presentation:class="{cls}" presentation:style-name="pr-{cls}" draw:layer="layout"'
             if cls else "")
    return (f'<draw:frame{klass} svg:x="{x}cm" svg:y="{y}cm" svg:width="{w}cm" svg:height="{h}cm">'
            f"{inner}</draw:frame>")


def slide(n, picture):
    title = frame(1.5, 0.8, 25, 2.5, f"<draw:text-box><text:p>Slide {n}: quarterly review</text:p></draw:text-box>",
                  "title")
    items = "".join(f"<text:list-item><text:p>Point {k} of slide {n}, with a few words to wrap</text:p>"
                    f"</text:list-item>" for k in range(1, 6))
    body = frame(1.5, 3.8, 14, 10, f"<draw:text-box><text:list>{items}</text:list></draw:text-box>", "outline")
    rows = "".join("<table:table-row>" + "".join(f"<table:table-cell><text:p>{r}.{c}</text:p></table:table-cell>"
                                                 for c in range(3)) + "</table:table-row>" for r in range(3))
    table = frame(16, 4, 10, 4, f'<table:table><table:table-column table:number-columns-repeated="3"/>{rows}'
                                f"</table:table>")
    image = ""
    if picture:
        image = frame(17, 10, 8, 6, f"<draw:image><office:binary-data>{picture}</office:binary-data></draw:image>")
    return (f'<draw:page draw:name="page{n}" draw:master-page-name="Default">'
            f"{title}{body}{table}{image}</draw:page>")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 600
    os.makedirs(out, exist_ok=True)
    picture = base64.b64encode(png(96, 64)).decode()
    namespaces = " ".join(f'xmlns:{k}="{v}"' for k, v in NS.items())
    pages = "".join(slide(n, picture if n % 10 == 0 else None) for n in range(1, count + 1))
    document = (
        f'<?xml version="1.0" encoding="UTF-8"?>\n<office:document {namespaces} office:version="1.2" '
        'office:mimetype="application/vnd.oasis.opendocument.presentation">'
        '<office:styles/><office:automatic-styles><style:page-layout style:name="PM1">'
        '<style:page-layout-properties fo:page-width="28cm" fo:page-height="21cm"/></style:page-layout>'
        '<style:style style:name="pr-title" style:family="presentation"/>'
        '<style:style style:name="pr-outline" style:family="presentation"/>'
        '</office:automatic-styles><office:master-styles>'
        '<style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>'
        f"<office:body><office:presentation>{pages}</office:presentation></office:body></office:document>\n")
    fodp = os.path.join(out, "large-deck.fodp")
    with open(fodp, "w", encoding="utf-8") as f:
        f.write(document)
    profile = tempfile.mkdtemp(prefix="large-deck-profile-")
    try:
        for target in ("ppt", "pptx"):
            subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                            target, "--outdir", out, fodp], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=900)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    for target in ("ppt", "pptx"):
        if not os.path.exists(os.path.join(out, "large-deck." + target)):
            sys.exit("soffice made no large-deck." + target)


if __name__ == "__main__":
    main()
