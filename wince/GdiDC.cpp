// Device contexts over pixel surfaces. For now a DC only remembers where it
// draws; the drawing layer grows it into the full object state.
#include "wince/Surface.h"

namespace {
struct SurfaceDC {
    WinceSurface* surface;
    POINT origin;
    RECT clip;
};
} // namespace

HDC WinceCreateSurfaceDC(WinceSurface* surface, POINT origin, RECT clip) {
    if (!surface) return nullptr;
    return reinterpret_cast<HDC>(new SurfaceDC{surface, origin, clip});
}

void WinceReleaseSurfaceDC(HDC dc) { delete reinterpret_cast<SurfaceDC*>(dc); }

bool WinceSurfaceDCInfo(HDC dc, WinceSurface** surface, POINT* origin, RECT* clip) {
    if (!dc) return false;
    const SurfaceDC* s = reinterpret_cast<const SurfaceDC*>(dc);
    if (surface) *surface = s->surface;
    if (origin) *origin = s->origin;
    if (clip) *clip = s->clip;
    return true;
}
