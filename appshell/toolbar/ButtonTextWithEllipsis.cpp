// ButtonTextWithEllipsis: see ButtonTextWithEllipsis.h.
#include "appshell/toolbar/ButtonTextWithEllipsis.h"

#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"

QelError ButtonTextWithEllipsis(ICanvas* canvas, VString* text, int32_t* width) {
    if (!canvas || !text || !width || *width <= 0)
        return toolbarErrInvalidParam;
    // Converted before the first measurement, so that a text which already fits is left in UTF-16
    // too.
    if (QelError e = text->ConvertTo(kVStringUtf16LE))
        return e;
    uint32_t measured = 0;
    if (QelError e = canvas->MeasureTextRange(text, 0, text->GetLength(), &measured))
        return e;
    if (int64_t(measured) > *width) {
        // Each try cuts from this untouched copy, because text already ends in the dots of the
        // previous try.
        VString full;
        if (QelError e = full.Assign(text))
            return e;
        const uint32_t length = full.GetLength();
        for (uint32_t keep = length;;) {
            if (keep == 0)
                return toolbarErrItemDoesNotFitOnScreen;
            // At least one character goes before the dots are added: "Open" is tried as "Ope...",
            // "Op..." and "O...", then the call fails. After such a failure text holds the last
            // try, and *width is unchanged.
            --keep;
            if (keep == 0)
                return toolbarErrItemDoesNotFitOnScreen;
            if (QelError e = text->SetSubstring(&full, 0, keep))
                return e;
            if (QelError e = text->AppendBytes("...", kVStringCp1252))
                return e;
            if (QelError e = text->ConvertTo(kVStringUtf16LE))
                return e;
            if (QelError e = canvas->MeasureTextRange(text, 0, text->GetLength(), &measured))
                return e;
            if (int64_t(measured) <= *width)
                break;
        }
    }
    *width = int32_t(measured);
    return kQelOk;
}
