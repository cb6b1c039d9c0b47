// Stand-ins until the picture drawing arrives.
#include "platformlib/canvas/DCanvasWin32.h"

// A missing request is refused as a bad parameter before the not-implemented answer, so a caller
// can tell the two apart.
QelError DCanvasWin32::DrawGraphic(GraphicDrawRequest* request) {
    if (!request) return generalErrInvalidParameter;
    return generalErrNotImplemented;
}

QelError DCanvasWin32::GetGraphicInfo(int32_t, IQelStream* stream, uint32_t*, uint32_t*, uint32_t*) {
    if (!stream) return generalErrInvalidParameter;
    return generalErrNotImplemented;
}
