// Cutting a label to a width: characters come off the end and "..." is appended until the text fits.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class ICanvas;
class VString;

// Measures text with the canvas's current font; while it is wider than *width, one more character is
// cut from the end and "..." appended to what remains. The final width is written back; the text is
// left in UTF-16. toolbarErrItemDoesNotFitOnScreen when no character can stay,
// toolbarErrInvalidParam without canvas or text or for a width not above 0.
[[nodiscard]] QelError ButtonTextWithEllipsis(ICanvas* canvas, VString* text, int32_t* width);
