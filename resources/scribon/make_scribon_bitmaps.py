#!/usr/bin/python3
# Makes the bitmaps Scribon draws in its text, in the folder given, with the resource script that names
# them: the close box and its pressed form (177, 178, 15 pixels), the text-box marker (an I-beam in a
# dotted frame: 135 8, 134 16, 136 32, 243 64 pixels) and the unknown-object marker (a question mark:
# 137 8, 138 16, 139 32, 244 64 pixels). Square 24-bit bitmaps; simple drawings of our own; needs
# python3-pil.
import os
import sys

from PIL import Image, ImageDraw

WHITE = (255, 255, 255)
INK = (0, 0, 0)
RED = (200, 0, 0)
GREY = (128, 128, 128)


def close_box(pressed):
    s = 15
    img = Image.new("RGB", (s, s), GREY if pressed else WHITE)
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, s - 1, s - 1], outline=INK)
    d.line([3, 3, s - 4, s - 4], fill=WHITE if pressed else RED, width=2)
    d.line([3, s - 4, s - 4, 3], fill=WHITE if pressed else RED, width=2)
    return img


def text_box_marker(s):
    img = Image.new("RGB", (s, s), WHITE)
    d = ImageDraw.Draw(img)
    step = max(1, s // 8)
    for x in range(0, s, 2 * step):
        d.rectangle([x, 0, x + step - 1, step - 1], fill=INK)
        d.rectangle([x, s - step, x + step - 1, s - 1], fill=INK)
    for y in range(0, s, 2 * step):
        d.rectangle([0, y, step - 1, y + step - 1], fill=INK)
        d.rectangle([s - step, y, s - 1, y + step - 1], fill=INK)
    w = max(1, s // 16)
    mid = s // 2
    d.rectangle([mid - w // 2, s // 4, mid - w // 2 + w - 1, s - s // 4 - 1], fill=INK)
    d.rectangle([mid - s // 8, s // 4, mid + s // 8, s // 4 + w - 1], fill=INK)
    d.rectangle([mid - s // 8, s - s // 4 - w, mid + s // 8, s - s // 4 - 1], fill=INK)
    return img


def unknown_marker(s):
    img = Image.new("RGB", (s, s), WHITE)
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, s - 1, s - 1], outline=GREY)
    w = max(1, s // 10)
    d.arc([s // 4, s // 8, s - s // 4, s // 2], 180, 90, fill=INK, width=w)
    d.line([s // 2, s // 2, s // 2, s - s // 3], fill=INK, width=w)
    d.rectangle([s // 2 - w // 2, s - s // 5, s // 2 - w // 2 + w - 1, s - s // 5 + w - 1], fill=INK)
    return img


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = {177: close_box(False), 178: close_box(True)}
    for ident, size in ((135, 8), (134, 16), (136, 32), (243, 64)):
        pictures[ident] = text_box_marker(size)
    for ident, size in ((137, 8), (138, 16), (139, 32), (244, 64)):
        pictures[ident] = unknown_marker(size)
    lines = ["# Scribon's own bitmaps, made by make_scribon_bitmaps.py."]
    for ident in sorted(pictures):
        name = "scribon%d.bmp" % ident
        pictures[ident].save(os.path.join(out, name), "BMP")
        lines.append('BITMAP %d "%s"' % (ident, name))
    with open(os.path.join(out, "scribon.rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
