// Ink masks for comparing a drawing with a peer's picture of the same thing: which pixels carry ink (unlike
// the background, or clearly dark), grown by a few pixels so that anti-aliasing and rounding do not count,
// and their intersection over union. Canvases store 5-6-5 colours, so two canvases compare exactly.
#pragma once

#include "platformlib/canvas/ICanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

struct InkMask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> ink; // row by row, 1 inked

    bool At(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height && ink[size_t(y) * size_t(width) + size_t(x)];
    }
    size_t Count() const { return size_t(std::count(ink.begin(), ink.end(), uint8_t(1))); }
};

// The canvas's pixels row by row (w x h from the top left).
inline std::vector<CanvasColor> InkReadPixels(ICanvas* canvas, int32_t w, int32_t h) {
    std::vector<CanvasColor> pixels(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        int32_t n = w;
        EXPECT_EQ(canvas->ReadPixels(y, 0, &n, &pixels[size_t(y) * size_t(w)]), kQelOk) << "row " << y;
    }
    return pixels;
}

// Pixels unlike the background colour.
inline InkMask InkUnlike(const std::vector<CanvasColor>& pixels, int32_t w, int32_t h, const CanvasColor& background) {
    InkMask m{w, h, std::vector<uint8_t>(size_t(w) * size_t(h))};
    for (size_t i = 0; i < m.ink.size() && i < pixels.size(); ++i) {
        const CanvasColor& p = pixels[i];
        m.ink[i] = p.red != background.red || p.green != background.green || p.blue != background.blue;
    }
    return m;
}

// Pixels clearly darker than white in some channel (anti-aliased fringes count half-way).
inline InkMask InkDark(ICanvas* canvas, int32_t w, int32_t h) {
    const std::vector<CanvasColor> pixels = InkReadPixels(canvas, w, h);
    InkMask m{w, h, std::vector<uint8_t>(size_t(w) * size_t(h))};
    for (size_t i = 0; i < m.ink.size(); ++i) m.ink[i] = std::min({pixels[i].red, pixels[i].green, pixels[i].blue}) < 128;
    return m;
}

// Every inked pixel grows into a square of radius r.
inline InkMask InkDilate(const InkMask& m, int32_t r) {
    InkMask out{m.width, m.height, std::vector<uint8_t>(m.ink.size())};
    for (int32_t y = 0; y < m.height; ++y)
        for (int32_t x = 0; x < m.width; ++x) {
            if (!m.ink[size_t(y) * size_t(m.width) + size_t(x)]) continue;
            for (int32_t yy = std::max(0, y - r); yy <= std::min(m.height - 1, y + r); ++yy)
                for (int32_t xx = std::max(0, x - r); xx <= std::min(m.width - 1, x + r); ++xx)
                    out.ink[size_t(yy) * size_t(m.width) + size_t(xx)] = 1;
        }
    return out;
}

// Intersection over union of two masks of one size; 1 when neither has ink.
inline double InkIou(const InkMask& a, const InkMask& b) {
    size_t both = 0, either = 0;
    for (size_t i = 0; i < a.ink.size() && i < b.ink.size(); ++i) {
        both += a.ink[i] && b.ink[i];
        either += a.ink[i] || b.ink[i];
    }
    return either == 0 ? 1.0 : double(both) / double(either);
}
