// The Windows metafile player: header, records, text by the font's character
// set, embedded bitmaps, and the one-call or step-wise playback driver.
#include "platformlib/metafile/WmfPlayer.h"

#include "foundation/io/IQelStream.h"
#include "platformlib/metafile/MetafileBytes.h"
#include "foundation/text/VString.h"
#include "platformlib/pictures/GraphicDraw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using Params = MetafileParams;

// Rectangle stored bottom, right, top, left.
CanvasRect MapRect(const MetafilePlayerState* s, const Params& p, uint32_t at)
{
    // The record holds bottom at +0, right at +2, top at +4 and left at +6, so the words 50, 100,
    // 10, 20 give the corners (20, 10) and (100, 50). Both corners are mapped before the size is
    // taken, so a mapping that flips an axis gives a negative width or height here. The
    // subtraction runs in double because the difference of two int32 values can overflow.
    const CanvasPoint tl = WmfMapPointToInt(s, p.S16(at + 6), p.S16(at + 4));
    const CanvasPoint br = WmfMapPointToInt(s, p.S16(at + 2), p.S16(at));
    return CanvasRect{tl.x, tl.y, ClampToInt(double(br.x) - tl.x), ClampToInt(double(br.y) - tl.y)};
}

// Point stored y, x.
CanvasPoint MapPointYX(const MetafilePlayerState* s, const Params& p, uint32_t at)
{
    return WmfMapPointToInt(s, p.S16(at + 2), p.S16(at));
}

// Maps count points stored x before y, the reverse of MapPointYX. The length check comes before
// the resize and runs in 64 bits, so a large count can neither wrap the sum nor allocate for
// points the record lacks. False means the points do not fit in the record or memory ran out; a
// count of zero at a valid offset succeeds with an empty vector.
bool MapPoints(const MetafilePlayerState* s, const Params& p, uint32_t at, uint32_t count,
               std::vector<CanvasPoint>& out)
{
    if (!p.Has(uint64_t(at) + uint64_t(count) * 4)) return false;
    try {
        out.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) out[i] = WmfMapPointToInt(s, p.S16(at + i * 4), p.S16(at + i * 4 + 2));
    return true;
}

QelError DrawText(MetafilePlayerState* s, const uint8_t* bytes, uint32_t count, CanvasPoint point)
{
    VString text;
    QelError err = MetafileDecodeText(s, bytes, count, &text);
    if (err != kQelOk) return err;
    return MetafileDrawText(s, &text, point);
}

// Hands over the bytes from dibAt to the record's end as one bitmap. The check keeps p.length -
// dibAt from wrapping below zero. The answer is kQelOk in both cases, so a record without room for
// a bitmap does not end the picture.
QelError DrawDib(MetafilePlayerState* s, const Params& p, uint32_t dibAt, CanvasRect dest)
{
    if (p.Has(dibAt)) MetafileDrawDib(s, p.data + dibAt, p.length - dibAt, dest);
    return kQelOk;
}

// Handlers are grouped by the parameter bytes they need: none, then two, then four, with longer
// records checking the rest themselves. A new case must go in the switch whose check covers its
// reads, or test the length first. A record that is too short is passed over with kQelOk; errors
// come back from applying state, drawing, text and failed allocation.
QelError PlayRecord(MetafilePlayerState* s, uint16_t function, const Params& p)
{
    ICanvas* c = s->canvas;
    SavedDrawingState& d = s->saved;
    QelError err = kQelOk;
    switch (function) {
    case 0x001E: // SAVEDC
        try {
            s->stack.push_back(d);
        } catch (const std::bad_alloc&) {
            return generalErrMemoryError;
        }
        return kQelOk;
    case 0x0127: // RESTOREDC
        // A restore without a matching save falls back to default values instead of reading an
        // empty stack.
        if (s->stack.empty()) {
            d = SavedDrawingState{};
        } else {
            d = s->stack.back();
            s->stack.pop_back();
        }
        return kQelOk;
    default: break;
    }
    // Every other handled record reads at least one parameter word.
    if (!p.Has(2)) return kQelOk;
    switch (function) {
    case 0x0102: s->backMode = p.U16(0) == 1 ? 1 : 2; return kQelOk;
    case 0x0103: s->mapMode = p.S16(0); return kQelOk;
    case 0x0106: s->polyFillMode = p.S16(0); return kQelOk;
    case 0x012D: ObjectTableSelect(s, p.S16(0)); return kQelOk;
    case 0x01F0: ObjectTableDelete(s, p.S16(0)); return kQelOk;
    case 0x012E: {
        const uint16_t a = p.U16(0);
        // Baseline is two bits, 0x18, and contains the bottom bit 8, so it has to be tested first:
        // 0x18 gives baseline, 0x08 bottom, and 0x10 or 0 top. The result goes straight to the
        // canvas and is not kept in the state here.
        const uint32_t align = (a & 0x18) == 0x18 ? kCanvasAlignBaseline : (a & 8) ? kCanvasAlignBottom : kCanvasAlignTop;
        return c->SetTextAlign(align);
    }
    default: break;
    }
    if (!p.Has(4)) return kQelOk;
    switch (function) {
    case 0x0201: s->backColor = p.U32(0); return kQelOk;
    case 0x0209: s->textColor = p.U32(0); return kQelOk;
    // The pairs in these records are stored y first. They are kept in logical units and take
    // effect when later records map their points.
    case 0x020B: d.windowOrgY = p.S16(0); d.windowOrgX = p.S16(2); return kQelOk;
    case 0x020C: d.windowExtY = p.S16(0); d.windowExtX = p.S16(2); return kQelOk;
    case 0x0214: d.currentY = p.S16(0); d.currentX = p.S16(2); return kQelOk;
    case 0x0213: { // LINETO
        const CanvasPoint to = MapPointYX(s, p, 0);
        // The start must be mapped before the current position is overwritten below. With a
        // current position of (10, 20) and the words 40, 30, the line runs from (10, 20) to (30,
        // 40), and the next LINETO starts at (30, 40). The position stays in logical units, so a
        // later window change applies to it too.
        const CanvasPoint from = WmfMapPointToInt(s, d.currentX, d.currentY);
        d.currentY = p.S16(0);
        d.currentX = p.S16(2);
        if ((err = ApplyDrawingState(s, c)) != kQelOk) return err;
        const CanvasPoint ends[2] = {from, to};
        MetafileChargeShape(s->target, 2, ends, nullptr);
        return c->DrawLine(&from, &to);
    }
    case 0x0324: // POLYGON
    case 0x0325: { // POLYLINE
        std::vector<CanvasPoint> pts;
        // The points follow the count word, so a count of 3 needs 2 + 12 = 14 bytes.
        if (!MapPoints(s, p, 2, p.U16(0), pts)) return kQelOk; // the count reaches past the record
        if ((err = ApplyDrawingState(s, c)) != kQelOk) return err;
        if (pts.empty()) return kQelOk;
        if (function == 0x0324) return DrawPolygonShape(s, uint32_t(pts.size()), pts.data(), c);
        MetafileChargeShape(s->target, uint32_t(pts.size()), pts.data(), nullptr);
        return c->DrawPolyline(uint32_t(pts.size()), pts.data());
    }
    case 0x0538: { // POLYPOLYGON
        const uint32_t n = p.U16(0);
        // The counts come first, then the points of the polygons back to back. With two polygons
        // of 3 and 4 points, the first points start at 6, the second at 18, and the data ends at
        // 34.
        uint64_t at = 2 + uint64_t(n) * 2;
        if (!p.Has(at)) return kQelOk;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t count = p.U16(2 + i * 2);
            std::vector<CanvasPoint> pts;
            // Narrowing the offset loses nothing: the check above, or the previous successful
            // MapPoints, has shown that it lies within the record. A polygon that does not fit
            // ends the record, but those before it are already drawn.
            if (!MapPoints(s, p, uint32_t(at), count, pts)) return kQelOk;
            at += uint64_t(count) * 4;
            if ((err = ApplyDrawingState(s, c)) != kQelOk) return err;
            if (count != 0 && (err = DrawPolygonShape(s, count, pts.data(), c)) != kQelOk) return err;
        }
        return kQelOk;
    }
    case 0x02FA: { // CREATEPENINDIRECT
        if (!p.Has(10)) return kQelOk;
        MetafileObject o;
        o.kind = kMetafileObjectPen;
        o.pen.style = p.S16(0);
        double width = p.S16(2);
        // Widths of zero or below count as one logical unit, so the pen keeps a width before
        // scaling.
        if (width < 1) width = 1;
        // The unit scale can be negative when an axis points up; a width needs its magnitude
        // alone. The width is converted to device units now, so later mapping changes do not alter
        // a stored pen.
        double unit = MapModeUnitScale(s);
        if (unit < 0) unit = -unit;
        o.pen.widthX = MapWidthToDevice(s, width * unit);
        o.pen.widthY = MapHeightToDevice(s, width * unit);
        o.pen.color = p.U32(6);
        // The new pen becomes the current one at once, besides going into the object table. The
        // table's answer is dropped, so a failed add does not stop playback. Brushes and fonts are
        // handled the same way.
        s->scratch = o;
        s->pen = o.pen;
        (void)ObjectTableAdd(s, o);
        return kQelOk;
    }
    case 0x02FC: { // CREATEBRUSHINDIRECT
        if (!p.Has(8)) return kQelOk;
        MetafileObject o;
        o.kind = kMetafileObjectBrush;
        o.brush.style = p.S16(0);
        o.brush.color = p.U32(2);
        o.brush.hatch = p.S16(6);
        s->scratch = o;
        s->brush = o.brush;
        (void)ObjectTableAdd(s, o);
        return kQelOk;
    }
    case 0x02FB: { // CREATEFONTINDIRECT
        // The 18 bytes are five words and eight single bytes; the face name follows and may be cut
        // short by the record's end.
        if (!p.Has(18)) return kQelOk;
        MetafileObject o;
        o.kind = kMetafileObjectFont;
        MetafileFont& f = o.font;
        // The sign of the height is dropped. The absolute value is taken in 32 bits because 32768,
        // from -32768, does not fit in int16_t; it is limited to 32767.
        f.height = int16_t(std::abs(int32_t(p.S16(0))) > 32767 ? 32767 : std::abs(int32_t(p.S16(0))));
        f.width = p.S16(2);
        f.escapement = p.S16(4);
        f.orientation = p.S16(6);
        f.weight = p.S16(8);
        const uint8_t* b = p.data + 10;
        f.italic = b[0], f.underline = b[1], f.strikeOut = b[2], f.charset = b[3];
        f.outPrecision = b[4], f.clipPrecision = b[5], f.quality = b[6], f.pitchAndFamily = b[7];
        memset(f.face, 0, sizeof f.face);
        // Copies up to 31 characters, stopping at a zero byte or at the record's end. The memset
        // above leaves zeros after the name, so a name without a terminator in the record still
        // ends.
        for (uint32_t i = 0; i < 31 && 18 + i < p.length && p.data[18 + i] != 0; ++i)
            f.face[i] = char(p.data[18 + i]);
        s->scratch = o;
        s->font = f;
        (void)ObjectTableAdd(s, o);
        return kQelOk;
    }
    case 0x0412: { // SCALEVIEWPORTEXT: yDenom, yNum, xDenom, xNum
        if (!p.Has(8)) return kQelOk;
        const int16_t yDenom = p.S16(0), yNum = p.S16(2), xDenom = p.S16(4), xNum = p.S16(6);
        if (yDenom == 0 || yNum == 0 || xDenom == 0) return kQelOk; // no factor divides by zero
        d.viewportFactorsSet = 1;
        // The divisions run in double and keep fractions: yNum 3 over yDenom 4 gives 0.75, where
        // integer division would give 0.
        d.factorY = double(yNum) / yDenom;
        d.factorX = double(xNum) / xDenom;
        return kQelOk;
    }
    case 0x0418: // ELLIPSE
    case 0x041B: { // RECTANGLE
        if (!p.Has(8)) return kQelOk;
        const CanvasRect r = MapRect(s, p, 0);
        if ((err = ApplyDrawingState(s, c)) != kQelOk) return err;
        return function == 0x0418 ? DrawEllipseShape(s, &r, c) : DrawRectangleShape(s, &r, c);
    }
    case 0x061C: { // ROUNDRECT: drawn square-cornered
        if (!p.Has(12)) return kQelOk;
        // The first four bytes are the corner size, which is not used, so the rectangle starts at
        // offset 4.
        const CanvasRect r = MapRect(s, p, 4);
        if ((err = ApplyDrawingState(s, c)) != kQelOk) return err;
        return DrawRectangleShape(s, &r, c);
    }
    case 0x0817: // ARC
    case 0x081A: // PIE
    case 0x0830: { // CHORD
        if (!p.Has(16)) return kQelOk;
        // The end point is stored before the start point, and the shape helpers take them in that
        // order too. Swapping them would draw the other part of the ellipse.
        const CanvasPoint end = MapPointYX(s, p, 0);
        const CanvasPoint start = MapPointYX(s, p, 4);
        const CanvasRect r = MapRect(s, p, 8);
        if ((err = ApplyDrawingState(s, c)) != kQelOk) return err;
        if (function == 0x0817) return DrawArcShape(s, &r, &end, &start, c);
        if (function == 0x081A) return DrawPieShape(s, &r, &end, &start, c);
        return DrawChordShape(s, &r, &end, &start, c);
    }
    case 0x0521: { // TEXTOUT: count, text, padding, y, x
        const int16_t count = p.S16(0);
        if (count <= 0) return kQelOk;
        // The text is padded to an even length before the point. Five characters take six bytes,
        // so the point is at 8 and the record needs 12 bytes of parameters.
        const uint64_t pointAt = 2 + ((uint64_t(count) + 1) & ~uint64_t(1));
        if (!p.Has(pointAt + 4)) return kQelOk; // the text or its point lies outside the record
        return DrawText(s, p.data + 2, uint32_t(count), MapPointYX(s, p, uint32_t(pointAt)));
    }
    case 0x0A32: { // EXTTEXTOUT: y, x, count, options, [rectangle], text
        if (!p.Has(8)) return kQelOk;
        const int16_t count = p.S16(4);
        if (count <= 0) return kQelOk;
        // With options set, eight bytes of rectangle come before the text. They are stepped over
        // and not applied.
        const uint32_t textAt = p.U16(6) != 0 ? 16 : 8;
        if (!p.Has(uint64_t(textAt) + uint64_t(count))) return kQelOk;
        return DrawText(s, p.data + textAt, uint32_t(count), MapPointYX(s, p, 0));
    }
    case 0x0B41: { // DIBSTRETCHBLT
        if (!p.Has(20)) return kQelOk;
        // The destination is stored in reverse: height at 12, width at 14, y at 16 and x at 18.
        // Width and height are read unsigned, and the bitmap follows at 20.
        const CanvasPoint at = WmfMapPointToInt(s, p.S16(18), p.S16(16));
        const CanvasRect dest{at.x, at.y, ClampToInt(MapWidthToDevice(s, p.U16(14))),
                              ClampToInt(MapHeightToDevice(s, p.U16(12)))};
        return DrawDib(s, p, 20, dest);
    }
    case 0x0F43: { // STRETCHDIB
        // When the record starts with this value, the destination fields and the bitmap sit two
        // bytes later. The length check and the reads below must all include the shift.
        const uint32_t shift = p.U32(0) == 0x00F00021 ? 2 : 0;
        if (!p.Has(22 + shift)) return kQelOk;
        double x = 0, y = 0;
        // The corner is kept in double because the height correction below needs the fractions
        // that an integer point has lost.
        WmfMapPoint(s, p.S16(20 + shift), p.S16(18 + shift), &x, &y);
        const double w = MapWidthToDevice(s, p.U16(16 + shift));
        const double h = MapHeightToDevice(s, p.U16(14 + shift));
        // With y at 10.4 and a height of 5.7 the fractions add up to 1.1: the bottom, 16.1, lies
        // one pixel row further than the whole parts 10 + 5 reach, so the height gains one. The
        // limit just under 1 absorbs floating-point error, and the INT32_MAX test keeps the
        // increment from overflowing.
        int32_t height = ClampToInt(h);
        // Stacked strips leave no gap between them.
        if ((y - std::floor(y)) + (h - std::floor(h)) >= 0.99999999 && height < INT32_MAX) ++height;
        const CanvasRect dest{ClampToInt(x), ClampToInt(y), ClampToInt(w), height};
        return DrawDib(s, p, 22 + shift, dest);
    }
    default:
        return kQelOk; // records without a handler are passed over
    }
}

} // namespace

QelError WmfReadHeader(WmfHeader* header, IQelStream* stream)
{
    if (header == nullptr) return generalErrNULLPointer;
    if (stream == nullptr) return generalErrInvalidParameter;
    // The new reference is taken before the old one is released, so reading again from the same
    // stream cannot destroy it in between. The header keeps its reference even when a later step
    // fails.
    stream->AddRef();
    if (header->stream != nullptr) header->stream->Release();
    header->stream = stream;
    QelError err = stream->Seek(0, kStreamSeekStart);
    uint8_t b[22];
    if (err == kQelOk) err = MetafileReadExact(stream, b, 4);
    if (err != kQelOk) return err;
    // These four bytes mark a placeable header, 22 bytes that come before the standard one. The
    // stream is then positioned again, because the probe has already consumed four bytes.
    header->start = (b[0] == 0xD7 && b[1] == 0xCD && b[2] == 0xC6 && b[3] == 0x9A) ? 22 : 0;
    if ((err = stream->Seek(int32_t(header->start), kStreamSeekStart)) != kQelOk) return err;
    if ((err = MetafileReadExact(stream, b, 18)) != kQelOk) return err;
    const Params p{b, 18};
    // The header gives its own size in words, and 9 words are the 18 bytes just read. On success
    // the stream stands at the first record, where WmfReadRecord expects it.
    if (p.U16(2) != 9) return generalErrNotImplemented;
    header->version = p.U16(4);
    header->fileSizeWords = p.U32(6);
    header->objectCount = p.U16(10);
    header->largestRecordWords = p.U32(12);
    return kQelOk;
}

QelError WmfReadRecord(WmfHeader* header, uint16_t* functionOut, std::vector<uint8_t>* buffer, uint32_t* lengthOut)
{
    if (header == nullptr || header->stream == nullptr) return generalErrNULLPointer;
    if (functionOut == nullptr || buffer == nullptr || lengthOut == nullptr) return generalErrInvalidParameter;
    IQelStream* stream = header->stream;
    uint8_t b[6];
    QelError err = MetafileReadExact(stream, b, 6);
    if (err != kQelOk) return err;
    const Params h{b, 6};
    uint32_t size = h.U32(0);
    const uint16_t function = h.U16(4);
    // The end record is both the minimum size and function 0. Function 0 with another size is read
    // as an ordinary record, which PlayRecord passes over.
    if (size == 3 && function == 0) return generalErrItemNotFound;
    uint32_t position = 0, total = 0;
    if ((err = stream->Tell(&position)) != kQelOk) return err;
    if ((err = stream->GetSize(&total)) != kQelOk) return err;
    // The position is already behind the 6-byte record header, so left counts parameter bytes,
    // while size counts words including the header. With 4 bytes left, a size of 0x00070005 is too
    // long, but its low word 5 means 10 bytes, exactly 4 + 6, and is accepted.
    const uint64_t left = position > total ? 0 : total - position;
    // Some writers leave garbage in the size's high word: a size that outruns the file but whose low
    // word fits is taken by its low word.
    if (uint64_t(size) * 2 - 6 > left && size > 0xFFFF && uint64_t(size & 0xFFFF) * 2 <= left + 6)
        size &= 0xFFFF;
    // A size below the record's own header would give a negative parameter length.
    if (size < 3) return generalErrInvalidParameter;
    // A size of 3 is a bare header and gives length 0; size is at least 3 here, so the subtraction
    // cannot wrap.
    const uint64_t length = uint64_t(size) * 2 - 6;
    if (length > left) return vfileErrEOF; // the record outruns the file
    try {
        // The buffer grows but does not shrink, so bytes of an earlier, longer record may follow
        // the current one. Callers must go by lengthOut, not by the buffer's size.
        if (buffer->size() < length) buffer->resize(size_t(length));
    } catch (const std::bad_alloc&) {
        return graphicsErrMemoryError;
    }
    if (length != 0 && (err = MetafileReadExact(stream, buffer->data(), uint32_t(length))) != kQelOk) return err;
    *functionOut = function;
    *lengthOut = uint32_t(length);
    return kQelOk;
}

QelError WmfOpen(MetafilePlayerState* state, IQelStream* stream, const CanvasRect* target, ICanvas* canvas)
{
    const QelError begun = MetafileBeginOpen(state, stream, target, canvas);
    if (begun != kQelOk) return begun;
    // The header belongs to the state from here on. The error returns below leave it there and
    // free nothing themselves.
    state->wmf = new (std::nothrow) WmfHeader();
    if (state->wmf == nullptr) return graphicsErrMemoryError;
    // The header must be read before MetafileFinishOpen, which takes its largest record, converted
    // from words to bytes, as the buffer size.
    QelError err = WmfReadHeader(state->wmf, stream);
    if (err != kQelOk) return err;
    if (canvas != nullptr) ClipTargetToCanvas(state, &state->target, canvas);
    // The buffer starts at the header's largest record but never beyond the stream's size: it grows
    // when a record needs more.
    return MetafileFinishOpen(state, stream, uint64_t(state->wmf->largestRecordWords) * 2, canvas);
}

QelError WmfPlayRecord(MetafilePlayerState* state, uint16_t function, const uint8_t* params, uint32_t length)
{
    if (state == nullptr) return generalErrNULLPointer;
    if (state->canvas == nullptr) return generalErrInvalidParameter;
    // Null parameters are given length 0, so handlers that read parameters stop at their length
    // check, while SAVEDC and RESTOREDC still work.
    return PlayRecord(state, function, Params{params, params == nullptr ? 0 : length});
}

QelError WmfPlayRecords(MetafilePlayerState* state, uint32_t* progress, uint8_t playAll)
{
    if (state == nullptr) return generalErrNULLPointer;
    if (progress == nullptr || state->wmf == nullptr || state->canvas == nullptr) return generalErrInvalidParameter;
    // One call reads and plays one record. A read error, including the generalErrItemNotFound of
    // the end record, goes back to MetafileRunRecords unchanged.
    return MetafileRunRecords(state, progress, playAll, [](MetafilePlayerState* s) {
        uint16_t function = 0;
        uint32_t length = 0;
        const QelError err = WmfReadRecord(s->wmf, &function, &s->buffer, &length);
        if (err != kQelOk) return err;
        // The buffer's address is taken after the read, because reading a longer record may have
        // moved it.
        return PlayRecord(s, function, Params{s->buffer.data(), length});
    });
}

// Measuring and drawing share these steps, so both open a metafile with the same header checks.
static const MetafilePlayerOps kWmfOps{WmfStateInit, WmfOpen, WmfPlayRecords};

QelError WmfGetPictureInfo(IQelStream* stream, uint32_t* widthOut, uint32_t* heightOut, uint32_t* depthOut)
{
    // A metafile without a placeable header has no size of its own: it answers one by one.
    return MetafileGetPictureInfo(stream, kWmfOps, [](const MetafilePlayerState*, uint32_t* w, uint32_t* h) {
        *w = 1;
        *h = 1;
    }, widthOut, heightOut, depthOut);
}

QelError WmfDrawPicture(GraphicDrawRequest* request, ICanvas* canvas)
{
    return MetafileDrawPicture(request, canvas, kWmfOps);
}
