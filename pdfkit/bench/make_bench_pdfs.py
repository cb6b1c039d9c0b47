#!/usr/bin/python3
# Makes the PDF kit's benchmark documents in the folder given, drawn with cairo's PDF surface (run by
# the benchmark programs once per folder; needs python3-cairo):
#   plain-text.pdf   200 pages of plain running text, as a book or a report exported to PDF
#   mixed-text.pdf   200 pages of text with headings, a frame and a coloured mark, as a manual
#   graphics.pdf     10 pages of gradients and translucent shapes over each other
#   long-300.pdf     300 pages of text, for the time to a document's first page
# With --fixtures first it makes instead the short copies the kit's pixel test keeps in
# pdfkit/tests/data (render-plain.pdf and render-mixed.pdf of two pages, render-graphics.pdf of one).
import math
import os
import random
import sys

import cairo

WORDS = ("alpha beta gamma delta epsilon zeta theta kappa lambda sigma omega tessary page viewer "
         "document render band bitmap screen reader chapter section table figure note").split()


def running_text(ctx, rnd, top, bottom, left, size, leading, words_per_line):
    ctx.set_source_rgb(0, 0, 0)
    ctx.select_font_face("DejaVu Serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)
    y = top
    while y < bottom:
        ctx.move_to(left, y)
        ctx.show_text(" ".join(rnd.choice(WORDS) for _ in range(words_per_line)))
        y += leading


def plain_page(ctx, number):
    rnd = random.Random(number)
    running_text(ctx, rnd, 72, 740, 72, 10, 13, 13)
    ctx.move_to(300, 770)
    ctx.show_text(str(number))


def mixed_page(ctx, number):
    rnd = random.Random(1000 + number)
    ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_source_rgb(0.1, 0.2, 0.5)
    ctx.set_font_size(22)
    ctx.move_to(60, 80)
    ctx.show_text("Section %d" % number)
    running_text(ctx, rnd, 120, 420, 60, 11, 16, 12)
    ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_source_rgb(0.1, 0.2, 0.5)
    ctx.set_font_size(16)
    ctx.move_to(60, 450)
    ctx.show_text("Notes")
    running_text(ctx, rnd, 480, 740, 60, 9, 12, 15)
    ctx.set_source_rgb(0.8, 0.1, 0.1)
    ctx.set_line_width(2)
    ctx.rectangle(40, 40, 532, 712)
    ctx.stroke()
    ctx.set_source_rgb(0.1, 0.5, 0.2)
    ctx.arc(520, 90, 24, 0, 2 * math.pi)
    ctx.fill()


def graphics_page(ctx, number):
    rnd = random.Random(2000 + number)
    sky = cairo.LinearGradient(0, 0, 0, 792)
    sky.add_color_stop_rgb(0, 0.2, 0.4, 0.8)
    sky.add_color_stop_rgb(1, 0.9, 0.9, 0.6)
    ctx.set_source(sky)
    ctx.paint()
    for _ in range(40):
        x, y, r = rnd.uniform(0, 612), rnd.uniform(0, 792), rnd.uniform(20, 140)
        g = cairo.RadialGradient(x, y, 0, x, y, r)
        g.add_color_stop_rgba(0, rnd.random(), rnd.random(), rnd.random(), 0.8)
        g.add_color_stop_rgba(1, rnd.random(), rnd.random(), rnd.random(), 0.1)
        ctx.set_source(g)
        ctx.arc(x, y, r, 0, 2 * math.pi)
        ctx.fill()
    for _ in range(30):
        ctx.set_source_rgba(rnd.random(), rnd.random(), rnd.random(), 0.4)
        ctx.rectangle(rnd.uniform(0, 560), rnd.uniform(0, 740), rnd.uniform(20, 200), rnd.uniform(20, 200))
        ctx.fill()


def make(path, pages, draw):
    surface = cairo.PDFSurface(path, 612, 792)
    ctx = cairo.Context(surface)
    for n in range(1, pages + 1):
        ctx.save()
        draw(ctx, n)
        ctx.restore()
        ctx.show_page()
    surface.finish()


def main():
    if sys.argv[1] == "--fixtures":
        out = sys.argv[2]
        make(os.path.join(out, "render-plain.pdf"), 2, plain_page)
        make(os.path.join(out, "render-mixed.pdf"), 2, mixed_page)
        make(os.path.join(out, "render-graphics.pdf"), 1, graphics_page)
        return
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    stamp = os.path.join(out, "stamp")
    if os.path.exists(stamp):
        return
    make(os.path.join(out, "plain-text.pdf"), 200, plain_page)
    make(os.path.join(out, "mixed-text.pdf"), 200, mixed_page)
    make(os.path.join(out, "graphics.pdf"), 10, graphics_page)
    make(os.path.join(out, "long-300.pdf"), 300, plain_page)
    with open(stamp, "w") as f:
        f.write("ok\n")


if __name__ == "__main__":
    main()
