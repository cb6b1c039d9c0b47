#!/usr/bin/python3
# Makes the GIF (and one PNG) fixtures of the picture-loading tests with Pillow,
# and beside each one the pixels Pillow decodes from it (".rgb": rows top
# first, three bytes a pixel), which the tests compare against.
# Run with the system python: /usr/bin/python3 make_gifs.py (from this folder).
from PIL import Image

MAGENTA = (255, 0, 255)
COLOURS = [MAGENTA, (0, 0, 0), (255, 255, 255), (200, 30, 40), (20, 160, 60), (30, 60, 210), (250, 220, 0)]


def picture(width, height):
    im = Image.new("P", (width, height))
    palette = []
    for c in COLOURS:
        palette.extend(c)
    im.putpalette(palette + [0] * (768 - len(palette)))
    for y in range(height):
        for x in range(width):
            # A magenta border around stripes and a diagonal.
            if x < 2 or y < 2 or x >= width - 2 or y >= height - 2:
                im.putpixel((x, y), 0)
            elif x == y:
                im.putpixel((x, y), 1)
            else:
                im.putpixel((x, y), 3 + (x // 3 + y // 5) % 4)
    return im


def save(im, name, **options):
    im.save(name, **options)
    decoded = Image.open(name).convert("RGB")
    with open(name.rsplit(".", 1)[0] + ".rgb", "wb") as f:
        f.write(decoded.tobytes())


save(picture(23, 17), "palette.gif", interlace=False)
save(picture(23, 17), "transparent.gif", transparency=0, interlace=False)
save(picture(41, 37), "interlaced.gif", interlace=True)
save(picture(23, 17).convert("RGB"), "picture.png")
