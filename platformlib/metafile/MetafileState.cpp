// The metafile players' shared state: defaults, object table, mapping, the
// translation of pen, brush and font into canvas settings, and the shapes.
#include "platformlib/metafile/MetafileState.h"

#include "foundation/io/IQelStream.h"
#include "foundation/text/VString.h"
#include "platformlib/metafile/PlayerDriver.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicSniff.h"
#include "platformlib/streams/DPointerStream.h"
#include "wince/CodePages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// The state is overwritten whole, and its canvas, stream and header pointers are not released
// first. Call this before anything is opened, or after MetafileClose has let go of what the state
// held.
void MetafileStateInit(MetafilePlayerState* state)
{
    *state = MetafilePlayerState{};
    // Scale answers 0 for an extent of 0, so a usable default keeps a picture that sets no window
    // extent from collapsing onto the target's corner.
    state->saved.windowExtX = 1024;
    state->saved.windowExtY = 1024;
}

void WmfStateInit(MetafilePlayerState* state)
{
    MetafileStateInit(state);
}

// The shared defaults must come first, since MetafileStateInit replaces the whole state and would
// undo the values set after it.
void EmfStateInit(MetafilePlayerState* state)
{
    MetafileStateInit(state);
    // Zero here means not yet known. Until these scales and the window extents are filled in,
    // EmfMapPoint puts all points on the target's origin.
    state->refScaleX = 0;
    state->refScaleY = 0;
    state->saved.windowExtX = 0;
    state->saved.windowExtY = 0;
    // A recording device starts in text mode: window and viewport extents count only once the picture
    // chooses a scaled mode.
    state->mapMode = 1;
}

// Takes the lowest free slot before growing the table, because later records name an object by the
// index it received. With slots 0 to 2 in use and 1 deleted, the next object gets index 1, and the
// one after it 3. Answers -1 when the table is full or memory runs out.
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

// Copies the object into the current pen, brush or font, so deleting the table entry later does
// not change what is drawn with. An index outside the table is ignored, and a free slot leaves the
// current tools as they are.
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

// The slot is only marked free and the table never shrinks here, so the indexes of the other
// objects stay valid. The deleted object remains readable in scratch.
void ObjectTableDelete(MetafilePlayerState* state, int32_t index)
{
    if (index < 0 || size_t(index) >= state->objects.size()) return;
    state->scratch = state->objects[size_t(index)];
    state->objects[size_t(index)].kind = kMetafileObjectFree;
}

// For records that choose their own index, unlike ObjectTableAdd, which picks one. The table grows
// to reach the index, so storing at 5 in an empty table makes six entries, and whatever held the
// slot is replaced.
bool ObjectTableStore(MetafilePlayerState* state, uint32_t index, const MetafileObject& object)
{
    auto& table = state->objects;
    // The index comes from the caller, and this limit also bounds how far a single call can make
    // the table grow.
    if (index >= 0xFFFF) return false;
    try {
        if (table.size() <= index) table.resize(size_t(index) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    table[index] = object;
    return true;
}

// Converting a double outside the int range is undefined in C++, so NaN and both ends are caught
// before the cast. Other values are cut toward zero: 2.7 gives 2 and -2.7 gives -2.
int32_t ClampToInt(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

// Red sits in the lowest byte, then green, then blue, while the top byte goes to the colour's
// first member. For example 0x00FF8040 becomes 0, 0x40, 0x80, 0xFF.
CanvasColor MetafileColor(uint32_t value)
{
    return CanvasColor{uint8_t(value >> 24), uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)};
}

// An extent of 0 maps everything onto the origin instead of dividing by zero.
static double Scale(double span, double value, int32_t extent)
{
    if (extent == 0) return 0.0;
    // A negative extent flips the sign and so mirrors the axis. A span of 200 with value 512 and
    // extent 1024 gives 100.
    return span * value / double(extent);
}

// One step from logical units to the canvas: take off the window origin, then stretch the window
// extent over the target. With a target at x 10 and 200 wide, origin 0 and extent 1000, x 250
// lands on 10 + 50 = 60.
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

// The stages run in a fixed order: world transform, page mapping to reference pixels, reference
// scale, then the window onto the target. In text mode without a transform and with page origins
// 0, x 100 at refScaleX 25 is 2500; with windowOrgX 500 and windowExtX 4000 on a target 200 wide
// at x 10, that is 200 * 2000 / 4000 + 10 = 110.
void EmfMapPoint(const MetafilePlayerState* state, int32_t x, int32_t y, double* xOut, double* yOut)
{
    const SavedDrawingState& s = state->saved;
    double x1 = x, y1 = y;
    if (s.worldTransformSet) {
        x1 = x * s.eM11 + y * s.eM21 + s.eDx;
        y1 = x * s.eM12 + y * s.eM22 + s.eDy;
    }
    double px = 1, py = 1;
    EmfPageScale(state, &px, &py);
    // The window origin is in logical units and comes off before scaling; the viewport origin is
    // in reference pixels and is added after it.
    x1 = (x1 - s.pageWindowOrgX) * px + s.viewportOrgX;
    y1 = (y1 - s.pageWindowOrgY) * py + s.viewportOrgY;
    const double x2 = x1 * state->refScaleX, y2 = y1 * state->refScaleY;
    double x3 = Scale(state->target.width, x2 - s.windowOrgX, s.windowExtX);
    double y3 = Scale(state->target.height, y2 - s.windowOrgY, s.windowExtY);
    // The factors are applied before the target's origin is added, so they stretch the picture
    // from the target's corner instead of moving it.
    if (s.viewportFactorsSet) {
        x3 *= s.factorX;
        y3 *= s.factorY;
    }
    *xOut = x3 + state->target.x;
    *yOut = y3 + state->target.y;
}

CanvasPoint EmfMapPointToInt(const MetafilePlayerState* state, int32_t x, int32_t y)
{
    double dx = 0, dy = 0;
    EmfMapPoint(state, x, y, &dx, &dy);
    return CanvasPoint{ClampToInt(dx), ClampToInt(dy)};
}

// Mode 1 resets to identity and ignores the given matrix, mode 2 applies the given matrix before
// the current one, and mode 3 after it. With a current shift of 10 and a given scale of 2, mode 2
// maps x to 2x + 10 and mode 3 to 2x + 20. worldTransformSet is left to the caller, and
// EmfMapPoint ignores the matrix while it is off.
void CombineWorldTransform(MetafilePlayerState* state, const double* given, uint32_t mode)
{
    SavedDrawingState& s = state->saved;
    if (mode == 1) {
        s.eM11 = 1, s.eM12 = 0, s.eM21 = 0, s.eM22 = 1, s.eDx = 0, s.eDy = 0;
        return;
    }
    // Another mode or a missing matrix leaves the current transform unchanged.
    if ((mode != 2 && mode != 3) || given == nullptr) return;
    // Row-vector affine matrices: [x y 1] x [[m11 m12 0] [m21 m22 0] [dx dy 1]].
    struct M {
        double m11, m12, m21, m22, dx, dy;
    };
    // Both operands are copied because the products below are written straight into the state;
    // reading from it there would mix old and new elements.
    const M g{given[0], given[1], given[2], given[3], given[4], given[5]};
    const M c{s.eM11, s.eM12, s.eM21, s.eM22, s.eDx, s.eDy};
    const M& a = mode == 2 ? g : c; // left factor
    const M& b = mode == 2 ? c : g;
    s.eM11 = a.m11 * b.m11 + a.m12 * b.m21;
    s.eM12 = a.m11 * b.m12 + a.m12 * b.m22;
    s.eM21 = a.m21 * b.m11 + a.m22 * b.m21;
    s.eM22 = a.m21 * b.m12 + a.m22 * b.m22;
    s.eDx = a.dx * b.m11 + a.dy * b.m21 + b.dx;
    s.eDy = a.dx * b.m12 + a.dy * b.m22 + b.dy;
}

// Gives the factors from logical units to reference pixels, without any origins. The sign matters
// to EmfMapPoint, while the width and height helpers take the absolute value.
void EmfPageScale(const MetafilePlayerState* state, double* xOut, double* yOut)
{
    const SavedDrawingState& s = state->saved;
    *xOut = 1.0, *yOut = 1.0;
    double unit = 0; // hundredths of a millimetre a logical unit
    switch (state->mapMode) {
    case 2: unit = 10.0; break;
    case 3: unit = 1.0; break;
    // An inch is 2540 hundredths of a millimetre, so a hundredth of an inch is 25.4, a thousandth
    // 2.54, and a twip, 1440 to the inch, about 1.76.
    case 4: unit = 25.4; break;
    case 5: unit = 2.54; break;
    case 6: unit = 2540.0 / 1440.0; break;
    case 7: case 8: {
        // Extents of 0 are never stored, so these are finite.
        double x = double(s.viewportExtX) / s.pageWindowExtX, y = double(s.viewportExtY) / s.pageWindowExtY;
        if (state->mapMode == 7) { // isotropic: the smaller scale in both directions, signs kept
            // Scales of 2 and -3 become 2 and -2: the shape keeps its proportions and a flipped
            // axis stays flipped.
            const double m = std::min(std::fabs(x), std::fabs(y));
            x = std::copysign(m, x), y = std::copysign(m, y);
        }
        *xOut = x, *yOut = y;
        return;
    }
    default: return; // text mode: one unit a pixel
    }
    // The fixed units are measured on the reference device, with y growing upward.
    if (state->refScaleX > 0) *xOut = unit / state->refScaleX;
    // With a reference scale of 25, a mode 2 unit gives 0.4 across and -0.4 down. A scale still at
    // 0 keeps the factor 1 instead of dividing by zero.
    if (state->refScaleY > 0) *yOut = -unit / state->refScaleY;
}

// Points, 72 to the inch, in one logical unit of the fixed modes. Mode 2 counts 254 units to the
// inch, hence 72 / 254, and a twip is 72 / 1440 = 0.05. Text and the scaled modes answer 1.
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

// Keeps thin but real sizes visible: 0.3 becomes 1, while an exact 0 stays 0 and can still mean
// nothing at all.
static double AtLeastOne(double v)
{
    if (v == 0.0) return 0.0;
    if (!(v >= 1.0)) return 1.0; // below one pixel, negative or NaN
    return v;
}

// Follows the same chain of scales as EmfMapPoint but leaves out shifts and origins, since a
// length has no position.
double MapWidthToDevice(const MetafilePlayerState* state, double width)
{
    const SavedDrawingState& s = state->saved;
    double w = width;
    if (s.worldTransformSet) w *= s.eM11;
    double px = 1, py = 1;
    // Page scaling belongs to the enhanced player; without its header the factors stay 1.
    if (state->emf != nullptr) EmfPageScale(state, &px, &py);
    w *= std::fabs(px) * state->refScaleX;
    w = Scale(state->target.width, w, s.windowExtX);
    if (s.viewportFactorsSet) w *= s.factorX;
    return AtLeastOne(w);
}

double MapHeightToDevice(const MetafilePlayerState* state, double height)
{
    const SavedDrawingState& s = state->saved;
    double h = height;
    if (s.worldTransformSet) h *= s.eM22;
    double px = 1, py = 1;
    if (state->emf != nullptr) EmfPageScale(state, &px, &py);
    // The fixed units give a negative y factor. Without the absolute value the height would turn
    // negative and AtLeastOne would flatten it to 1.
    h *= std::fabs(py) * state->refScaleY;
    h = Scale(state->target.height, h, s.windowExtY);
    if (s.viewportFactorsSet) h *= s.factorY;
    return AtLeastOne(h);
}

// Solid brushes give fill style 1, hatched ones 2, and the remaining styles 0, for which the
// background colour is handed back in place of the brush's.
static void BrushToFillStyle(const MetafilePlayerState* state, uint16_t* style, uint16_t* pattern, uint32_t* color)
{
    *pattern = 0;
    switch (state->brush.style) {
    case 0: *style = 1; break;
    case 2: {
        *style = 2;
        // Hatches 2 and 3 trade places because the canvas numbers its patterns differently: hatch
        // 2 becomes pattern 3. The index is range-checked below, and a hatch outside 0 to 5 uses
        // pattern 0.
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
    // Only the low four bits name the dash style; the higher bits carry other pen attributes and
    // would otherwise miss each case. Style 5 is the null pen and gives 0, and a style without a
    // case is drawn solid.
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

// The bytes are read by the charset of the currently selected font, so the font must be selected
// before its text is decoded.
QelError MetafileDecodeText(const MetafilePlayerState* state, const uint8_t* bytes, uint32_t count, VString* out)
{
    std::vector<WCHAR> wide;
    const uint8_t charset = state->font.charset;
    try {
        if (charset == 2) {
            // Symbol fonts keep the byte values; the host finds them in the font's symbol range.
            wide.assign(bytes, bytes + count);
        } else {
            // Charsets without a case here are read as Western text. 128 is Japanese, 134
            // simplified Chinese and 136 traditional Chinese.
            UINT codePage = 1252;
            if (charset == 128) codePage = 932;
            else if (charset == 134) codePage = 936;
            else if (charset == 136) codePage = 950;
            const auto* in = reinterpret_cast<LPCSTR>(bytes);
            // Without an output buffer the call only reports how many wide characters are needed.
            // It answers 0 on failure and for an empty text, and both take the fallback below.
            const int n = MultiByteToWideChar(codePage, 0, in, int(count), nullptr, 0);
            if (n > 0) {
                wide.resize(size_t(n));
                MultiByteToWideChar(codePage, 0, in, int(count), wide.data(), n);
            } else {
                wide.assign(bytes, bytes + count); // ISO 8859-1 as a last resort
            }
        }
    } catch (const std::bad_alloc&) {
        return graphicsErrMemoryError;
    }
    return out->SetWide(wide.data(), uint32_t(wide.size()), kVStringUtf16LE);
}

// The work is charged before drawing, one unit for the call and one for each character.
QelError MetafileDrawText(MetafilePlayerState* state, VString* text, CanvasPoint point)
{
    GraphicWorkPrimitives(1 + uint64_t(text->GetLength()));
    ICanvas* c = state->canvas;
    QelError err = ApplyDrawingState(state, c);
    if (err != kQelOk) return err;
    // The text colour has to be set after ApplyDrawingState, which leaves the pen's colour as the
    // foreground.
    CanvasColor color = MetafileColor(state->textColor);
    if ((err = c->SetForeColor(&color)) != kQelOk) return err;
    return c->DrawTextRange(text, 0, text->GetLength(), &point);
}

// Scales the edges and takes the size from their difference, so neighbouring rectangles still
// meet. At 3/2, x 1 width 1 becomes 1 to 3 and x 2 width 1 becomes 3 to 4; scaling the widths
// alone would leave a gap.
QelError MetafileToDevicePixels(ICanvas* canvas, CanvasRect* rect)
{
    int32_t num = 1, den = 1;
    QelError err = canvas->GetScale(&num, &den);
    // A zero denominator or a scale of one leaves the rectangle untouched and still answers
    // success.
    if (err != kQelOk || den == 0 || num == den) return err;
    const int64_t left = int64_t(rect->x) * num / den, top = int64_t(rect->y) * num / den;
    const int64_t right = (int64_t(rect->x) + rect->width) * num / den;
    const int64_t bottom = (int64_t(rect->y) + rect->height) * num / den;
    *rect = CanvasRect{ClampToInt(double(left)), ClampToInt(double(top)), ClampToInt(double(right - left)),
                       ClampToInt(double(bottom - top))};
    return kQelOk;
}

// The rectangle is taken by value, so converting it to device pixels does not alter the caller's
// copy. Every failure ends quietly, and the rest of the picture goes on.
void MetafileDrawDib(MetafilePlayerState* state, const uint8_t* dib, uint32_t length, CanvasRect dest)
{
    if (dib == nullptr || length == 0 || dest.width <= 0 || dest.height <= 0) return;
    // The size is checked again because scaling down can reduce a narrow rectangle to nothing: at
    // 1/2, x 0 width 1 becomes width 0.
    if (MetafileToDevicePixels(state->canvas, &dest) != kQelOk || dest.width <= 0 || dest.height <= 0) return;
    auto* stream = new (std::nothrow) DPointerStream(dib, length);
    if (stream == nullptr) return;
    GraphicDrawRequest r{};
    r.kind = kGraphicKindPackedDib;
    r.stream = stream;
    r.target = &dest;
    r.layout = kGraphicLayoutStretch;
    r.option = 1;
    (void)GraphicDrawPackedDib(&r, state->canvas); // a bitmap that cannot be drawn is left out
    stream->Release();
}

// Puts brush, pen and font on the canvas and stops at the first error. The fill colour is replaced
// by the pen's further down, which is why the shape functions set the foreground again before each
// fill and frame.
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
    // A width of 0 in either direction switches the line off, just as a null pen does.
    if (wx == 0 || wy == 0) line = 0;
    if ((err = canvas->SetLineStyle(&line, wx, wy)) != kQelOk) return err;
    c = MetafileColor(state->pen.color);
    if ((err = canvas->SetForeColor(&c)) != kQelOk) return err;
    const MetafileFont& f = state->font;
    VString face;
    if (f.wideFace) {
        uint32_t n = 0;
        while (n < 32 && f.faceWide[n] != 0) ++n;
        // A font without a face name leaves the canvas's current font in place; brush and pen have
        // already been applied by then.
        if (n == 0) return kQelOk;
        err = face.SetWide(f.faceWide, n, kVStringUtf16LE);
    } else {
        if (f.face[0] == 0) return kQelOk;
        // A name that fills the whole array has no terminator, so the length search is bounded by
        // the array's size.
        err = face.SetBytes(f.face, uint32_t(strnlen(f.face, sizeof f.face)), 3);
    }
    if (err != kQelOk) return err;
    FontDescription d;
    d.face = &face;
    d.script = 1;
    // The upper four bits hold the family: 0x10 roman, 0x30 modern, 0x50 decorative. The pitch in
    // the lower bits is masked off, and the other families share the default.
    switch (f.pitchAndFamily & 0xF0) {
    case 0x10: d.familyClass = 2; break;
    case 0x30: d.familyClass = 1; break;
    case 0x50: d.familyClass = 4; break;
    default: d.familyClass = 3; break;
    }
    // A logical font's height may be negative, which selects another way of measuring it; here 12
    // and -12 give the same size.
    d.sizeInTwips = ClampWidth(MapHeightToDevice(state, std::abs(double(f.height))));
    // Normal weight is 400 and bold 700, so medium, at 500, already counts as bold.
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

// A solid brush covers its area completely and shows no background, so the canvas's back colour is
// left alone.
static QelError SetBack(MetafilePlayerState* state, ICanvas* canvas)
{
    if (state->brush.style == 0) return kQelOk;
    CanvasColor c = MetafileColor(state->backColor);
    return canvas->SetBackColor(&c);
}

// The fill comes first so that the outline stays on top of it. Only colours are set here; pattern
// and line style are those already on the canvas, normally from ApplyDrawingState.
QelError DrawRectangleShape(MetafilePlayerState* state, const CanvasRect* rect, ICanvas* canvas)
{
    MetafileChargeShape(state->target, 0, nullptr, rect);
    QelError err = kQelOk;
    // Background mode 2 is opaque. In transparent mode the gaps of a hatch do not call for the
    // back colour.
    if (state->brush.style != 0 && state->backMode == 2) err = SetBack(state, canvas);
    if (err == kQelOk) err = SetColor(canvas, state->brush.color);
    if (err == kQelOk) err = canvas->FillRect(rect, 0);
    if (err == kQelOk) err = SetColor(canvas, state->pen.color);
    if (err == kQelOk) err = canvas->FrameRect(rect, 0);
    return err;
}

QelError DrawEllipseShape(MetafilePlayerState* state, const CanvasRect* rect, ICanvas* canvas)
{
    MetafileChargeShape(state->target, 0, nullptr, rect);
    QelError err = SetBack(state, canvas);
    if (err == kQelOk) err = SetColor(canvas, state->brush.color);
    if (err == kQelOk) err = canvas->FillEllipse(rect);
    if (err == kQelOk) err = SetColor(canvas, state->pen.color);
    if (err == kQelOk) err = canvas->FrameEllipse(rect);
    return err;
}

// Fills, then outlines, and may change the canvas's line style for the outline; that change is
// undone before returning.
QelError DrawPolygonShape(MetafilePlayerState* state, uint32_t count, const CanvasPoint* points, ICanvas* canvas)
{
    MetafileChargeShape(state->target, count, points, nullptr);
    QelError err = SetBack(state, canvas);
    if (err == kQelOk) err = SetColor(canvas, state->brush.color);
    // Fill mode 2 is the winding rule and is passed as 1; anything else uses the alternate rule,
    // passed as 0.
    if (err == kQelOk) err = canvas->FillPolygonRule(count, points, state->polyFillMode == 2 ? 1 : 0);
    if (err != kQelOk) return err;
    uint32_t outline = state->pen.color;
    bool replaced = false;
    uint16_t oldStyle = 0;
    int32_t oldWidth = 0, oldExtra = 0;
    // A solid brush with a null pen would leave the polygon's edge undrawn, so the edge is drawn
    // as a solid line in the brush's colour at the existing width.
    if (state->brush.style == 0 && (state->pen.style & 0xF) == 5) {
        if ((err = canvas->GetLineStyle(&oldStyle, &oldWidth, &oldExtra)) != kQelOk) return err;
        const uint16_t solid = 1;
        if ((err = canvas->SetLineStyle(&solid, oldWidth, oldExtra)) != kQelOk) return err;
        replaced = true;
        outline = state->brush.color;
    }
    err = SetColor(canvas, outline);
    if (err == kQelOk) err = canvas->FramePolygon(count, points);
    // The old line style is put back even when the outline failed, and the first error is the one
    // reported.
    if (replaced) {
        const QelError back = canvas->SetLineStyle(&oldStyle, oldWidth, oldExtra);
        if (err == kQelOk) err = back;
    }
    return err;
}

// The end point comes before the start point in the parameters, as in the pie and chord functions;
// swapping them would select the other part of the ellipse.
QelError DrawArcShape(MetafilePlayerState* state, const CanvasRect* rect, const CanvasPoint* end,
                      const CanvasPoint* start, ICanvas* canvas)
{
    MetafileChargeShape(state->target, 0, nullptr, rect);
    QelError err = SetColor(canvas, state->pen.color);
    if (err == kQelOk) err = canvas->DrawArcToPoints(rect, end, start);
    return err;
}

QelError DrawPieShape(MetafilePlayerState* state, const CanvasRect* rect, const CanvasPoint* end,
                      const CanvasPoint* start, ICanvas* canvas)
{
    // The whole bounding box is charged although a pie covers only part of it, which makes the
    // charge an upper estimate.
    MetafileChargeShape(state->target, 0, nullptr, rect);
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
    MetafileChargeShape(state->target, 0, nullptr, rect);
    QelError err = SetColor(canvas, state->brush.color);
    if (err == kQelOk) err = canvas->FillChordToPoints(rect, end, start);
    if (err == kQelOk) err = SetColor(canvas, state->pen.color);
    if (err == kQelOk) err = canvas->FrameChordToPoints(rect, end, start);
    return err;
}

// Counts the device pixels of the target that lie inside the canvas's bounds, the figure from
// which MetafileFinishOpen works out its budget. A target of 300 by 100 at the origin of a 200 by
// 200 canvas gives 200 * 100 = 20000. No canvas, a failed query or no overlap gives 0.
uint64_t MetafileVisibleTargetPixels(const CanvasRect& target, ICanvas* canvas)
{
    CanvasRect device = target, bounds{};
    if (canvas == nullptr || MetafileToDevicePixels(canvas, &device) != kQelOk || canvas->GetBounds(&bounds) != kQelOk)
        return 0;
    const int64_t left = std::max<int64_t>(device.x, bounds.x), top = std::max<int64_t>(device.y, bounds.y);
    const int64_t right = std::min<int64_t>(int64_t(device.x) + device.width, int64_t(bounds.x) + bounds.width);
    const int64_t bottom = std::min<int64_t>(int64_t(device.y) + device.height, int64_t(bounds.y) + bounds.height);
    return right > left && bottom > top ? uint64_t(right - left) * uint64_t(bottom - top) : 0;
}

// Charges the primitive count even for shapes outside the target, since they still cost time to
// process; the pixel charge covers only the part inside it.
void MetafileChargeShape(const CanvasRect& target, uint32_t points, const CanvasPoint* pointList, const CanvasRect* box)
{
    GraphicWorkPrimitives(1 + uint64_t(points));
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    if (box != nullptr) {
        // A rectangle may have a negative width or height, so the edges are put in order first: x
        // 50 with width -20 spans 30 to 50.
        left = std::min<int64_t>(box->x, int64_t(box->x) + box->width);
        right = std::max<int64_t>(box->x, int64_t(box->x) + box->width);
        top = std::min<int64_t>(box->y, int64_t(box->y) + box->height);
        bottom = std::max<int64_t>(box->y, int64_t(box->y) + box->height);
    } else if (points != 0 && pointList != nullptr) {
        left = right = pointList[0].x;
        top = bottom = pointList[0].y;
        for (uint32_t i = 1; i < points; ++i) {
            left = std::min<int64_t>(left, pointList[i].x), right = std::max<int64_t>(right, pointList[i].x);
            top = std::min<int64_t>(top, pointList[i].y), bottom = std::max<int64_t>(bottom, pointList[i].y);
        }
    }
    // What a shape can cover is its box cut to the target (the clip); lines count their box too.
    left = std::max<int64_t>(left, target.x), top = std::max<int64_t>(top, target.y);
    // The added 1 gives flat shapes an area: a horizontal line from x 10 to 19 counts 10 pixels by
    // 1 instead of none.
    right = std::min<int64_t>(right + 1, int64_t(target.x) + target.width);
    bottom = std::min<int64_t>(bottom + 1, int64_t(target.y) + target.height);
    if (right > left && bottom > top) GraphicWorkDrawn(uint64_t(right - left) * uint64_t(bottom - top));
}

void ClipTargetToCanvas(MetafilePlayerState*, CanvasRect* rect, ICanvas* canvas)
{
    CanvasRect b{};
    // Without bounds to cut against, the rectangle stays as the caller gave it.
    if (canvas->GetBounds(&b) != kQelOk) return;
    if (rect->x < b.x) rect->x = b.x;
    if (int64_t(rect->x) + rect->width > int64_t(b.x) + b.width) rect->width = b.x + b.width - rect->x;
    if (rect->y < b.y) rect->y = b.y;
    if (int64_t(rect->y) + rect->height > int64_t(b.y) + b.height) rect->height = b.y + b.height - rect->y;
    // A target wholly outside the canvas draws nothing rather than a mirrored picture.
    if (rect->width < 0) rect->width = 0;
    if (rect->height < 0) rect->height = 0;
}

// Works after an open that failed halfway and can be called twice, since each pointer is tested
// and then cleared.
void MetafileClose(MetafilePlayerState* state)
{
    // The pop needs the canvas, so it comes before the canvas is released below. The flag keeps it
    // paired with a push that succeeded; otherwise it would remove a state saved by the caller.
    if (state->canvasStatePushed && state->canvas != nullptr) (void)state->canvas->PopState();
    state->canvasStatePushed = 0;
    state->buffer.clear();
    // Clearing a vector keeps its memory, so this asks for the memory to be given back as well.
    state->buffer.shrink_to_fit();
    if (state->wmf != nullptr) {
        if (state->wmf->stream != nullptr) state->wmf->stream->Release();
        delete state->wmf;
        state->wmf = nullptr;
    }
    if (state->emf != nullptr) {
        if (state->emf->stream != nullptr) state->emf->stream->Release();
        delete state->emf;
        state->emf = nullptr;
    }
    if (state->canvas != nullptr) state->canvas->Release();
    state->canvas = nullptr;
    state->stack.clear();
    state->objects.clear();
}

// Only init, open and play differ between the formats; closing is shared, so each open must leave
// its resources where MetafileClose looks for them.
QelError MetafileDrawPicture(GraphicDrawRequest* request, ICanvas* canvas, const MetafilePlayerOps& ops)
{
    const PlayerSteps<MetafilePlayerState> steps{ops.init, ops.open, ops.play, MetafileClose};
    return PlayerDrawPicture(request, canvas, steps);
}

QelError MetafileGetPictureInfo(IQelStream* stream, const MetafilePlayerOps& ops,
                                void (*size)(const MetafilePlayerState* state, uint32_t* width, uint32_t* height),
                                uint32_t* widthOut, uint32_t* heightOut, uint32_t* depthOut)
{
    if (stream == nullptr || widthOut == nullptr || heightOut == nullptr || depthOut == nullptr)
        return generalErrInvalidParameter;
    auto* state = new (std::nothrow) MetafilePlayerState();
    if (state == nullptr) return graphicsErrMemoryError;
    ops.init(state);
    // Opening with neither target nor canvas reads the header without drawing or changing any
    // canvas state.
    QelError err = ops.open(state, stream, nullptr, nullptr);
    if (err == kQelOk) {
        // The size must be read before MetafileClose, which frees the headers. When the open
        // fails, the outputs are left unwritten.
        size(state, widthOut, heightOut);
        *depthOut = 8;
    }
    MetafileClose(state);
    delete state;
    return err;
}

// The first half of an open. It must run before MetafileFinishOpen, which works out the budget
// from the target stored here.
QelError MetafileBeginOpen(MetafilePlayerState* state, IQelStream* stream, const CanvasRect* target,
                           ICanvas* canvas)
{
    if (state == nullptr) return generalErrNULLPointer;
    if (stream == nullptr) return generalErrInvalidParameter;
    if (target != nullptr) state->target = *target;
    if (canvas != nullptr) {
        // This reference is given back by MetafileClose, so the canvas outlives the playing even
        // if the caller releases its own.
        canvas->AddRef();
        state->canvas = canvas;
    }
    return kQelOk;
}

// The second half of an open: sets the work budget, makes room for the records, and prepares the
// canvas if there is one.
QelError MetafileFinishOpen(MetafilePlayerState* state, IQelStream* stream, uint64_t wanted, ICanvas* canvas)
{
    uint32_t total = 0;
    const QelError err = stream->GetSize(&total);
    if (err != kQelOk) return err;
    state->work = GraphicWork{};
    state->work.budget = GraphicWorkBudget(total, MetafileVisibleTargetPixels(state->target, canvas));
    try {
        // The wanted size is capped at the stream's length, so a header that asks for far more
        // than the file holds cannot force a huge allocation. A wish for 1000000 bytes from a 5000
        // byte stream reserves 5000.
        state->buffer.resize(size_t(wanted < total ? wanted : total));
    } catch (const std::bad_alloc&) {
        return graphicsErrMemoryError;
    }
    return canvas != nullptr ? MetafileOpenCanvas(state, canvas) : kQelOk;
}

QelError MetafileOpenCanvas(MetafilePlayerState* state, ICanvas* canvas)
{
    QelError err = canvas->PushState();
    if (err != kQelOk) return err;
    // Set straight after the push, so that MetafileClose restores the canvas even if one of the
    // next two calls fails.
    state->canvasStatePushed = 1;
    if ((err = canvas->SetTextAlign(kCanvasAlignTop)) != kQelOk) return err;
    return canvas->SetClipRect(&state->target);
}

// Calls step once per record. With playAll zero it returns after one record, and the caller comes
// back until progress reads 100; progress is only ever 0 or 100.
QelError MetafileRunRecords(MetafilePlayerState* state, uint32_t* progress, uint8_t playAll,
                            QelError (*step)(MetafilePlayerState* state))
{
    // Once the end was reached, further calls succeed without reading the stream again.
    if (state->finished) {
        *progress = 100;
        return kQelOk;
    }
    *progress = 0;
    // Everything drawn for this picture, bitmaps included, is counted against its budget.
    const GraphicWorkScope scope(&state->work);
    for (;;) {
        const QelError err = step(state);
        // This code is the normal end of the picture, not an error. A step must not return it for
        // anything else, or the remaining records are silently dropped.
        if (err == generalErrItemNotFound) {
            *progress = 100;
            state->finished = 1;
            return kQelOk;
        }
        if (err != kQelOk) return err;
        // Checked after the step, so the record that uses up the budget has already been drawn
        // when the picture is given up.
        if (state->work.Exhausted()) return graphicsErrPictureTooComplex;
        if (!playAll) return kQelOk;
    }
}
