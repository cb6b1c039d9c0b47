#!/usr/bin/python3
# Makes the note-marker bitmaps Vistrel draws beside a slide that has notes, in the folder given, with the
# resource script that names them: a yellow note with a folded corner and a red pin, 132 (8 pixels), 133
# (16), 134 (32) and 225 (64). Square 24-bit bitmaps, drawn here pixel by pixel.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from windows_images import bmp_24  # noqa: E402

WHITE = (255, 255, 255)
PAPER = (255, 236, 120)
EDGE = (150, 120, 20)
FOLD = (220, 190, 70)
PIN = (200, 0, 0)
LINE = (120, 100, 40)


def note_marker(s):
    px = [[WHITE] * s for _ in range(s)]
    fold = max(1, s // 4)
    for y in range(s):
        for x in range(s):
            if x == s - 1 or y == s - 1:
                continue  # a white border right and below, where the note's shadow would be
            # The folded lower right corner.
            if (s - 1 - x) + (s - 1 - y) < fold:
                px[y][x] = FOLD if (s - 1 - x) + (s - 1 - y) >= fold - 1 else WHITE
                continue
            edge = x == 0 or y == 0 or x == s - 2 or y == s - 2
            px[y][x] = EDGE if edge else PAPER
    # Lines of writing on the note.
    if s >= 16:
        for y in range(s // 3, s - fold - 1, max(2, s // 8)):
            for x in range(s // 6, s - s // 4):
                px[y][x] = LINE
    # The pin: a red dot at the top, a square of a quarter of the size.
    r = max(1, s // 8)
    cx = s // 2
    for y in range(0, 2 * r):
        for x in range(cx - r, cx + r):
            px[y][x] = PIN
    return px


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = ["# Vistrel's own bitmaps, made by make_vistrel_bitmaps.py."]
    for ident, size in ((132, 8), (133, 16), (134, 32), (225, 64)):
        name = "vistrel%d.bmp" % ident
        with open(os.path.join(out, name), "wb") as f:
            f.write(bmp_24(note_marker(size)))
        lines.append('BITMAP %d "%s"' % (ident, name))
    with open(os.path.join(out, "vistrel.rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
