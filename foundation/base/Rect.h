// Rectangle arithmetic on (x, y, width, height) rectangles whose right and
// bottom edges lie outside. Edges are computed in 64 bits, so the "no bound"
// width 0x7fff7fff and far-off positions never overflow.
#pragma once

#include <cstdint>

struct QelRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Stores the four values and answers rect, so that a rectangle can be filled where it is passed.
QelRect* RectSet(QelRect* rect, int32_t x, int32_t y, int32_t width, int32_t height);
// The smallest rectangle holding both; an empty rectangle still widens it by its corner.
void RectUnion(const QelRect* a, const QelRect* b, QelRect* out);
// The overlap of both; width and height are 0, never negative, when they do not meet.
void RectIntersect(const QelRect* a, const QelRect* b, QelRect* out);
bool RectContainsPoint(int32_t x, int32_t y, const QelRect* rect);
