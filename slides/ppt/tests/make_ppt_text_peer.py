#!/usr/bin/python3
"""Lists what LibreOffice reads from every .ppt of the corpus, for the slide text tests.

For each deck: the slide count; per slide every shape that carries text or is a placeholder or a
picture, with its kind (the presentation object's kind: title, subtitle, outline, text, graphic, or the
shape type), its position and size in master units (576 to the inch) and its string (paragraph breaks
as \\r, line breaks as \\v); the notes body text; and, for the decks whose properties the tests compare,
each paragraph's alignment, level and bullet (none, the bullet character, or the number text as
LibreOffice's numbering rules give it: the level's numbering kind, start, prefix and suffix, counted over
the paragraphs of the same list) and each portion's bold, italic, size, font name and colour.

Run once from the project root with /usr/bin/python3 (python3-uno imports only there):
    slides/ppt/tests/make_ppt_text_peer.py
It writes slides/ppt/tests/data/ppt_text_peer.txt; the tests compare pptdump's reading with it.
"""
import glob
import os
import sys

import uno  # noqa: F401  (loads the bridge before the office module)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from libreoffice_peer import office, prop  # noqa: E402

CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus")
OUT = os.path.join(ROOT, "slides", "ppt", "tests", "data", "ppt_text_peer.txt")
PROPERTY_DECKS = {"bullets.ppt", "numbers.ppt", "master_text.ppt", "text-margins.ppt",
                  "Single_Coloured_Page_With_Fonts_and_Alignments.ppt"}

KINDS = {
    "com.sun.star.presentation.TitleTextShape": "title",
    "com.sun.star.presentation.SubtitleShape": "subtitle",
    "com.sun.star.presentation.OutlinerShape": "outline",
    "com.sun.star.presentation.NotesShape": "notes",
    "com.sun.star.presentation.GraphicObjectShape": "graphic",
    "com.sun.star.drawing.GraphicObjectShape": "graphic",
    "com.sun.star.drawing.TextShape": "text",
    "com.sun.star.drawing.TableShape": "table",
    "com.sun.star.presentation.TableShape": "table",
}


def mu(hundredths_mm):
    return round(hundredths_mm * 576 / 2540)


def escape(text):
    out = []
    for ch in text:
        if ch == "\n":
            out.append("\\r")
        elif ch in "\u2028\x0b":
            out.append("\\v")
        elif ch == "\\":
            out.append("\\\\")
        elif ord(ch) < 0x20:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def shape_lines(shape, lines, depth=0):
    kind = KINDS.get(shape.ShapeType, shape.ShapeType.rsplit(".", 1)[-1])
    if shape.ShapeType == "com.sun.star.drawing.GroupShape":
        for i in range(shape.getCount()):
            shape_lines(shape.getByIndex(i), lines, depth + 1)
        return
    text = ""
    if hasattr(shape, "getString"):
        try:
            text = shape.getString()
        except Exception:
            text = ""
    pos, size = shape.Position, shape.Size
    lines.append('shape %s depth=%d at=%d,%d size=%d,%d "%s"' % (
        kind, depth, mu(pos.X), mu(pos.Y), mu(size.Width), mu(size.Height), escape(text)))
    return


ROMAN = [(1000, "m"), (900, "cm"), (500, "d"), (400, "cd"), (100, "c"), (90, "xc"), (50, "l"), (40, "xl"),
         (10, "x"), (9, "ix"), (5, "v"), (4, "iv"), (1, "i")]


def roman(n):
    out = ""
    for value, digits in ROMAN:
        while n >= value:
            out += digits
            n -= value
    return out


def letters(n, repeated):
    """Letter numbering: A..Z, then AA, AB.. (bijective base 26) or AA, BB.. (the letter repeated)."""
    if n < 1:
        return ""
    if repeated:
        return chr(ord("a") + (n - 1) % 26) * ((n - 1) // 26 + 1)
    out = ""
    while n > 0:
        n -= 1
        out = chr(ord("a") + n % 26) + out
        n //= 26
    return out


# com.sun.star.style.NumberingType values the numbering rules use.
NUMBER_FORMATS = {
    0: lambda n: letters(n, False).upper(),  # CHARS_UPPER_LETTER
    1: lambda n: letters(n, False),          # CHARS_LOWER_LETTER
    2: lambda n: roman(n).upper(),           # ROMAN_UPPER
    3: lambda n: roman(n),                   # ROMAN_LOWER
    4: str,                                  # ARABIC
    9: lambda n: letters(n, True).upper(),   # CHARS_UPPER_LETTER_N
    10: lambda n: letters(n, True),          # CHARS_LOWER_LETTER_N
}
NUMBER_NONE, CHAR_SPECIAL, BITMAP = 5, 6, 8


def numbering(para):
    """The paragraph's list: (shown, kind, start, prefix, suffix, bullet character), or None when the
    rules cannot be read through the bridge (a level holding a picture bullet does that)."""
    level = getattr(para, "NumberingLevel", 0) or 0
    rules = para.NumberingRules
    if rules is None:
        return (False, NUMBER_NONE, 1, "", "", "")
    try:
        values = {pv.Name: pv.Value for pv in rules.getByIndex(level)}
    except Exception:
        return None
    kind = values.get("NumberingType", NUMBER_NONE)
    shown = bool(para.NumberingIsNumber) and kind != NUMBER_NONE and para.getString() != ""
    return (shown, kind, values.get("StartWith", 1), values.get("Prefix", ""), values.get("Suffix", ""),
            values.get("BulletChar", ""))


def bullet_labels(paras):
    """The bullet of each paragraph: "none", "char:X", "number:TEXT", "picture", "kind:N" or "unread".
    A number counts the paragraphs before it on the same level with the same numbering, back to a
    paragraph on a higher level, one without a bullet or one of another numbering; deeper paragraphs
    neither count nor end the list."""
    labels = []
    for i, (para, level, rule) in enumerate(paras):
        if rule is None:
            labels.append("unread")
            continue
        shown, kind, start, prefix, suffix, char = rule
        if not shown:
            labels.append("none")
        elif kind == CHAR_SPECIAL:
            labels.append("char:" + char)
        elif kind == BITMAP:
            labels.append("picture")
        elif kind in NUMBER_FORMATS:
            number = start
            restart = para.NumberingStartValue
            if restart is not None and restart != -1:
                number = restart
            elif not para.ParaIsNumberingRestart:
                for j in range(i - 1, -1, -1):
                    other, other_level, other_rule = paras[j]
                    if other_level > level:
                        continue
                    if other_level < level or other_rule is None or not other_rule[0] or \
                            other_rule[1:5] != rule[1:5]:
                        break
                    number += 1
                    if other.ParaIsNumberingRestart or (other.NumberingStartValue not in (None, -1)):
                        number += (other.NumberingStartValue if other.NumberingStartValue not in (None, -1)
                                   else start) - start
                        break
            labels.append("number:" + prefix + NUMBER_FORMATS[kind](number) + suffix)
        else:
            labels.append("kind:%d" % kind)
    return labels


def property_lines(shape, lines):
    if not hasattr(shape, "createEnumeration"):
        return
    try:
        paragraphs = shape.createEnumeration()
    except Exception:
        return
    paras = []
    while paragraphs.hasMoreElements():
        para = paragraphs.nextElement()
        level = getattr(para, "NumberingLevel", 0) or 0
        paras.append((para, level, numbering(para)))
    labels = bullet_labels(paras)
    for index, (para, level, _) in enumerate(paras):
        lines.append("para %d align=%s level=%d bullet=%s \"%s\"" % (
            index, int(para.ParaAdjust or 0), level, escape(labels[index]).replace(" ", "\\x20").replace('"', "\\x22"),
            escape(para.getString())))
        portions = para.createEnumeration()
        while portions.hasMoreElements():
            portion = portions.nextElement()
            if portion.getString() == "":
                continue
            lines.append("portion bold=%d italic=%d size=%g font=%s color=%06X \"%s\"" % (
                1 if portion.CharWeight > 100 else 0, 0 if portion.CharPosture.value == "NONE" else 1,
                portion.CharHeight, portion.CharFontName.replace(" ", "_"), portion.CharColor & 0xFFFFFF,
                escape(portion.getString())))


def main():
    decks = sorted(glob.glob(os.path.join(CORPUS, "ole2", "ppt", "*.ppt")))
    lines = []
    with office(limit=1800) as (context, desktop):
        for path in decks:
            name = os.path.basename(path)
            lines.append("== %s" % name)
            try:
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0,
                                                   (prop("Hidden", True), prop("ReadOnly", True)))
            except Exception as e:  # LibreOffice refuses it
                lines.append("error %s" % type(e).__name__)
                continue
            if doc is None or not hasattr(doc, "getDrawPages"):
                lines.append("error not-a-presentation")
                if doc is not None:
                    doc.close(True)
                continue
            pages = doc.getDrawPages()
            lines.append("slides %d" % pages.getCount())
            for i in range(pages.getCount()):
                page = pages.getByIndex(i)
                lines.append("slide %d" % i)
                for s in range(page.getCount()):
                    shape = page.getByIndex(s)
                    shape_lines(shape, lines)
                    if name in PROPERTY_DECKS:
                        property_lines(shape, lines)
                notes = page.getNotesPage()
                for s in range(notes.getCount()):
                    shape = notes.getByIndex(s)
                    if shape.ShapeType == "com.sun.star.presentation.NotesShape":
                        lines.append('notes "%s"' % escape(shape.getString()))
            doc.close(True)
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
