// Measures of the text on a screenshot for the drawing tests: the words of a line of text (runs of inked
// columns between gaps), how wide their strokes are and how far their columns lean, so that a test can
// tell bold and italic words from regular ones without knowing the fonts' pixels.
#pragma once

#include "wince/testing/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

// A box [x0, x1) x [y0, y1) of a screenshot.
struct TestInkBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The words of the band [y0, y1) between x0 and x1: runs of columns holding ink, split where at least gap
// columns in a row hold none.
template <typename Ink>
std::vector<TestInkBox> TestInkWords(const TestScreenshot& shot, int x0, int y0, int x1, int y1, int gap,
                                     Ink ink) {
    std::vector<TestInkBox> words;
    int blank = gap;
    for (int x = x0; x < x1 && x < shot.width; ++x) {
        const bool inked = shot.Count(x, y0, x + 1, y1, ink) > 0;
        if (!inked) {
            ++blank;
            continue;
        }
        if (blank >= gap || words.empty())
            words.push_back({x, y0, x + 1, y1});
        else
            words.back().x1 = x + 1;
        blank = 0;
    }
    // Each word's rows: the first and last holding ink.
    for (TestInkBox& w : words) {
        int top = w.y1, bottom = w.y0;
        for (int y = w.y0; y < w.y1; ++y)
            if (shot.Count(w.x0, y, w.x1, y + 1, ink) > 0) {
                top = std::min(top, y);
                bottom = y + 1;
            }
        w.y0 = top;
        w.y1 = bottom;
    }
    return words;
}

// The mean length of the horizontal runs of ink in a box: about the width of a stroke.
template <typename Ink>
double TestInkStrokeWidth(const TestScreenshot& shot, const TestInkBox& box, Ink ink) {
    int runs = 0, pixels = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        bool in = false;
        for (int x = box.x0; x < box.x1; ++x) {
            const bool inked = ink(shot.At(x, y));
            if (inked) {
                ++pixels;
                if (!in)
                    ++runs;
            }
            in = inked;
        }
    }
    return runs ? double(pixels) / runs : 0.0;
}

// The lean of a box's ink: the shear (columns moved per row upward) that, taken back out in whole columns,
// stacks the ink into the fewest columns; about 0 for upright letters and 0.1 to 0.25 for slanted ones.
template <typename Ink> double TestInkLean(const TestScreenshot& shot, const TestInkBox& box, Ink ink) {
    double best = 0, bestScore = -1;
    for (int step = -8; step <= 12; ++step) {
        const double shear = step * 0.05;
        std::map<long, int> columns;
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x)
                if (ink(shot.At(x, y)))
                    ++columns[x - long(std::floor(shear * (box.y1 - y) + 0.5))];
        double score = 0;
        for (const auto& [column, count] : columns)
            score += double(count) * count;
        if (score > bestScore) {
            bestScore = score;
            best = shear;
        }
    }
    return best;
}
