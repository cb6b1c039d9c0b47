#include "foundation/text/TextInput.h"

#include "foundation/text/VString.h"

QelError ControlCharsToSpaces(VString* text) {
    if (!text)
        return generalErrNULLPointer;
    QelError e = text->ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    // Units, not characters: both halves of a pair are looked at (neither is below 32).
    const uint32_t n = text->GetByteLength() / 2;
    WCHAR* units = n ? text->GetWideText() : nullptr;
    for (uint32_t i = 0; units && i < n; ++i)
        if (units[i] < 32)
            units[i] = u' ';
    return kQelOk;
}

uint32_t JoinSurrogateUnit(WCHAR* pending, WCHAR unit, WCHAR out[2]) {
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    uint32_t n = 0;
    if (*pending) {
        if (low) {
            out[0] = *pending;
            out[1] = unit;
            *pending = 0;
            return 2;
        }
        // The waiting half never got its partner.
        out[n++] = u'\xFFFD';
        *pending = 0;
    }
    if (high) {
        *pending = unit;
        return n;
    }
    out[n++] = low ? u'\xFFFD' : unit;
    return n;
}
