#!/usr/bin/python3
"""Builds the suite's private TrueType fonts from Debian's free fonts.

The program installs these files beside itself and looks their faces up by
name, so each file is a free font whose family name is changed to the face the
program expects. Usage: make_private_fonts.py OUTPUT_FOLDER [DINGBAT_FACE]
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

LIBERATION = ["/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation"]
WINE = "/usr/share/wine/fonts"
URW_DINGBATS = "/usr/share/fonts/opentype/urw-base35/D050000L.otf"


def find(name, folders):
    for folder in folders:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return path
    raise SystemExit("missing source font " + name)


def rename(font, family):
    """Gives the font one family name everywhere a program may read it."""
    table = font["name"]
    postscript = family.replace(" ", "")
    table.names = [n for n in table.names if n.nameID not in (1, 3, 4, 6, 16, 17, 18, 21, 22)]
    for platform, encoding, language in ((3, 1, 0x409), (1, 0, 0)):
        table.setName(family, 1, platform, encoding, language)
        table.setName("Regular", 2, platform, encoding, language)
        table.setName(family + " Regular", 3, platform, encoding, language)
        table.setName(family, 4, platform, encoding, language)
        table.setName(postscript, 6, platform, encoding, language)
    if "CFF " in font:
        font["CFF "].cff.fontNames = [postscript]


def renamed_copy(source, family, output):
    font = TTFont(source)
    rename(font, family)
    font.save(output)


def truetype_from_cff(source, family, output):
    """Turns a CFF font's cubic outlines into TrueType quadratics."""
    src = TTFont(source)
    order = src.getGlyphOrder()
    glyph_set = src.getGlyphSet()
    glyphs = {}
    for name in order:
        pen = TTGlyphPen(None)
        glyph_set[name].draw(Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
        glyphs[name] = pen.glyph()
    upem = src["head"].unitsPerEm
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(src.getBestCmap())
    fb.setupGlyf(glyphs)
    metrics = {}
    for name in order:
        advance, lsb = src["hmtx"][name]
        metrics[name] = (advance, lsb)
    fb.setupHorizontalMetrics(metrics)
    hhea = src["hhea"]
    fb.setupHorizontalHeader(ascent=hhea.ascent, descent=hhea.descent)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    os2 = src["OS/2"]
    fb.setupOS2(sTypoAscender=os2.sTypoAscender, sTypoDescender=os2.sTypoDescender,
                sTypoLineGap=os2.sTypoLineGap, usWinAscent=os2.usWinAscent, usWinDescent=os2.usWinDescent,
                panose=os2.panose, ulCodePageRange1=os2.ulCodePageRange1, ulCodePageRange2=os2.ulCodePageRange2,
                ulUnicodeRange1=os2.ulUnicodeRange1, ulUnicodeRange2=os2.ulUnicodeRange2,
                ulUnicodeRange3=os2.ulUnicodeRange3, ulUnicodeRange4=os2.ulUnicodeRange4,
                achVendID=os2.achVendID, fsType=0)
    fb.setupPost()
    fb.setupHead(unitsPerEm=upem)
    rename(fb.font, family)
    fb.save(output)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    out = sys.argv[1]
    dingbat_face = sys.argv[2] if len(sys.argv) > 2 else "QuorDings"
    os.makedirs(out, exist_ok=True)
    renamed_copy(find("LiberationSans-Regular.ttf", LIBERATION), "Albany MT", os.path.join(out, "albany__.ttf"))
    renamed_copy(find("LiberationSerif-Regular.ttf", LIBERATION), "Thorndale MT", os.path.join(out, "thor____.ttf"))
    renamed_copy(find("LiberationMono-Regular.ttf", LIBERATION), "Cumberland MT", os.path.join(out, "cumbr.ttf"))
    renamed_copy(find("symbol.ttf", [WINE]), "Symbol MT", os.path.join(out, "SymbolMT.TTF"))
    renamed_copy(find("wingding.ttf", [WINE]), dingbat_face, os.path.join(out, "QuorDing.ttf"))
    truetype_from_cff(URW_DINGBATS, "Monotype Sorts", os.path.join(out, "MTSORTS_.TTF"))


if __name__ == "__main__":
    main()
