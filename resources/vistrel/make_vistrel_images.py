#!/usr/bin/python3
# Makes Vistrel's program icon (101) in the folder given, with the resource script that names it: a slide on
# an easel - a white slide with an orange title bar and two grey text lines on a blue frame, on two legs.
# A second argument names another resource script (the note-marker bitmaps) whose statements are copied in,
# their files named from that script's folder, so the program is built from one script.
#
#   make_vistrel_images.py OUTPUT_FOLDER [OTHER_SCRIPT.rc]
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from windows_images import icon_file  # noqa: E402

FRAME = (40, 80, 160)
SLIDE = (255, 255, 255)
TITLE = (230, 120, 30)
TEXT = (140, 140, 140)
LEG = (90, 60, 30)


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


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "vistrel.ico"), "wb") as f:
        f.write(icon_file(icon_picture(32)))
    text = ["# Made by make_vistrel_images.py: Vistrel's program icon.", 'ICON 101 "vistrel.ico"']
    if len(sys.argv) > 2:
        other = os.path.abspath(sys.argv[2])
        with open(other) as f:
            for line in f:
                parts = line.rstrip("\n").split('"')
                if len(parts) == 3 and line.split()[0] in ("BITMAP", "ICON"):
                    parts[1] = os.path.join(os.path.dirname(other), parts[1])
                    text.append('"'.join(parts))
    with open(os.path.join(out, "vistrel_program.rc"), "w") as f:
        f.write("\n".join(text) + "\n")


if __name__ == "__main__":
    main()
