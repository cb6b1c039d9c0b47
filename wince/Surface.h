// Pixel surfaces: what windows and bitmaps draw into. The window layer owns the
// surface of each top-level window; the drawing layer makes device contexts
// over any surface.
#pragma once

#include "wince/WinTypes.h"

struct WinceSurface {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 16; // 16 is 5-6-5, like the device's screen
    int stride = 0;        // bytes from one row to the next, as stored
    bool topDown = true;   // false: row 0 of the picture is the last row in memory
    BYTE* bits = nullptr;  // borrowed: owned by the window or bitmap that made the surface
};

// A device context over `surface` whose logical (0,0) is at `origin` of the
// surface and whose drawing is clipped to `clip` (surface coordinates).
// Returns a new DC, released with WinceReleaseSurfaceDC. The drawing layer
// implements this; the window layer hands such DCs out from GetDC and BeginPaint.
HDC WinceCreateSurfaceDC(WinceSurface* surface, POINT origin, RECT clip);
void WinceReleaseSurfaceDC(HDC dc);
// The surface, origin and clip a surface DC was made with; false for other DCs.
bool WinceSurfaceDCInfo(HDC dc, WinceSurface** surface, POINT* origin, RECT* clip);
