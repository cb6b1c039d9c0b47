#!/usr/bin/python3
# Makes the small bitmaps the decoder tests read, and beside each one the
# pixels python3-pil decodes from it ("<name>.rgb": width, height as two
# little-endian 32-bit values, then rows top to bottom of red, green, blue).
# Run once with /usr/bin/python3 from this folder; the results are committed.
import struct
import subprocess
import zlib
from PIL import Image

W, H = 13, 7


def colour(x, y):
    return ((x * 37 + y * 11) & 255, (y * 53 + x * 5) & 255, (x * y * 7 + 90) & 255)


def base_image():
    im = Image.new("RGB", (W, H))
    for y in range(H):
        for x in range(W):
            im.putpixel((x, y), colour(x, y))
    return im


def write_bmp(name, bitcount, compression, palette, pixel_bytes, width=W, height=H, masks=None,
              header_size=40, gap=0, top_down=False, clr_used=None):
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    extra = b""
    if masks is not None and header_size == 40:
        extra = struct.pack("<III", *masks)
    info = struct.pack("<IiiHHIIiiII", header_size, width, -height if top_down else height, 1, bitcount,
                       compression, len(pixel_bytes), 2835, 2835,
                       len(palette) if clr_used is None else clr_used, 0)
    if header_size > 40:
        tail = struct.pack("<III", *(masks or (0, 0, 0))) + bytes(header_size - 52)
        info += tail
    off = 14 + len(info) + len(extra) + len(table) + gap
    data = info + extra + table + bytes(gap) + pixel_bytes
    with open(name + ".bmp", "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 14 + len(data), 0, 0, off) + data)


def pad(row):
    return row + bytes((-len(row)) % 4)


def indexed_rows(indices, bits, top_down=False):
    out = b""
    order = range(H) if top_down else range(H - 1, -1, -1)
    for y in order:
        acc, n, row = 0, 0, bytearray()
        for x in range(W):
            acc = (acc << bits) | indices[y][x]
            n += bits
            if n == 8:
                row.append(acc)
                acc, n = 0, 0
        if n:
            row.append(acc << (8 - n))
        out += pad(bytes(row))
    return out


def rle(indices, four_bit):
    # Bottom row first; each row: a literal run, a repeated run, single runs, end of line.
    out = bytearray()
    for y in range(H - 1, -1, -1):
        row = indices[y]
        lit = row[:5]
        if four_bit:
            # Four literal pixels then a single run (Pillow's reader mis-pads odd 4-bit literals).
            lit = row[:4]
            out += bytes([0, len(lit)])
            packed = bytearray()
            for i in range(0, len(lit), 2):
                hi = lit[i]
                lo = lit[i + 1] if i + 1 < len(lit) else 0
                packed.append((hi << 4) | lo)
            if len(packed) & 1:
                packed.append(0)
            out += packed
            out += bytes([1, row[4] << 4])
            out += bytes([2, (row[5] << 4) | row[6]])
        else:
            out += bytes([0, len(lit)]) + bytes(lit) + b"\0"
            out += bytes([2, row[5]])  # indices 5 and 6 are equal in these rows
        rest = row[7:]
        if four_bit:
            for v in rest:
                out += bytes([1, v << 4])
        else:
            for v in rest:
                out += bytes([1, v])
        out += b"\0\0"
    out += b"\0\1"
    return bytes(out)


def expected(name):
    im = Image.open(name + ".bmp").convert("RGB")
    with open(name + ".rgb", "wb") as f:
        f.write(struct.pack("<II", im.width, im.height) + im.tobytes())


def main():
    im = base_image()
    im.save("rgb24.bmp")
    # 8-bit palette picture, and run-length versions of it by ImageMagick and by hand.
    pal = im.quantize(colors=16, method=Image.Quantize.MEDIANCUT)
    palette = [tuple(pal.getpalette()[3 * i:3 * i + 3]) for i in range(16)]
    idx = [[pal.getpixel((x, y)) for x in range(W)] for y in range(H)]
    for y in range(H):
        idx[y][6] = idx[y][5]  # two equal pixels for a repeated run
    write_bmp("pal8", 8, 0, palette, indexed_rows(idx, 8))
    write_bmp("pal4", 4, 0, palette, indexed_rows(idx, 4))
    write_bmp("pal8gap", 8, 0, palette, indexed_rows(idx, 8), gap=6)
    write_bmp("rle8", 8, 1, palette, rle(idx, False))
    write_bmp("rle4", 4, 2, palette, rle(idx, True))
    bw = [[(x + y) % 3 == 0 and 1 or 0 for x in range(W)] for y in range(H)]
    write_bmp("mono1", 1, 0, [(0, 0, 0), (255, 255, 255)], indexed_rows(bw, 1))
    # 16-bit: 5-5-5 without masks, 5-6-5 by bit fields, 5-6-5 in a 108-byte header.
    def rows16(pack):
        out = b""
        for y in range(H - 1, -1, -1):
            out += pad(b"".join(struct.pack("<H", pack(*colour(x, y))) for x in range(W)))
        return out
    p555 = lambda r, g, b: ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
    p565 = lambda r, g, b: ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
    write_bmp("rgb555", 16, 0, [], rows16(p555))
    write_bmp("rgb565", 16, 3, [], rows16(p565), masks=(0xF800, 0x07E0, 0x001F))
    write_bmp("rgb565v4", 16, 3, [], rows16(p565), masks=(0xF800, 0x07E0, 0x001F), header_size=108)
    # Top-down 24-bit.
    td = b""
    for y in range(H):
        td += pad(b"".join(struct.pack("<BBB", *reversed(colour(x, y))) for x in range(W)))
    write_bmp("topdown24", 24, 0, [], td, top_down=True)
    # 32-bit BGRX by hand (fourth byte 0: opaque).
    px = b""
    for y in range(H - 1, -1, -1):
        px += b"".join(struct.pack("<BBBB", *reversed(colour(x, y)), 0) for x in range(W))
    write_bmp("rgb32", 32, 0, [], px)
    # ImageMagick's own run-length and 5-6-5 writers, when it is there.
    try:
        im.save("_src.png")
        subprocess.run(["convert", "_src.png", "-colors", "16", "-compress", "RLE", "BMP3:im_rle8.bmp"], check=True)
        subprocess.run(["convert", "_src.png", "-define", "bmp:subtype=RGB565", "im_rgb565.bmp"], check=True)
        subprocess.run(["convert", "_src.png", "-type", "TrueColor", "BMP3:im_rgb24.bmp"], check=True)
    finally:
        import os
        if os.path.exists("_src.png"):
            os.remove("_src.png")
    # PNG and JPEG for the imaging-service path; expected pixels as Pillow decodes them.
    im.save("pic.png")
    big = Image.new("RGB", (32, 24))
    for y in range(24):
        for x in range(32):
            big.putpixel((x, y), (x * 8, y * 10, 128 + (x - y) * 2))
    big.save("pic.jpg", quality=92)
    alpha = Image.new("RGBA", (4, 1))
    for x, a in enumerate([0, 128, 255, 64]):
        alpha.putpixel((x, 0), (255, 0, 0, a))
    alpha.save("alpha.png")
    for name, ext in [("pic", "png"), ("pic", "jpg")]:
        img = Image.open(name + "." + ext).convert("RGB")
        with open(name + "_" + ext + ".rgb", "wb") as f:
            f.write(struct.pack("<II", img.width, img.height) + img.tobytes())
    for name in ["rgb24", "pal8", "pal4", "pal8gap", "rle8", "rle4", "mono1", "rgb555", "rgb565", "rgb565v4",
                 "topdown24", "rgb32", "im_rle8", "im_rgb565", "im_rgb24"]:
        expected(name)


main()
