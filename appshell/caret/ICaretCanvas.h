// The one drawing call the caret makes: a black bar on the window. Both programs' canvas managers give it,
// so the caret names neither of them; while window drawing is held back the bar is only recorded as
// pending, as any other window drawing.
#pragma once

#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"

class ICaretCanvas {
public:
    [[nodiscard]] virtual QelError FillCaretBar(const CanvasRect* rect) = 0;
    virtual ~ICaretCanvas() = default;
};
