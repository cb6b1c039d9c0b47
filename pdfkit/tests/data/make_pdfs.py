#!/usr/bin/python3
# Makes the PDF kit's test documents in the folder given: pages drawn with cairo's PDF surface, and
# encrypted copies made with qpdf. Run by the tests (once per build folder); needs python3-cairo and qpdf.
import math
import os
import random
import subprocess
import sys

import cairo

NON_ASCII_PASSWORD = "p\u00e4ssw\u00f6rd"  # representable in code page 1252


def text_page(ctx, number, width, height):
    ctx.set_source_rgb(1, 1, 1)
    ctx.paint()
    ctx.set_source_rgb(0, 0, 0)
    ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(28)
    ctx.move_to(60, 80)
    ctx.show_text("Page %d" % number)
    ctx.set_font_size(11)
    rnd = random.Random(number)
    words = "alpha beta gamma delta epsilon zeta theta kappa lambda sigma omega tessary".split()
    y = 120
    while y < height - 60:
        ctx.move_to(60, y)
        ctx.show_text(" ".join(rnd.choice(words) for _ in range(12)))
        y += 16
    ctx.set_source_rgb(0.8, 0.1, 0.1)
    ctx.set_line_width(3)
    ctx.rectangle(40, 40, width - 80, height - 80)
    ctx.stroke()
    ctx.set_source_rgb(0.1, 0.4, 0.9)
    ctx.arc(width - 120, 120, 50, 0, 2 * math.pi)
    ctx.fill()


def make_text(path, pages, width=612, height=792):
    surface = cairo.PDFSurface(path, width, height)
    ctx = cairo.Context(surface)
    for n in range(1, pages + 1):
        text_page(ctx, n, width, height)
        ctx.show_page()
    surface.finish()


def picture(seed, w, h):
    img = cairo.ImageSurface(cairo.FORMAT_RGB24, w, h)
    data = img.get_data()
    stride = img.get_stride()
    rnd = random.Random(seed)
    fx, fy = rnd.uniform(0.02, 0.2), rnd.uniform(0.02, 0.2)
    row = bytearray(stride)
    for y in range(h):
        for x in range(w):
            v = math.sin(x * fx) * math.cos(y * fy)
            noise = rnd.randint(0, 40)
            row[x * 4 + 0] = int(127 + 100 * v) & 255
            row[x * 4 + 1] = (x * 255 // w + noise) & 255
            row[x * 4 + 2] = (y * 255 // h + noise) & 255
            row[x * 4 + 3] = 255
        data[y * stride:(y + 1) * stride] = row
    img.mark_dirty()
    return img


def make_pictures(path):
    surface = cairo.PDFSurface(path, 612, 792)
    ctx = cairo.Context(surface)
    ctx.set_source_rgb(1, 1, 1)
    ctx.paint()
    for i in range(12):
        img = picture(i, 240, 180)
        x = 36 + (i % 3) * 184
        y = 36 + (i // 3) * 184
        ctx.save()
        ctx.translate(x, y)
        ctx.scale(172.0 / 240, 172.0 / 180)
        ctx.set_source_surface(img, 0, 0)
        ctx.paint()
        ctx.restore()
    # One large picture under translucent text, so compositing is exercised too.
    ctx.save()
    ctx.translate(36, 36)
    ctx.scale(540.0 / 600, 720.0 / 800)
    ctx.set_source_surface(picture(99, 600, 800), 0, 0)
    ctx.paint_with_alpha(0.35)
    ctx.restore()
    ctx.set_source_rgba(0, 0, 0, 0.8)
    ctx.set_font_size(40)
    ctx.move_to(120, 400)
    ctx.show_text("Pictures")
    ctx.show_page()
    surface.finish()


def make_codecs(path):
    """A page with a JPEG (DCTDecode) and a JPEG 2000 (JPXDecode) picture, which cairo embeds as given:
    the kit reaches libjpeg and libopenjp2 for them."""
    import io
    from PIL import Image

    surface = cairo.PDFSurface(path, 400, 300)
    ctx = cairo.Context(surface)
    for i, (kind, mime) in enumerate((("JPEG", cairo.MIME_TYPE_JPEG), ("JPEG2000", cairo.MIME_TYPE_JP2))):
        img = picture(i + 1, 120, 90)
        encoded = io.BytesIO()
        Image.frombuffer("RGBX", (120, 90), bytes(img.get_data()), "raw", "BGRX", img.get_stride(), 1).convert(
            "RGB").save(encoded, kind)
        img.set_mime_data(mime, encoded.getvalue())
        ctx.save()
        ctx.translate(10 + 200 * i, 15)
        ctx.scale(1.5, 1.5)
        ctx.set_source_surface(img, 0, 0)
        ctx.paint()
        ctx.restore()
    ctx.show_page()
    surface.finish()


def qpdf(args):
    subprocess.run(["qpdf"] + args, check=True)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if not os.path.exists(os.path.join(out, "codecs.pdf")):
        make_codecs(os.path.join(out, "codecs.pdf"))
    stamp = os.path.join(out, "stamp")
    if os.path.exists(stamp):
        return
    text = os.path.join(out, "text.pdf")
    make_text(text, 3)
    make_text(os.path.join(out, "long.pdf"), 200)
    make_pictures(os.path.join(out, "pictures.pdf"))
    make_text(os.path.join(out, "odd.pdf"), 1, 200.5, 100.25)
    e = lambda name: os.path.join(out, name)
    qpdf(["--allow-weak-crypto", "--encrypt", "user", "owner", "40", "--", text, e("rc4-40.pdf")])
    qpdf(["--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--", text, e("rc4-128.pdf")])
    qpdf(["--encrypt", "user", "owner", "256", "--", text, e("aes-256.pdf")])
    qpdf(["--encrypt", "", "owner", "256", "--", text, e("owner-only.pdf")])
    qpdf(["--allow-weak-crypto", "--encrypt", NON_ASCII_PASSWORD, "owner", "128", "--use-aes=n", "--",
          text, e("non-ascii.pdf")])
    qpdf(["--encrypt", NON_ASCII_PASSWORD, "owner", "256", "--", text, e("non-ascii-aes.pdf")])
    with open(stamp, "w") as f:
        f.write("ok\n")


if __name__ == "__main__":
    main()
