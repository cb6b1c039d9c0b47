// The metafile players' shared state: defaults, object table, mapping, the
// translation of pen, brush and font into canvas settings, and the shapes.
#include "platformlib/metafile/MetafileState.h"

#include "foundation/io/IQelStream.h"
#include "foundation/text/VString.h"

#include <cmath>
#include <cstring>
#include <new>

void MetafileStateInit(MetafilePlayerState* state)
{
    *state = MetafilePlayerState{};
    state->saved.windowExtX = 1024;
    state->saved.windowExtY = 1024;
}

void WmfStateInit(MetafilePlayerState* state)
{
    MetafileStateInit(state);
}

int32_t ObjectTableAdd(MetafilePlayerState* state, const MetafileObject& object)
{
    auto& table = state->objects;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].kind == kMetafileObjectFree) {
            table[i] = object;
            return int32_t(i);
        }
    }
    if (table.size() >= 0xFFFF) return -1; // record indexes are 16-bit: a further entry is unreachable
    try {
        table.push_back(object);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return int32_t(table.size() - 1);
}

void ObjectTableSelect(MetafilePlayerState* state, int32_t index)
{
    if (index < 0 || size_t(index) >= state->objects.size()) return;
    state->scratch = state->objects[size_t(index)];
    switch (state->scratch.kind) {
    case kMetafileObjectPen: state->pen = state->scratch.pen; break;
    case kMetafileObjectBrush: state->brush = state->scratch.brush; break;
    case kMetafileObjectFont: state->font = state->scratch.font; break;
    default: break;
    }
}

void ObjectTableDelete(MetafilePlayerState* state, int32_t index)
{
    if (index < 0 || size_t(index) >= state->objects.size()) return;
    state->scratch = state->objects[size_t(index)];
    state->objects[size_t(index)].kind = kMetafileObjectFree;
}

int32_t ClampToInt(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

CanvasColor MetafileColor(uint32_t value)
{
    return CanvasColor{uint8_t(value >> 24), uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)};
}

// An extent of 0 maps everything onto the origin instead of dividing by zero.
static double Scale(double span, double value, int32_t extent)
{
    if (extent == 0) return 0.0;
    return span * value / double(extent);
}

void WmfMapPoint(const MetafilePlayerState* state, int32_t x, int32_t y, double* xOut, double* yOut)
{
    const SavedDrawingState& s = state->saved;
    *xOut = state->target.x + Scale(state->target.width, double(x) - s.windowOrgX, s.windowExtX);
    *yOut = state->target.y + Scale(state->target.height, double(y) - s.windowOrgY, s.windowExtY);
}

CanvasPoint WmfMapPointToInt(const MetafilePlayerState* state, int32_t x, int32_t y)
{
    double dx = 0, dy = 0;
    WmfMapPoint(state, x, y, &dx, &dy);
    return CanvasPoint{ClampToInt(dx), ClampToInt(dy)};
}

double MapModeUnitScale(const MetafilePlayerState* state)
{
    switch (state->mapMode) {
    case 2: return 72.0 / 254.0;
    case 3: return 72.0 / 2540.0;
    case 4: return 0.72;
    case 5: return 0.072;
    case 6: return 0.05;
    default: return 1.0;
    }
}

static double AtLeastOne(double v)
{
    if (v == 0.0) return 0.0;
    if (!(v >= 1.0)) return 1.0; // below one pixel, negative or NaN
    return v;
}

double MapWidthToDevice(const MetafilePlayerState* state, double width)
{
    const SavedDrawingState& s = state->saved;
    double w = width;
    if (s.worldTransformSet) w *= s.eM11;
    w *= state->refScaleX;
    w = Scale(state->target.width, w, s.windowExtX);
    if (s.viewportFactorsSet) w *= s.factorX;
    return AtLeastOne(w);
}

double MapHeightToDevice(const MetafilePlayerState* state, double height)
{
    const SavedDrawingState& s = state->saved;
    double h = height;
    if (s.worldTransformSet) h *= s.eM22;
    h *= state->refScaleY;
    h = Scale(state->target.height, h, s.windowExtY);
    if (s.viewportFactorsSet) h *= s.factorY;
    return AtLeastOne(h);
}

static void BrushToFillStyle(const MetafilePlayerState* state, uint16_t* style, uint16_t* pattern, uint32_t* color)
{
    *pattern = 0;
    switch (state->brush.style) {
    case 0: *style = 1; break;
    case 2: {
        *style = 2;
        static const uint16_t kHatch[6] = {0, 1, 3, 2, 4, 5};
        const int16_t h = state->brush.hatch;
        *pattern = (h >= 0 && h < 6) ? kHatch[h] : 0;
        break;
    }
    default: *style = 0; break;
    }
    *color = *style != 0 ? state->brush.color : state->backColor;
}

static uint16_t PenToLineStyle(const MetafilePen& pen)
{
    switch (pen.style & 0xF) {
    case 0: return 1;
    case 1: return 2;
    case 2:
    case 8: return 3;
    case 3:
    case 4: return 4;
    case 5: return 0;
    default: return 1;
    }
}

static int32_t ClampWidth(double w)
{
    const int32_t v = ClampToInt(w);
    return v < 0 ? 0 : v;
}

QelError ApplyDrawingState(MetafilePlayerState* state, ICanvas* canvas)
{
    uint16_t fill = 0, pattern = 0;
    uint32_t fillColor = 0;
    BrushToFillStyle(state, &fill, &pattern, &fillColor);
    QelError err = canvas->SetFillStyle(&fill, &pattern);
    if (err != kQelOk) return err;
    CanvasColor c = MetafileColor(fillColor);
    if ((err = canvas->SetForeColor(&c)) != kQelOk) return err;
    uint16_t line = PenToLineStyle(state->pen);
    const int32_t wx = ClampWidth(state->pen.widthX), wy = ClampWidth(state->pen.widthY);
    if (wx == 0 || wy == 0) line = 0;
    if ((err = canvas->SetLineStyle(&line, wx, wy)) != kQelOk) return err;
    c = MetafileColor(state->pen.color);
    if ((err = canvas->SetForeColor(&c)) != kQelOk) return err;
    const MetafileFont& f = state->font;
    if (f.face[0] == 0) return kQelOk;
    VString face;
    if ((err = face.SetBytes(f.face, uint32_t(strnlen(f.face, sizeof f.face)), 3)) != kQelOk) return err;
    FontDescription d;
    d.face = &face;
    d.script = 1;
    switch (f.pitchAndFamily & 0xF0) {
    case 0x10: d.familyClass = 2; break;
    case 0x30: d.familyClass = 1; break;
    case 0x50: d.familyClass = 4; break;
    default: d.familyClass = 3; break;
    }
    d.sizeInTwips = ClampWidth(MapHeightToDevice(state, std::abs(double(f.height))));
    d.bold = f.weight >= 500;
    d.italic = f.italic != 0;
    d.widthScale = 1.0f;
    uint8_t exact = 0;
    return canvas->SelectFontInPoints(&d, &exact);
}

static QelError SetColor(ICanvas* canvas, uint32_t value)
{
    CanvasColor c = MetafileColor(value);
    return canvas->SetForeColor(&c);
}

static QelError SetBack(MetafilePlayerState* state, ICanvas* canvas)
{
    if (state->brush.style == 0) return kQelOk;
    CanvasColor c = MetafileColor(state->backColor);
    return canvas->SetBackColor(&c);
}

QelError DrawRectangleShape(MetafilePlayerState* state, const CanvasRect* rect, ICanvas* canvas)
{
    QelError err = kQelOk;
    if (state->brush.style != 0 && state->backMode == 2) err = SetBack(state, canvas);
    if (err == kQelOk) err = SetColor(canvas, state->brush.color);
    if (err == kQelOk) err = canvas->FillRect(rect, 0);
    if (err == kQelOk) err = SetColor(canvas, state->pen.color);
    if (err == kQelOk) err = canvas->FrameRect(rect, 0);
    return err;
}

QelError DrawEllipseShape(MetafilePlayerState* state, const CanvasRect* rect, ICanvas* canvas)
{
    QelError err = SetBack(state, canvas);
    if (err == kQelOk) err = SetColor(canvas, state->brush.color);
    if (err == kQelOk) err = canvas->FillEllipse(rect);
    if (err == kQelOk) err = SetColor(canvas, state->pen.color);
    if (err == kQelOk) err = canvas->FrameEllipse(rect);
    return err;
}

QelError DrawPolygonShape(MetafilePlayerState* state, uint32_t count, const CanvasPoint* points, ICanvas* canvas)
{
    QelError err = SetBack(state, canvas);
    if (err == kQelOk) err = SetColor(canvas, state->brush.color);
    if (err == kQelOk) err = canvas->FillPolygon(count, points);
    if (err != kQelOk) return err;
    uint32_t outline = state->pen.color;
    bool replaced = false;
    uint16_t oldStyle = 0;
    int32_t oldWidth = 0, oldExtra = 0;
    if (state->brush.style == 0 && (state->pen.style & 0xF) == 5) {
        if ((err = canvas->GetLineStyle(&oldStyle, &oldWidth, &oldExtra)) != kQelOk) return err;
        const uint16_t solid = 1;
        if ((err = canvas->SetLineStyle(&solid, oldWidth, oldExtra)) != kQelOk) return err;
        replaced = true;
        outline = state->brush.color;
    }
    err = SetColor(canvas, outline);
    if (err == kQelOk) err = canvas->FramePolygon(count, points);
    if (replaced) {
        const QelError back = canvas->SetLineStyle(&oldStyle, oldWidth, oldExtra);
        if (err == kQelOk) err = back;
    }
    return err;
}

QelError DrawArcShape(MetafilePlayerState* state, const CanvasRect* rect, const CanvasPoint* end,
                      const CanvasPoint* start, ICanvas* canvas)
{
    QelError err = SetColor(canvas, state->pen.color);
    if (err == kQelOk) err = canvas->DrawArcToPoints(rect, end, start);
    return err;
}

QelError DrawPieShape(MetafilePlayerState* state, const CanvasRect* rect, const CanvasPoint* end,
                      const CanvasPoint* start, ICanvas* canvas)
{
    QelError err = SetBack(state, canvas);
    if (err == kQelOk) err = SetColor(canvas, state->brush.color);
    if (err == kQelOk) err = canvas->FillPieToPoints(rect, end, start);
    if (err == kQelOk) err = SetColor(canvas, state->pen.color);
    if (err == kQelOk) err = canvas->FramePieToPoints(rect, end, start);
    return err;
}

QelError DrawChordShape(MetafilePlayerState* state, const CanvasRect* rect, const CanvasPoint* end,
                        const CanvasPoint* start, ICanvas* canvas)
{
    QelError err = SetColor(canvas, state->brush.color);
    if (err == kQelOk) err = canvas->FillChordToPoints(rect, end, start);
    if (err == kQelOk) err = SetColor(canvas, state->pen.color);
    if (err == kQelOk) err = canvas->FrameChordToPoints(rect, end, start);
    return err;
}

void ClipTargetToCanvas(MetafilePlayerState*, CanvasRect* rect, ICanvas* canvas)
{
    CanvasRect b{};
    if (canvas->GetBounds(&b) != kQelOk) return;
    if (rect->x < b.x) rect->x = b.x;
    if (int64_t(rect->x) + rect->width > int64_t(b.x) + b.width) rect->width = b.x + b.width - rect->x;
    if (rect->y < b.y) rect->y = b.y;
    if (int64_t(rect->y) + rect->height > int64_t(b.y) + b.height) rect->height = b.y + b.height - rect->y;
    // A target wholly outside the canvas draws nothing rather than a mirrored picture.
    if (rect->width < 0) rect->width = 0;
    if (rect->height < 0) rect->height = 0;
}

void MetafileClose(MetafilePlayerState* state)
{
    if (state->canvasStatePushed && state->canvas != nullptr) (void)state->canvas->PopState();
    state->canvasStatePushed = 0;
    state->buffer.clear();
    state->buffer.shrink_to_fit();
    if (state->wmf != nullptr) {
        if (state->wmf->stream != nullptr) state->wmf->stream->Release();
        delete state->wmf;
        state->wmf = nullptr;
    }
    if (state->canvas != nullptr) state->canvas->Release();
    state->canvas = nullptr;
    state->stack.clear();
    state->objects.clear();
}
