#!/usr/bin/python3
# Writes vstring_codecs.tsv: texts in each VString encoding with the bytes
# python's codecs give for them, and the Mac Roman bytes with the UTF-16 text
# that VString makes of them (through Windows-1252, with its deliberate
# differences). Run once; the output is committed beside it.
import codecs, os

# VString encoding number -> (codec, texts)
SAMPLES = {
    1: ("utf-16-le", ["plain", "caf\u00e9 \u65e5\u672c", "pair \U0001F600 end"]),
    2: ("utf-16-be", ["plain", "caf\u00e9 \u65e5\u672c", "pair \U0001F600 end"]),
    3: ("cp1252", ["Hello, world", "caf\u00e9 na\u00efve \u00c5ngstr\u00f6m \u00df \u00ff",
                   "\u20ac \u201cquoted\u201d \u2018single\u2019 \u2013 \u2014 \u2026 \u2122 \u0152\u0153 \u0160\u0161 \u017d\u017e \u0178"]),
    4: ("mac_roman", ["Hello", "caf\u00e9 \u00c4\u00d6\u00dc \u00e4\u00f6\u00fc \u00df",
                      "\u2020 \u00b0 \u00a9 \u2122 \u2260 \u221e \u03c0 \u2211 \u00ab\u00bb \u2026",
                      "\u201c\u201d\u2018\u2019 \u2013\u2014 \u00f7 \u25ca \u00ff \u0178 \ufb01\ufb02"]),
    5: ("cp932", ["abc 123", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8",
                  "\uff76\uff80\uff76\uff85 \u3053\u3093\u306b\u3061\u306f\u3002\u300c\u5f15\u7528\u300d"]),
    6: ("gbk", ["abc 123", "\u4e2d\u6587\u6587\u672c\uff0c\u7b80\u4f53\u5b57\u3002",
                "\u4f60\u597d\uff0c\u4e16\u754c\uff01 \u201c\u5f15\u53f7\u201d"]),
    7: ("big5", ["abc 123", "\u7e41\u9ad4\u4e2d\u6587\u6587\u5b57\u3002",
                 "\u81fa\u7063 \u9999\u6e2f \u6fb3\u9580\uff0c\u4f60\u597d\uff01"]),
    11: ("utf-8", ["plain", "caf\u00e9 \u65e5\u672c \u0416 \u20ac", "emoji \U0001F600 and \U00010348"]),
}

# Mac Roman characters that Windows-1252 lacks but that VString keeps close.
MAC_KEPT = {0xDA: "/", 0xF5: "i", 0xFA: "\u00b7"}


def mac_roman_as_vstring(b):
    if b in MAC_KEPT:
        return MAC_KEPT[b]
    if b < 0x20 and b not in (0x09, 0x0A, 0x0C, 0x0D) or b == 0x7F:
        return "_"
    ch = bytes([b]).decode("mac_roman")
    try:
        ch.encode("cp1252")
        return ch
    except UnicodeEncodeError:
        return "_"


here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "vstring_codecs.tsv"), "w") as f:
    f.write("# encoding, UTF-16LE text (hex), bytes in the encoding (hex), characters in the encoding,"
            " UTF-16LE text VString reads from the bytes (hex)\n")
    for enc, (codec, texts) in SAMPLES.items():
        for t in texts:
            data = codecs.encode(t, codec)
            units = len(t.encode("utf-16-le")) // 2
            count = units if enc in (1, 2) else len(t)
            back = "".join(mac_roman_as_vstring(b) for b in data) if enc == 4 else t
            f.write("%d\t%s\t%s\t%d\t%s\n" % (enc, t.encode("utf-16-le").hex(), data.hex(), count,
                                              back.encode("utf-16-le").hex()))
    mac = bytes(range(1, 256))
    text = "".join(mac_roman_as_vstring(b) for b in mac)
    f.write("macroman-in\t%s\t%s\t%d\t%s\n" % (text.encode("utf-16-le").hex(), mac.hex(), len(mac),
                                              text.encode("utf-16-le").hex()))
