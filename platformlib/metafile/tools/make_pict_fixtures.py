#!/usr/bin/python3
# Makes the PICT test pictures once: small PNGs drawn with Pillow, each turned
# into a PICT by ImageMagick ("convert x.png PICT:x.pict"). Both are committed;
# the tests compare the picture's drawing with the PNG's and need neither tool.
import os
import subprocess
import sys

from PIL import Image

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'tests', 'data')

def rgb():  # 32-bit direct pixels, packed lengths in bytes
    im = Image.new('RGB', (13, 7))
    for y in range(7):
        for x in range(13):
            im.putpixel((x, y), (x * 19 % 256, y * 37 % 256, (x * y * 11 + 40) % 256))
    return im

def wide():  # rows over 250 bytes: packed lengths in words
    im = Image.new('RGB', (300, 5), (10, 200, 30))
    for x in range(0, 300, 7):
        im.putpixel((x, 2), (250, 0, 0))
    return im

def pal():  # 8-bit indexed with a colour table
    im = Image.new('P', (9, 4))
    im.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255] + [0] * (252 * 3))
    for y in range(4):
        for x in range(9):
            im.putpixel((x, y), (x + y) % 4)
    return im

def mono():  # two colours
    im = Image.new('1', (20, 3), 1)
    im.putpixel((3, 1), 0)
    return im

def narrow():  # rows shorter than 8 bytes
    im = Image.new('RGB', (1, 3))
    for y, c in enumerate([(255, 0, 0), (0, 255, 0), (1, 2, 3)]):
        im.putpixel((0, y), c)
    return im

for name, make in [('rgb', rgb), ('wide', wide), ('pal', pal), ('mono', mono), ('narrow', narrow)]:
    png = os.path.join(out, name + '.png')
    make().save(png)
    subprocess.run(['convert', png, 'PICT:' + os.path.join(out, name + '.pict')], check=True)
