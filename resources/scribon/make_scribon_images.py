#!/usr/bin/python3
# Makes Scribon's program pictures in the folder given: the icon (133) and the toolbar bitmaps in the
# small (140-195) and large (196-242) sets, with the resource script that names them; a second
# argument names a resource script whose statements join this one's (the bitmaps drawn in the text). Simple drawings of our
# own; needs python3-pil.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import toolbar_pictures  # noqa: E402

INK = (30, 30, 30)

# Button index: (small normal, small selected, small disabled, large normal, large selected, large disabled).
ROWS = {
    0: (140, 141, 0, 234, 233, 0),     # save
    1: (143, 142, 0, 216, 215, 0),     # open
    2: (145, 144, 0, 214, 213, 0),     # properties
    3: (151, 152, 0, 212, 211, 0),     # bold
    4: (149, 150, 0, 224, 223, 0),     # italic
    5: (153, 148, 0, 238, 237, 0),     # underline
    7: (172, 173, 0, 204, 203, 0),     # align left
    8: (176, 169, 0, 198, 197, 0),     # centre
    9: (170, 171, 0, 206, 205, 0),     # align right
    10: (174, 175, 0, 202, 201, 0),    # justify
    11: (192, 191, 0, 200, 199, 0),    # distribute
    16: (168, 165, 0, 208, 207, 0),    # bullets
    17: (166, 167, 0, 210, 209, 0),    # numbering
    18: (184, 185, 0, 220, 219, 0),    # font
    19: (186, 183, 0, 229, 228, 0),    # paragraph
    20: (180, 179, 0, 236, 235, 0),    # e-mail
    21: (181, 182, 0, 218, 217, 0),    # find
    22: (190, 187, 194, 232, 230, 231),  # undo
    23: (188, 189, 195, 241, 239, 240),  # redo
    24: (147, 146, 0, 196, 242, 0),    # zoom
    25: (164, 163, 0, 222, 221, 0),    # collapse
    26: (162, 161, 0, 227, 226, 0),    # more
    27: (193, 0, 0, 225, 0, 0),        # background
}


def lines(d, s, m, w, ink, widths, align):
    y = m
    for i, frac in enumerate(widths):
        length = int((s - 2 * m) * frac)
        if align == "left":
            x0 = m
        elif align == "right":
            x0 = s - m - length
        else:
            x0 = (s - length) // 2
        d.rectangle([x0, y, x0 + length, y + w - 1], fill=ink)
        y += (s - 2 * m) // len(widths)


def glyph(d, row, s, ink):
    m = max(2, s // 6)
    w = max(1, s // 12)
    if row == 0:  # a disk
        d.rectangle([m, m, s - m, s - m], outline=ink, width=w)
        d.rectangle([s // 3, m, s - s // 3, s // 3], fill=ink)
    elif row == 1:  # a folder
        d.rectangle([m, 2 * m, s - m, s - m], outline=ink, width=w)
        d.rectangle([m, m + m // 2, 2 * m + m // 2, 2 * m], fill=ink)
    elif row == 2:  # an "i"
        d.ellipse([s // 2 - w, m, s // 2 + w, m + 2 * w], fill=ink)
        d.rectangle([s // 2 - w, 2 * m + w, s // 2 + w, s - m], fill=ink)
    elif row in (3, 4, 5):  # B, I, U drawn with strokes
        if row == 3:
            d.rectangle([m + w, m, m + 3 * w, s - m], fill=ink)
            d.rectangle([m + w, m, s - m - w, m + 2 * w], fill=ink)
            d.rectangle([m + w, s // 2 - w, s - m - w, s // 2 + w], fill=ink)
            d.rectangle([m + w, s - m - 2 * w, s - m - w, s - m], fill=ink)
            d.rectangle([s - m - 3 * w, m, s - m - w, s - m], fill=ink)
        elif row == 4:
            d.line([s // 2 + m // 2, m, s // 2 - m // 2, s - m], fill=ink, width=2 * w)
        else:
            d.line([m + w, m, m + w, s - 2 * m], fill=ink, width=2 * w)
            d.line([s - m - w, m, s - m - w, s - 2 * m], fill=ink, width=2 * w)
            d.line([m + w, s - 2 * m, s - m - w, s - 2 * m], fill=ink, width=2 * w)
            d.line([m, s - m, s - m, s - m], fill=ink, width=w)
    elif row in (7, 8, 9, 10, 11):
        align = {7: "left", 8: "centre", 9: "right", 10: "left", 11: "centre"}[row]
        widths = [1, 0.6, 1, 0.6] if row != 10 else [1, 1, 1, 1]
        lines(d, s, m, w, ink, widths, align)
    elif row in (16, 17):  # bullets or numbers before lines
        for i in range(3):
            y = m + i * (s - 2 * m) // 3
            if row == 16:
                d.ellipse([m, y, m + 2 * w + 1, y + 2 * w + 1], fill=ink)
            else:
                d.rectangle([m, y, m + w, y + 2 * w + 1], fill=ink)
            d.rectangle([m + 4 * w, y + w, s - m, y + 2 * w], fill=ink)
    elif row == 18:  # an "A"
        d.line([m, s - m, s // 2, m, s - m, s - m], fill=ink, width=2 * w)
        d.line([m + s // 6, s // 2 + w, s - m - s // 6, s // 2 + w], fill=ink, width=w)
    elif row == 19:  # a pilcrow
        d.ellipse([m, m, s // 2, s // 2], fill=ink)
        d.rectangle([s // 2 - w, m, s // 2, s - m], fill=ink)
        d.rectangle([s - m - 2 * w, m, s - m - w, s - m], fill=ink)
        d.rectangle([s // 2, m, s - m - w, m + w], fill=ink)
    elif row == 20:  # an envelope
        d.rectangle([m, 2 * m, s - m, s - m], outline=ink, width=w)
        d.line([m, 2 * m, s // 2, s // 2 + w, s - m, 2 * m], fill=ink, width=w)
    elif row in (21, 24):  # a magnifier
        d.ellipse([m, m, s // 2 + m, s // 2 + m], outline=ink, width=w)
        d.line([s // 2 + m - w, s // 2 + m - w, s - m, s - m], fill=ink, width=2 * w)
    elif row in (22, 23):  # curved arrows
        left = row == 22
        d.arc([m, m + w, s - m, s - m], 180 if left else 270, 0 if left else 180, fill=ink, width=2 * w)
        tip = m if left else s - m
        d.polygon([(tip, s // 2 + m), (tip - m if not left else tip + m, s // 2), (tip, s // 2 - m // 2)],
                  fill=ink)
    elif row == 25:
        toolbar_pictures.up_arrow(d, s, m, ink)
    elif row == 26:
        toolbar_pictures.three_dots(d, s, m, w, ink)


def picture(row, state, s):
    if row == 27:
        return toolbar_pictures.background(s)
    return toolbar_pictures.button(glyph, row, state, s, INK)


def main():
    out = toolbar_pictures.output_folder()
    text = ["# Made by make_scribon_images.py: Scribon's icon and toolbar bitmaps.", 'ICON 133 "scribon.ico"']
    text += toolbar_pictures.write_bitmaps(out, ROWS, picture)
    toolbar_pictures.write_page_icon(os.path.join(out, "scribon.ico"), (30, 80, 190))
    # A second argument: the statements of the bitmaps drawn in the text join this script.
    toolbar_pictures.write_script(out, "scribon_program.rc", text, sys.argv[2] if len(sys.argv) > 2 else None)


if __name__ == "__main__":
    main()
