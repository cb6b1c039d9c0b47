#!/usr/bin/python3
# Makes Vistrel's program pictures in the folder given, with the resource script that names them: the icon
# (101), a slide on an easel - a white slide with an orange title bar and two grey text lines on a blue
# frame, on two legs - and the toolbar's bitmaps, rows 0 to 19 in the small (135-180) and large (182-223)
# sets. A second argument names another resource script (the note-marker bitmaps) whose statements are
# taken in, their files named from that script's folder, so the program is built from one script. Simple
# drawings of our own; needs python3-pil.
#
#   make_vistrel_images.py OUTPUT_FOLDER [OTHER_SCRIPT.rc]
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import toolbar_pictures  # noqa: E402

FRAME = (40, 80, 160)
SLIDE = (255, 255, 255)
TITLE = (230, 120, 30)
TEXT = (140, 140, 140)
LEG = (90, 60, 30)
INK = (30, 30, 30)
NEW = (20, 130, 40)
GONE = (200, 30, 30)

# Image row: (small normal, small selected, small disabled, large normal, large selected, large disabled);
# 0 where the row has no such picture. Row 12 has none at all.
ROWS = {
    0: (168, 167, 0, 215, 214, 0),        # save
    1: (147, 146, 0, 189, 188, 0),        # open
    2: (149, 148, 0, 191, 190, 0),        # properties
    3: (155, 154, 180, 203, 201, 202),    # new slide after the title
    4: (153, 152, 0, 197, 196, 0),        # new slide
    5: (143, 142, 0, 184, 183, 0),        # delete slide
    6: (164, 163, 177, 210, 208, 209),    # demote
    7: (145, 144, 176, 187, 185, 186),    # promote
    8: (170, 169, 0, 217, 216, 0),        # e-mail
    9: (151, 150, 0, 193, 192, 0),        # find
    10: (174, 173, 179, 213, 211, 212),   # undo
    11: (166, 165, 178, 222, 220, 221),   # redo
    13: (172, 171, 0, 219, 218, 0),       # slide view
    14: (162, 161, 0, 207, 206, 0),       # outline view
    15: (160, 159, 0, 205, 204, 0),       # notes view
    16: (141, 175, 0, 182, 223, 0),       # zoom
    17: (137, 136, 0, 195, 194, 0),       # the toolbar's own button
    18: (135, 139, 0, 200, 199, 0),       # more buttons
    19: (138, 0, 0, 198, 0, 0),           # background
}


def icon_picture(s):
    # None is transparent.
    px = [[None] * s for _ in range(s)]
    top, bottom = s // 8, s * 5 // 8
    for y in range(top, bottom + 1):
        for x in range(1, s - 1):
            edge = y in (top, bottom) or x in (1, s - 2)
            px[y][x] = FRAME if edge else SLIDE
    for y in range(top + 2, top + 2 + max(2, s // 10)):
        for x in range(4, s - 4):
            px[y][x] = TITLE
    for row in (s * 3 // 8, s // 2):
        for x in range(4, s * 3 // 4):
            px[row][x] = TEXT
    # The easel's legs.
    for y in range(bottom + 1, s):
        d = (y - bottom) // 2
        for x in (s // 4 - d, s * 3 // 4 + d - 1):
            if 0 <= x < s:
                px[y][x] = LEG
    return px


def small_slide(d, s, m, w, ink):
    """A slide outline with its title bar, in the upper two thirds of the square."""
    d.rectangle([m, m, s - m, s * 2 // 3], outline=ink, width=w)
    d.rectangle([m + 2 * w, m + 2 * w, s - m - 2 * w, m + 3 * w], fill=ink)


def text_lines(d, s, m, w, ink, top, indents):
    step = max(2 * w + 1, (s - m - top) // max(1, len(indents)))
    for i, indent in enumerate(indents):
        y = top + i * step
        d.rectangle([m + indent, y, s - m, y + w - 1], fill=ink)


def arrow(d, s, m, w, ink, right):
    y = s // 2
    tail, tip = (m, s - m) if right else (s - m, m)
    d.line([tail, y, tip, y], fill=ink, width=2 * w)
    back = tip - (s // 4 if right else -(s // 4))
    d.polygon([(tip, y), (back, y - s // 4), (back, y + s // 4)], fill=ink)


def glyph(d, row, s, ink):
    m = max(2, s // 6)
    w = max(1, s // 12)
    mark = ink if ink == toolbar_pictures.GREY else None
    if row == 0:  # a disk
        d.rectangle([m, m, s - m, s - m], outline=ink, width=w)
        d.rectangle([s // 3, m, s - s // 3, s // 3], fill=ink)
    elif row == 1:  # a folder
        d.rectangle([m, 2 * m, s - m, s - m], outline=ink, width=w)
        d.rectangle([m, m + m // 2, 2 * m + m // 2, 2 * m], fill=ink)
    elif row == 2:  # an "i"
        d.ellipse([s // 2 - w, m, s // 2 + w, m + 2 * w], fill=ink)
        d.rectangle([s // 2 - w, 2 * m + w, s // 2 + w, s - m], fill=ink)
    elif row in (3, 4):  # a slide with a green plus; after the title it sits at the title bar
        small_slide(d, s, m, w, ink)
        plus = mark or NEW
        cx, cy = (s - m - w, m + 3 * w) if row == 3 else (s - m - w, s - m - w)
        r = max(2, s // 6)
        d.rectangle([cx - r, cy - w, cx + r, cy + w], fill=plus)
        d.rectangle([cx - w, cy - r, cx + w, cy + r], fill=plus)
    elif row == 5:  # a slide crossed out in red
        small_slide(d, s, m, w, ink)
        d.line([m, s - m, s - m, m + s // 3], fill=GONE, width=2 * w)
        d.line([m, m + s // 3, s - m, s - m], fill=GONE, width=2 * w)
    elif row in (6, 7):  # demote to the right, promote to the left, over indented lines
        text_lines(d, s, m, w, ink, s * 2 // 3, [0, 2 * m])
        arrow(d, s * 2 // 3 + m, m, w, ink, row == 6)
    elif row == 8:  # an envelope
        d.rectangle([m, 2 * m, s - m, s - m], outline=ink, width=w)
        d.line([m, 2 * m, s // 2, s // 2 + w, s - m, 2 * m], fill=ink, width=w)
    elif row in (9, 16):  # a magnifier; the zoom's carries a plus
        d.ellipse([m, m, s // 2 + m, s // 2 + m], outline=ink, width=w)
        d.line([s // 2 + m - w, s // 2 + m - w, s - m, s - m], fill=ink, width=2 * w)
        if row == 16:
            c = (m + s // 2 + m) // 2
            r = max(1, s // 10)
            d.rectangle([c - r, c - w // 2, c + r, c + w // 2], fill=ink)
            d.rectangle([c - w // 2, c - r, c + w // 2, c + r], fill=ink)
    elif row in (10, 11):  # curved arrows: undo turns left, redo right
        left = row == 10
        d.arc([m, m + w, s - m, s - m], 180, 0, fill=ink, width=2 * w)
        tip = m if left else s - m
        d.polygon([(tip, s // 2 + m), (tip + m if left else tip - m, s // 2), (tip, s // 2 - m // 2)],
                  fill=ink)
    elif row == 13:  # the slide view: one slide, its title bar orange
        d.rectangle([m, m, s - m, s - m], outline=ink, width=w)
        d.rectangle([m + 2 * w, m + 2 * w, s - m - 2 * w, m + 4 * w], fill=mark or TITLE)
    elif row == 14:  # the outline: lines at two levels
        text_lines(d, s, m, w, ink, m, [0, 2 * m, 2 * m, 0, 2 * m])
    elif row == 15:  # the notes: a small slide over lines
        small_slide(d, s, m, w, ink)
        text_lines(d, s, m, w, ink, s * 2 // 3 + 2 * w, [0, 0])
    elif row == 17:
        toolbar_pictures.up_arrow(d, s, m, ink)
    elif row == 18:
        toolbar_pictures.three_dots(d, s, m, w, ink)


def picture(row, state, s):
    if row == 19:
        return toolbar_pictures.background(s)
    return toolbar_pictures.button(glyph, row, state, s, INK)


def main():
    out = toolbar_pictures.output_folder()
    toolbar_pictures.write_pixel_icon(os.path.join(out, "vistrel.ico"), icon_picture(32))
    text = ["# Made by make_vistrel_images.py: Vistrel's program icon and toolbar bitmaps.",
            'ICON 101 "vistrel.ico"']
    text += toolbar_pictures.write_bitmaps(out, ROWS, picture)
    toolbar_pictures.write_script(out, "vistrel_program.rc", text, sys.argv[2] if len(sys.argv) > 2 else None)


if __name__ == "__main__":
    main()
