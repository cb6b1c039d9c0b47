// Inside the drawing layer: the objects behind GDI handles, the device
// context's state, and pixel access over every surface format we draw into.
// Only wince/Gdi*.cpp, Font*.cpp, Text*.cpp and Imaging*.cpp include this.
#pragma once

#include "wince/Gdi.h"
#include "wince/Surface.h"

#include <memory>
#include <vector>

namespace gdi {

enum class Kind { Pen, Brush, Bitmap, Font, Region };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
    int selected = 0;            // how many device contexts hold it
    bool deletePending = false;  // DeleteObject while selected: freed when the last DC lets go
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    int style = BS_SOLID;
    COLORREF color = 0;
    // Pattern brushes: the tile as colours, or for a monochrome bitmap as bits
    // (0 takes the text colour, 1 the background colour of the DC it paints in).
    int tileWidth = 0, tileHeight = 0;
    bool monoTile = false;
    std::vector<COLORREF> tile; // row 0 at the top
};

// Where pixels live and how they are coded.
struct PixelFormat {
    int bpp = 16;
    DWORD rMask = 0xF800, gMask = 0x07E0, bMask = 0x001F; // 16 and 32 bits
    const COLORREF* palette = nullptr;                    // 1, 4 and 8 bits; null: grey levels
    int paletteSize = 0;
    bool monoDevice = false; // a monochrome device bitmap: black and white, colours follow the DC
};

struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    WinceSurface surface;
    PixelFormat format;
    std::vector<COLORREF> palette;
    bool dib = false;       // made by CreateDIBSection: GetObject answers a DIBSECTION
    BYTE* owned = nullptr;  // the pixel memory, freed with the bitmap
    HDC selectedInto = nullptr;
    ~Bitmap() override;
};

struct FontFace; // wince/FontFace.h
struct Font : Object {
    Font() : Object(Kind::Font) {}
    std::vector<BYTE> logfont; // a LOGFONTW, kept as bytes to keep this header light
    std::shared_ptr<FontFace> face;
};

struct Region : Object {
    Region() : Object(Kind::Region) {}
    RECT rect{0, 0, 0, 0}; // empty when left >= right or top >= bottom
};

struct DCState {
    HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr;
    COLORREF textColor = 0x000000, bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT textAlign = 0;
    int polyFillMode = ALTERNATE;
    int rop2 = R2_COPYPEN;
    bool hasClip = false;
    RECT clip{0, 0, 0, 0}; // logical coordinates
    POINT current{0, 0};
    POINT brushOrg{0, 0};
};

struct DC {
    bool memory = false;
    WinceSurface* surface = nullptr; // surface DCs: borrowed from the window layer
    POINT origin{0, 0};              // logical (0,0) on the surface
    RECT baseClip{0, 0, 0, 0};       // surface coordinates
    Bitmap* bitmap = nullptr;        // memory DCs: the selected bitmap
    DCState state;
    std::vector<DCState> saved;
};

// Handle checks: every handle that comes in is looked up first, so a stale or
// made-up handle fails the call instead of crashing.
DC* ToDC(HDC dc);
Object* ToObject(HGDIOBJ h);
template <class T> T* ToObjectOf(HGDIOBJ h, Kind k) {
    Object* o = ToObject(h);
    return o && o->kind == k ? static_cast<T*>(o) : nullptr;
}
HGDIOBJ Register(Object* o);
Bitmap* NewBitmap(int width, int height, int bpp, bool topDown); // zeroed pixels; null when too big

// A resolved drawing target: the surface, its format and the clip in surface
// coordinates (already cut to the surface).
struct Target {
    BYTE* bits = nullptr;
    int width = 0, height = 0, stride = 0;
    bool topDown = true;
    PixelFormat format;
    RECT clip{0, 0, 0, 0};
    POINT origin{0, 0};
    BYTE* Row(int y) const { return bits + (size_t)(topDown ? y : height - 1 - y) * stride; }
};
bool GetTarget(DC* dc, Target& t);
PixelFormat FormatOfSurface(const WinceSurface& s);

DWORD ReadPixelValue(const Target& t, int x, int y);
void WritePixelValue(const Target& t, int x, int y, DWORD v);
DWORD ColorToPixel(const PixelFormat& f, COLORREF c);
COLORREF PixelToColor(const PixelFormat& f, DWORD v);
DWORD PixelMask(const PixelFormat& f);
DWORD ApplyRop2(int rop2, DWORD pen, DWORD dst, DWORD mask);
DWORD ApplyRop3(BYTE rop, DWORD pat, DWORD src, DWORD dst, DWORD mask);

// A brush resolved for one target: its pixel at any device point.
struct PaintBrush {
    bool null = true;
    bool solid = true;
    DWORD pixel = 0;
    int w = 0, h = 0;
    std::vector<DWORD> tile;
    POINT org{0, 0};
    DWORD At(int x, int y) const {
        if (solid) return pixel;
        int tx = (x - org.x) % w, ty = (y - org.y) % h;
        if (tx < 0) tx += w;
        if (ty < 0) ty += h;
        return tile[(size_t)ty * w + tx];
    }
};
PaintBrush ResolveBrush(DC* dc, const Target& t, HBRUSH brush);

// Fills the span [x0, x1) of row y (surface coordinates, inside the clip) with the brush and ROP2.
void FillSpan(const Target& t, int y, int x0, int x1, const PaintBrush& b, int rop2);
void FillRectDevice(const Target& t, RECT r, const PaintBrush& b, int rop2); // r cut to the clip here

// The one-pixel line with the platform's rules: the end point is left out.
// Points are surface coordinates; `dashPhase` carries the dash pattern across segments.
void DrawThinLine(const Target& t, POINT a, POINT b, DWORD pixel, int rop2, int style, DWORD bkPixel,
                  bool opaqueGaps, int& dashPhase);

// Device-independent bitmap headers: the format, colour table, size, row order
// and row length; false for what we cannot draw. Packed DIBs keep their rows
// after the header and colours.
bool DibFormat(const BITMAPINFO* info, PixelFormat& f, std::vector<COLORREF>& palette, int& w, int& h,
               bool& topDown, int& stride);
const BYTE* PackedDibRows(const BITMAPINFO* info, size_t paletteCount);
// The DIB's pixels as colours, row 0 at the top.
bool DecodePackedDib(const BITMAPINFO* info, const void* bits, size_t bitsSize, int& w, int& h,
                     std::vector<COLORREF>& out);

// Sets or reads a bitmap's surface as a drawing target (no DC).
void TargetOfBitmap(Bitmap* b, Target& t);

} // namespace gdi
