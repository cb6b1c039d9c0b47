// Rectangles, slide backgrounds, two-colour gradients, table cells and lines with arrowheads.
#include "slides/views/render/DPowerPointSlideRendering.h"
#include "slides/views/render/RenderSupport.h"

#include "slides/model/IModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace vistrel {

namespace {


bool Filled(const PresShapeRecord* s) {
    return PresPropSet(s, kPropFillColor) && PresPropSet(s, kPropFillBooleans) &&
           (PresPropValue(s, kPropFillBooleans) & 0x10) && (PresPropValue(s, kPropFillBooleans) & 0x100000);
}



// The state is saved on entry and restored on every way out, so that colours and pens never leak.
struct StateScope {
    ICanvas* canvas;
    explicit StateScope(ICanvas* c) : canvas(c) { (void)canvas->PushState(); }
    ~StateScope() { (void)canvas->PopState(); }
};

} // namespace

QelError DPowerPointSlideRendering::DrawRectangleShape(PresShapeRecord* shape) {
    if (!canvas || !shape) return generalErrNULLPointer;
    StateScope state(canvas);
    const PresPixelRect p = PixelRect(shape);
    const CanvasRect rect{p.x, p.y, p.width, p.height};
    QelError result = kQelOk;
    if (Filled(shape)) {
        CanvasColor colour{};
        const uint32_t property = (shape->shapeFlags & kShapeBackground) ? 0x183 : 0x181;
        if (ResolveShapeColor(shape, PresPropValue(shape, kPropFillColor), property, &colour) == kQelOk) {
            PresSeeThrough seeThrough(canvas, rect, PresOpacity(shape->properties[kPropFillColor]),
                                      canvasWidth, canvasHeight);
            (void)canvas->SetForeColor(&colour);
            (void)canvas->FillRect(&rect, 0);
        }
    }
    if (PresPropSet(shape, kPropFillType) && PresPropValue(shape, kPropFillType) >= 4 && PresPropValue(shape, kPropFillType) <= 8)
        result = FillGradient(shape);
    if (PresPropSet(shape, kPropLineColor)) {
        CanvasColor colour{};
        if (ResolveShapeColor(shape, PresPropValue(shape, kPropLineColor), 0x1C0, &colour) == kQelOk)
            (void)canvas->SetForeColor(&colour);
    }
    if (PresPropSet(shape, kPropLineWidth)) {
        const int32_t points = int32_t(double(PresPropValue(shape, kPropLineWidth)) / 12700.0);
        const int16_t w = Scale16(int64_t(uint16_t(points)) * 8);
        (void)canvas->SetLineStyle(nullptr, w, w);
    }
    if (PresPropSet(shape, kPropLineBooleans) && (PresPropValue(shape, kPropLineBooleans) & 0x8) &&
        (PresPropValue(shape, kPropLineBooleans) & 0x80000))
        (void)canvas->FrameRect(&rect, 0);
    if (PresPropSet(shape, kPropPib) || PresPropSet(shape, kPropFillBlip)) result = DrawPicture(shape);
    return result;
}

QelError DPowerPointSlideRendering::DrawBackgroundShape(ISlide* s, PresShapeRecord* shape) {
    if (!shape) return generalErrNULLPointer;
    const bool noAnchor = !(shape->presence & kShapeHasAnchor);
    const bool background = (shape->shapeFlags & kShapeBackground) != 0;
    if (noAnchor && background && backgroundDrawn != 0) return kQelOk;
    QelError error = kQelOk;
    if (noAnchor && background) {
        int32_t width = 0, height = 0;
        error = s ? s->GetSlideSize(&width, &height) : generalErrNULLPointer;
        if (error == kQelOk) {
            if (width <= 0) {
                width = kPresDefaultSlideWidth;
                height = kPresDefaultSlideHeight;
            }
            shape->anchor = PresShapeRect16{0, 0, PresClamp16(width), PresClamp16(height)};
        }
        // Recorded even when the size was unreadable: one background per pass.
        backgroundDrawn = shape->shapeId ? shape->shapeId : 0xFFFFFFFFu;
    }
    if (error != kQelOk) return error;
    const uint32_t fillType = PresPropSet(shape, kPropFillType) ? PresPropValue(shape, kPropFillType) : 0;
    if (PresPropSet(shape, kPropFillType) && fillType >= 1 && fillType <= 3)
        error = DrawPicture(shape);
    else if (background && PresPropSet(shape, kPropFillType) && fillType >= 4 && fillType <= 8)
        error = FillGradient(shape);
    else if (background && PresPropSet(shape, kPropFillColor) && PresPropSet(shape, kPropFillBooleans))
        error = DrawRectangleShape(shape);
    if (PresPropSet(shape, kPropPib) && PresPropValue(shape, kPropPib) != 0) error = DrawPicture(shape);
    return error;
}

QelError DPowerPointSlideRendering::FillGradient(PresShapeRecord* shape) {
    if (!canvas || !shape) return generalErrNULLPointer;
    StateScope state(canvas);
    GradientFillRequest request;
    std::memset(&request, 0, sizeof request);
    request.unused1 = 44;

    const int32_t a = PresPropSet(shape, kPropFillAngle) ? int32_t(PresPropValue(shape, kPropFillAngle)) : 0;
    int32_t h = 0;
    if (a != 0) {
        h = int32_t(-int64_t(a >> 16) * 100 - ((int64_t(uint32_t(a) & 0xFFFF) * 100) >> 16));
        h %= 36000;
        if (h < 0) h += 36000;
    }
    int32_t angle = (3600 - (h + 5) / 10) % 3600;
    if (angle < 0) angle += 3600;

    int32_t f = PresPropSet(shape, kPropFillFocus) ? int32_t(PresPropValue(shape, kPropFillFocus)) : 0;
    bool swap = false;
    uint32_t style = 0;
    if (angle == 0) swap = !swap;
    if (f == 0) swap = !swap;
    if (f < 0) {
        swap = !swap;
        f = f == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -f;
    }
    if (f > 40 && f < 60) {
        swap = !swap;
        style = 1;
    }
    uint16_t focusX = uint16_t(f), focusY = uint16_t(f);
    const uint32_t fillType = PresPropSet(shape, kPropFillType) ? PresPropValue(shape, kPropFillType) : 0;
    if (fillType == 5) {
        style = 5;
        focusX = PresPropSet(shape, kPropFillToRight) ? 100 : 0;
        focusY = PresPropSet(shape, kPropFillToBottom) ? 100 : 0;
        swap = !swap;
    } else if (fillType == 6) {
        style = 5;
        focusX = focusY = 50;
        swap = !swap;
    }
    CanvasColor second{}, first{};
    const uint32_t fore = PresPropSet(shape, kPropFillColor) ? PresPropValue(shape, kPropFillColor) : 0xFFFFFF;
    const uint32_t back = PresPropSet(shape, kPropFillBackColor) ? PresPropValue(shape, kPropFillBackColor) : 0xFFFFFF;
    (void)ResolveShapeColor(shape, fore, 0x181, &second);
    (void)ResolveShapeColor(shape, back, 0x183, &first);
    if (swap) std::swap(first, second);
    request.type = style;
    request.color1 = first;
    request.color2 = second;
    request.angle = uint32_t(angle);
    request.focusX = focusX;
    request.focusY = focusY;
    if (shape->presence & kShapeHasAnchor) {
        const PresPixelRect p = PixelRect(shape);
        request.rect = CanvasRect{p.x, p.y, p.width, p.height};
    } else if (PresPropSet(shape, kPropShapeBooleans) && PresPropValue(shape, kPropShapeBooleans) != 0) {
        request.rect = CanvasRect{0, 0, canvasWidth, canvasHeight};
    }
    return canvas->FillGradient(&request, 0);
}

QelError DPowerPointSlideRendering::DrawTableCell(PresShapeRecord* shape) {
    if (!canvas || !shape) return generalErrNULLPointer;
    StateScope state(canvas);
    const PresPixelRect p = PixelRect(shape);
    const int16_t border = Scale16(4 * 8);
    QelError result = kQelOk;
    if (Filled(shape)) {
        CanvasColor colour{};
        if (ResolveShapeColor(shape, PresPropValue(shape, kPropFillColor), 0x181, &colour) == kQelOk) {
            const CanvasRect rect{p.x, p.y, int32_t(p.width) + 1, p.height};
            PresSeeThrough seeThrough(canvas, rect, PresOpacity(shape->properties[kPropFillColor]),
                                      canvasWidth, canvasHeight);
            (void)canvas->SetForeColor(&colour);
            (void)canvas->FillRect(&rect, 0);
        }
    }
    if (PresPropSet(shape, kPropFillType) && PresPropValue(shape, kPropFillType) >= 4 && PresPropValue(shape, kPropFillType) <= 8)
        result = FillGradient(shape);
    if (PresPropSet(shape, kPropPib) || PresPropSet(shape, kPropFillBlip)) result = DrawPicture(shape);
    struct Side {
        uint32_t entry;
        int32_t x1, y1, x2, y2;
    };
    const int32_t x = p.x, y = p.y, w = p.width, h = p.height;
    const Side sides[] = {{kPropLeftCellBorder, x, y, x, y + h},
                          {kPropRightCellBorder, x + w, y, x + w, y + h},
                          {kPropTopCellBorder, x, y, x + w, y},
                          {kPropBottomCellBorder, x, y + h, x + w, y + h}};
    for (const Side& side : sides) {
        const PresShapePropertyEntry& e = shape->properties[side.entry];
        if (!(e.flags & kShapePropertySet) || !(double(e.value) / 12700.0 > 0.0)) continue;
        CanvasColor colour{};
        if (ResolveShapeColor(shape, e.mask, 0x1C0, &colour) != kQelOk) continue;
        (void)canvas->SetForeColor(&colour);
        (void)canvas->SetLineStyle(nullptr, border, border);
        const CanvasPoint from{side.x1, side.y1}, to{side.x2, side.y2};
        (void)canvas->DrawLine(&from, &to);
    }
    return result;
}

QelError DPowerPointSlideRendering::DrawLineShape(PresShapeRecord* shape) {
    if (!canvas || !shape) return generalErrNULLPointer;
    if (shape->shapeFlags & kShapeFlipH) std::swap(shape->anchor.left, shape->anchor.right);
    if (shape->shapeFlags & kShapeFlipV) std::swap(shape->anchor.top, shape->anchor.bottom);
    StateScope state(canvas);
    const int32_t x1 = Scale32(shape->anchor.left), y1 = Scale32(shape->anchor.top);
    const int32_t x2 = Scale32(shape->anchor.right), y2 = Scale32(shape->anchor.bottom);
    if (PresPropSet(shape, kPropLineWidth)) {
        const int32_t points = int32_t(double(PresPropValue(shape, kPropLineWidth)) / 12700.0);
        const int16_t w = Scale16(int64_t(uint16_t(points)) * 8);
        (void)canvas->SetLineStyle(nullptr, w, w);
    }
    if (PresPropSet(shape, kPropLineColor)) {
        CanvasColor colour{};
        if (ResolveShapeColor(shape, PresPropValue(shape, kPropLineColor), 0x1C0, &colour) == kQelOk)
            (void)canvas->SetForeColor(&colour);
    }
    if (PresPropSet(shape, kPropLineBooleans) && (PresPropValue(shape, kPropLineBooleans) & 0x8))
        (void)canvas->DrawLineCoords(x1, y1, x2, y2);
    if (PresPropSet(shape, kPropLineStartArrowhead)) (void)DrawArrowhead(shape, true);
    if (PresPropSet(shape, kPropLineEndArrowhead)) (void)DrawArrowhead(shape, false);
    return kQelOk;
}

QelError DPowerPointSlideRendering::DrawArrowhead(const PresShapeRecord* shape, bool atStart) {
    if (!canvas || !shape) return generalErrNULLPointer;
    const PresShapeRect16& r = shape->anchor;
    const int64_t tx = atStart ? r.left : r.right, ty = atStart ? r.top : r.bottom;
    const int64_t bx = atStart ? r.right : r.left, by = atStart ? r.bottom : r.top;
    const uint32_t kindEntry = atStart ? kPropLineStartArrowhead : kPropLineEndArrowhead;
    const uint32_t widthEntry = atStart ? kPropLineStartArrowWidth : kPropLineEndArrowWidth;
    const uint32_t lengthEntry = atStart ? kPropLineStartArrowLength : kPropLineEndArrowLength;
    auto sizeClass = [&](uint32_t entry) -> int64_t {
        const uint32_t c = PresPropSet(shape, entry) ? PresPropValue(shape, entry) : 1;
        return c == 0 ? 48 : c == 2 ? 112 : 80;
    };
    int64_t W = sizeClass(widthEntry), L = sizeClass(lengthEntry);
    if (PresPropSet(shape, kPropLineWidth)) {
        const int64_t grow = int64_t(double(PresPropValue(shape, kPropLineWidth)) / 12700.0 * 2.0);
        W += grow;
        L += grow;
    }
    const uint32_t kind = PresPropSet(shape, kindEntry) ? PresPropValue(shape, kindEntry) : 0;
    if (kind == 0) return kQelOk;
    const double dy = double(by - ty), dx = double(bx - tx);
    const double length = std::sqrt(dy * dy + dx * dx);
    // A line without length has no direction to point an arrowhead along.
    if (!(length > 0.0)) return kQelOk;
    const int64_t A = int64_t(std::asin(dy / length) * 180.0 / 3.14159265);

    const int64_t n = scale[0], d = scale[1] == 0 ? 1 : scale[1];
    auto offset = [&](int64_t v) -> int64_t {
        // Unsigned in the original arithmetic; the values are never negative for a positive scale.
        const int64_t p = v * 8 * n;
        return d > 0 && p >= 0 ? p / d : Scale32(v * 8);
    };
    const int64_t l = offset(L), l2 = offset(L / 2), w2 = offset(W / 2);
    const bool diamond = kind == 3 || kind == 4;
    struct P {
        int64_t x, y;
    };
    P points[4];
    uint32_t count = 0;
    if (!atStart) {
        if (diamond) {
            points[0] = {tx, ty}; points[1] = {tx + l2, ty + w2}; points[2] = {tx + l, ty}; points[3] = {tx + l2, ty - w2};
            count = 4;
        } else {
            points[0] = {tx, ty}; points[1] = {tx + l, ty + w2}; points[2] = {tx + l, ty - w2};
            count = 3;
        }
    } else {
        if (diamond) {
            points[0] = {tx, ty}; points[1] = {tx - l2, ty - w2}; points[2] = {tx - l, ty}; points[3] = {tx - l2, ty + w2};
            count = 4;
        } else {
            points[0] = {tx, ty}; points[1] = {tx - l, ty - w2}; points[2] = {tx - l, ty + w2};
            count = 3;
        }
    }
    int64_t R = 0;
    if (!atStart) {
        if (r.left > r.right && r.top == r.bottom) R = -A;
        else if (r.left > r.right && r.top > r.bottom) R = (A < 0 || A >= 90) ? 90 - A : A;
        else if (r.left > r.right && r.top < r.bottom) R = (A > 0 || A < -90) ? 270 - A : A;
        else R = 180 - A;
    } else {
        if (r.left > r.right && r.top == r.bottom) R = A;
        else if (r.left > r.right && r.top > r.bottom) R = A + 90;
        else if (r.left > r.right && r.top < r.bottom) R = A + 270;
        else R = A + 180;
    }
    const double radians = double(R) * 3.14159265 / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    CanvasPoint out[4];
    for (uint32_t i = 0; i < count; ++i) {
        int64_t x = points[i].x, y = points[i].y;
        if (i != 0) {
            const double ox = double(x - tx), oy = double(y - ty);
            x = tx + int64_t(std::trunc(ox * c - oy * s));
            y = ty + int64_t(std::trunc(oy * c + ox * s));
        }
        out[i] = CanvasPoint{PresClamp32(Scale32(x)), PresClamp32(Scale32(y))};
    }
    return canvas->FillPolygon(count, out);
}

PresSeeThrough::PresSeeThrough(ICanvas* c, const CanvasRect& area, uint32_t alpha, int32_t canvasWidth,
                               int32_t canvasHeight)
    : canvas(c), opacity(alpha) {
    if (!canvas || opacity >= 255)
        return;
    x = std::max(area.x, 0);
    y = std::max(area.y, 0);
    width = int32_t(std::min<int64_t>(int64_t(area.x) + area.width, canvasWidth)) - x;
    height = int32_t(std::min<int64_t>(int64_t(area.y) + area.height, canvasHeight)) - y;
    if (width <= 0 || height <= 0)
        return;
    // One row more than the area: Finish reads what was drawn into it.
    under = new (std::nothrow) CanvasColor[size_t(width) * (size_t(height) + 1)];
    if (under && !PresReadCanvasRows(canvas, x, y, width, height, under)) {
        delete[] under; // drawn opaque, as before
        under = nullptr;
    }
}

bool PresReadCanvasRows(ICanvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height, CanvasColor* out) {
    for (int32_t row = 0; row < height; ++row) {
        int32_t n = width;
        if (canvas->ReadPixels(y + row, x, &n, out + size_t(row) * size_t(width)) != kQelOk || n != width)
            return false;
    }
    return true;
}

void PresSeeThrough::Finish() {
    if (!under)
        return;
    CanvasColor* drawn = under + size_t(width) * size_t(height);
    auto mix = [this](uint8_t below, uint8_t above) {
        return uint8_t((uint32_t(above) * opacity + uint32_t(below) * (255 - opacity) + 127) / 255);
    };
    for (int32_t row = 0; row < height; ++row) {
        int32_t n = width;
        if (canvas->ReadPixels(y + row, x, &n, drawn) != kQelOk)
            break;
        const CanvasColor* below = under + size_t(row) * size_t(width);
        for (int32_t i = 0; i < n; ++i) {
            drawn[i].red = mix(below[i].red, drawn[i].red);
            drawn[i].green = mix(below[i].green, drawn[i].green);
            drawn[i].blue = mix(below[i].blue, drawn[i].blue);
        }
        (void)canvas->WritePixels(y + row, x, n, drawn);
    }
    delete[] under;
    under = nullptr;
}

}  // namespace vistrel
