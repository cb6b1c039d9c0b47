// The PICT player: QuickDraw drawing state, the opcode table, shapes, text in
// Mac Roman, pixel maps through the PICT decoder, and the one-call or
// step-wise playback driver. Drawing is clipped to the target rectangle.
#include "platformlib/metafile/PictPlayer.h"

#include "foundation/io/IQelStream.h"
#include "platformlib/fonts/IQelFont.h"
#include "platformlib/metafile/DPictGraphicData.h"
#include "platformlib/metafile/MetafileState.h"
#include "platformlib/metafile/PlayerDriver.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicSniff.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// Drawing modes of PictApplyState.
constexpr int kModeLine = 0;
constexpr int kModeSolid = 1;
constexpr int kModeFrame = 2; // the pen's fill (paint)
constexpr int kModeFill = 5;  // the fill pattern
constexpr int kModeText = 6;

struct FillStyle {
    uint16_t style;
    uint16_t pattern;
};

FillStyle PictFillForMode(const PictPlayerState* s, int mode)
{
    switch (mode) {
    case kModeSolid: return {1, 0};
    case kModeFrame: return {uint16_t(s->penFillStyle), s->penPattern};
    case kModeFill: return {uint16_t(s->fillStyle), s->fillPattern};
    default: return {0, 0};
    }
}

QelError PictApplyState(PictPlayerState* s, int mode)
{
    ICanvas* c = s->canvas;
    FillStyle fill = PictFillForMode(s, mode);
    QelError err = c->SetFillStyle(&fill.style, &fill.pattern);
    if (err != kQelOk) return err;
    const uint16_t line = mode == kModeText ? 1 : uint16_t(s->penLineStyle);
    int32_t width = int32_t((uint64_t(s->penWidth) + s->penHeight) >> 1) - 3;
    if (width < 0) width = 1;
    if ((err = c->SetLineStyle(&line, width, width)) != kQelOk) return err;
    if ((err = c->SetForeColor(&s->foreground)) != kQelOk) return err;
    if (s->face.GetLength() == 0) return kQelOk;
    FontDescription d;
    d.face = &s->face;
    d.script = 1;
    d.familyClass = int32_t(s->familyClass);
    d.sizeInTwips = s->fontSize;
    d.bold = s->bold;
    d.italic = s->italic;
    d.widthScale = 1.0f;
    uint8_t exact = 0;
    return c->SelectFontInPoints(&d, &exact);
}

QelError SetFillColors(PictPlayerState* s, int mode)
{
    QelError err = s->canvas->SetForeColor(&s->foreground);
    if (err == kQelOk && PictFillForMode(s, mode).style != 1) err = s->canvas->SetBackColor(&s->background);
    return err;
}

QelError PictFrameRect(PictPlayerState* s, const CanvasRect& r)
{
    MetafileChargeShape(s->target, 0, nullptr, &r);
    QelError err = PictApplyState(s, kModeFrame);
    return err != kQelOk ? err : s->canvas->FrameRect(&r, 0);
}

QelError PictFillRect(PictPlayerState* s, const CanvasRect& r, int mode)
{
    MetafileChargeShape(s->target, 0, nullptr, &r);
    QelError err = PictApplyState(s, mode);
    if (err == kQelOk) err = SetFillColors(s, mode);
    if (err == kQelOk) err = s->canvas->FillRect(&r, 0);
    if (err == kQelOk) err = s->canvas->SetForeColor(&s->foreground);
    return err;
}

QelError PictFrameOval(PictPlayerState* s, const CanvasRect& r)
{
    MetafileChargeShape(s->target, 0, nullptr, &r);
    QelError err = PictApplyState(s, kModeFrame);
    return err != kQelOk ? err : s->canvas->FrameEllipse(&r);
}

QelError PictFillOval(PictPlayerState* s, const CanvasRect& r, int mode)
{
    MetafileChargeShape(s->target, 0, nullptr, &r);
    QelError err = PictApplyState(s, mode);
    if (err == kQelOk) err = SetFillColors(s, mode);
    if (err == kQelOk) err = s->canvas->FillEllipse(&r);
    if (err == kQelOk) err = s->canvas->SetForeColor(&s->foreground);
    return err;
}

QelError PictFrameArc(PictPlayerState* s)
{
    MetafileChargeShape(s->target, 0, nullptr, &s->arcRect);
    CanvasPoint start{}, end{};
    PictArcEndPoints(&s->arcRect, s->arcStart, s->arcAngle, &start, &end);
    QelError err = PictApplyState(s, kModeSolid);
    if (err == kQelOk) err = PictApplyState(s, kModeFrame);
    return err != kQelOk ? err : s->canvas->DrawArcToPoints(&s->arcRect, &start, &end);
}

// Painted and filled arcs set the colours but draw nothing.
QelError PictFillArc(PictPlayerState* s, int mode)
{
    CanvasPoint start{}, end{};
    PictArcEndPoints(&s->arcRect, s->arcStart, s->arcAngle, &start, &end);
    QelError err = PictApplyState(s, mode);
    if (err == kQelOk) err = SetFillColors(s, mode);
    if (err == kQelOk) err = s->canvas->SetForeColor(&s->foreground);
    return err;
}

QelError PictFramePolygon(PictPlayerState* s)
{
    if (s->polygon == nullptr || s->polygonCount == 0) return graphicsErrUnknownError;
    // The same polygon may be drawn again by two-byte opcodes: each drawing is counted.
    MetafileChargeShape(s->target, s->polygonCount, s->polygon, nullptr);
    QelError err = PictApplyState(s, kModeSolid);
    return err != kQelOk ? err : s->canvas->FramePolygon(s->polygonCount, s->polygon);
}

QelError PictFillPolygon(PictPlayerState* s, int mode)
{
    if (s->polygon == nullptr || s->polygonCount == 0) return graphicsErrUnknownError;
    MetafileChargeShape(s->target, s->polygonCount, s->polygon, nullptr);
    QelError err = PictApplyState(s, mode);
    if (err == kQelOk) err = SetFillColors(s, mode);
    if (err == kQelOk) err = s->canvas->FillPolygon(s->polygonCount, s->polygon);
    if (err == kQelOk) err = s->canvas->SetForeColor(&s->foreground);
    return err;
}

QelError PictDrawTextOp(PictPlayerState* s)
{
    VString text;
    QelError err = PictReadPString(s->reader, &text);
    GraphicWorkPrimitives(1 + uint64_t(text.GetLength()));
    if (err == kQelOk) err = PictApplyState(s, kModeText);
    if (err == kQelOk) err = s->canvas->DrawTextRange(&text, 0, text.GetLength(), &s->text);
    return err;
}

QelError ReadMappedPoint(PictPlayerState* s, CanvasPoint* out)
{
    CanvasPoint p{};
    QelError err = PictReadPoint(s->reader, &p);
    if (err == kQelOk) *out = PictMapPoint(s, p.x, p.y);
    return err;
}

QelError ReadMappedRect(PictPlayerState* s, CanvasRect* out)
{
    CanvasRect r{};
    QelError err = PictReadRect(s->reader, &r);
    if (err != kQelOk) return err;
    const CanvasPoint corner = PictMapPoint(s, r.x, r.y);
    *out = CanvasRect{corner.x, corner.y, ClampToInt(PictMapWidth(s, r.width)), ClampToInt(PictMapHeight(s, r.height))};
    return kQelOk;
}

QelError SkipSized(PictPlayerState* s, int64_t less)
{
    uint16_t size = 0;
    QelError err = PictReadWord(s->reader, &size);
    return err != kQelOk ? err : PictSkip(s->reader, int64_t(size) - less);
}

QelError SkipLong(PictPlayerState* s)
{
    uint32_t length = 0;
    QelError err = PictReadLong(s->reader, &length);
    return err != kQelOk ? err : PictSkip(s->reader, length);
}

CanvasColor ColorFromRGB(const PictRGB& rgb) { return CanvasColor{0, uint8_t(rgb.red >> 8), uint8_t(rgb.green >> 8), uint8_t(rgb.blue >> 8)}; }

CanvasColor ColorFromConstant(uint32_t value)
{
    switch (value) {
    case 30: return {0, 255, 255, 255};
    case 33: return {0, 0, 0, 0};
    case 69: return {0, 255, 255, 0};
    case 137: return {0, 255, 0, 255};
    case 205: return {0, 255, 0, 0};
    case 273: return {0, 0, 255, 255};
    case 341: return {0, 0, 255, 0};
    case 409: return {0, 0, 0, 255};
    default: return {0, 192, 192, 192};
    }
}

// Passes over the rows of a pattern's pixel map.
QelError SkipPatternRows(PictPlayerState* s, const PictPixMap& map)
{
    const uint32_t rowBytes = map.rowBytes & 0x3FFF;
    const int32_t rows = map.bounds.height > 0 ? map.bounds.height : 0;
    // Rows stored unpacked are passed over at once: a row of no bytes costs nothing either.
    if (rowBytes < 8) return PictSkip(s->reader, int64_t(rows) * rowBytes);
    QelError err = kQelOk;
    for (int32_t i = 0; i < rows && err == kQelOk; ++i) {
        if (rowBytes > 250) {
            uint16_t length = 0;
            err = PictReadWord(s->reader, &length);
            if (err == kQelOk) err = PictSkip(s->reader, length);
        } else {
            uint8_t length = 0;
            err = PictReadByte(s->reader, &length);
            if (err == kQelOk) err = PictSkip(s->reader, length);
        }
    }
    return err;
}

// BkPixPat, PnPixPat, FillPixPat: an RGB pattern gives its colour; a full pixel pattern is passed over.
QelError PlayPixPat(PictPlayerState* s, CanvasColor* color)
{
    uint16_t type = 0;
    QelError err = PictReadWord(s->reader, &type);
    if (err == kQelOk) err = PictSkip(s->reader, 8);
    if (err != kQelOk) return err;
    if (type == 2) {
        PictRGB rgb;
        if ((err = PictReadRGB(s->reader, &rgb)) == kQelOk) *color = ColorFromRGB(rgb);
        return err;
    }
    if (type != 1) return kQelOk;
    PictPixMap map;
    PictColorTable table;
    if ((err = PictReadPixMap(s->reader, 0, &map)) != kQelOk) return err;
    if ((map.rowBytes & 0x8000) != 0) {
        err = PictReadColorTable(s->reader, &table);
        PictFreeColorTable(&table);
        if (err != kQelOk) return err;
    }
    return SkipPatternRows(s, map);
}

QelError ReadPolygon(PictPlayerState* s)
{
    delete[] s->polygon;
    s->polygon = nullptr;
    s->polygonCount = 0;
    uint16_t size = 0;
    QelError err = PictReadWord(s->reader, &size);
    if (err == kQelOk) err = PictSkip(s->reader, 8);
    if (err != kQelOk) return err;
    if (size < 10) return generalErrInvalidParameter; // shorter than its own size and box
    const uint32_t count = (uint32_t(size) - 10) / 4;
    if (count == 0) return kQelOk;
    auto* points = new (std::nothrow) CanvasPoint[count];
    if (points == nullptr) return graphicsErrMemoryError;
    for (uint32_t i = 0; i < count; ++i) {
        if ((err = ReadMappedPoint(s, &points[i])) != kQelOk) {
            delete[] points;
            return err;
        }
    }
    s->polygon = points;
    s->polygonCount = uint16_t(count);
    return kQelOk;
}

// The bitmap's destination cut to the target; the source crop shows the same part of the picture.
bool ClipToTarget(const PictPlayerState* s, CanvasRect* dest, CanvasRect* crop, uint32_t width, uint32_t height)
{
    const CanvasRect& t = s->target;
    const int64_t left = std::max<int64_t>(dest->x, t.x), top = std::max<int64_t>(dest->y, t.y);
    const int64_t right = std::min<int64_t>(int64_t(dest->x) + dest->width, int64_t(t.x) + t.width);
    const int64_t bottom = std::min<int64_t>(int64_t(dest->y) + dest->height, int64_t(t.y) + t.height);
    if (right <= left || bottom <= top) return false;
    if (left == dest->x && top == dest->y && right - left == dest->width && bottom - top == dest->height) {
        *crop = CanvasRect{0, 0, int32_t(width), int32_t(height)};
        return true;
    }
    const double sx = double(width) / dest->width, sy = double(height) / dest->height;
    const int32_t cx = int32_t(std::floor((left - dest->x) * sx)), cy = int32_t(std::floor((top - dest->y) * sy));
    const int32_t cr = int32_t(std::ceil((right - dest->x) * sx)), cb = int32_t(std::ceil((bottom - dest->y) * sy));
    *crop = CanvasRect{cx, cy, std::max(cr - cx, 1), std::max(cb - cy, 1)};
    *dest = CanvasRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
    return true;
}

QelError PictDrawBits(PictPlayerState* s, uint16_t opcode)
{
    auto* decoder = new (std::nothrow) DPictGraphicData();
    if (decoder == nullptr) return graphicsErrMemoryError;
    const uint8_t baseAddress = opcode == 0x9A || opcode == 0x9B;
    const uint8_t colorTable = !baseAddress;
    const uint8_t mask = opcode == 0x91 || opcode == 0x99 || opcode == 0x9B;
    QelError err = decoder->ReadPixMapHeader(baseAddress, colorTable, 1, mask, s->reader);
    if (err == graphicsErrUnsupportedDepth) {
        // A pixel map this player cannot show is passed over; the picture goes on.
        err = decoder->SkipPixelData();
        decoder->Release();
        return err;
    }
    if (err == kQelOk && s->canvas != nullptr) {
        const CanvasRect& d = decoder->Destination();
        const CanvasPoint corner = PictMapPoint(s, d.x, d.y);
        CanvasRect dest{corner.x, corner.y, ClampToInt(PictMapWidth(s, d.width)), ClampToInt(PictMapHeight(s, d.height))};
        uint32_t height = 0, width = 0;
        (void)decoder->GetInfo(&height, &width, nullptr);
        CanvasRect crop{};
        if (width != 0 && height != 0 && dest.width > 0 && dest.height > 0 &&
            ClipToTarget(s, &dest, &crop, width, height) &&
            (err = MetafileToDevicePixels(s->canvas, &dest)) == kQelOk &&
            dest.width > 0 && dest.height > 0) {
            GraphicDrawRequest request{};
            request.kind = kGraphicKindPict;
            request.target = &dest;
            request.source = &crop;
            const uint32_t orientation[2] = {0, 0};
            err = GraphicDrawImage(&request, s->canvas, decoder, orientation);
            if (err == graphicsErrOutOfBounds) err = kQelOk; // wholly off the canvas: nothing to draw
        }
    }
    if (err == kQelOk) err = decoder->SkipRemainingRows();
    decoder->Release();
    return err;
}

void MovePoint(CanvasPoint* p, int32_t dx, int32_t dy) { p->x += dx, p->y += dy; }
void MoveRect(CanvasRect* r, int32_t dx, int32_t dy) { r->x += dx, r->y += dy; }

QelError PlayOrigin(PictPlayerState* s)
{
    uint16_t dh = 0, dv = 0;
    QelError err = PictReadWord(s->reader, &dh);
    if (err == kQelOk) err = PictReadWord(s->reader, &dv);
    if (err != kQelOk) return err;
    s->originX -= int16_t(dh);
    s->originY -= int16_t(dv);
    const int32_t mx = -ClampToInt(double(int16_t(dh)) / s->frame.width * s->target.width);
    const int32_t my = -ClampToInt(double(int16_t(dv)) / s->frame.height * s->target.height);
    MovePoint(&s->pen, mx, my);
    MovePoint(&s->text, mx, my);
    MoveRect(&s->rect, mx, my);
    MoveRect(&s->roundRect, mx, my);
    MoveRect(&s->oval, mx, my);
    MoveRect(&s->arcRect, mx, my);
    for (uint32_t i = 0; i < s->polygonCount; ++i) MovePoint(&s->polygon[i], mx, my);
    return kQelOk;
}

QelError PlayHeaderOp(PictPlayerState* s)
{
    uint16_t version = 0;
    QelError err = PictReadWord(s->reader, &version);
    if (err != kQelOk) return err;
    s->headerVersion = int16_t(version);
    if (s->headerVersion != -2) return PictSkip(s->reader, 20);
    CanvasRect source{};
    if ((err = PictSkip(s->reader, 10)) != kQelOk) return err;
    if ((err = PictReadRect(s->reader, &source)) != kQelOk) return err;
    // A source rectangle without area keeps the picture frame: the mapping divides by it.
    if (source.width > 0 && source.height > 0) s->frame = source;
    return PictSkip(s->reader, 2);
}

// The rectangle, round rectangle and oval groups (16 opcodes each).
QelError PlayShapeGroup(PictPlayerState* s, uint16_t op, CanvasRect* remembered, bool oval)
{
    QelError err = kQelOk;
    switch (op & 0x0F) {
    case 0: case 1: case 2: case 3: case 4:
        if ((err = ReadMappedRect(s, remembered)) != kQelOk) return err;
        break;
    case 5: case 6: case 7: return PictSkip(s->reader, 8);
    default: break;
    }
    switch (op & 0x0F) {
    case 0: case 8: return oval ? PictFrameOval(s, *remembered) : PictFrameRect(s, *remembered);
    case 1: case 9: return oval ? PictFillOval(s, *remembered, kModeFrame) : PictFillRect(s, *remembered, kModeFrame);
    case 4: case 0xC: return oval ? PictFillOval(s, *remembered, kModeFill) : PictFillRect(s, *remembered, kModeFill);
    default: return kQelOk;
    }
}

QelError PlayArcGroup(PictPlayerState* s, uint16_t op)
{
    const uint32_t k = op & 0x0F;
    if (k <= 4 && k != 3) {
        uint16_t start = 0, angle = 0;
        QelError err = ReadMappedRect(s, &s->arcRect);
        if (err == kQelOk) err = PictReadWord(s->reader, &start);
        if (err == kQelOk) err = PictReadWord(s->reader, &angle);
        if (err != kQelOk) return err;
        s->arcStart = int16_t(start);
        s->arcAngle = int16_t(angle);
        if (k == 0) return PictFrameArc(s);
        if (k == 1) return PictFillArc(s, kModeFrame);
        if (k == 4) return PictFillArc(s, kModeFill);
        return kQelOk;
    }
    if (k < 8) return PictSkip(s->reader, 12);
    QelError err = kQelOk;
    if (k == 8) err = PictFrameArc(s);
    else if (k == 9) err = PictFillArc(s, kModeFrame);
    else if (k == 0xC) err = PictFillArc(s, kModeFill);
    return err != kQelOk ? err : PictSkip(s->reader, 4); // the record's own angles are not used
}

QelError PlayPolygonGroup(PictPlayerState* s, uint16_t op)
{
    QelError err = kQelOk;
    switch (op & 0x0F) {
    case 0: case 1: case 4:
        if ((err = ReadPolygon(s)) != kQelOk) return err;
        break;
    case 2: case 3: case 5: case 6: case 7: return SkipSized(s, 2);
    default: break;
    }
    switch (op & 0x0F) {
    case 0: case 8: return PictFramePolygon(s);
    case 1: case 9: return PictFillPolygon(s, kModeFrame);
    case 4: case 0xC: return PictFillPolygon(s, kModeFill);
    default: return kQelOk;
    }
}

QelError DrawLineTo(PictPlayerState* s, CanvasPoint from, CanvasPoint to)
{
    s->pen = to;
    const CanvasPoint ends[2] = {from, to};
    MetafileChargeShape(s->target, 2, ends, nullptr);
    QelError err = PictApplyState(s, kModeLine);
    return err != kQelOk ? err : s->canvas->DrawLine(&from, &to);
}

QelError ReadDelta(PictPlayerState* s, int32_t* dx, int32_t* dy)
{
    uint8_t b[2];
    QelError err = PictReadBytes(s->reader, b, 2);
    if (err != kQelOk) return err;
    *dx = ClampToInt(PictMapWidth(s, int8_t(b[0])));
    *dy = ClampToInt(PictMapHeight(s, int8_t(b[1])));
    return kQelOk;
}

QelError PlayOpcode(PictPlayerState* s, uint16_t op)
{
    PictReader* r = s->reader;
    QelError err = kQelOk;
    if (op >= 0x100) {
        if (op <= 0x01FF) return PictSkip(r, 2);
        if (op == 0x0200) return PictSkip(r, 4);
        if (op <= 0x02FE) return graphicsErrPictUnknownOpcode;
        if (op <= 0x0BFF) return PictSkip(r, 22);
        if (op == 0x0C00) return PlayHeaderOp(s);
        if (op <= 0x7EFF) return PictSkip(r, 24);
        if (op <= 0x7FFF) return PictSkip(r, 254);
        if (op <= 0x80FF) return kQelOk;
        if (op <= 0x8201) return SkipLong(s);
        return graphicsErrPictUnknownOpcode;
    }
    if (op >= 0x30 && op <= 0x3F) return PlayShapeGroup(s, op, &s->rect, false);
    if (op >= 0x40 && op <= 0x4F) return PlayShapeGroup(s, op, &s->roundRect, false);
    if (op >= 0x50 && op <= 0x5F) return PlayShapeGroup(s, op, &s->oval, true);
    if (op >= 0x60 && op <= 0x6F) return PlayArcGroup(s, op);
    if (op >= 0x70 && op <= 0x7F) return PlayPolygonGroup(s, op);
    if (op >= 0x80 && op <= 0x87) return SkipSized(s, 2);
    if (op >= 0x88 && op <= 0x8F) return kQelOk;
    if (op == 0x90 || op == 0x91 || (op >= 0x98 && op <= 0x9B)) return PictDrawBits(s, op);
    if (op >= 0x92 && op <= 0x9F) return SkipSized(s, 2);
    if (op >= 0xA2 && op <= 0xAF) return SkipSized(s, 0);
    if (op >= 0xB0 && op <= 0xCF) return kQelOk;
    if (op >= 0xD0 && op <= 0xFE) return SkipLong(s);
    switch (op) {
    case 0x00: case 0x17: case 0x18: case 0x19: case 0x1C: case 0x1E: case 0x24: case 0x25: case 0x26: case 0x27:
        return kQelOk;
    case 0x01: { // Clip: drawing stays clipped to the target only
        uint16_t size = 0;
        CanvasRect box{};
        if ((err = PictReadWord(r, &size)) != kQelOk) return err;
        if ((err = PictReadRect(r, &box)) != kQelOk) return err;
        return PictSkip(r, int64_t(size) - 10);
    }
    case 0x02: case 0x10: return PictSkip(r, 8);
    case 0x03: case 0x05: case 0x15: case 0x16: case 0xA0: return PictSkip(r, 2);
    case 0x06: case 0x0B: return PictSkip(r, 4);
    case 0x1D: case 0x1F: return PictSkip(r, 6);
    case 0x11: return PictSkip(r, 1);
    case 0x04: {
        uint8_t face = 0;
        if ((err = PictReadByte(r, &face)) != kQelOk) return err;
        s->bold = face & 1;
        s->italic = (face >> 1) & 1;
        return kQelOk;
    }
    case 0x07: {
        CanvasPoint size{};
        if ((err = PictReadPoint(r, &size)) != kQelOk) return err;
        s->penWidth = s->penHeight = 1;
        return kQelOk;
    }
    case 0x08: {
        uint16_t mode = 0;
        return PictReadWord(r, &mode);
    }
    case 0x09:
    case 0x0A: {
        uint8_t pattern[8];
        if ((err = PictReadBytes(r, pattern, 8)) != kQelOk) return err;
        if (op == 0x09) PictClassifyPenPattern(pattern, &s->penLineStyle, &s->penFillStyle, &s->penPattern);
        else PictClassifyFillPattern(pattern, &s->fillStyle, &s->fillPattern);
        return kQelOk;
    }
    case 0x0C: return PlayOrigin(s);
    case 0x0D: {
        uint16_t size = 0;
        if ((err = PictReadWord(r, &size)) != kQelOk) return err;
        const int32_t mapped = ClampToInt(PictMapWidth(s, size));
        s->fontSize = uint16_t(mapped < 0 ? 0 : mapped > 0xFFFF ? 0xFFFF : mapped);
        return kQelOk;
    }
    case 0x0E:
    case 0x0F: {
        uint32_t value = 0;
        if ((err = PictReadLong(r, &value)) != kQelOk) return err;
        (op == 0x0E ? s->foreground : s->background) = ColorFromConstant(value);
        return kQelOk;
    }
    case 0x12: return PlayPixPat(s, &s->background);
    case 0x13: case 0x14: return PlayPixPat(s, &s->foreground);
    case 0x1A:
    case 0x1B: {
        PictRGB rgb;
        if ((err = PictReadRGB(r, &rgb)) != kQelOk) return err;
        (op == 0x1A ? s->foreground : s->background) = ColorFromRGB(rgb);
        return kQelOk;
    }
    case 0x20: {
        CanvasPoint from{}, to{};
        if ((err = ReadMappedPoint(s, &from)) != kQelOk || (err = ReadMappedPoint(s, &to)) != kQelOk) return err;
        return DrawLineTo(s, from, to);
    }
    case 0x21: {
        CanvasPoint to{};
        if ((err = ReadMappedPoint(s, &to)) != kQelOk) return err;
        return DrawLineTo(s, s->pen, to);
    }
    case 0x22:
    case 0x23: {
        CanvasPoint from = s->pen;
        int32_t dx = 0, dy = 0;
        if (op == 0x22 && (err = ReadMappedPoint(s, &from)) != kQelOk) return err;
        if ((err = ReadDelta(s, &dx, &dy)) != kQelOk) return err;
        return DrawLineTo(s, from, CanvasPoint{from.x + dx, from.y + dy});
    }
    case 0x28:
        if ((err = ReadMappedPoint(s, &s->text)) != kQelOk) return err;
        return PictDrawTextOp(s);
    case 0x29:
    case 0x2A:
    case 0x2B: {
        uint8_t d = 0;
        if (op != 0x2A) {
            if ((err = PictReadByte(r, &d)) != kQelOk) return err;
            s->text.x += ClampToInt(PictMapWidth(s, d));
        }
        if (op != 0x29) {
            if ((err = PictReadByte(r, &d)) != kQelOk) return err;
            s->text.y += ClampToInt(PictMapHeight(s, d));
        }
        return PictDrawTextOp(s);
    }
    case 0x2C: { // fontName: data length, font number, name
        uint16_t length = 0;
        if ((err = PictReadWord(r, &length)) != kQelOk || (err = PictSkip(r, 2)) != kQelOk) return err;
        uint32_t before = 0, after = 0;
        if ((err = PictTell(r, &before)) != kQelOk) return err;
        if ((err = PictReadPString(r, &s->face)) != kQelOk) return err;
        if ((err = PictTell(r, &after)) != kQelOk) return err;
        // Whatever the record holds beyond the name is passed over.
        const int64_t rest = int64_t(length) - 2 - (int64_t(after) - before);
        return rest > 0 ? PictSkip(r, rest) : kQelOk;
    }
    case 0x2D: return PictSkip(r, 10);
    case 0x2E: return SkipSized(s, 0);
    case 0x2F: return SkipSized(s, 2);
    case 0xA1: {
        if ((err = PictSkip(r, 2)) != kQelOk) return err;
        return SkipSized(s, 0);
    }
    default:
        return kQelOk;
    }
}

} // namespace

CanvasPoint PictMapPoint(const PictPlayerState* s, int32_t x, int32_t y)
{
    const CanvasRect& f = s->frame;
    const CanvasRect& t = s->target;
    if (f.width == 0 || f.height == 0) return CanvasPoint{t.x, t.y};
    const double mx = (double(x) + s->originX - f.x) / f.width * t.width + t.x;
    const double my = (double(y) + s->originY - f.y) / f.height * t.height + t.y;
    return CanvasPoint{ClampToInt(mx), ClampToInt(my)};
}

static double AtLeastOnePixel(double v)
{
    if (v > 0 && v < 1) return 1;
    if (v < 0 && v > -1) return -1;
    return v;
}

double PictMapWidth(const PictPlayerState* s, double width)
{
    if (s->frame.width == 0) return 0;
    return AtLeastOnePixel(width * s->target.width / s->frame.width);
}

double PictMapHeight(const PictPlayerState* s, double height)
{
    if (s->frame.height == 0) return 0;
    return AtLeastOnePixel(height * s->target.height / s->frame.height);
}

static bool KnownPattern(const uint8_t p[8], uint16_t* number)
{
    static const uint8_t kHatches[6][8] = {
        {0xFF, 0, 0, 0, 0, 0, 0, 0},
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
        {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
        {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
        {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
        {0x01, 0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82},
    };
    for (uint16_t i = 0; i < 6; ++i) {
        bool same = true;
        for (int b = 0; b < 8 && same; ++b) same = kHatches[i][b] == p[b];
        if (same) {
            *number = i;
            return true;
        }
    }
    return false;
}

void PictClassifyPenPattern(const uint8_t pattern[8], int16_t* lineStyleOut, int16_t* fillStyleOut,
                            uint16_t* patternOut)
{
    uint32_t bits = 0;
    for (int i = 0; i < 8; ++i) bits += uint32_t(__builtin_popcount(pattern[i]));
    *lineStyleOut = bits == 0 ? 0 : bits <= 16 ? 3 : bits <= 32 ? 4 : bits <= 48 ? 2 : 1;
    uint16_t number = 0;
    if (KnownPattern(pattern, &number)) {
        *fillStyleOut = 2;
        *patternOut = number;
    } else {
        *fillStyleOut = (bits == 64 || bits <= 56) ? 1 : 0;
        *patternOut = 0;
    }
}

void PictClassifyFillPattern(const uint8_t pattern[8], int16_t* fillStyleOut, uint16_t* patternOut)
{
    uint16_t number = 0;
    if (KnownPattern(pattern, &number)) {
        *fillStyleOut = 2;
        *patternOut = number;
    } else {
        *fillStyleOut = 1;
        *patternOut = 0;
    }
}

void PictArcEndPoints(const CanvasRect* rect, int32_t startAngle, int32_t arcAngle, CanvasPoint* startOut,
                      CanvasPoint* endOut)
{
    if (arcAngle < 0) {
        startAngle += arcAngle;
        arcAngle = -arcAngle;
    }
    const double a1 = (startAngle - 90) * kRadiansPerDegree;
    const double a2 = (startAngle + arcAngle - 90) * kRadiansPerDegree;
    const double rx = std::trunc(rect->width * 0.5), ry = std::trunc(rect->height * 0.5);
    const double cx = std::trunc(rect->x + rect->width * 0.5), cy = std::trunc(rect->y + rect->height * 0.5);
    *startOut = CanvasPoint{ClampToInt(rx * std::cos(a1) + cx), ClampToInt(ry * std::sin(a1) + cy)};
    *endOut = CanvasPoint{ClampToInt(rx * std::cos(a2) + cx), ClampToInt(ry * std::sin(a2) + cy)};
}

void PictStateInit(PictPlayerState* s)
{
    s->canvas = nullptr;
    s->headerVersion = 0;
    s->reader = nullptr;
    s->target = s->frame = CanvasRect{};
    s->originX = s->originY = 0;
    s->pen = s->text = CanvasPoint{};
    s->rect = s->roundRect = s->oval = s->arcRect = CanvasRect{};
    s->polygon = nullptr;
    s->polygonCount = 0;
    s->arcStart = s->arcAngle = 0;
    s->penLineStyle = 1;
    s->penWidth = s->penHeight = 4;
    s->fontSize = 12;
    s->bold = s->italic = 0;
    (void)s->face.SetBytes("Times New Roman", 15, kVStringCp1252);
    s->familyClass = 2;
    s->penFillStyle = 1;
    s->penPattern = 0;
    s->fillStyle = 1;
    s->fillPattern = 0;
    s->foreground = s->background = CanvasColor{0, 0, 0, 0};
    s->canvasStatePushed = 0;
    s->finished = 0;
}

QelError PictOpen(PictPlayerState* s, IQelStream* stream, const CanvasRect* target, ICanvas* canvas)
{
    if (s == nullptr) return generalErrNULLPointer;
    if (stream == nullptr) return generalErrInvalidParameter;
    if (target != nullptr) s->target = *target;
    if (canvas != nullptr) {
        canvas->AddRef();
        s->canvas = canvas;
    }
    s->reader = new (std::nothrow) PictReader();
    if (s->reader == nullptr) return graphicsErrMemoryError;
    QelError err = PictReadHeader(s->reader, stream);
    if (err != kQelOk) return err;
    s->frame = s->reader->frame;
    if (canvas != nullptr) {
        if ((err = canvas->PushState()) != kQelOk) return err;
        s->canvasStatePushed = 1;
        const uint16_t none = 0, solid = 1;
        const CanvasColor black{0, 0, 0, 0};
        if ((err = canvas->SetTextAlign(kCanvasAlignBottom)) != kQelOk) return err;
        if ((err = canvas->SetFillStyle(&none, &none)) != kQelOk) return err;
        if ((err = canvas->SetLineStyle(&solid, 1, 1)) != kQelOk) return err;
        if ((err = canvas->SetForeColor(&black)) != kQelOk) return err;
        // Nothing the picture holds is drawn outside its target.
        if ((err = canvas->SetClipRect(&s->target)) != kQelOk) return err;
        // A stream of unknown size is given the largest budget.
        s->work = GraphicWork{};
        s->work.budget = GraphicWorkBudget(s->reader->end, MetafileVisibleTargetPixels(s->target, canvas));
    }
    s->text = PictMapPoint(s, 0, 0);
    return kQelOk;
}

QelError PictPlayOpcodes(PictPlayerState* s, uint32_t* progress, uint8_t playAll)
{
    if (s == nullptr) return generalErrNULLPointer;
    if (progress == nullptr || s->reader == nullptr || s->canvas == nullptr) return generalErrInvalidParameter;
    if (s->finished) {
        *progress = 100;
        return kQelOk;
    }
    *progress = 0;
    // Everything drawn for this picture, pixel maps included, is counted against its budget.
    const GraphicWorkScope scope(&s->work);
    for (;;) {
        uint16_t op = 0;
        QelError err = PictReadOpcode(s->reader, &op);
        if (err == generalErrItemNotFound || (err == kQelOk && op == 0x00FF)) {
            *progress = 100;
            s->finished = 1;
            return kQelOk;
        }
        if (err != kQelOk) return err;
        if ((err = PlayOpcode(s, op)) != kQelOk) return err;
        if (s->work.Exhausted()) return graphicsErrPictureTooComplex;
        if (!playAll) return kQelOk;
    }
}

void PictClose(PictPlayerState* s)
{
    if (s == nullptr) return;
    if (s->canvasStatePushed && s->canvas != nullptr) (void)s->canvas->PopState();
    s->canvasStatePushed = 0;
    delete[] s->polygon;
    s->polygon = nullptr;
    s->polygonCount = 0;
    if (s->reader != nullptr) {
        PictCloseReader(s->reader);
        delete s->reader;
        s->reader = nullptr;
    }
    if (s->canvas != nullptr) s->canvas->Release();
    s->canvas = nullptr;
    s->face.Clear();
}

QelError PictGetPictureInfo(IQelStream* stream, uint32_t* widthOut, uint32_t* heightOut, uint32_t* depthOut)
{
    if (stream == nullptr || widthOut == nullptr || heightOut == nullptr || depthOut == nullptr)
        return generalErrInvalidParameter;
    PictPlayerState state;
    PictStateInit(&state);
    QelError err = PictOpen(&state, stream, nullptr, nullptr);
    if (err == kQelOk) {
        *widthOut = uint32_t(state.frame.width);
        *heightOut = uint32_t(state.frame.height);
        *depthOut = 0;
    }
    PictClose(&state);
    return err;
}

QelError PictDrawPicture(GraphicDrawRequest* request, ICanvas* canvas)
{
    static const PlayerSteps<PictPlayerState> kSteps{PictStateInit, PictOpen, PictPlayOpcodes, PictClose};
    return PlayerDrawPicture(request, canvas, kSteps);
}
