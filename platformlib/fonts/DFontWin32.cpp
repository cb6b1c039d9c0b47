// Font objects and their GDI fonts.
#include "platformlib/fonts/DFontWin32.h"

#include "foundation/text/VString.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Text.h"
#include "wince/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Huge sizes give metrics beyond 16 bits: clamp rather than wrap.
int16_t Metric16(LONG v) { return int16_t(std::clamp<LONG>(v, INT16_MIN, INT16_MAX)); }

} // namespace

// A new object has no GDI cache, and Metrics answers generalErrNotInitialized until InitFace has
// made one.
DFontWin32::DFontWin32()
    : refCount(1), resolution(72), window(nullptr), gdiCache(nullptr), faceName{}, familyClass(0), pointSize(10),
      bold(0), italic(0), widthScale(1.0f) {}

DFontWin32::~DFontWin32() {
    if (gdiCache) gdiCache->DeletingDestructor(1);
}

void DFontWin32::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~DFontWin32();
}

// Copies at most kFaceSize - 1 characters of the name, a null face becoming an empty one, and
// resets the size to 10 points without bold or italic. GDI fonts made for a previous face are
// dropped with their cache.
QelError DFontWin32::InitFace(const WCHAR* face, int32_t cls, HWND wnd, uint32_t dpi) {
    uint32_t n = 0;
    for (; face && face[n] && n + 1 < kFaceSize; ++n) faceName[n] = face[n];
    faceName[n] = 0;
    familyClass = cls;
    window = wnd;
    resolution = dpi;
    pointSize = 10;
    bold = italic = 0;
    if (gdiCache) gdiCache->DeletingDestructor(1);
    // Should this allocation fail, the pointer becomes null rather than keeping the cache deleted
    // above.
    gdiCache = new (std::nothrow) DWin32FontCache();
    return gdiCache ? kQelOk : generalErrMemoryError;
}

uint32_t DFontWin32::AddRef() {
    ++refCount;
    return 0;
}

// Returns the references left; at 0 the object has deleted itself and its GDI cache.
uint32_t DFontWin32::Release() {
    if (refCount > 1) return --refCount;
    refCount = 0;
    DeletingDestructor(1);
    return 0;
}

// Makes a new string on each call, which the caller then owns. A string memory error is translated
// to the general one; other errors pass through unchanged.
QelError DFontWin32::GetFaceName(VString** faceOut) {
    if (!faceOut) return generalErrInvalidParameter;
    *faceOut = nullptr;
    VString* s = new (std::nothrow) VString();
    if (!s) return generalErrMemoryError;
    QelError e = s->SetWideString(faceName, kVStringUtf16LE);
    if (e != kQelOk) {
        delete s;
        return e == vstringErrMemoryError ? generalErrMemoryError : e;
    }
    *faceOut = s;
    return kQelOk;
}

QelError DFontWin32::IsAvailable(uint8_t* availableOut) {
    if (!availableOut) return generalErrInvalidParameter;
    *availableOut = 1;
    return kQelOk;
}

// Finds or makes the GDI font for the current size, style and resolution. Setters only record
// values, so the font is created here when first needed. On success the cache holds the handle as
// well; on each failure path the font and the device context are released before returning.
QelError DFontWin32::Metrics(Win32FontEntry* entryOut) {
    if (!gdiCache) return generalErrNotInitialized;
    if (gdiCache->Find(pointSize, bold, italic, resolution, entryOut) == kQelOk) return kQelOk;
    LOGFONTW lf;
    std::memset(&lf, 0, sizeof lf);
    // A negative height asks for the character height without internal leading. 10 points at 96
    // dpi give 13.33, rounded to 13, hence -13. The resolution is capped because MulDiv takes
    // signed integers.
    lf.lfHeight = -MulDiv(pointSize, int(std::min<uint32_t>(resolution, 0x7fffffff)), 72);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    std::memcpy(lf.lfFaceName, faceName, sizeof(WCHAR) * (LF_FACESIZE - 1));
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    // Clears what an earlier call left behind, so a failure below is not reported with a stale
    // error.
    SetLastError(0);
    HFONT font = CreateFontIndirectW(&lf);
    if (!font) return QelLastPlatformError();
    HDC dc = GetDC(window);
    if (!dc) {
        // Read before the clean-up, which could itself change the last error.
        QelError e = QelLastPlatformError();
        DeleteObject(font);
        return e;
    }
    TEXTMETRICW tm;
    // GDI takes a width in units, not a factor, so the font is first made at its natural width and
    // measured, then made again with the scaled average. An average of 6 at scale 1.5 asks for 9;
    // fractions are cut off.
    if (widthScale != 1.0f) {
        HGDIOBJ old = SelectObject(dc, font);
        BOOL ok = GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        DeleteObject(font);
        if (!ok) {
            QelError e = QelLastPlatformError();
            ReleaseDC(window, dc);
            return e;
        }
        lf.lfWidth = LONG(float(tm.tmAveCharWidth) * widthScale);
        font = CreateFontIndirectW(&lf);
        if (!font) {
            QelError e = QelLastPlatformError();
            ReleaseDC(window, dc);
            return e;
        }
    }
    HGDIOBJ old = SelectObject(dc, font);
    BOOL ok = GetTextMetricsW(dc, &tm);
    QelError e = ok ? kQelOk : QelLastPlatformError();
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    if (e != kQelOk) {
        DeleteObject(font);
        return e;
    }
    // The ascent is worked out as height minus descent, so the two add up to the height as long as
    // none of them is clamped.
    Win32FontEntry entry{pointSize,    bold, italic, Metric16(tm.tmHeight - tm.tmDescent), Metric16(tm.tmDescent),
                         Metric16(tm.tmHeight), font, resolution};
    e = gdiCache->Add(entry);
    if (e != kQelOk) {
        DeleteObject(font);
        return e;
    }
    *entryOut = entry;
    return kQelOk;
}

// The handle also sits in the cache, so callers must not delete it. Null means the font could not
// be made.
HFONT DFontWin32::CurrentGdiFont() {
    Win32FontEntry entry;
    return Metrics(&entry) == kQelOk ? entry.font : nullptr;
}

// How much larger the exact size is than the whole pixel height Metrics asks for. 10 points at 96
// dpi are 13.33 pixels against 13 used, about 1.026. A height that rounds to 0 gives 1.0 and
// avoids the division.
double DFontWin32::ExactSizeRatio() const {
    const int dpi = int(std::min<uint32_t>(resolution, 0x7fffffff));
    const int used = std::abs(MulDiv(pointSize, dpi, 72));
    if (used == 0) return 1.0;
    return std::abs(double(pointSize)) * double(dpi) / 72.0 / double(used);
}

// May create the GDI font on the way. On failure the output is left untouched, so the result must
// be checked first; GetDescent and GetHeight work alike.
QelError DFontWin32::GetAscent(int16_t* ascentOut) {
    if (!ascentOut) return generalErrInvalidParameter;
    Win32FontEntry entry;
    QelError e = Metrics(&entry);
    if (e == kQelOk) *ascentOut = entry.ascent;
    return e;
}

QelError DFontWin32::GetDescent(int16_t* descentOut) {
    if (!descentOut) return generalErrInvalidParameter;
    Win32FontEntry entry;
    QelError e = Metrics(&entry);
    if (e == kQelOk) *descentOut = entry.descent;
    return e;
}

QelError DFontWin32::GetHeight(int16_t* heightOut) {
    if (!heightOut) return generalErrInvalidParameter;
    Win32FontEntry entry;
    QelError e = Metrics(&entry);
    if (e == kQelOk) *heightOut = entry.height;
    return e;
}

// Needs no clearing of the cache: the size is part of its key, so fonts of earlier sizes can be
// found again.
QelError DFontWin32::SetPointSize(int16_t points) {
    pointSize = points;
    return kQelOk;
}

QelError DFontWin32::GetPointSize(int16_t* pointsOut) {
    if (!pointsOut) return generalErrInvalidParameter;
    *pointsOut = pointSize;
    return kQelOk;
}

// Rounds to whole points of 20 twips, halves upwards: 209 gives 10 and 210 gives 11. Negative
// sizes have no positive remainder and are cut towards zero, so -210 gives -10.
QelError DFontWin32::SetSizeInTwips(int32_t twips) {
    int32_t points = twips / 20;
    if (twips % 20 > 9) ++points;
    // Sizes beyond what a 16-bit point size holds are clamped, never wrapped.
    points = std::clamp<int32_t>(points, INT16_MIN, INT16_MAX);
    return SetPointSize(int16_t(points));
}

// Reports the rounded size, not the one that was set: after setting 210 twips this returns 220.
QelError DFontWin32::GetSizeInTwips(int32_t* twipsOut) {
    if (!twipsOut) return generalErrInvalidParameter;
    *twipsOut = int32_t(pointSize) * 20;
    return kQelOk;
}

// Stored as 0 or 1, so that different nonzero values lead to the same cache key; SetItalic does
// likewise.
QelError DFontWin32::SetBold(uint8_t value) {
    bold = value ? 1 : 0;
    return kQelOk;
}

QelError DFontWin32::IsBold(uint8_t* boldOut) {
    if (!boldOut) return generalErrInvalidParameter;
    *boldOut = bold;
    return kQelOk;
}

QelError DFontWin32::SetItalic(uint8_t value) {
    italic = value ? 1 : 0;
    return kQelOk;
}

QelError DFontWin32::IsItalic(uint8_t* italicOut) {
    if (!italicOut) return generalErrInvalidParameter;
    *italicOut = italic;
    return kQelOk;
}

// Handles taken from CurrentGdiFont before a change of scale should not be used afterwards.
// Setting the same scale again keeps the cached fonts.
QelError DFontWin32::SetWidthScale(float scale) {
    // The scale is not part of the GDI cache key: fonts made for another scale go.
    if (scale != widthScale && gdiCache) gdiCache->Clear();
    widthScale = scale;
    return kQelOk;
}

QelError DFontWin32::GetWidthScale(float* scaleOut) {
    if (!scaleOut) return generalErrInvalidParameter;
    *scaleOut = widthScale;
    return kQelOk;
}
