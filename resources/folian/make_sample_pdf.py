#!/usr/bin/python3
# Makes the sample document Folian opens when it is started without one: a few pages of text and a
# picture, drawn with cairo's PDF surface. Needs python3-cairo.
import math
import sys

import cairo

WORDS = ("the viewer shows each page of a document at the zoom the reader chooses and turns pages "
         "with the toolbar the menu or the arrow keys while the page number fades in the corner").split()


def text_lines(ctx, top, bottom, seed):
    ctx.set_source_rgb(0.1, 0.1, 0.1)
    ctx.select_font_face("DejaVu Serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(12)
    y = top
    n = seed
    while y < bottom:
        line = []
        for _ in range(11):
            n = (n * 1103515245 + 12345) % 2147483648
            line.append(WORDS[n % len(WORDS)])
        ctx.move_to(72, y)
        ctx.show_text(" ".join(line))
        y += 17


def picture(ctx, x, y, w, h):
    img = cairo.ImageSurface(cairo.FORMAT_RGB24, 160, 120)
    c = cairo.Context(img)
    sky = cairo.LinearGradient(0, 0, 0, 120)
    sky.add_color_stop_rgb(0, 0.35, 0.6, 0.95)
    sky.add_color_stop_rgb(1, 0.85, 0.92, 1.0)
    c.set_source(sky)
    c.paint()
    c.set_source_rgb(1.0, 0.8, 0.2)
    c.arc(120, 30, 16, 0, 2 * math.pi)
    c.fill()
    c.set_source_rgb(0.2, 0.55, 0.25)
    c.move_to(0, 120)
    c.curve_to(40, 60, 90, 110, 160, 70)
    c.line_to(160, 120)
    c.close_path()
    c.fill()
    ctx.save()
    ctx.translate(x, y)
    ctx.scale(w / 160.0, h / 120.0)
    ctx.set_source_surface(img, 0, 0)
    ctx.paint()
    ctx.restore()
    ctx.set_source_rgb(0, 0, 0)
    ctx.set_line_width(1)
    ctx.rectangle(x, y, w, h)
    ctx.stroke()


def main():
    surface = cairo.PDFSurface(sys.argv[1], 612, 792)
    ctx = cairo.Context(surface)
    for page in range(1, 4):
        ctx.set_source_rgb(1, 1, 1)
        ctx.paint()
        ctx.set_source_rgb(0.6, 0.1, 0.1)
        ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
        ctx.set_font_size(40)
        ctx.move_to(72, 110)
        ctx.show_text("Folian sample" if page == 1 else "Page %d" % page)
        if page == 1:
            picture(ctx, 72, 140, 468, 350)
            text_lines(ctx, 530, 740, page)
        else:
            text_lines(ctx, 150, 740, page)
        ctx.show_page()
    surface.finish()


if __name__ == "__main__":
    main()
