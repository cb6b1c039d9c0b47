#!/usr/bin/env python3
"""Makes Tallion's own pictures at build time: the program icon (a small grid),
the command band's buttons, each normal and pressed, at 18x18 and 36x36:
cancel (a red cross), accept (a green check mark) and insert function ("fx"),
the toolbar's buttons at 20x20 and 40x40 (normal, pressed and, for some,
disabled) with its background, and the resource script that names them.

usage: make_tallion_images.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import toolbar_pictures  # noqa: E402
from windows_images import bmp_24, bmp_file  # noqa: E402

FACE = (0xEC, 0xEC, 0xEC)
PRESSED = (0xB8, 0xC8, 0xE8)
EDGE = (0x80, 0x80, 0x80)
RED = (0xD0, 0x20, 0x20)
GREEN = (0x20, 0x90, 0x20)
INK = (0x20, 0x20, 0x60)
GRID = (0x30, 0x70, 0x30)
WHITE = (0xFF, 0xFF, 0xFF)


def blank(size, colour):
    return [[colour] * size for _ in range(size)]


def dot(px, x, y, colour, pen):
    size = len(px)
    for dy in range(pen):
        for dx in range(pen):
            if 0 <= x + dx < size and 0 <= y + dy < size:
                px[y + dy][x + dx] = colour


def line(px, x0, y0, x1, y1, colour, pen):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        dot(px, round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), colour, pen)


def button(size, kind, pressed):
    s = size / 18.0
    pen = max(1, round(2 * s))
    px = blank(size, PRESSED if pressed else FACE)
    for i in range(size):
        px[0][i] = px[size - 1][i] = px[i][0] = px[i][size - 1] = EDGE
    p = lambda v: round(v * s)
    if kind == "cancel":
        line(px, p(4), p(4), p(13), p(13), RED, pen)
        line(px, p(13), p(4), p(4), p(13), RED, pen)
    elif kind == "accept":
        line(px, p(3), p(9), p(7), p(13), GREEN, pen)
        line(px, p(7), p(13), p(14), p(4), GREEN, pen)
    else:
        # "f": a stem with a hook and a bar; "x": two strokes.
        line(px, p(5), p(5), p(5), p(14), INK, pen)
        line(px, p(5), p(5), p(8), p(4), INK, pen)
        line(px, p(3), p(8), p(8), p(8), INK, pen)
        line(px, p(9), p(8), p(14), p(14), INK, pen)
        line(px, p(14), p(8), p(9), p(14), INK, pen)
    return px


def icon_picture(size):
    px = blank(size, WHITE)
    step = size // 4
    for i in range(0, size, step):
        for j in range(size):
            px[i][j] = GRID
            px[j][i] = GRID
    for j in range(size):
        px[size - 1][j] = GRID
        px[j][size - 1] = GRID
    return px


# (resource id, size, kind, pressed): the low-resolution set 158-163, the high-resolution one 312-319.
PICTURES = [
    (158, 18, "function", False), (163, 18, "function", True),
    (160, 18, "cancel", False), (159, 18, "cancel", True),
    (162, 18, "accept", False), (161, 18, "accept", True),
    (312, 36, "function", False), (314, 36, "function", True),
    (315, 36, "cancel", False), (313, 36, "cancel", True),
    (319, 36, "accept", False), (317, 36, "accept", True),
]


# The toolbar. Each button's ink has a colour of its own, so that a screenshot tells the buttons apart.
TOOL_BACK = (185, 185, 185)
TOOL_FACE = (0xEC, 0xEC, 0xEC)
TOOL_PRESSED = (0xB8, 0xC8, 0xE8)
TOOL_EDGE = (0x70, 0x70, 0x70)

# Button: (high normal, high pressed, high disabled, low normal, low pressed, low disabled); 0 = none.
TOOL_ROWS = {
    0: (244, 243, 0, 167, 166, 0), 1: (265, 264, 0, 184, 183, 0), 2: (246, 245, 0, 176, 175, 0),
    3: (267, 266, 0, 186, 185, 0), 4: (248, 247, 0, 194, 195, 0), 5: (240, 239, 0, 172, 171, 0),
    6: (255, 253, 254, 180, 179, 236), 7: (250, 249, 0, 178, 177, 0), 8: (270, 268, 269, 188, 187, 233),
    9: (263, 261, 262, 190, 189, 235), 10: (306, 307, 309, 182, 181, 234), 11: (274, 273, 316, 196, 197, 237),
    12: (276, 275, 0, 204, 203, 0), 13: (274, 273, 0, 202, 201, 0), 14: (272, 271, 0, 200, 199, 0),
    15: (294, 293, 0, 198, 221, 0), 16: (292, 291, 0, 220, 219, 0), 17: (290, 289, 0, 218, 217, 0),
    18: (288, 287, 0, 216, 215, 0), 19: (286, 285, 0, 214, 213, 0), 20: (284, 283, 0, 212, 211, 0),
    21: (282, 281, 0, 210, 209, 0), 22: (280, 279, 0, 208, 207, 0), 23: (278, 277, 0, 206, 205, 0),
    24: (302, 301, 0, 231, 224, 0), 25: (297, 298, 0, 226, 225, 0), 26: (296, 295, 0, 227, 228, 0),
    27: (304, 303, 0, 229, 230, 0), 28: (257, 256, 0, 223, 222, 0), 29: (242, 241, 0, 174, 173, 0),
    30: (238, 311, 0, 170, 191, 0), 31: (252, 251, 0, 165, 164, 0), 32: (260, 259, 0, 193, 192, 0),
    33: (258, 0, 0, 168, 0, 0), 34: (242, 241, 0, 174, 173, 0),
}

# The symbols the symbol list types, in a 5x7 pixel font of our own.
SYMBOLS = {
    12: "&", 13: "$", 14: "!", 15: ":", 16: "=", 17: "+", 18: "-", 19: ">", 20: "^", 21: ";",
    22: ")", 23: "(", 24: '"', 25: "*", 26: "<", 27: "/",
}
FONT = {
    "&": ["01100", "10010", "10100", "01000", "10101", "10010", "01101"],
    "$": ["00100", "01111", "10100", "01110", "00101", "11110", "00100"],
    "!": ["00100", "00100", "00100", "00100", "00100", "00000", "00100"],
    ":": ["00000", "01100", "01100", "00000", "01100", "01100", "00000"],
    "=": ["00000", "00000", "11111", "00000", "11111", "00000", "00000"],
    "+": ["00000", "00100", "00100", "11111", "00100", "00100", "00000"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    ">": ["01000", "00100", "00010", "00001", "00010", "00100", "01000"],
    "^": ["00100", "01010", "10001", "00000", "00000", "00000", "00000"],
    ";": ["00000", "01100", "01100", "00000", "01100", "00100", "01000"],
    ")": ["01000", "00100", "00010", "00010", "00010", "00100", "01000"],
    "(": ["00010", "00100", "01000", "01000", "01000", "00100", "00010"],
    '"': ["01010", "01010", "01010", "00000", "00000", "00000", "00000"],
    "*": ["00000", "10101", "01110", "11111", "01110", "10101", "00000"],
    "<": ["00010", "00100", "01000", "10000", "01000", "00100", "00010"],
    "/": ["00001", "00010", "00010", "00100", "01000", "01000", "10000"],
    "f": ["00110", "01000", "01000", "11100", "01000", "01000", "01000"],
    "x": ["00000", "00000", "10001", "01010", "00100", "01010", "10001"],
    "%": ["11001", "11010", "00010", "00100", "01000", "01011", "10011"],
}


def tool_ink(button):
    # Distinct, fairly dark colours: a step around the colour wheel per button.
    r = 30 + (button * 53) % 150
    g = 30 + (button * 97) % 150
    b = 30 + (button * 31) % 150
    return (r, g, b)


def disabled_ink(ink):
    return tuple((2 * TOOL_FACE[i] + ink[i]) // 3 for i in range(3))


def text(px, chars, x, y, cell, colour):
    for n, ch in enumerate(chars):
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    dot(px, x + (n * 6 + col) * cell, y + row * cell, colour, cell)


def rect(px, x0, y0, x1, y1, colour, pen, fill=None):
    if fill:
        for y in range(y0, y1 + 1):
            line(px, x0, y, x1, y, fill, 1)
    line(px, x0, y0, x1, y0, colour, pen)
    line(px, x0, y1, x1, y1, colour, pen)
    line(px, x0, y0, x0, y1, colour, pen)
    line(px, x1, y0, x1, y1, colour, pen)


def tool_glyph(px, button, size, ink):
    s = size / 20.0
    pen = max(1, round(s))
    p = lambda v: round(v * s)
    cell = max(1, size // 10)
    if button in SYMBOLS:
        text(px, SYMBOLS[button], (size - 5 * cell) // 2, (size - 7 * cell) // 2, cell, ink)
    elif button == 0:  # open: a folder
        rect(px, p(3), p(7), p(16), p(15), ink, pen)
        line(px, p(3), p(6), p(8), p(6), ink, pen)
    elif button == 1:  # save: a disk
        rect(px, p(4), p(4), p(15), p(15), ink, pen)
        rect(px, p(7), p(4), p(12), p(8), ink, pen)
    elif button == 2:  # properties: an "i"
        dot(px, p(9), p(4), ink, 2 * pen)
        line(px, p(9), p(8), p(9), p(15), ink, 2 * pen)
    elif button == 3:  # send: an envelope
        rect(px, p(3), p(6), p(16), p(14), ink, pen)
        line(px, p(3), p(6), p(10), p(11), ink, pen)
        line(px, p(10), p(11), p(16), p(6), ink, pen)
    elif button in (4, 30):  # find, zoom: a magnifier
        rect(px, p(4), p(4), p(11), p(11), ink, pen)
        line(px, p(11), p(11), p(16), p(16), ink, 2 * pen)
    elif button == 5:  # cell formatting: a grid with a filled cell
        rect(px, p(3), p(4), p(16), p(15), ink, pen)
        line(px, p(3), p(10), p(16), p(10), ink, pen)
        line(px, p(10), p(4), p(10), p(15), ink, pen)
        rect(px, p(3), p(4), p(10), p(10), ink, pen, fill=ink)
    elif button == 6:  # insert function
        text(px, "fx", (size - 11 * cell) // 2, (size - 7 * cell) // 2, cell, ink)
    elif button == 7:  # go to: an arrow into a cell
        line(px, p(3), p(10), p(12), p(10), ink, pen)
        line(px, p(9), p(7), p(12), p(10), ink, pen)
        line(px, p(9), p(13), p(12), p(10), ink, pen)
        rect(px, p(13), p(6), p(17), p(14), ink, pen)
    elif button == 8:  # sort: lines getting longer beside an arrow down
        for i, y in enumerate((5, 9, 13)):
            line(px, p(3), p(y), p(6 + 3 * i), p(y), ink, pen)
        line(px, p(14), p(4), p(14), p(15), ink, pen)
        line(px, p(11), p(12), p(14), p(15), ink, pen)
        line(px, p(17), p(12), p(14), p(15), ink, pen)
    elif button in (9, 10):  # undo, redo: a hooked arrow
        a, b = (p(4), p(15)) if button == 9 else (p(15), p(4))
        line(px, a, p(8), b, p(8), ink, pen)
        line(px, b, p(8), b, p(14), ink, pen)
        line(px, a, p(8), a + (p(3) if button == 9 else -p(3)), p(5), ink, pen)
        line(px, a, p(8), a + (p(3) if button == 9 else -p(3)), p(11), ink, pen)
    elif button == 11:  # the symbol list
        text(px, "+-", (size - 11 * cell) // 2, (size - 7 * cell) // 2, cell, ink)
    elif button == 28:  # legend: three swatches with lines
        for i, y in enumerate((4, 9, 14)):
            rect(px, p(3), p(y), p(6), p(y + 2), ink, pen, fill=ink)
            line(px, p(9), p(y + 1), p(16), p(y + 1), ink, pen)
    elif button in (29, 34):  # charts: three bars
        for i, h in enumerate((7, 11, 4)):
            rect(px, p(4 + 4 * i), p(16 - h), p(6 + 4 * i), p(16), ink, pen, fill=ink)
    elif button == 31:  # the control button: up and down
        for i in range(p(5)):
            line(px, p(10) - i, p(3) + i, p(10) + i, p(3) + i, ink, 1)
            line(px, p(10) - i, p(16) - i, p(10) + i, p(16) - i, ink, 1)
    elif button == 32:  # the control list: three dots
        for x in (5, 10, 15):
            dot(px, p(x) - pen, p(10) - pen, ink, 2 * pen)


def tool_picture(button, state, size):
    if button == 33:  # the background strip
        return blank_rect(10, size + size // 4, TOOL_BACK)
    px = blank(size, TOOL_PRESSED if state == 1 else TOOL_FACE)
    for i in range(size):
        px[0][i] = px[size - 1][i] = px[i][0] = px[i][size - 1] = TOOL_EDGE
    ink = tool_ink(button)
    tool_glyph(px, button, size, disabled_ink(ink) if state == 2 else ink)
    return px


# The chart wizard's previews, one per gallery entry: 130 + i at 60x60 (8 bits, a palette of the
# colours used) and 320 + i at 120x120 (24 bits).
CHART_SERIES = [(0x33, 0x66, 0xCC), (0xDD, 0x44, 0x22), (0x44, 0xAA, 0x44)]
CHART_SHADE = 0.6
CHART_VALUES = [(3, 5, 2), (4, 2, 5), (2, 4, 3)]  # per category, per series


def shade(c):
    return tuple(int(v * CHART_SHADE) for v in c)


def chart_preview(entry, size):
    px = blank(size, WHITE)
    s = size / 60.0
    p = lambda v: int(round(v * s))
    for i in range(size):
        px[size - 1][i] = px[i][0] = EDGE
    if entry in (0, 1):
        import math
        cx, cy, r = p(30), p(30 if entry == 0 else 27), p(24)
        total = sum(v[0] for v in CHART_VALUES)
        for y in range(size):
            for x in range(size):
                dx, dy = x - cx, (y - cy) * (1.0 if entry == 0 else 1.6)
                if dx * dx + dy * dy <= r * r:
                    a = (math.atan2(dy, dx) + math.pi) / (2 * math.pi) * total
                    k = 0 if a < CHART_VALUES[0][0] else 1 if a < CHART_VALUES[0][0] + CHART_VALUES[1][0] else 2
                    px[y][x] = CHART_SERIES[k]
                elif entry == 1 and dx * dx + (dy - p(8)) ** 2 <= r * r and y > cy:
                    px[y][x] = shade(CHART_SERIES[1])
        return px
    horizontal = 8 <= entry <= 13
    if 2 <= entry <= 13:
        kind = (entry - 2) % 6  # 0 plain, 1 3-D, 2 stacked, 3 3-D stacked, 4 100 %, 5 3-D 100 %
        stacked, depth, percent = kind in (2, 3, 4, 5), kind in (1, 3, 5), kind in (4, 5)
        for cat, values in enumerate(CHART_VALUES):
            total = sum(values) if percent else (10 if stacked else 5)
            base = 0
            for k, v in enumerate(values):
                length = p(50 * v / total)
                if stacked:
                    start, width = base, p(12)
                    offset = p(6 + cat * 18)
                else:
                    start, width = 0, p(5)
                    offset = p(5 + cat * 18 + k * 5)
                for a in range(start, start + length):
                    for b in range(offset, offset + width):
                        x, y = (p(4) + a, b) if horizontal else (b, size - p(4) - a)
                        if 0 <= x < size and 0 <= y < size:
                            px[y][x] = CHART_SERIES[k]
                        if depth:
                            x2, y2 = x + p(2), y - p(2)
                            if 0 <= x2 < size and 0 <= y2 < size and px[y2][x2] == WHITE:
                                px[y2][x2] = shade(CHART_SERIES[k])
                base += length
        return px
    # Lines (14 plain, 15 stacked, 16 high-low, 17 up/down bars) and scatter (18).
    unit = 4 if entry == 15 else 8
    points = [[size - p(8 + unit * (v[k] + (sum(v[:k]) if entry == 15 else 0))) for v in CHART_VALUES]
              for k in range(3)]
    xs = [p(10), p(30), p(50)]
    for k in range(3):
        for i in range(3):
            if entry == 18:
                dot(px, xs[i] - p(2) + k * p(2), points[k][i] - p(2), CHART_SERIES[k], max(2, p(4)))
            elif i:
                line(px, xs[i - 1], points[k][i - 1], xs[i], points[k][i], CHART_SERIES[k], max(1, p(2)))
    if entry in (16, 17):
        for i in range(3):
            top, bottom = min(points[k][i] for k in range(3)), max(points[k][i] for k in range(3))
            if entry == 16:
                line(px, xs[i], top, xs[i], bottom, EDGE, 1)
            else:
                for y in range(top, bottom + 1):
                    for x in range(xs[i] - p(3), xs[i] + p(3)):
                        px[y][x] = shade(CHART_SERIES[0]) if y != top and y != bottom else EDGE
    return px


def bmp_8(px):
    colours = sorted({c for row in px for c in row})
    index = {c: i for i, c in enumerate(colours)}
    palette = b"".join(bytes((c[2], c[1], c[0], 0)) for c in colours)
    h = len(px)
    w = len(px[0])
    row_bytes = (w + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(index[c] for c in px[y])
        row += b"\0" * (row_bytes - len(row))
        data += row
    return bmp_file(w, h, 8, palette, data)


def blank_rect(width, height, colour):
    return [[colour] * width for _ in range(height)]


def main():
    out = toolbar_pictures.output_folder()
    lines = ["# Tallion's own pictures, made by make_tallion_images.py.", 'ICON 129 "tallion.ico"']
    made = set()
    for row, ids in TOOL_ROWS.items():
        for index, rid in enumerate(ids):
            # Some bitmaps serve two buttons: the first row that names one draws it.
            if not rid or rid in made:
                continue
            made.add(rid)
            size = 40 if index < 3 else 20
            name = "tool%d.bmp" % rid
            with open(os.path.join(out, name), "wb") as f:
                f.write(bmp_24(tool_picture(row, index % 3, size)))
            lines.append('BITMAP %d "%s"' % (rid, name))
    for rid, size, kind, pressed in PICTURES:
        name = "%s%d%s.bmp" % (kind, size, "_pressed" if pressed else "")
        with open(os.path.join(out, name), "wb") as f:
            f.write(bmp_24(button(size, kind, pressed)))
        lines.append('BITMAP %d "%s"' % (rid, name))
    for entry in range(19):
        for rid, size, writer in ((130 + entry, 60, bmp_8), (320 + entry, 120, bmp_24)):
            name = "chart%d_%d.bmp" % (entry, size)
            with open(os.path.join(out, name), "wb") as f:
                f.write(writer(chart_preview(entry, size)))
            lines.append('BITMAP %d "%s"' % (rid, name))
    toolbar_pictures.write_pixel_icon(os.path.join(out, "tallion.ico"), icon_picture(32))
    toolbar_pictures.write_script(out, "Tallion.rc", lines)


if __name__ == "__main__":
    main()
