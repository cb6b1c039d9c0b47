#!/usr/bin/env python3
"""Writes the seeds of the host layer's fuzz targets. Run once from anywhere; the outputs are committed.

  image-seeds/      PNG of each colour type (one interlaced), BMP of each depth (one RLE8), and the
                    tree's small GIF and JPEG test pictures
  registry-seeds/   registry files with each kind of line, escape and fault
  language-seeds/   resource blocks (wince/ResourceFormat.h) with strings, a bitmap, an icon, program
                    tables, a version 1 block, and the built language file when its path is given
  clipboard-seeds/  clipboard folders as records (wince/fuzz/ClipboardFuzz.cpp)
  input-seeds/      input scripts of every action and a few faults
  font-seeds/       two small TrueType fonts made with fontTools (/usr/bin/python3); beside them, committed as
                    the fuzzer found it, control-style-name.ttf (a style name beginning with a control
                    character, which fontconfig copied over itself before the loader refused it), and the
                    20-byte Type 1 file whose segment header claims 2.3 GB (FreeType asked the system for
                    all of it before it found the file cut short)

  wince/fuzz/make_seeds.py [built Tessary.exe.0409.mui]"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def png(width, height, colour_type, depth, rows, interlace=0, extra=b""):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    raw = b"".join(b"\x00" + row for row in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(raw)) + \
        chunk(b"IEND", b"")


def image_seeds():
    write("image-seeds", "rgb.png", png(3, 2, 2, 8, [bytes(range(9)), bytes(range(9, 18))]))
    write("image-seeds", "rgba.png", png(2, 2, 6, 8, [bytes(range(8)), bytes(range(8, 16))]))
    write("image-seeds", "grey16.png", png(2, 2, 0, 16, [b"\x00\x01\xff\xfe", b"\x80\x00\x7f\xff"]))
    palette = b"\x00\x00\x00\xff\x00\x00\x00\xff\x00"

    def plte(body):
        return struct.pack(">I", len(body)) + b"PLTE" + body + struct.pack(">I", zlib.crc32(b"PLTE" + body))
    write("image-seeds", "palette.png", png(4, 2, 3, 2, [b"\x1b", b"\xe4"], extra=plte(palette)))
    write("image-seeds", "interlaced.png", png(9, 9, 2, 8, [bytes(27)] * 9, interlace=1))

    def bmp(width, height, bits, pixels, colours=b"", compression=0):
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 2835, 2835,
                           len(colours) // 4, 0)
        offset = 14 + len(info) + len(colours)
        return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + colours + pixels
    write("image-seeds", "24.bmp", bmp(2, 2, 24, b"\x00\x00\xff\xff\x00\x00\x00\x00" + b"\x00\xff\x00\x80\x80\x80\x00\x00"))
    write("image-seeds", "32-top-down.bmp", bmp(2, -2, 32, bytes(range(16))))
    write("image-seeds", "8.bmp", bmp(3, 2, 8, b"\x00\x01\x02\x00\x02\x01\x00\x00", b"\x00\x00\x00\x00\xff\xff\xff\x00\x00\x00\xff\x00"))
    write("image-seeds", "1.bmp", bmp(9, 1, 1, b"\xaa\x80\x00\x00", b"\x00\x00\x00\x00\xff\xff\xff\x00"))
    write("image-seeds", "4.bmp", bmp(3, 1, 4, b"\x12\x30\x00\x00", b"\x00\x00\x00\x00" * 4))
    write("image-seeds", "rle8.bmp", bmp(4, 2, 8, b"\x04\x01\x00\x00\x02\x02\x00\x01\x00\x01",
                                         b"\x00\x00\x00\x00\xff\xff\xff\x00\x00\x00\xff\x00", compression=1))
    for path in ("wince/tests/data/palette.gif", "wince/tests/data/transparent.gif",
                 "wince/tests/data/interlaced.gif", "platformlib/pictures/tests/data/pic.jpg"):
        shutil.copy(os.path.join(ROOT, path), os.path.join(HERE, "image-seeds", os.path.basename(path)))


def registry_seeds():
    good = ("Tessary registry 1\n"
            "[HKEY_CURRENT_USER\\Software\\Tessary]\n"
            "\"Name\"=\"text, with \\\\ \\\" \\n \\r \\t and \\u0001 \\uD800 escapes\"\n"
            "\"Count\"=dword:0000002a\n"
            "@=\"the key's default value\"\n"
            "\"Raw\"=hex(3):01,02,ff\n"
            "\"Path\"=expand:\"%HOME%\\\\x\"\n"
            "\"Multi\"=hex(7):61,00,00,00,00,00\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Tessary\\Scribon\\Recent]\n"
            "\"1\"=\"\\\\My Documents\\\\a.doc\"\n"
            "\"\u00e9t\u00e9 \U0001F600\"=\"\u4e2d\"\n"
            "[HKEY_CLASSES_ROOT\\.doc]\n"
            "@=\"Scribon.Document\"\n"
            "; end\n")
    write("registry-seeds", "good.txt", good.encode("utf-8"))
    write("registry-seeds", "crlf.txt", good.replace("\n", "\r\n").encode("utf-8"))
    write("registry-seeds", "cut-short.txt", good.encode("utf-8")[:200])
    write("registry-seeds", "faults.txt", ("Tessary registry 2\n[NOT_A_ROOT\\x]\n\"a\"=1\n[HKEY_USERS\\\\x]\n"
                                           "[HKEY_USERS\\a\\]\n\"v\"=dword:123456789\n\"w\"=hex(zz):00\n"
                                           "\"x\"=hex(1):0\n\"y\"=\"unterminated\n@=\"\\q\"\n"
                                           "[HKEY_USERS\\b]\n\"dup\"=dword:1\n\"DUP\"=dword:2\n").encode("utf-8"))


def language_seeds(built):
    def block(entries, programs=(), version=2):
        # entries: (type, id, program, bytes)
        header_size = 16 + 24 * len(entries) + 16 * len(programs)
        data = b""
        table = b""
        for kind, number, program, body in entries:
            while (header_size + len(data)) % 4:
                data += b"\x00"
            table += struct.pack("<IIHHIII", kind, number, 0x409, program, header_size + len(data), len(body), 0)
            data += body
        names = b"".join(name.encode("ascii").ljust(16, b"\x00") for name in programs)
        return struct.pack("<4sIII", b"TRES", version, len(entries), len(programs)) + table + names + data

    def strings(texts):
        out = b""
        for text in (texts + [""] * 16)[:16]:
            units = text.encode("utf-16-le")
            out += struct.pack("<H", len(units) // 2) + units
        return out
    dib = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0) + bytes(16)
    icon_group = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", 16, 16, 0, 0, 1, 32, 40, 1)
    write("language-seeds", "strings.mui", block([(6, 1, 0, strings(["", "OK", "Cancel", "\u00e9t\u00e9"])),
                                                  (6, 2, 0, strings(["x"] * 16))]))
    write("language-seeds", "programs.mui", block([(6, 1, 0, strings(["shared"])), (6, 1, 1, strings(["", "own"])),
                                                   (6, 1, 2, strings(["other"]))], programs=("SCRIBON", "TALLION")))
    write("language-seeds", "pictures.mui", block([(2, 100, 0, dib), (14, 101, 0, icon_group), (3, 1, 0, bytes(40)),
                                                   (12, 102, 0, icon_group), (10, 5, 0, b"raw data")]))
    write("language-seeds", "version1.mui", block([(6, 1, 0, strings(["old"]))], version=1))
    if built:
        shutil.copy(built, os.path.join(HERE, "language-seeds", "Tessary.exe.0409.mui"))


def clipboard_seeds():
    def record(fmt, body):
        return struct.pack("<HH", fmt, len(body)) + body
    text = "Pasted text\r\nline two".encode("utf-16-le") + b"\x00\x00"
    write("clipboard-seeds", "text", record(13, text))
    write("clipboard-seeds", "text-and-rtf", record(0, b"Rich Text Format\n") + record(13, text) +
          record(0xC000, b"{\\rtf1 {\\b bold} plain}"))
    write("clipboard-seeds", "owner-and-names", record(0, b"A\\nB\nRich Text Format\nlost end") +
          record(1, struct.pack("<Q", 0x1234)) + record(0xC001, b"") + record(1, b"\x01"))
    write("clipboard-seeds", "odd-text", record(13, b"\x41\x00\x42"))


def input_seeds():
    write("input-seeds", "actions.txt", b"# every action\ntap 10 20\ndrag 1 2 30 40\npress 5 5\nmove 6 6\n"
          b"release 7 7\nkey Enter\nkey a\nkeydown Shift\nkeyup Shift\ntext \"caf\xc3\xa9 \\\"q\\\"\"\n"
          b"wait 100\nshot s.png\ndump d.txt\nhold 3 3 500\nsip on\nsip off\ncard out\ncard in\n"
          b"compose \"ab\"\nendcompose\nkillat 3\n\nquit\n")
    write("input-seeds", "stay.txt", b"tap 0 0\nstay\n")
    write("input-seeds", "faults.txt", b"tap 1\ndrag a b c d\nkey Nope\ntext unquoted\nwait -1\n")
    write("input-seeds", "open-quote.txt", b"text \"never closed\n")


def font_seeds():
    script = r'''
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
def make(path, family, style):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "A", "space"])
    fb.setupCharacterMap({0x41: "A", 0x20: "space"})
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0)); pen.lineTo((500, 700)); pen.lineTo((900, 0)); pen.closePath()
    a = pen.glyph()
    fb.setupGlyf({".notdef": TTGlyphPen(None).glyph(), "A": a, "space": TTGlyphPen(None).glyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (1000, 100), "space": (250, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": style})
    fb.setupOS2()
    fb.setupPost()
    fb.save(path)
make(sys.argv[1], "Fuzz Sans", "Regular")
make(sys.argv[2], "Fuzz Serif", "Bold")
'''
    folder = os.path.join(HERE, "font-seeds")
    os.makedirs(folder, exist_ok=True)
    # A binary segment header (0x80, type 1 ASCII, its length 0x8A000000), then the ASCII part's start.
    write("font-seeds", "pfb-segment-past-end.pfb",
          struct.pack("<BBI", 0x80, 1, 0x8A000000) + b"%!PS-AdobeFont")
    subprocess.check_call(["/usr/bin/python3", "-c", script, os.path.join(folder, "sans.ttf"),
                           os.path.join(folder, "serif-bold.ttf")])


image_seeds()
registry_seeds()
language_seeds(sys.argv[1] if len(sys.argv) > 1 else None)
clipboard_seeds()
input_seeds()
font_seeds()
