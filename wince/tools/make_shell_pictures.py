#!/usr/bin/env python3
"""Makes the device shell's two small dialog pictures, the question mark
(ques.gif) and the warning sign (yell.gif), as GIFs on a magenta background
(the colour the dialogs leave out), and writes them as C++ byte arrays that
the host layer copies into a fresh device folder.

    make_shell_pictures.py OUT.cpp

No imaging library is needed: the pictures are drawn here pixel by pixel and
encoded with literal LZW codes (a clear code every two pixels keeps the codes
three bits wide), which every GIF decoder reads.
"""
import sys

MAGENTA, BLUE, WHITE, YELLOW, BLACK = 0, 1, 2, 1, 2
SIZE = 32


def question_picture():
    palette = [(255, 0, 255), (0, 64, 192), (255, 255, 255), (0, 0, 0)]
    px = [[MAGENTA] * SIZE for _ in range(SIZE)]
    c = (SIZE - 1) / 2.0
    for y in range(SIZE):
        for x in range(SIZE):
            if (x - c) ** 2 + (y - c) ** 2 <= 15.0 ** 2:
                px[y][x] = BLUE
    # The question mark: an arc, a stem and a dot.
    def block(x0, y0, x1, y1):
        for y in range(y0, y1):
            for x in range(x0, x1):
                px[y][x] = WHITE
    block(11, 7, 21, 10)
    block(19, 7, 22, 15)
    block(15, 13, 22, 16)
    block(15, 13, 18, 20)
    block(15, 22, 18, 25)
    return palette, px


def warning_picture():
    palette = [(255, 0, 255), (255, 204, 0), (0, 0, 0), (0, 0, 0)]
    px = [[MAGENTA] * SIZE for _ in range(SIZE)]
    for y in range(2, 30):
        half = (y - 2) * 15 // 28
        for x in range(16 - half - 1, 16 + half + 1):
            px[y][x] = YELLOW
    def block(x0, y0, x1, y1):
        for y in range(y0, y1):
            for x in range(x0, x1):
                px[y][x] = BLACK
    block(15, 10, 17, 22)
    block(15, 24, 17, 27)
    return palette, px


def encode_gif(palette, px):
    height, width = len(px), len(px[0])
    out = bytearray(b"GIF89a")
    out += width.to_bytes(2, "little") + height.to_bytes(2, "little")
    out += bytes([0xF1, 0, 0])  # a global table of 4 colours
    for r, g, b in palette:
        out += bytes([r, g, b])
    out += bytes([0x2C]) + (0).to_bytes(2, "little") * 2
    out += width.to_bytes(2, "little") + height.to_bytes(2, "little") + bytes([0])
    clear, end = 4, 5
    codes = []
    pixels = [p for row in px for p in row]
    for i in range(0, len(pixels), 2):
        codes.append(clear)
        codes.extend(pixels[i:i + 2])
    codes.append(end)
    data = bytearray()
    bits = nbits = 0
    for code in codes:
        bits |= code << nbits
        nbits += 3
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    out.append(2)  # the minimum code size
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += bytes([0, 0x3B])
    return bytes(out)


def as_array(name, data):
    lines = []
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    return "extern const unsigned char %s[] = {\n%s\n};\nextern const unsigned %sSize = %d;\n" % (
        name, "\n".join(lines), name, len(data))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_shell_pictures.py OUT.cpp")
    text = "// Made by make_shell_pictures.py at build time: the device shell's dialog pictures.\n"
    text += as_array("kWinceQuestionPicture", encode_gif(*question_picture()))
    text += as_array("kWinceWarningPicture", encode_gif(*warning_picture()))
    with open(sys.argv[1], "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
