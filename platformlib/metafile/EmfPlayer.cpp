// The enhanced metafile player: header, regrowing record buffer, the record
// handlers with stock objects and the world transform, text, embedded bitmaps.
#include "platformlib/metafile/EmfPlayer.h"

#include "foundation/io/IQelStream.h"
#include "platformlib/metafile/MetafileBytes.h"
#include "foundation/text/VString.h"
#include "platformlib/pictures/GraphicDraw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr uint32_t kHeaderBytes = 88;
constexpr uint32_t kInitialBuffer = 10000;

using Params = MetafileParams;

CanvasPoint MapPointL(const MetafilePlayerState* s, const Params& p, uint32_t at)
{
    return EmfMapPointToInt(s, p.S32(at), p.S32(at + 4));
}

// A RECTL: left, top, right, bottom. A page whose y grows upward (or any flipped axis) turns the corners
// round on the device; the rectangle drawn is the one between them.
CanvasRect MapRectL(const MetafilePlayerState* s, const Params& p, uint32_t at)
{
    CanvasPoint tl = EmfMapPointToInt(s, p.S32(at), p.S32(at + 4));
    CanvasPoint br = EmfMapPointToInt(s, p.S32(at + 8), p.S32(at + 12));
    if (br.x < tl.x) std::swap(tl.x, br.x);
    if (br.y < tl.y) std::swap(tl.y, br.y);
    return CanvasRect{tl.x, tl.y, ClampToInt(double(br.x) - tl.x), ClampToInt(double(br.y) - tl.y)};
}

// Maps `count` points stored from byte `first` on (pairs of 32-bit or 16-bit values) into `out`; the
// caller has checked that they lie inside the record.
QelError MapPointRun(const MetafilePlayerState* s, const Params& p, uint64_t first, uint32_t count, bool wide,
                     std::vector<CanvasPoint>& out)
{
    const uint32_t step = wide ? 8 : 4;
    try {
        out.resize(count);
    } catch (const std::bad_alloc&) {
        return graphicsErrMemoryError;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t q = uint32_t(first + uint64_t(i) * step);
        out[i] = wide ? EmfMapPointToInt(s, p.S32(q), p.S32(q + 4)) : EmfMapPointToInt(s, p.S16(q), p.S16(q + 2));
    }
    return kQelOk;
}

// A count at `at` and that many points after it, of 8 (POINTL) or 4 (POINTS) bytes each. False when
// the points reach past the record or no memory is left for them.
QelError MapPoints(const MetafilePlayerState* s, const Params& p, uint32_t at, bool wide,
                   std::vector<CanvasPoint>& out, bool* inside)
{
    *inside = false;
    if (!p.Has(uint64_t(at) + 4)) return kQelOk;
    const uint32_t count = p.U32(at);
    const uint32_t step = wide ? 8 : 4;
    const uint64_t first = uint64_t(at) + 4;
    if (!p.Has(first + uint64_t(count) * step)) return kQelOk;
    if (const QelError e = MapPointRun(s, p, first, count, wide, out)) return e;
    *inside = true;
    return kQelOk;
}

// A picture whose window or reference device has no extent maps every point onto one spot: it draws
// nothing rather than dividing by zero.
bool Drawable(const MetafilePlayerState* s)
{
    return s->saved.windowExtX != 0 && s->saved.windowExtY != 0 && std::isfinite(s->refScaleX) &&
           std::isfinite(s->refScaleY) && s->refScaleX != 0 && s->refScaleY != 0;
}

void SelectStockObject(MetafilePlayerState* s, uint32_t which)
{
    static const uint32_t kBrushColors[6] = {0x00FFFFFF, 0x00C0C0C0, 0x00808080, 0x00808080, 0, 0x00FFFFFF};
    if (which <= 5) {
        s->brush.style = which == 5 ? 1 : 0;
        s->brush.hatch = 0;
        s->brush.color = kBrushColors[which];
    } else if (which <= 8) {
        s->pen.style = which == 8 ? 5 : 0;
        s->pen.widthX = 1.0;
        s->pen.widthY = 1.0;
        s->pen.color = which == 6 ? 0x00FFFFFF : 0;
    }
    // Stock fonts and the stock palette change nothing.
}

// A created object is in use at once and is kept in the entry its record names.
void StoreObject(MetafilePlayerState* s, uint32_t index, const MetafileObject& o)
{
    s->scratch = o;
    (void)ObjectTableStore(s, index, o); // an index past what a file can name is refused
}

void CreatePen(MetafilePlayerState* s, const Params& p)
{
    const uint32_t index = p.U32(0);
    if (index & 0x80000000u) return;
    MetafileObject o;
    o.kind = kMetafileObjectPen;
    o.pen.style = p.S16(4);
    // The width is in logical units: the page's mapping mode scales it with the points.
    double wx = p.S32(8), wy = p.S32(12);
    if (wx < 1) wx = 1;
    if (wy < 1) wy = 1;
    o.pen.widthX = MapWidthToDevice(s, wx);
    o.pen.widthY = MapHeightToDevice(s, wy);
    o.pen.color = p.U32(16);
    s->pen = o.pen;
    StoreObject(s, index, o);
}

void CreateBrush(MetafilePlayerState* s, const Params& p)
{
    const uint32_t index = p.U32(0);
    if (index & 0x80000000u) return;
    MetafileObject o;
    o.kind = kMetafileObjectBrush;
    o.brush.style = p.S16(4);
    o.brush.color = p.U32(8);
    o.brush.hatch = p.S16(12);
    s->brush = o.brush;
    StoreObject(s, index, o);
}

int16_t AbsTo16(int32_t v)
{
    const int64_t a = std::llabs(int64_t(v));
    return int16_t(a > 32767 ? 32767 : a);
}

void CreateFont(MetafilePlayerState* s, const Params& p)
{
    const uint32_t index = p.U32(0);
    if (index & 0x80000000u) return;
    MetafileObject o;
    o.kind = kMetafileObjectFont;
    MetafileFont& f = o.font;
    f.height = AbsTo16(p.S32(4));
    f.width = AbsTo16(p.S32(8));
    f.escapement = p.S16(12);
    f.orientation = p.S16(16);
    f.weight = p.S16(20);
    const uint8_t* b = p.data + 24;
    f.italic = b[0], f.underline = b[1], f.strikeOut = b[2], f.charset = b[3];
    f.outPrecision = b[4], f.clipPrecision = b[5], f.quality = b[6], f.pitchAndFamily = b[7];
    // The face is kept in UTF-16, whole; the 8-bit field gets its Latin-1 part for whoever reads it.
    memset(f.face, 0, sizeof f.face);
    f.wideFace = 1;
    for (uint32_t i = 0; i < 31 && p.Has(32 + uint64_t(i) * 2 + 2); ++i) {
        const WCHAR u = p.U16(32 + i * 2);
        if (u == 0) break;
        f.faceWide[i] = u;
        f.face[i] = char(u < 0x100 ? u : '?');
    }
    s->font = f;
    StoreObject(s, index, o);
}

QelError DrawText(MetafilePlayerState* s, const Params& p, bool unicode)
{
    const CanvasPoint point = MapPointL(s, p, 28);
    const uint32_t count = p.U32(36);
    const uint32_t offset = p.U32(40);
    VString text;
    QelError err = kQelOk;
    // The string's offset counts from the record's start, 8 bytes before the parameters.
    const uint64_t at = uint64_t(offset) - 8;
    const uint64_t bytes = uint64_t(count) * (unicode ? 2 : 1);
    if (count != 0 && offset > 8 && p.Has(at + bytes)) {
        if (unicode) {
            std::vector<WCHAR> units;
            try {
                units.resize(count);
            } catch (const std::bad_alloc&) {
                return graphicsErrMemoryError;
            }
            for (uint32_t i = 0; i < count; ++i) units[i] = p.U16(uint32_t(at + uint64_t(i) * 2));
            err = text.SetWide(units.data(), count, kVStringUtf16LE);
        } else {
            err = MetafileDecodeText(s, p.data + at, count, &text);
        }
        if (err != kQelOk) return err;
    }
    return MetafileDrawText(s, &text, point);
}

// The packed DIB from the end of a record's fixed part to the record's end.
void DrawDibAfter(MetafilePlayerState* s, const Params& p, uint32_t fixedEnd, CanvasRect dest)
{
    if (p.length > fixedEnd) MetafileDrawDib(s, p.data + fixedEnd, p.length - fixedEnd, dest);
}

CanvasRect DestRect(MetafilePlayerState* s, const Params& p, uint32_t at, uint32_t sizeAt)
{
    const CanvasPoint d = MapPointL(s, p, at);
    CanvasRect r{d.x, d.y, ClampToInt(MapWidthToDevice(s, p.S32(sizeAt))),
                 ClampToInt(MapHeightToDevice(s, p.S32(sizeAt + 4)))};
    // On a flipped page the destination reaches from its corner the other way.
    double px = 1, py = 1;
    EmfPageScale(s, &px, &py);
    if (px < 0) r.x = ClampToInt(double(r.x) - r.width);
    if (py < 0) r.y = ClampToInt(double(r.y) - r.height);
    return r;
}

// The picture's page, as the recording device kept it: extents count only in the scaled modes (elsewhere,
// and when 0, they are refused), and text mode puts them back to one unit a pixel.
void SetPage(MetafilePlayerState* s, uint32_t type, int32_t x, int32_t y)
{
    SavedDrawingState& d = s->saved;
    const bool scaled = s->mapMode == 7 || s->mapMode == 8;
    switch (type) {
    case 9: if (scaled && x != 0 && y != 0) d.pageWindowExtX = x, d.pageWindowExtY = y; break;
    case 10: d.pageWindowOrgX = x, d.pageWindowOrgY = y; break;
    case 11: if (scaled && x != 0 && y != 0) d.viewportExtX = x, d.viewportExtY = y; break;
    case 12: d.viewportOrgX = x, d.viewportOrgY = y; break;
    case 17:
        s->mapMode = x;
        if (x == 1) d.pageWindowExtX = d.pageWindowExtY = d.viewportExtX = d.viewportExtY = 1;
        break;
    default: break;
    }
}

// The fixed parameter bytes each handled record needs; a shorter record is passed over.
uint32_t FixedPart(uint32_t type)
{
    switch (type) {
    case 3: case 4: case 86: case 87: return 20;
    case 7: case 8: case 90: case 91: return 24;
    case 9: case 10: case 11: case 12: case 27: case 54: return 8;
    case 17: case 18: case 19: case 22: case 24: case 25: case 37: case 40: return 4;
    case 35: return 24;
    case 36: return 28;
    case 38: return 20;
    case 39: return 16;
    case 42: case 43: return 16;
    case 45: case 46: case 47: return 32;
    case 76: return 36;
    case 77: return 100;
    case 81: return 72;
    case 82: return 32;
    case 83: case 84: return 44;
    default: return 0;
    }
}

QelError PlayRecord(MetafilePlayerState* s, uint32_t type, const Params& p)
{
    ICanvas* c = s->canvas;
    SavedDrawingState& d = s->saved;
    QelError err = kQelOk;
    if (!p.Has(FixedPart(type))) return kQelOk; // too short for its own fields
    switch (type) {
    case 9: case 10: case 11: case 12: SetPage(s, type, p.S32(0), p.S32(4)); return kQelOk;
    case 17: SetPage(s, type, p.S32(0), 0); return kQelOk;
    case 18: s->backMode = p.U32(0) == 1 ? 1 : 2; return kQelOk;
    case 19: s->polyFillMode = p.S16(0); return kQelOk;
    case 22: {
        const uint32_t a = p.U32(0);
        const uint32_t align = (a & 0x18) == 0x18 ? kCanvasAlignBaseline : (a & 8) ? kCanvasAlignBottom : kCanvasAlignTop;
        return c->SetTextAlign(align);
    }
    case 24: s->textColor = p.U32(0); return kQelOk;
    case 25: s->backColor = p.U32(0); return kQelOk;
    case 27: d.currentX = p.S32(0), d.currentY = p.S32(4); return kQelOk;
    case 35: // SETWORLDTRANSFORM
        d.eM11 = p.F32(0), d.eM12 = p.F32(4), d.eM21 = p.F32(8), d.eM22 = p.F32(12);
        d.eDx = p.F32(16), d.eDy = p.F32(20);
        d.worldTransformSet = 1;
        return kQelOk;
    case 36: { // MODIFYWORLDTRANSFORM
        const double given[6] = {p.F32(0), p.F32(4), p.F32(8), p.F32(12), p.F32(16), p.F32(20)};
        CombineWorldTransform(s, given, p.U32(24));
        d.worldTransformSet = 1;
        return kQelOk;
    }
    case 37: { // SELECTOBJECT
        const uint32_t index = p.U32(0);
        if (index & 0x80000000u) SelectStockObject(s, index & 0xFF);
        else ObjectTableSelect(s, int32_t(index));
        return kQelOk;
    }
    case 38: CreatePen(s, p); return kQelOk;
    case 39: CreateBrush(s, p); return kQelOk;
    case 40: {
        const uint32_t index = p.U32(0);
        if (!(index & 0x80000000u)) ObjectTableDelete(s, int32_t(index));
        return kQelOk;
    }
    case 82: CreateFont(s, p); return kQelOk;
    default: break;
    }
    if (FixedPart(type) == 0 || !Drawable(s)) return kQelOk; // not handled, or nothing to draw onto
    switch (type) {
    case 3: case 4: case 86: case 87: { // POLYGON, POLYLINE and their 16-bit forms
        std::vector<CanvasPoint> pts;
        bool inside = false;
        if ((err = MapPoints(s, p, 16, type == 3 || type == 4, pts, &inside)) != kQelOk) return err;
        if (!inside) return kQelOk; // the count reaches past the record
        if ((err = ApplyDrawingState(s, c)) != kQelOk) return err;
        if (pts.empty()) return kQelOk;
        if (type == 3 || type == 86) return DrawPolygonShape(s, uint32_t(pts.size()), pts.data(), c);
        MetafileChargeShape(s->target, uint32_t(pts.size()), pts.data(), nullptr);
        return c->DrawPolyline(uint32_t(pts.size()), pts.data());
    }
    case 7: case 8: case 90: case 91: { // POLYPOLYLINE, POLYPOLYGON and their 16-bit forms
        const bool wide = type == 7 || type == 8;
        const uint32_t step = wide ? 8 : 4;
        const uint32_t shapes = p.U32(16);
        const uint32_t total = p.U32(20);
        uint64_t at = 24 + uint64_t(shapes) * 4;
        // The counts and every point must lie inside the record; a picture that claims more draws nothing.
        if (!p.Has(at) || !p.Has(at + uint64_t(total) * step)) return kQelOk;
        uint64_t claimed = 0;
        for (uint32_t i = 0; i < shapes; ++i) claimed += p.U32(24 + i * 4);
        if (claimed > total) return kQelOk;
        if ((err = ApplyDrawingState(s, c)) != kQelOk) return err;
        for (uint32_t i = 0; i < shapes; ++i) {
            const uint32_t count = p.U32(24 + i * 4);
            std::vector<CanvasPoint> pts;
            if ((err = MapPointRun(s, p, at, count, wide, pts)) != kQelOk) return err;
            at += uint64_t(count) * step;
            if (count == 0) continue;
            if (type == 8 || type == 91) {
                err = DrawPolygonShape(s, count, pts.data(), c);
            } else {
                MetafileChargeShape(s->target, count, pts.data(), nullptr);
                err = c->DrawPolyline(count, pts.data());
            }
            if (err != kQelOk) return err;
        }
        return kQelOk;
    }
    case 42: case 43: { // ELLIPSE, RECTANGLE
        const CanvasRect r = MapRectL(s, p, 0);
        if ((err = ApplyDrawingState(s, c)) != kQelOk) return err;
        return type == 42 ? DrawEllipseShape(s, &r, c) : DrawRectangleShape(s, &r, c);
    }
    case 45: case 46: case 47: { // ARC, CHORD, PIE
        const CanvasRect r = MapRectL(s, p, 0);
        const CanvasPoint start = MapPointL(s, p, 16);
        const CanvasPoint end = MapPointL(s, p, 24);
        if ((err = ApplyDrawingState(s, c)) != kQelOk) return err;
        if (type == 45) return DrawArcShape(s, &r, &end, &start, c);
        if (type == 46) return DrawChordShape(s, &r, &end, &start, c);
        return DrawPieShape(s, &r, &end, &start, c);
    }
    case 54: { // LINETO
        const CanvasPoint from = EmfMapPointToInt(s, d.currentX, d.currentY);
        const CanvasPoint to = MapPointL(s, p, 0);
        d.currentX = p.S32(0), d.currentY = p.S32(4);
        if ((err = ApplyDrawingState(s, c)) != kQelOk) return err;
        const CanvasPoint ends[2] = {from, to};
        MetafileChargeShape(s->target, 2, ends, nullptr);
        return c->DrawLine(&from, &to);
    }
    case 76: { // BITBLT: the destination in the current brush and pen
        if (p.U32(32) == 0x00AA0029) return kQelOk; // leaves the destination as it is
        const CanvasRect r = DestRect(s, p, 16, 24);
        return DrawRectangleShape(s, &r, c);
    }
    case 77: { // STRETCHBLT
        const CanvasRect r = DestRect(s, p, 16, 24);
        if (p.U32(76) != 0) {
            DrawDibAfter(s, p, 100, r);
            return kQelOk;
        }
        if (s->backMode != 2) return kQelOk;
        CanvasColor color = MetafileColor(s->brush.style == 0 ? s->brush.color : s->backColor);
        if ((err = c->SetForeColor(&color)) != kQelOk) return err;
        MetafileChargeShape(s->target, 0, nullptr, &r);
        return c->FillRect(&r, 0);
    }
    case 81: { // STRETCHDIBITS
        if (p.U32(40) == 0) return kQelOk;
        DrawDibAfter(s, p, 72, DestRect(s, p, 16, 64));
        return kQelOk;
    }
    case 83: case 84: return DrawText(s, p, type == 84);
    default: return kQelOk;
    }
}

} // namespace

QelError EmfReadHeader(EmfHeader* header, IQelStream* stream)
{
    if (header == nullptr) return generalErrNULLPointer;
    if (stream == nullptr) return generalErrInvalidParameter;
    stream->AddRef();
    if (header->stream != nullptr) header->stream->Release();
    header->stream = stream;
    QelError err = stream->Seek(0, kStreamSeekStart);
    uint8_t b[kHeaderBytes];
    if (err == kQelOk) err = MetafileReadExact(stream, b, kHeaderBytes);
    if (err != kQelOk) return err;
    const Params p{b, kHeaderBytes};
    if (p.U32(40) != 0x464D4520) return generalErrNotImplemented;
    const uint32_t size = p.U32(4);
    header->boundsX = p.S32(8);
    header->boundsY = p.S32(12);
    header->boundsWidth = ClampToInt(double(p.S32(16)) - p.S32(8));
    header->boundsHeight = ClampToInt(double(p.S32(20)) - p.S32(12));
    header->frameX = p.S32(24);
    header->frameY = p.S32(28);
    header->frameWidth = ClampToInt(double(p.S32(32)) - p.S32(24));
    header->frameHeight = ClampToInt(double(p.S32(36)) - p.S32(28));
    header->version = uint16_t(p.U32(44));
    header->recordCount = p.U32(52);
    if (header->recordCount == 0) return generalErrNotImplemented;
    // A reference device without pixels gives no scale (nothing is drawn) rather than an infinite one.
    const uint32_t px = p.U32(72), py = p.U32(76), mmx = p.U32(80), mmy = p.U32(84);
    header->refScaleX = px == 0 ? 0.0 : double(mmx) * 100.0 / px;
    header->refScaleY = py == 0 ? 0.0 : double(mmy) * 100.0 / py;
    // The header's extensions (description, pixel format) are not read: the first record follows it.
    uint32_t total = 0;
    if ((err = stream->GetSize(&total)) != kQelOk) return err;
    if (size < kHeaderBytes) return generalErrInvalidParameter;
    if (size > total) return vfileErrEOF;
    return stream->Seek(int32_t(size), kStreamSeekStart);
}

QelError EmfReadRecord(EmfHeader* header, uint32_t* typeOut, std::vector<uint8_t>* buffer, uint32_t* lengthOut)
{
    if (header == nullptr || header->stream == nullptr) return generalErrNULLPointer;
    if (typeOut == nullptr || buffer == nullptr || lengthOut == nullptr) return generalErrInvalidParameter;
    IQelStream* stream = header->stream;
    uint8_t b[8];
    QelError err = MetafileReadExact(stream, b, 8);
    if (err != kQelOk) return err;
    const Params h{b, 8};
    const uint32_t type = h.U32(0);
    const uint32_t size = h.U32(4);
    if (type == 0) return generalErrItemNotFound;
    // A size below the record's own 8 bytes would give a negative parameter length.
    if (size < 8) return generalErrInvalidParameter;
    uint32_t position = 0, total = 0;
    if ((err = stream->Tell(&position)) != kQelOk) return err;
    if ((err = stream->GetSize(&total)) != kQelOk) return err;
    const uint32_t length = size - 8;
    if (position > total || length > total - position) return vfileErrEOF; // the record outruns the file
    try {
        if (buffer->size() < length) buffer->resize(length);
    } catch (const std::bad_alloc&) {
        return graphicsErrMemoryError;
    }
    if (length != 0 && (err = MetafileReadExact(stream, buffer->data(), length)) != kQelOk) return err;
    *typeOut = type;
    *lengthOut = length;
    return kQelOk;
}

QelError EmfGetDeviceScale(const EmfHeader* header, double* xOut, double* yOut)
{
    if (header == nullptr) return generalErrNULLPointer;
    if (xOut == nullptr || yOut == nullptr) return generalErrInvalidParameter;
    *xOut = header->refScaleX;
    *yOut = header->refScaleY;
    return kQelOk;
}

QelError EmfGetFrame(const EmfHeader* header, CanvasRect* frameOut)
{
    if (header == nullptr) return generalErrNULLPointer;
    if (frameOut == nullptr) return generalErrInvalidParameter;
    *frameOut = CanvasRect{header->frameX, header->frameY, header->frameWidth, header->frameHeight};
    return kQelOk;
}

QelError EmfOpen(MetafilePlayerState* state, IQelStream* stream, const CanvasRect* target, ICanvas* canvas)
{
    const QelError begun = MetafileBeginOpen(state, stream, target, canvas);
    if (begun != kQelOk) return begun;
    state->emf = new (std::nothrow) EmfHeader();
    if (state->emf == nullptr) return graphicsErrMemoryError;
    const QelError headerErr = EmfReadHeader(state->emf, stream);
    state->refScaleX = state->emf->refScaleX;
    state->refScaleY = state->emf->refScaleY;
    // The frame is the window: the picture's frame is stretched onto the whole target.
    SavedDrawingState& d = state->saved;
    d.windowOrgX = state->emf->frameX;
    d.windowOrgY = state->emf->frameY;
    d.windowExtX = state->emf->frameWidth;
    d.windowExtY = state->emf->frameHeight;
    try {
        state->objects.resize(state->objects.size() + 16);
    } catch (const std::bad_alloc&) {
        // the table grows again when a record names an entry
    }
    CombineWorldTransform(state, nullptr, 1);
    d.worldTransformSet = 0;
    if (headerErr != kQelOk) return headerErr;
    return MetafileFinishOpen(state, stream, kInitialBuffer, canvas);
}

QelError EmfPlayRecord(MetafilePlayerState* state, uint32_t type, const uint8_t* params, uint32_t length)
{
    if (state == nullptr) return generalErrNULLPointer;
    if (state->canvas == nullptr) return generalErrInvalidParameter;
    return PlayRecord(state, type, Params{params, params == nullptr ? 0 : length});
}

QelError EmfPlayRecords(MetafilePlayerState* state, uint32_t* progress, uint8_t playAll)
{
    if (state == nullptr) return generalErrNULLPointer;
    if (progress == nullptr || state->emf == nullptr || state->canvas == nullptr) return generalErrInvalidParameter;
    return MetafileRunRecords(state, progress, playAll, [](MetafilePlayerState* s) {
        uint32_t type = 0, length = 0;
        const QelError err = EmfReadRecord(s->emf, &type, &s->buffer, &length);
        if (err != kQelOk) return err;
        if (type == 14) return generalErrItemNotFound; // EOF
        return PlayRecord(s, type, Params{s->buffer.data(), length});
    });
}

static const MetafilePlayerOps kEmfOps{EmfStateInit, EmfOpen, EmfPlayRecords};

QelError EmfGetPictureInfo(IQelStream* stream, uint32_t* widthOut, uint32_t* heightOut, uint32_t* depthOut)
{
    // An inverted frame answers its size, not a wrapped negative one.
    return MetafileGetPictureInfo(stream, kEmfOps, [](const MetafilePlayerState* s, uint32_t* w, uint32_t* h) {
        *w = uint32_t(std::llabs(int64_t(s->emf->frameWidth)));
        *h = uint32_t(std::llabs(int64_t(s->emf->frameHeight)));
    }, widthOut, heightOut, depthOut);
}

QelError EmfDrawPicture(GraphicDrawRequest* request, ICanvas* canvas)
{
    return MetafileDrawPicture(request, canvas, kEmfOps);
}
