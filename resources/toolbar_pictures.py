"""What the programs' picture scripts share: a button square in its three states (normal, selected,
disabled) around a glyph the program draws, the toolbar's shaded background, the two glyphs every toolbar
has (the up arrow and the three dots), the bitmap set with its resource statements, the page-shaped
program icon, an icon drawn pixel by pixel, and the output folder and resource script every such script
makes (with the statements of another script taken in). Needs python3-pil.
"""
import os
import sys

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from windows_images import icon_file  # noqa: E402

BACK = (185, 185, 185)
PRESSED = (120, 150, 210)
GREY = (140, 140, 140)


def up_arrow(draw, s, m, ink):
    draw.polygon([(s // 2, m), (m, s - 2 * m), (s - m, s - 2 * m)], fill=ink)


def three_dots(draw, s, m, w, ink):
    for i in range(3):
        x = m + i * (s - 2 * m) // 2
        draw.ellipse([x - w, s // 2 - w, x + w, s // 2 + w], fill=ink)


def background(s):
    """The toolbar's background: a soft vertical shade, 10 pixels wide."""
    img = Image.new("RGB", (10, s + s // 4), BACK)
    d = ImageDraw.Draw(img)
    for y in range(img.height):
        v = 205 - y * 40 // img.height
        d.line([0, y, 9, y], fill=(v, v, v))
    return img


def button(glyph, row, state, s, ink):
    img = Image.new("RGB", (s, s), PRESSED if state == 1 else BACK)
    glyph(ImageDraw.Draw(img), row, s, GREY if state == 2 else ink)
    return img


def write_bitmaps(out, rows, picture):
    """Saves each row's bitmaps (small normal, selected, disabled, then large) in out, an id of 0 left
    out, and gives back their BITMAP statements."""
    statements = []
    for row, ids in rows.items():
        for index, rid in enumerate(ids):
            if not rid:
                continue
            name = "bmp%d.bmp" % rid
            picture(row, index % 3, 40 if index >= 3 else 20).save(os.path.join(out, name))
            statements.append('BITMAP %d "%s"' % (rid, name))
    return statements


def write_page_icon(path, colour):
    """A 32-pixel icon: a ruled white page on the program's colour."""
    icon = Image.new("RGB", (32, 32), colour)
    d = ImageDraw.Draw(icon)
    d.rectangle([7, 4, 25, 28], fill=(255, 255, 255), outline=(60, 60, 60))
    for y in range(9, 26, 4):
        d.line([10, y, 22, y], fill=(90, 90, 90))
    icon.save(path, sizes=[(32, 32)])


def output_folder():
    """The folder named by the script's first argument, made when missing."""
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    return out


def write_pixel_icon(path, pixels):
    """An icon file of rows of (r, g, b) pixels, None transparent."""
    with open(path, "wb") as f:
        f.write(icon_file(pixels))


def taken_statements(other):
    """The lines of another resource script, its BITMAP and ICON files named from that script's folder,
    so that one program is built from one script."""
    other = os.path.abspath(other)
    lines = []
    with open(other) as f:
        for line in f:
            parts = line.rstrip("\n").split('"')
            if len(parts) == 3 and line.split()[0] in ("BITMAP", "ICON"):
                parts[1] = os.path.join(os.path.dirname(other), parts[1])
            lines.append('"'.join(parts))
    return lines


def write_script(out, name, lines, other=None):
    """Writes the resource script name in out: lines, then those taken from the script other (if any)."""
    if other:
        lines = lines + taken_statements(other)
    with open(os.path.join(out, name), "w") as f:
        f.write("\n".join(lines) + "\n")
