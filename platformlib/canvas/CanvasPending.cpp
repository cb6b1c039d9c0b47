// Stand-ins until the gradient fills and the glyph cache arrive: no cache is
// made, so cached text goes through the platform's text calls.
#include "platformlib/canvas/DCanvasWin32.h"

QelError GlyphCacheCreate(GlyphCache** cacheOut) {
    if (!cacheOut) return generalErrInvalidParameter;
    *cacheOut = nullptr;
    return kQelOk;
}

void GlyphCacheFree(GlyphCache*) {}

QelError DCanvasWin32::FillGradient(GradientFillRequest* request, uint32_t) {
    if (!request) return generalErrInvalidParameter;
    return generalErrNotImplemented;
}

QelError DCanvasWin32::DrawCachedGlyph(WCHAR c, const CanvasPoint* point, int32_t* advanceOut) {
    if (!point || !advanceOut) return generalErrInvalidParameter;
    QelError e = DrawCharUncached(c, point);
    if (e == kQelOk) e = GetCharWidthUncached(c, advanceOut);
    return e;
}

QelError DCanvasWin32::GetCachedGlyphWidth(WCHAR c, int32_t* advanceOut) {
    if (!advanceOut) return generalErrInvalidParameter;
    *advanceOut = 0;
    return GetCharWidthUncached(c, advanceOut);
}
