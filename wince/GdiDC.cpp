// Device contexts and the objects behind GDI handles: creation, selection,
// deletion, stock objects, the DC's colours and modes, clip regions, and the
// pixel coding of every surface format. Surface DCs are what the window layer
// hands out from GetDC and BeginPaint; memory DCs draw into bitmaps.
#include "wince/GdiInternal.h"

#include "wince/Font.h"
#include "wince/Kernel.h"
#include "wince/Window.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace gdi {

HFONT StockSystemFont(); // FontGdi.cpp

namespace {

// Addresses of the DCs that exist now. A handle is the DC's own address, so looking it up here
// first lets ToDC turn down a stale or foreign handle without reading the memory behind it.
std::unordered_set<void*>& LiveDCs() {
    static std::unordered_set<void*> s;
    return s;
}
// The same register for pens, brushes, bitmaps, fonts and regions. It is apart from the DCs, so a
// handle of one sort does not resolve as the other.
std::unordered_set<void*>& LiveObjects() {
    static std::unordered_set<void*> s;
    return s;
}

// Gives back one selection. An object whose deletion was asked for while it was selected is
// destroyed here when the count reaches 0, so the pointer must not be used after this call. Null
// and stock objects pass through untouched.
void Release(Object* o) {
    if (!o || o->stock) return;
    if (o->selected > 0) --o->selected;
    if (o->selected == 0 && o->deletePending) {
        LiveObjects().erase(o);
        delete o;
    }
}

// Counts one more holder, to be matched by a Release. Stock objects are not counted, as they are
// not destroyed.
void Hold(Object* o) {
    if (o && !o->stock) ++o->selected;
}

// The mark makes Hold, Release and DeleteObject leave the object alone, so it lasts as long as the
// program.
HGDIOBJ MakeStock(Object* o) {
    o->stock = true;
    return Register(o);
}

// The pen is not yet known as a handle; the caller passes it to Register or MakeStock. The top
// byte of the colour is dropped, leaving the three channels.
Pen* NewPen(int style, int width, COLORREF c) {
    Pen* p = new Pen;
    p->style = style;
    p->width = width;
    p->color = c & 0xFFFFFF;
    return p;
}

Brush* NewSolidBrush(COLORREF c) {
    Brush* b = new Brush;
    b->color = c & 0xFFFFFF;
    return b;
}

// The screen the programs run on: 240x320 unless TESSARY_SCREEN asks for more.
void ScreenSize(int& w, int& h) {
    w = 240;
    h = 320;
    if (const char* s = std::getenv("TESSARY_SCREEN")) {
        int a = 0, b = 0;
        // Both numbers must be read and lie between 1 and 8192, otherwise the default of 240 by
        // 320 stays in full. "480x640" gives w = 480 and h = 640; "480" alone changes nothing.
        if (std::sscanf(s, "%dx%d", &a, &b) == 2 && a > 0 && b > 0 && a <= 8192 && b <= 8192) {
            w = a;
            h = b;
        }
    }
}

// Fills in the handles but takes no counts. The two functions that create DCs call HoldState
// straight afterwards.
void InitDCState(DC* dc) {
    dc->state = DCState();
    dc->state.pen = GetStockObject(BLACK_PEN);
    dc->state.brush = GetStockObject(WHITE_BRUSH);
    dc->state.font = GetStockObject(SYSTEM_FONT);
}

// One 1x1 bitmap shared by every new memory DC until a real one is selected. Being stock, it is
// not tied to a DC through selectedInto, so it can sit in many at once.
Bitmap* DefaultMonoBitmap() {
    static Bitmap* b = [] {
        Bitmap* m = NewBitmap(1, 1, 1, true);
        m->format.monoDevice = true;
        m->stock = true;
        Register(m);
        return m;
    }();
    return b;
}

void ReleaseState(DCState& s) {
    Release(ToObject(s.pen));
    Release(ToObject(s.brush));
    Release(ToObject(s.font));
}

void HoldState(DCState& s) {
    Hold(ToObject(s.pen));
    Hold(ToObject(s.brush));
    Hold(ToObject(s.font));
}

} // namespace

// Handhelds: 96 dots per inch at 240 pixels across, 192 at 480.
int ScreenDpi() {
    int w, h;
    ScreenSize(w, h);
    // The shorter side decides, so turning the screen does not change the value. A screen of
    // 360x640 gives 144, and anything narrower than 240 stays at 96.
    return std::max(96, 96 * std::min(w, h) / 240);
}

DC* ToDC(HDC h) {
    if (!h || !LiveDCs().count(h)) return nullptr;
    return reinterpret_cast<DC*>(h);
}

Object* ToObject(HGDIOBJ h) {
    if (!h || !LiveObjects().count(h)) return nullptr;
    Object* o = reinterpret_cast<Object*>(h);
    // An object waiting for its last DC is still registered but no longer answers to its handle,
    // so it can be neither selected anew nor deleted twice.
    return o->deletePending ? nullptr : o;
}

// The handle is the object's address. It stays valid until the address is taken out of the
// register, which has to happen before the object is deleted.
HGDIOBJ Register(Object* o) {
    LiveObjects().insert(o);
    return reinterpret_cast<HGDIOBJ>(o);
}

// The pixel memory comes from calloc in NewBitmap, hence free and not delete. A bitmap that owns
// no memory can leave the pointer null, which free accepts.
Bitmap::~Bitmap() { std::free(owned); }

// Returns an unregistered bitmap with its pixels at 0, or null when a size is out of range or
// memory is short. The side limit of 32767 also keeps the stride calculation within an int.
Bitmap* NewBitmap(int width, int height, int bpp, bool topDown) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
    // Rows are padded to whole 32-bit units. Ten pixels of 1 bit take 4 bytes, five pixels of 24
    // bits take 15 and are padded to 16.
    int stride = ((width * bpp + 31) / 32) * 4;
    size_t size = (size_t)stride * (size_t)height;
    if (size > (size_t)512 << 20) return nullptr;
    BYTE* mem = static_cast<BYTE*>(std::calloc(size, 1));
    if (!mem) return nullptr;
    Bitmap* b = new Bitmap;
    b->owned = mem;
    b->surface.width = width;
    b->surface.height = height;
    b->surface.bitsPerPixel = bpp;
    b->surface.stride = stride;
    b->surface.topDown = topDown;
    b->surface.bits = mem;
    b->format.bpp = bpp;
    // Other depths keep the masks that PixelFormat starts with; a caller that wants another layout
    // sets them afterwards.
    if (bpp == 32) {
        b->format.rMask = 0xFF0000;
        b->format.gMask = 0x00FF00;
        b->format.bMask = 0x0000FF;
    }
    return b;
}

PixelFormat FormatOfSurface(const WinceSurface& s) {
    PixelFormat f;
    f.bpp = s.bitsPerPixel;
    if (f.bpp == 32 || f.bpp == 24) {
        f.rMask = 0xFF0000;
        f.gMask = 0x00FF00;
        f.bMask = 0x0000FF;
    }
    // A window surface carries no colour table, so 1 bit is treated as monochrome device format
    // and takes its colours from the DC's text and background.
    if (f.bpp == 1) f.monoDevice = true;
    return f;
}

void TargetOfBitmap(Bitmap* b, Target& t) {
    t.bits = b->surface.bits;
    t.width = b->surface.width;
    t.height = b->surface.height;
    t.stride = b->surface.stride;
    t.topDown = b->surface.topDown;
    t.format = b->format;
    // The target points into the bitmap's own colour table and pixels, so it must not outlive the
    // bitmap or a change to its palette.
    if (!b->palette.empty()) {
        t.format.palette = b->palette.data();
        t.format.paletteSize = (int)b->palette.size();
    }
    t.clip = RECT{0, 0, t.width, t.height};
    t.origin = POINT{0, 0};
}

// Describes where a DC draws: pixels, format, origin and the clip in device coordinates. False
// means there are no pixels to draw on; an empty clip still returns true and the drawing code
// finds nothing to do.
bool GetTarget(DC* dc, Target& t) {
    if (dc->memory) {
        if (!dc->bitmap) return false;
        TargetOfBitmap(dc->bitmap, t);
    } else {
        WinceSurface* s = dc->surface;
        if (!s || !s->bits || s->width <= 0 || s->height <= 0) return false;
        t.bits = s->bits;
        t.width = s->width;
        t.height = s->height;
        t.stride = s->stride;
        t.topDown = s->topDown;
        t.format = FormatOfSurface(*s);
        t.origin = dc->origin;
        // The base clip is cut to the surface, so code that stays within the target's clip also
        // stays within the pixel memory, even if a window reaches past the edge.
        RECT c = dc->baseClip;
        RECT all{0, 0, s->width, s->height};
        if (!IntersectRect(&t.clip, &c, &all)) t.clip = RECT{0, 0, 0, 0};
    }
    if (dc->state.hasClip) {
        RECT r = dc->state.clip;
        // The selected clip is stored in the DC's logical units and is moved by the origin here.
        // With an origin of (20, 30) a clip of (0, 0, 10, 10) becomes (20, 30, 30, 40). It can
        // shrink the area but not widen it.
        OffsetRect(&r, t.origin.x, t.origin.y);
        RECT c = t.clip;
        if (!IntersectRect(&t.clip, &c, &r)) t.clip = RECT{0, 0, 0, 0};
    }
    return true;
}

// Shifting a 32-bit value by 32 is undefined in C++, so that depth is answered separately. 16 bits
// give 0xFFFF.
DWORD PixelMask(const PixelFormat& f) { return f.bpp >= 32 ? 0xFFFFFFFFu : ((1u << f.bpp) - 1); }

namespace {
// Asked for every pixel a blit converts: the standard bit counts, not a walk over the bits.
int MaskShift(DWORD m) { return m ? std::countr_zero(m) : 0; }
int MaskBits(DWORD m) { return std::popcount(m); }
// The screen's own format and most surfaces': converted without asking the masks.
bool Is565(const PixelFormat& f) {
    return f.bpp == 16 && f.rMask == 0xF800 && f.gMask == 0x07E0 && f.bMask == 0x001F;
}
// A channel of n bits widened to 8 by repeating its top bits, so white stays white.
BYTE Widen(DWORD v, int n) {
    if (n <= 0) return 0;
    // Channels wider than 8 bits keep their top 8.
    if (n >= 8) return (BYTE)(v >> (n - 8));
    DWORD x = v << (8 - n);
    // For 5 bits the value 0x1F is first 0xF8, then 0xF8 | 0x07 = 0xFF; the value 0x10 becomes
    // 0x80 | 0x04 = 0x84.
    for (int filled = n; filled < 8; filled += n) x |= x >> n;
    return (BYTE)x;
}
// Searches by squared distance over the three channels. On a tie the lowest index wins, and an
// empty palette gives 0.
DWORD NearestIndex(const COLORREF* pal, int n, COLORREF c) {
    int best = 0;
    // A negative distance marks that no entry has been looked at yet, so the first one is taken
    // whatever its distance.
    long bestD = -1;
    for (int i = 0; i < n; ++i) {
        long dr = (long)GetRValue(pal[i]) - GetRValue(c), dg = (long)GetGValue(pal[i]) - GetGValue(c),
             db = (long)GetBValue(pal[i]) - GetBValue(c);
        long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = i;
            if (d == 0) break;
        }
    }
    return (DWORD)best;
}
} // namespace

DWORD ColorToPixel(const PixelFormat& f, COLORREF c) {
    BYTE r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    switch (f.bpp) {
    case 1:
        // A 1-bit bitmap with its own palette takes the nearer entry. Otherwise the channel sum,
        // at most 765, is cut near its middle: (128, 128, 128) sums to 384 and gives 1, (127, 127,
        // 127) sums to 381 and gives 0.
        if (f.palette && !f.monoDevice) return NearestIndex(f.palette, f.paletteSize, c);
        // A monochrome device bitmap: only white is white.
        return (r + g + b) > 382 ? 1 : 0;
    case 4:
    case 8:
        if (f.palette) return NearestIndex(f.palette, f.paletteSize, c);
        // Without a palette the value is a grey level. The weights add up to 256, so a grey of 200
        // stays 200 at 8 bits; the extra shift by 4 leaves the top four bits, and white becomes
        // 15.
        return f.bpp == 8 ? (DWORD)((r * 77 + g * 151 + b * 28) >> 8) : (DWORD)((r * 77 + g * 151 + b * 28) >> 12);
    case 24:
        return ((DWORD)r << 16) | ((DWORD)g << 8) | b;
    default: {
        if (Is565(f)) return ((DWORD)(r >> 3) << 11) | ((DWORD)(g >> 2) << 5) | (DWORD)(b >> 3);
        auto put = [](BYTE v, DWORD mask) -> DWORD {
            // Fits an 8-bit channel into its mask. For the mask 0x7C00 there are 5 bits starting
            // at bit 10, so 255 becomes 31 and then 0x7C00. Wider channels are shifted up instead,
            // and a missing channel adds nothing.
            int n = MaskBits(mask), s = MaskShift(mask);
            if (n == 0) return 0;
            DWORD x = n >= 8 ? ((DWORD)v << (n - 8)) : ((DWORD)v >> (8 - n));
            return (x << s) & mask;
        };
        return put(r, f.rMask) | put(g, f.gMask) | put(b, f.bMask);
    }
    }
}

// The reverse of ColorToPixel. An index past the end of a 4- or 8-bit palette gives black instead
// of reading beyond the table.
COLORREF PixelToColor(const PixelFormat& f, DWORD v) {
    switch (f.bpp) {
    case 1:
        if (f.palette && !f.monoDevice && (int)v < f.paletteSize) return f.palette[v];
        return v ? 0xFFFFFF : 0;
    case 4:
    case 8:
        if (f.palette) return (int)v < f.paletteSize ? f.palette[v] : 0;
        {
            // Multiplying by 17 spreads the 16 grey levels over the full range: 0 stays 0 and 15
            // becomes 255.
            BYTE g = f.bpp == 8 ? (BYTE)v : (BYTE)(v * 17);
            return RGB(g, g, g);
        }
    case 24:
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    default: {
        if (Is565(f)) {
            // The top bits are repeated in the low ones, so 31 becomes 248 | 7 = 255. Converting
            // back drops those copies, and a 5-6-5 pixel survives the round trip unchanged.
            DWORD r5 = (v >> 11) & 0x1F, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
            return RGB((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2));
        }
        auto get = [v](DWORD mask) -> BYTE {
            return Widen((v & mask) >> MaskShift(mask), MaskBits(mask));
        };
        return RGB(get(f.rMask), get(f.gMask), get(f.bMask));
    }
    }
}

// Does no range check: x and y must lie within the target, which the callers make sure of by
// clipping first. The value is in the surface's own coding, not a colour.
DWORD ReadPixelValue(const Target& t, int x, int y) {
    const BYTE* row = t.Row(y);
    switch (t.format.bpp) {
    case 1:
        // The leftmost pixel is the highest bit of its byte. Pixel 10 is found in byte 1, bit 5.
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        // An even column is the upper half of the byte, an odd one the lower.
        return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8:
        return row[x];
    case 16:
        return (DWORD)row[2 * x] | ((DWORD)row[2 * x + 1] << 8);
    case 24:
        return (DWORD)row[3 * x] | ((DWORD)row[3 * x + 1] << 8) | ((DWORD)row[3 * x + 2] << 16);
    default: {
        DWORD v;
        // Copied through memcpy so that the row need not be aligned for a 32-bit access.
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    }
}

// Stores the low bits of v that fit the format and keeps neighbours sharing the byte intact. The
// same rule on x and y holds as for reading.
void WritePixelValue(const Target& t, int x, int y, DWORD v) {
    BYTE* row = t.Row(y);
    switch (t.format.bpp) {
    case 1: {
        BYTE bit = (BYTE)(0x80 >> (x & 7));
        if (v & 1)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= (BYTE)~bit;
        break;
    }
    case 4: {
        BYTE& b = row[x >> 1];
        // Replaces one half of the byte and carries the other over, since it belongs to the
        // neighbouring pixel.
        b = (x & 1) ? (BYTE)((b & 0xF0) | (v & 0xF)) : (BYTE)((b & 0x0F) | ((v & 0xF) << 4));
        break;
    }
    case 8:
        row[x] = (BYTE)v;
        break;
    case 16:
        row[2 * x] = (BYTE)v;
        row[2 * x + 1] = (BYTE)(v >> 8);
        break;
    case 24:
        row[3 * x] = (BYTE)v;
        row[3 * x + 1] = (BYTE)(v >> 8);
        row[3 * x + 2] = (BYTE)(v >> 16);
        break;
    default:
        std::memcpy(row + 4 * x, &v, 4);
        break;
    }
}

DWORD ApplyRop2(int rop2, DWORD p, DWORD d, DWORD mask) {
    if (rop2 == R2_COPYPEN) return p;
    // The codes run from 1 to 16, and less one they are a truth table with bit number 2 for pen
    // plus 1 for destination. R2_XORPEN is 7, so t is 6 and the result is (~p & d) | (p & ~d), the
    // exclusive or.
    unsigned t = (unsigned)(rop2 - 1) & 0xF;
    DWORD r = 0;
    if (t & 1) r |= ~p & ~d;
    if (t & 2) r |= ~p & d;
    if (t & 4) r |= p & ~d;
    if (t & 8) r |= p & d;
    // The complements set bits above the pixel's depth, which the mask removes again.
    return r & mask;
}

DWORD ApplyRop3(BYTE rop, DWORD p, DWORD s, DWORD d, DWORD mask) {
    // Common operations are answered directly. None of them complements a value, so operands
    // within the pixel's depth give a result within it and no mask is needed.
    switch (rop) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x5A: return p ^ d;
    case 0xAA: return d;
    default: break;
    }
    DWORD r = 0;
    // Each set bit of the code adds one combination, worked out for all bits of the pixel at once.
    // For 0xB8 the bits 3, 4, 5 and 7 are set, which comes to: the destination where the source is
    // 1, the pattern where it is 0.
    for (int i = 0; i < 8; ++i) {
        if (!(rop & (1 << i))) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r & mask;
}

// Turns a brush handle into pixels of the target's format, so filling needs no colour conversion.
// The result depends on the DC's colours and origin at this moment and should be resolved again
// after they change.
PaintBrush ResolveBrush(DC* dc, const Target& t, HBRUSH h) {
    PaintBrush pb;
    Brush* b = ToObjectOf<Brush>(h, Kind::Brush);
    if (!b || b->style == BS_NULL) return pb;
    pb.null = false;
    // The pattern is anchored to the DC's origin plus its brush origin, in device pixels, so it
    // moves with the window and lines up between separate fills.
    pb.org = POINT{t.origin.x + dc->state.brushOrg.x, t.origin.y + dc->state.brushOrg.y};
    // A brush with a pattern style but no tile data is painted in its plain colour.
    if (b->style == BS_SOLID || b->tile.empty()) {
        pb.pixel = ColorToPixel(t.format, b->color);
        return pb;
    }
    pb.solid = false;
    pb.w = b->tileWidth;
    pb.h = b->tileHeight;
    pb.tile.resize(b->tile.size());
    bool monoDst = t.format.bpp == 1;
    for (size_t i = 0; i < b->tile.size(); ++i) {
        COLORREF c = b->tile[i];
        // The tile of a monochrome brush holds bits, not colours. On a 1-bit target they are kept
        // as they are; elsewhere they take the DC's colours now, so one brush can look different
        // in two DCs.
        if (b->monoTile) {
            // Bit 0 paints in the text colour, bit 1 in the background colour.
            if (monoDst)
                pb.tile[i] = c ? 1 : 0;
            else
                pb.tile[i] = ColorToPixel(t.format, c ? dc->state.bkColor : dc->state.textColor);
        } else {
            pb.tile[i] = ColorToPixel(t.format, c);
        }
    }
    return pb;
}

// Fills the pixels from x0 up to but not including x1. It does not clip, so the caller must have
// cut the span to the target first, as FillRectDevice does.
void FillSpan(const Target& t, int y, int x0, int x1, const PaintBrush& b, int rop2) {
    if (b.null || x0 >= x1) return;
    if (rop2 == R2_NOP) return;
    DWORD mask = PixelMask(t.format);
    if (b.solid && rop2 == R2_COPYPEN) {
        BYTE* row = t.Row(y);
        if (t.format.bpp == 16) {
            uint16_t v = (uint16_t)b.pixel;
            uint16_t* p = reinterpret_cast<uint16_t*>(row) + x0;
            // A row that starts at an odd address cannot be written through a 16-bit pointer; it
            // falls through to the loop that stores byte by byte.
            if (((uintptr_t)p & 1) == 0) {
                std::fill(p, p + (x1 - x0), v);
                return;
            }
        } else if (t.format.bpp == 32) {
            DWORD v = b.pixel;
            for (int x = x0; x < x1; ++x) std::memcpy(row + 4 * x, &v, 4);
            return;
        } else if (t.format.bpp == 8) {
            std::memset(row + x0, (int)b.pixel, (size_t)(x1 - x0));
            return;
        }
        for (int x = x0; x < x1; ++x) WritePixelValue(t, x, y, b.pixel);
        return;
    }
    for (int x = x0; x < x1; ++x) {
        DWORD p = b.At(x, y);
        // The destination is read only when the operation combines with it; a plain copy of the
        // pattern needs just the write.
        DWORD v = rop2 == R2_COPYPEN ? p : ApplyRop2(rop2, p, ReadPixelValue(t, x, y), mask);
        WritePixelValue(t, x, y, v);
    }
}

// Takes device coordinates and cuts them to the target's clip. A rectangle that misses the clip
// draws nothing.
void FillRectDevice(const Target& t, RECT r, const PaintBrush& b, int rop2) {
    RECT c;
    if (!IntersectRect(&c, &r, &t.clip)) return;
    for (int y = c.top; y < c.bottom; ++y) FillSpan(t, y, c.left, c.right, b, rop2);
}

} // namespace gdi

using namespace gdi;

// ---- surface DCs, the window layer's entry -------------------------------------------------

HDC WinceCreateSurfaceDC(WinceSurface* surface, POINT origin, RECT clip) {
    if (!surface) return nullptr;
    DC* dc = new DC;
    // The surface is kept by address and not owned, so it must stay in place until the DC is
    // released. Origin and clip are given in surface pixels.
    dc->surface = surface;
    dc->origin = origin;
    dc->baseClip = clip;
    LiveDCs().insert(dc);
    InitDCState(dc);
    HoldState(dc->state);
    return reinterpret_cast<HDC>(dc);
}

void WinceReleaseSurfaceDC(HDC h) {
    DC* dc = ToDC(h);
    // Unknown handles and memory DCs are ignored; the latter have a bitmap to let go of and belong
    // to DeleteDC.
    if (!dc || dc->memory) return;
    ReleaseState(dc->state);
    // States left on the save stack were counted separately by SaveDC, so each gets its own
    // release.
    for (auto& s : dc->saved) ReleaseState(s);
    // The address leaves the register before the memory is freed, so the old handle no longer
    // resolves.
    LiveDCs().erase(dc);
    delete dc;
}

// Answers for surface DCs only. Each of the three results can be left out by passing null.
bool WinceSurfaceDCInfo(HDC h, WinceSurface** surface, POINT* origin, RECT* clip) {
    DC* dc = ToDC(h);
    if (!dc || dc->memory) return false;
    if (surface) *surface = dc->surface;
    if (origin) *origin = dc->origin;
    if (clip) *clip = dc->baseClip;
    return true;
}

// ---- device contexts ----------------------------------------------------------------------

HDC CreateCompatibleDC(HDC ref) {
    // The reference is only checked for being a live DC. Its format is not taken over: the new DC
    // starts with the shared 1x1 monochrome bitmap and gets its format from the bitmap selected
    // later.
    if (ref && !ToDC(ref)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DC* dc = new DC;
    dc->memory = true;
    dc->bitmap = DefaultMonoBitmap();
    LiveDCs().insert(dc);
    InitDCState(dc);
    HoldState(dc->state);
    return reinterpret_cast<HDC>(dc);
}

BOOL DeleteDC(HDC h) {
    DC* dc = ToDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!dc->memory) {
        WinceReleaseSurfaceDC(h);
        return TRUE;
    }
    if (dc->bitmap && !dc->bitmap->stock) {
        // Clearing the tie lets the bitmap be selected into another DC. It must come before
        // Release, which may destroy the bitmap if its deletion is pending.
        dc->bitmap->selectedInto = nullptr;
        Release(dc->bitmap);
    }
    ReleaseState(dc->state);
    for (auto& s : dc->saved) ReleaseState(s);
    LiveDCs().erase(dc);
    delete dc;
    return TRUE;
}

HGDIOBJ GetStockObject(int index) {
    // Objects are made on the first request and kept, so later requests get the same handle and
    // may compare it.
    static HGDIOBJ stock[18] = {};
    if (index < 0 || index >= 18) return nullptr;
    if (!stock[index]) {
        switch (index) {
        case WHITE_BRUSH: stock[index] = MakeStock(NewSolidBrush(0xFFFFFF)); break;
        case LTGRAY_BRUSH: stock[index] = MakeStock(NewSolidBrush(0xC0C0C0)); break;
        case GRAY_BRUSH: stock[index] = MakeStock(NewSolidBrush(0x808080)); break;
        case DKGRAY_BRUSH: stock[index] = MakeStock(NewSolidBrush(0x404040)); break;
        case BLACK_BRUSH: stock[index] = MakeStock(NewSolidBrush(0)); break;
        case NULL_BRUSH: {
            Brush* b = NewSolidBrush(0);
            // ResolveBrush returns early for this style, so fills with this brush leave the
            // surface untouched.
            b->style = BS_NULL;
            stock[index] = MakeStock(b);
            break;
        }
        case WHITE_PEN: stock[index] = MakeStock(NewPen(PS_SOLID, 1, 0xFFFFFF)); break;
        case BLACK_PEN: stock[index] = MakeStock(NewPen(PS_SOLID, 1, 0)); break;
        case NULL_PEN: stock[index] = MakeStock(NewPen(PS_NULL, 1, 0)); break;
        case SYSTEM_FONT:
        case DEFAULT_GUI_FONT: stock[index] = StockSystemFont(); break;
        default: return nullptr;
        }
    }
    return stock[index];
}

HBRUSH GetSysColorBrush(int index) {
    // One brush per colour for the program's life, like the stock objects.
    static HGDIOBJ brushes[32] = {};
    if (index < 0 || index >= 32) return nullptr;
    // The colour is read at the first request for its index and stays with the brush from then on.
    if (!brushes[index]) brushes[index] = MakeStock(NewSolidBrush(GetSysColor(index)));
    return brushes[index];
}

// Returns the handle that was selected before, for the caller to put back later. Pens, brushes and
// fonts share the path at the end; bitmaps and regions are settled inside the switch.
HGDIOBJ SelectObject(HDC h, HGDIOBJ obj) {
    DC* dc = ToDC(h);
    Object* o = ToObject(obj);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
    case Kind::Pen: slot = &dc->state.pen; break;
    case Kind::Brush: slot = &dc->state.brush; break;
    case Kind::Font: slot = &dc->state.font; break;
    case Kind::Region: {
        // Selecting a region sets the clip; the answer is the region's kind.
        return reinterpret_cast<HGDIOBJ>((intptr_t)SelectClipRgn(h, obj));
    }
    case Kind::Bitmap: {
        Bitmap* b = static_cast<Bitmap*>(o);
        // Window DCs draw on their surface and take no bitmap.
        if (!dc->memory) return nullptr;
        if (b->selectedInto && b->selectedInto != h) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr; // a bitmap lives in one memory DC at a time
        }
        // Selecting the current bitmap again changes nothing, and returning here keeps its count
        // from growing.
        if (b == dc->bitmap) return obj;
        // A monochrome bitmap goes only into a DC that takes monochrome, or any memory DC here.
        Bitmap* old = dc->bitmap;
        // The old bitmap is freed for other DCs. The shared default one has no tie to clear.
        if (old && !old->stock) {
            old->selectedInto = nullptr;
        }
        dc->bitmap = b;
        if (!b->stock) b->selectedInto = h;
        Hold(b);
        HGDIOBJ prev = reinterpret_cast<HGDIOBJ>(old);
        // If deletion of the old bitmap was pending, this destroys it; the returned handle then no
        // longer resolves.
        if (old) Release(old);
        return prev;
    }
    }
    HGDIOBJ prev = *slot;
    // The object is already held by this DC, so counting it again would leave one hold too many.
    if (prev == obj) return prev;
    Hold(o);
    *slot = obj;
    // The pointer is cast directly because ToObject answers null for an object waiting for
    // deletion, and that is the one Release has to reach here.
    Release(reinterpret_cast<Object*>(prev));
    return prev;
}

HGDIOBJ GetCurrentObject(HDC h, UINT type) {
    DC* dc = ToDC(h);
    if (!dc) return nullptr;
    switch (type) {
    case OBJ_PEN: return dc->state.pen;
    case OBJ_BRUSH: return dc->state.brush;
    case OBJ_FONT: return dc->state.font;
    // A window DC has no bitmap to name and answers null.
    case OBJ_BITMAP: return dc->memory ? reinterpret_cast<HGDIOBJ>(dc->bitmap) : nullptr;
    default: return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ obj) {
    Object* o = ToObject(obj);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting a stock object counts as success and does nothing, so callers need not know where a
    // handle came from.
    if (o->stock) return TRUE;
    if (o->selected > 0) {
        // Still selected: it goes when the last DC lets go of it.
        o->deletePending = true;
        return TRUE;
    }
    LiveObjects().erase(o);
    delete o;
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ h) {
    // DCs are in a register of their own and are tried first; the object lookup would not find
    // them.
    if (DC* dc = ToDC(reinterpret_cast<HDC>(h))) return dc->memory ? OBJ_MEMDC : OBJ_DC;
    Object* o = ToObject(h);
    if (!o) return 0;
    switch (o->kind) {
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Font: return OBJ_FONT;
    case Kind::Region: return OBJ_REGION;
    }
    return 0;
}

// Returns the number of bytes written, or the number needed when the buffer is null. A result of 0
// means a bad handle, too small a buffer or a region, which has no description to give.
int GetObjectW(HGDIOBJ h, int size, LPVOID buffer) {
    Object* o = ToObject(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (o->kind) {
    case Kind::Bitmap: {
        Bitmap* b = static_cast<Bitmap*>(o);
        DIBSECTION ds;
        std::memset(&ds, 0, sizeof ds);
        ds.dsBm.bmType = 0;
        ds.dsBm.bmWidth = b->surface.width;
        ds.dsBm.bmHeight = b->surface.height;
        ds.dsBm.bmWidthBytes = b->surface.stride;
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = (WORD)b->surface.bitsPerPixel;
        // The pixel address is given out for DIB sections only; for other bitmaps the field is
        // null.
        ds.dsBm.bmBits = b->dib ? b->surface.bits : nullptr;
        if (!buffer) return b->dib ? (int)sizeof(DIBSECTION) : (int)sizeof(BITMAP);
        // A DIB section fills the long structure if there is room for it. With a smaller buffer it
        // is described by the short BITMAP, like an ordinary bitmap.
        if (b->dib && size >= (int)sizeof(DIBSECTION)) {
            BITMAPINFOHEADER& bi = ds.dsBmih;
            bi.biSize = sizeof(BITMAPINFOHEADER);
            bi.biWidth = b->surface.width;
            // By the DIB convention a negative height marks rows stored from the top down.
            bi.biHeight = b->surface.topDown ? -b->surface.height : b->surface.height;
            bi.biPlanes = 1;
            bi.biBitCount = (WORD)b->surface.bitsPerPixel;
            bool fields = b->surface.bitsPerPixel == 16 || b->surface.bitsPerPixel == 32;
            bool plain555 = b->format.rMask == 0x7C00 && b->format.gMask == 0x03E0 && b->format.bMask == 0x001F;
            bool plain32 = b->format.rMask == 0xFF0000 && b->format.gMask == 0xFF00 && b->format.bMask == 0xFF;
            // Plain RGB stands for 5-5-5 at 16 bits and 8-8-8 at 32 bits. Other mask layouts,
            // 5-6-5 among them, are reported as bit fields so the reader knows to look at the
            // masks.
            bi.biCompression = fields && !(b->surface.bitsPerPixel == 16 ? plain555 : plain32) ? BI_BITFIELDS : BI_RGB;
            bi.biSizeImage = (DWORD)(b->surface.stride * b->surface.height);
            bi.biClrUsed = (DWORD)b->palette.size();
            if (fields) {
                ds.dsBitfields[0] = b->format.rMask;
                ds.dsBitfields[1] = b->format.gMask;
                ds.dsBitfields[2] = b->format.bMask;
            }
            std::memcpy(buffer, &ds, sizeof ds);
            return (int)sizeof(DIBSECTION);
        }
        if (size < (int)sizeof(BITMAP)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, &ds.dsBm, sizeof(BITMAP));
        return (int)sizeof(BITMAP);
    }
    case Kind::Pen: {
        Pen* p = static_cast<Pen*>(o);
        if (!buffer) return (int)sizeof(LOGPEN);
        if (size < (int)sizeof(LOGPEN)) return 0;
        // A pen has one width, carried in x; y is set to 0.
        LOGPEN lp{(UINT)p->style, POINT{p->width, 0}, p->color};
        std::memcpy(buffer, &lp, sizeof lp);
        return (int)sizeof(LOGPEN);
    }
    case Kind::Brush: {
        Brush* b = static_cast<Brush*>(o);
        if (!buffer) return (int)sizeof(LOGBRUSH);
        if (size < (int)sizeof(LOGBRUSH)) return 0;
        LOGBRUSH lb{(UINT)b->style, b->color, 0};
        std::memcpy(buffer, &lb, sizeof lb);
        return (int)sizeof(LOGBRUSH);
    }
    case Kind::Font: {
        Font* f = static_cast<Font*>(o);
        if (!buffer) return (int)sizeof(LOGFONTW);
        // A font may be read in part: a short buffer gets the leading bytes and their number,
        // where pens and brushes answer 0.
        int n = std::min(size, (int)sizeof(LOGFONTW));
        if (n <= 0) return 0;
        std::memcpy(buffer, f->logfont.data(), (size_t)n);
        return n;
    }
    case Kind::Region: return 0;
    }
    return 0;
}

int GetDeviceCaps(HDC h, int index) {
    DC* dc = ToDC(h);
    if (!dc) return 0;
    int sw, sh;
    ScreenSize(sw, sh);
    int dpi = ScreenDpi();
    int bpp = 16;
    // A memory DC reports 16 bits whatever bitmap is selected into it; a window DC reports the
    // depth of its surface.
    if (!dc->memory && dc->surface) bpp = dc->surface->bitsPerPixel;
    switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZRES: return sw;
    case VERTRES: return sh;
    // Pixels to millimetres at 25.4 to the inch, scaled by ten to stay in whole numbers. 240
    // pixels at 96 dots give 60960 / 960 = 63.
    case HORZSIZE: return sw * 254 / (dpi * 10);
    case VERTSIZE: return sh * 254 / (dpi * 10);
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi;
    case BITSPIXEL: return bpp;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0800; // blits, DIBs, stretching
    default: return 0;
    }
}

int SaveDC(HDC h) {
    DC* dc = ToDC(h);
    if (!dc) return 0;
    // Colours, modes, clip and the selected pen, brush and font are copied. The bitmap is kept in
    // the DC and not in the state, so restoring does not bring back an earlier bitmap.
    dc->saved.push_back(dc->state);
    HoldState(dc->saved.back());
    // The depth after saving is the level to hand to RestoreDC; the first save returns 1, which
    // leaves 0 free to mean failure.
    return (int)dc->saved.size();
}

BOOL RestoreDC(HDC h, int level) {
    DC* dc = ToDC(h);
    if (!dc) return FALSE;
    int n = (int)dc->saved.size();
    // Negative levels count back from the latest save. With three saved states -1 means level 3
    // and -3 means level 1; -4 comes to 0 and is refused.
    if (level < 0) level = n + 1 + level;
    if (level <= 0 || level > n) return FALSE;
    ReleaseState(dc->state);
    // The saved state brings along the counts taken by SaveDC, so it is not held again. Levels
    // above it are released, and the restored level itself leaves the stack with them.
    dc->state = dc->saved[(size_t)level - 1];
    for (int i = level; i < n; ++i) ReleaseState(dc->saved[(size_t)i]);
    dc->saved.resize((size_t)level - 1);
    return TRUE;
}

// Each setter returns the previous value, so a caller can put it back. A bad DC or a value that
// fails the check returns the failure value and leaves the state as it was.
#define DC_SETTER(Name, Field, Type, Fail, Check)                                                             \
    Type Name(HDC h, Type v) {                                                                                \
        DC* dc = ToDC(h);                                                                                     \
        if (!dc || !(Check)) return Fail;                                                                     \
        Type old = (Type)dc->state.Field;                                                                     \
        dc->state.Field = v;                                                                                  \
        return old;                                                                                           \
    }
// Colours with something in the top byte are refused, so text and background are plain RGB values
// when the drawing code reads them. SetROP2 likewise admits just the 16 codes that ApplyRop2 can
// take apart.
DC_SETTER(SetTextColor, textColor, COLORREF, CLR_INVALID, (v & 0xFF000000) == 0)
DC_SETTER(SetBkColor, bkColor, COLORREF, CLR_INVALID, (v & 0xFF000000) == 0)
DC_SETTER(SetBkMode, bkMode, int, 0, v == TRANSPARENT || v == OPAQUE)
DC_SETTER(SetTextAlign, textAlign, UINT, GDI_ERROR, true)
DC_SETTER(SetPolyFillMode, polyFillMode, int, 0, v == ALTERNATE || v == WINDING)
DC_SETTER(SetROP2, rop2, int, 0, v >= R2_BLACK && v <= R2_WHITE)
#undef DC_SETTER

COLORREF GetTextColor(HDC h) {
    DC* dc = ToDC(h);
    return dc ? dc->state.textColor : CLR_INVALID;
}
COLORREF GetBkColor(HDC h) {
    DC* dc = ToDC(h);
    return dc ? dc->state.bkColor : CLR_INVALID;
}
int GetBkMode(HDC h) {
    DC* dc = ToDC(h);
    return dc ? dc->state.bkMode : 0;
}
UINT GetTextAlign(HDC h) {
    DC* dc = ToDC(h);
    return dc ? dc->state.textAlign : GDI_ERROR;
}
int GetPolyFillMode(HDC h) {
    DC* dc = ToDC(h);
    return dc ? dc->state.polyFillMode : 0;
}
int GetROP2(HDC h) {
    DC* dc = ToDC(h);
    return dc ? dc->state.rop2 : 0;
}

BOOL SetBrushOrgEx(HDC h, int x, int y, LPPOINT previous) {
    DC* dc = ToDC(h);
    if (!dc) return FALSE;
    if (previous) *previous = dc->state.brushOrg;
    // Stored relative to the DC's origin, which ResolveBrush adds when the brush is used; fills
    // already done are not affected.
    dc->state.brushOrg = POINT{x, y};
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC h, LPPOINT p) {
    DC* dc = ToDC(h);
    if (!dc || !p) return FALSE;
    *p = dc->state.current;
    return TRUE;
}

// ---- pens and brushes ---------------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID && style != PS_DASH && style != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A negative width is taken as 0.
    return Register(NewPen(style, width < 0 ? 0 : width, color));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
    if (!lp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only the x part of the width is used, matching what GetObjectW reports.
    return CreatePen((int)lp->lopnStyle, lp->lopnWidth.x, lp->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) { return Register(NewSolidBrush(color)); }

HBRUSH CreatePatternBrush(HBITMAP hb) {
    Bitmap* bm = ToObjectOf<Bitmap>(hb, Kind::Bitmap);
    if (!bm) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Target t;
    TargetOfBitmap(bm, t);
    // The pattern is limited to 1048576 pixels, for instance 1024 by 1024, because it is unpacked
    // to one 32-bit value per pixel.
    if ((size_t)t.width * t.height > (1u << 20)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Brush* b = new Brush;
    b->style = BS_PATTERN;
    b->tileWidth = t.width;
    b->tileHeight = t.height;
    // A monochrome device bitmap keeps its raw bits, so its colours are chosen by the DC at
    // painting time. Other bitmaps are turned into colours now.
    b->monoTile = bm->format.monoDevice;
    b->tile.resize((size_t)t.width * t.height);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            DWORD v = ReadPixelValue(t, x, y);
            // The tile is a full copy, so the bitmap can be changed or deleted afterwards without
            // affecting the brush.
            b->tile[(size_t)y * t.width + x] = b->monoTile ? v : PixelToColor(t.format, v);
        }
    return Register(b);
}


HBRUSH CreateDIBPatternBrushPt(const void* packed, UINT usage) {
    if (!packed || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFO* info = static_cast<const BITMAPINFO*>(packed);
    PixelFormat f;
    std::vector<COLORREF> pal;
    int w, h, stride;
    bool topDown;
    // The header must be understood first, because the size test and the place of the rows depend
    // on what it yields.
    if (!DibFormat(info, f, pal, w, h, topDown, stride) || (size_t)w * h > (1u << 20)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BYTE* rows = PackedDibRows(info, pal.size());
    Brush* b = new Brush;
    b->style = BS_DIBPATTERNPT;
    std::vector<COLORREF> colours;
    if (!DecodePackedDib(info, rows, (size_t)stride * h, w, h, colours)) {
        // The brush has not been registered yet, so no handle to it exists and a plain delete is
        // enough.
        delete b;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    b->tileWidth = w;
    b->tileHeight = h;
    b->tile = std::move(colours);
    return Register(b);
}

// ---- regions and clipping -----------------------------------------------------------------

namespace {
// Puts the corners in order, so (10, 10, 0, 5) becomes (0, 5, 10, 10). A rectangle without area
// becomes all zeros, which gives empty regions a single form.
RECT Normal(int l, int t, int r, int b) {
    RECT x{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
    if (x.left == x.right || x.top == x.bottom) x = RECT{0, 0, 0, 0};
    return x;
}
int KindOf(const RECT& r) { return (r.left < r.right && r.top < r.bottom) ? SIMPLEREGION : NULLREGION; }
} // namespace

HRGN CreateRectRgn(int l, int t, int r, int b) {
    Region* rg = new Region;
    rg->rect = Normal(l, t, r, b);
    return Register(rg);
}

HRGN CreateRectRgnIndirect(const RECT* r) {
    if (!r) return nullptr;
    return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}

int GetRgnBox(HRGN h, LPRECT out) {
    Region* rg = ToObjectOf<Region>(h, Kind::Region);
    if (!rg || !out) return ERROR;
    *out = rg->rect;
    // The answer tells an empty region from a rectangle; a region that came from a complex
    // combination is stored as its bounds and reads as simple here.
    return KindOf(rg->rect);
}

// Regions are rectangles here; a combination that is not one answers its bounds
// and COMPLEXREGION, which no caller of ours needs beyond clipping to a rectangle.
int CombineRgn(HRGN dest, HRGN s1, HRGN s2, int mode) {
    Region* d = ToObjectOf<Region>(dest, Kind::Region);
    Region* a = ToObjectOf<Region>(s1, Kind::Region);
    Region* b = ToObjectOf<Region>(s2, Kind::Region);
    // A copy uses the first source alone, so the second may be null in that mode but in no other.
    if (!d || !a || (mode != RGN_COPY && !b)) return ERROR;
    // The result is built in a local rectangle and stored at the end, so the destination may also
    // be one of the sources, as ExcludeClipRect has it.
    RECT r{0, 0, 0, 0};
    int kind = SIMPLEREGION;
    switch (mode) {
    case RGN_COPY: r = a->rect; break;
    case RGN_AND:
        if (!IntersectRect(&r, &a->rect, &b->rect)) r = RECT{0, 0, 0, 0};
        break;
    case RGN_OR:
        UnionRect(&r, &a->rect, &b->rect);
        if (!IsRectEmpty(&a->rect) && !IsRectEmpty(&b->rect)) {
            RECT u = r;
            // The union is known to be a plain rectangle when it equals one of the two, meaning
            // that one covers the other. Otherwise the bounds are kept and reported as complex.
            if (!EqualRect(&u, &a->rect) && !EqualRect(&u, &b->rect)) kind = COMPLEXREGION;
        }
        break;
    case RGN_DIFF: {
        r = a->rect;
        RECT i;
        if (IntersectRect(&i, &a->rect, &b->rect)) {
            // A cut across the full height leaves a rectangle if it touches one side: columns 0 to
            // 10 less 0 to 4 leave 4 to 10. If it covers everything, left meets right and the
            // result is empty. A cut through the middle leaves two pieces, so the bounds stay.
            if (i.top == r.top && i.bottom == r.bottom) {
                if (i.left == r.left) r.left = std::min(r.right, i.right);
                else if (i.right == r.right) r.right = i.left;
                else kind = COMPLEXREGION;
            } else if (i.left == r.left && i.right == r.right) {
                if (i.top == r.top) r.top = std::min(r.bottom, i.bottom);
                else if (i.bottom == r.bottom) r.bottom = i.top;
                else kind = COMPLEXREGION;
            } else {
                // A corner or a hole was cut out. What remains still reaches all four sides, so
                // its bounds are the first rectangle unchanged.
                kind = COMPLEXREGION;
            }
        }
        break;
    }
    case RGN_XOR:
        UnionRect(&r, &a->rect, &b->rect);
        kind = COMPLEXREGION;
        break;
    default: return ERROR;
    }
    if (IsRectEmpty(&r)) r = RECT{0, 0, 0, 0};
    d->rect = r;
    return IsRectEmpty(&r) ? NULLREGION : kind;
}

int SelectClipRgn(HDC h, HRGN rgn) {
    DC* dc = ToDC(h);
    if (!dc) return ERROR;
    if (!rgn) {
        // A null region lifts the restriction, which is different from an empty region: that one
        // leaves the flag set and lets nothing be drawn.
        dc->state.hasClip = false;
    } else {
        Region* rg = ToObjectOf<Region>(rgn, Kind::Region);
        if (!rg) return ERROR;
        dc->state.hasClip = true;
        dc->state.clip = rg->rect; // a copy: the caller may delete the region
    }
    RECT box;
    // The answer describes the clip as it takes effect, after the window's visible part has been
    // applied, and not just the region passed in.
    return GetClipBox(h, &box);
}

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
    DC* dc = ToDC(h);
    if (!dc) return ERROR;
    RECT add = Normal(l, t, r, b);
    if (dc->state.hasClip) {
        RECT c = dc->state.clip;
        // When nothing is left, an empty rectangle is stored and the flag stays set, so drawing
        // stops instead of becoming unlimited.
        if (!IntersectRect(&dc->state.clip, &c, &add)) dc->state.clip = RECT{0, 0, 0, 0};
    } else {
        dc->state.hasClip = true;
        dc->state.clip = add;
    }
    RECT box;
    return GetClipBox(h, &box);
}

int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
    DC* dc = ToDC(h);
    if (!dc) return ERROR;
    Target tg;
    if (!GetTarget(dc, tg)) return ERROR;
    RECT cur = tg.clip;
    // The target's clip is in device pixels, while the rectangle to exclude and the stored clip
    // are in logical units, so the origin is taken off before they meet.
    OffsetRect(&cur, -tg.origin.x, -tg.origin.y);
    HRGN a = CreateRectRgnIndirect(&cur), ex = CreateRectRgn(l, t, r, b);
    int kind = CombineRgn(a, a, ex, RGN_DIFF);
    RECT res;
    GetRgnBox(a, &res);
    DeleteObject(a);
    DeleteObject(ex);
    // The new clip starts from the area in effect, so it has the surface and window limits worked
    // into it even if no clip was set before.
    dc->state.hasClip = true;
    dc->state.clip = res;
    return kind;
}

int GetClipBox(HDC h, LPRECT out) {
    DC* dc = ToDC(h);
    if (!dc || !out) return ERROR;
    Target t;
    // A DC without pixels reports an empty box and NULLREGION, not an error; ERROR is kept for a
    // bad handle or a missing result pointer.
    if (!GetTarget(dc, t)) {
        *out = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    RECT r = t.clip;
    if (IsRectEmpty(&r)) {
        *out = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    // Back to logical units, so the box can be used directly in drawing calls on the same DC.
    OffsetRect(&r, -t.origin.x, -t.origin.y);
    *out = r;
    return SIMPLEREGION;
}
