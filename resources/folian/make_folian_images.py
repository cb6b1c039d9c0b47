#!/usr/bin/python3
# Makes Folian's own pictures in the folder given: the program icon (131) and the toolbar bitmaps in
# the low-resolution (132-162) and high-resolution (163-193) sets, plus the resource script that
# names them. Simple drawings of our own; needs python3-pil.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import toolbar_pictures  # noqa: E402

INK = (40, 40, 40)

# Row: (low normal, low selected, low disabled, high normal, high selected, high disabled); 0 = none.
ROWS = {
    0: (134, 133, 0, 165, 164, 0),      # open
    1: (136, 135, 0, 167, 166, 0),      # properties
    2: (152, 151, 0, 190, 189, 0),      # send
    3: (142, 141, 0, 174, 173, 0),      # go to page
    4: (138, 137, 159, 170, 168, 169),  # first page
    5: (150, 149, 162, 188, 186, 187),  # previous page
    6: (146, 145, 161, 183, 181, 182),  # next page
    7: (144, 143, 160, 177, 175, 176),  # last page
    8: (154, 153, 0, 192, 191, 0),      # spare
    9: (132, 155, 0, 163, 193, 0),      # zoom
    10: (140, 139, 0, 172, 171, 0),     # toolbar control
    11: (157, 156, 0, 180, 179, 0),     # more
    12: (158, 0, 0, 178, 0, 0),         # background
}


def glyph(draw, row, s, ink):
    m = s // 5
    w = max(1, s // 12)
    if row == 0:  # a folder
        draw.rectangle([m, 2 * m, s - m, s - m], outline=ink, width=w)
        draw.rectangle([m, m + m // 2, 2 * m + m // 2, 2 * m], fill=ink)
    elif row == 1:  # an "i"
        draw.ellipse([s // 2 - w, m, s // 2 + w, m + 2 * w], fill=ink)
        draw.rectangle([s // 2 - w, 2 * m, s // 2 + w, s - m], fill=ink)
    elif row == 2:  # an envelope
        draw.rectangle([m, 2 * m, s - m, s - m], outline=ink, width=w)
        draw.line([m, 2 * m, s // 2, 3 * m, s - m, 2 * m], fill=ink, width=w)
    elif row == 3:  # a page with a number sign
        draw.line([2 * m, m, 2 * m, s - m], fill=ink, width=w)
        draw.line([3 * m, m, 3 * m, s - m], fill=ink, width=w)
        draw.line([m, 2 * m, s - m, 2 * m], fill=ink, width=w)
        draw.line([m, 3 * m, s - m, 3 * m], fill=ink, width=w)
    elif row in (4, 5, 6, 7):
        left = row in (4, 5)
        tip, base = (m, s - 2 * m) if left else (s - m, 2 * m)
        draw.polygon([(tip, s // 2), (base, m), (base, s - m)], fill=ink)
        if row == 4:
            draw.rectangle([m - w, m, m, s - m], fill=ink)
        if row == 7:
            draw.rectangle([s - m, m, s - m + w, s - m], fill=ink)
    elif row == 9:  # a magnifier
        draw.ellipse([m, m, 3 * m + m // 2, 3 * m + m // 2], outline=ink, width=w)
        draw.line([3 * m, 3 * m, s - m, s - m], fill=ink, width=2 * w)
    elif row == 10:
        toolbar_pictures.up_arrow(draw, s, m, ink)
    elif row in (8, 11):
        toolbar_pictures.three_dots(draw, s, m, w, ink)


def picture(row, state, s):
    if row == 12:
        return toolbar_pictures.background(s)
    return toolbar_pictures.button(glyph, row, state, s, INK)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = ["# Made by make_folian_images.py: Folian's icon and toolbar bitmaps.", 'ICON 131 "folian.ico"']
    lines += toolbar_pictures.write_bitmaps(out, ROWS, picture)
    toolbar_pictures.write_page_icon(os.path.join(out, "folian.ico"), (200, 30, 30))
    with open(os.path.join(out, "folian.rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
