// The canvas's fonts and text: fonts are selected through the process's font
// manager; text is drawn and measured one UTF-16 unit at a time, with the
// state's character and word spacing added after each.
#include "platformlib/canvas/CanvasInternal.h"
#include "platformlib/canvas/DCanvasWin32.h"

#include "foundation/text/VString.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Text.h"

#include <cmath>
#include <new>

// ---- fonts ------------------------------------------------------------------------------------

QelError DCanvasWin32::ReleaseFont() {
    // Having no font is no error, so a second call does nothing.
    if (!currentFont) return kQelOk;
    // The font may die with its last reference: take it out of a configured
    // device context first.
    if (dc && acquireDepth > 0) {
        // The font selected before ours goes back, or the system font when none was kept, because
        // a font must not be deleted while a device context uses it.
        SelectObject(dc, previousFont ? previousFont : GetStockObject(SYSTEM_FONT));
        previousFont = nullptr;
    }
    currentFont->Release();
    currentFont = nullptr;
    return kQelOk;
}

QelError DCanvasWin32::SelectFont(const FontDescription* font, uint8_t* exactOut) {
    if (!font || !exactOut || !state || !fontManager) return generalErrInvalidParameter;
    *exactOut = 0;
    uint32_t number = kNoFont;
    QelError e = fontManager->FindFont(font, &number, exactOut);
    // A failed mapping is not passed on: the first font, number 0, stands in for the one asked
    // for.
    if (e == fontErrFontMapFailed) {
        e = kQelOk;
        number = 0;
    }
    if (e != kQelOk) {
        FreeFace(state);
        return e;
    }
    if (number == kNoFont) number = 0;
    // The description may be read from this canvas's own state: keep what is
    // needed before the face is freed.
    const FontDescription wanted = *font;
    // From here on wanted.face may point to a freed string; the other fields are plain copies and
    // stay usable.
    FreeFace(state);
    (void)ReleaseFont();
    IQelFont* created = nullptr;
    e = fontManager->CreateFont(number, &created);
    if (e != kQelOk) return e;
    // created starts as null so that a success without a font is caught before it is used.
    if (!created) return fontErrInitError;
    currentFont = created;

    state->font.familyClass = wanted.familyClass;
    state->font.sizeInTwips = wanted.sizeInTwips;
    // The font gets the scaled size while the state keeps the one asked for, so GetFont reports
    // the size in the caller's units. The setters after it run in turn until one fails.
    e = currentFont->SetSizeInTwips(ScaleValue(wanted.sizeInTwips, state->scaleNumerator, state->scaleDenominator));
    state->font.bold = wanted.bold;
    state->font.italic = wanted.italic;
    state->font.widthScale = wanted.widthScale;
    if (e == kQelOk) e = currentFont->SetBold(wanted.bold);
    if (e == kQelOk) e = currentFont->SetItalic(wanted.italic);
    if (e == kQelOk) e = currentFont->SetWidthScale(wanted.widthScale);
    if (e != kQelOk) return e;

    // The state names the face actually in use.
    VString* face = nullptr;
    e = currentFont->GetFaceName(&face);
    if (e != kQelOk) return e;
    // The state takes over the string GetFaceName handed out, so it is not deleted here as it is
    // in GetFont.
    state->font.face = face;
    state->font.script = wanted.script;
    return kQelOk;
}

QelError DCanvasWin32::SelectFontInPoints(const FontDescription* font, uint8_t* exactOut) {
    if (!font) return generalErrInvalidParameter;
    FontDescription twips = *font;
    // 12 points become 240 twips. The product is formed in 64 bits and clamped, and it goes into a
    // copy so the caller's description is unchanged.
    twips.sizeInTwips = CanvasClamp32(int64_t(font->sizeInTwips) * 20);
    return SelectFont(&twips, exactOut);
}

QelError DCanvasWin32::GetFont(FontDescription* fontOut, int16_t* ascentOut, int16_t* descentOut,
                               int16_t* heightOut, uint8_t* availableOut) {
    if (!state) return generalErrInvalidParameter;
    if (fontOut) {
        // The name is written into a string the caller supplies; with a null face it is skipped.
        // It comes from the state, else from the current font, else it is empty.
        if (fontOut->face) {
            VString* target = const_cast<VString*>(fontOut->face);
            QelError e = kQelOk;
            if (state->font.face) {
                e = target->Assign(state->font.face);
            } else if (currentFont) {
                VString* face = nullptr;
                e = currentFont->GetFaceName(&face);
                if (e == kQelOk) e = target->Assign(face);
                // The caller's string has its own copy by now. Deleting is harmless when the call
                // failed and face is still null.
                delete face;
            } else {
                e = target->SetWideString(u"", kVStringUtf16LE);
            }
            if (e != kQelOk) return e;
        }
        fontOut->familyClass = state->font.familyClass;
        fontOut->sizeInTwips = state->font.sizeInTwips;
        fontOut->bold = state->font.bold;
        fontOut->italic = state->font.italic;
        fontOut->widthScale = state->font.widthScale;
    }
    // The description alone comes from the state and needs no font; the values below have to be
    // asked of one.
    if (!ascentOut && !descentOut && !heightOut && !availableOut) return kQelOk;
    if (!currentFont) return fontErrNoActiveFont;
    QelError e = kQelOk;
    if (availableOut) e = currentFont->IsAvailable(availableOut);
    if (e == kQelOk && ascentOut) e = currentFont->GetAscent(ascentOut);
    if (e == kQelOk && descentOut) e = currentFont->GetDescent(descentOut);
    if (e == kQelOk && heightOut) e = currentFont->GetHeight(heightOut);
    return e;
}

QelError DCanvasWin32::GetFontInPoints(FontDescription* fontOut, int16_t* ascentOut, int16_t* descentOut,
                                       int16_t* heightOut, uint8_t* availableOut) {
    QelError e = GetFont(fontOut, ascentOut, descentOut, heightOut, availableOut);
    // Converted even after an error, because GetFont fills in the description before it asks the
    // font for metrics.
    if (fontOut) {
        const int32_t twips = fontOut->sizeInTwips;
        // Rounds to the nearest point with halves up: 249 twips give 12, 250 give 13.
        fontOut->sizeInTwips = twips / 20 + (twips % 20 > 9 ? 1 : 0);
    }
    return e;
}

QelError DCanvasWin32::SelectFontByIndex(uint32_t font, uint32_t, uint8_t bold, uint8_t italic) {
    if (!fontManager) return generalErrInvalidParameter;
    (void)ReleaseFont();
    // The old font is already gone, so if creation fails the canvas has no current font and
    // GetFont answers metric requests with fontErrNoActiveFont.
    IQelFont* created = nullptr;
    QelError e = fontManager->CreateFont(font, &created);
    if (e != kQelOk) return e;
    if (!created) return fontErrInitError;
    currentFont = created;
    e = currentFont->SetBold(bold);
    if (e == kQelOk) e = currentFont->SetItalic(italic);
    return e;
}

// ---- single characters ------------------------------------------------------------------------

QelError DCanvasWin32::DrawCharUncached(WCHAR c, const CanvasPoint* point) {
    if (!point || !state) return generalErrInvalidParameter;
    if (c == 0) return kQelOk;
    HDC d = nullptr;
    QelError e = AcquireDC(&d);
    if (e != kQelOk) return e;
    SetLastError(0);
    // The point is used as it is: DrawTextRange has scaled it before it gets here.
    if (!ExtTextOutW(d, point->x, point->y, 0, nullptr, &c, 1, nullptr)) e = QelLastPlatformError();
    QelError rel = ReleaseDC();
    return e != kQelOk ? e : rel;
}

QelError DCanvasWin32::GetCharWidthUncached(WCHAR c, int32_t* widthOut) {
    if (!widthOut || !state) return generalErrInvalidParameter;
    HDC d = nullptr;
    QelError e = AcquireDC(&d);
    if (e != kQelOk) return e;
    SIZE size{0, 0};
    SetLastError(0);
    if (!GetTextExtentPoint32W(d, &c, 1, &size)) e = QelLastPlatformError();
    else *widthOut = size.cx;
    QelError rel = ReleaseDC();
    return e != kQelOk ? e : rel;
}

QelError DCanvasWin32::DrawCharAt(WCHAR c, const CanvasPoint* point) {
    int32_t advance = 0;
    // DrawCachedGlyph insists on a place for the advance, which is dropped here.
    return DrawCachedGlyph(c, point, &advance);
}

QelError DCanvasWin32::GetCharWidth(WCHAR c, int32_t* widthOut) { return GetCachedGlyphWidth(c, widthOut); }

// ---- runs of text -----------------------------------------------------------------------------

QelError DCanvasWin32::TextRun(VString* text, uint32_t first, uint32_t count, const WCHAR** charsOut) {
    // Converts the caller's string in place. Positions and counts are then 16-bit units, so a
    // character outside the basic plane counts as two.
    QelError e = text->ConvertTo(kVStringUtf16LE);
    if (e != kQelOk) return e;
    const uint64_t length = text->GetByteLength() / 2;
    // Added in 64 bits: in 32 bits a large first plus count could wrap to a small number and pass.
    if (uint64_t(first) + count > length) return generalErrIndexOutOfRange;
    const WCHAR* chars = text->GetWideText();
    // An empty string may have no text pointer; the run is then empty and *charsOut null.
    if (!chars && length) return generalErrInvalidParameter;
    *charsOut = chars ? chars + first : nullptr;
    return kQelOk;
}

QelError DCanvasWin32::CharAdvance(WCHAR c, float glyphWidth, float* advanceOut) const {
    const float n = float(state->scaleNumerator), d = float(state->scaleDenominator);
    // Spacing is scaled here, the glyph width is not. At scale 3/2 a width of 10 with character
    // spacing 2 gives 13, and a space with word spacing 4 gives 19.
    float advance = glyphWidth + n * state->characterSpacing / d;
    if (c == u' ') advance += n * state->wordSpacing / d;
    *advanceOut = advance;
    return kQelOk;
}

QelError DCanvasWin32::DrawTextRange(VString* text, uint32_t first, uint32_t count, const CanvasPoint* point) {
    if (!text || !point || !state) return generalErrInvalidParameter;
    const WCHAR* chars = nullptr;
    QelError e = TextRun(text, first, count, &chars);
    if (e != kQelOk) return e;
    CanvasPoint at = ScalePoint(*point);
    // The exact position is kept apart from the rounded one so that rounding does not add up:
    // advances of 10.4 from 0 place glyphs at 11, 21 and 32, not 11, 22 and 33.
    float x = float(at.x);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t width = 0;
        e = DrawCachedGlyph(chars[i], &at, &width);
        if (e != kQelOk) return e;
        float advance = 0;
        (void)CharAdvance(chars[i], float(width), &advance);
        x += advance;
        at.x = CanvasClamp32(int64_t(std::ceil(double(x))));
    }
    return kQelOk;
}

QelError DCanvasWin32::MeasureTextRange(VString* text, uint32_t first, uint32_t count, uint32_t* widthOut) {
    if (!text || !widthOut || !state) return generalErrInvalidParameter;
    *widthOut = 0;
    const WCHAR* chars = nullptr;
    QelError e = TextRun(text, first, count, &chars);
    if (e != kQelOk) return e;
    float sum = 0;
    for (uint32_t i = 0; i < count && e == kQelOk; ++i) {
        int32_t width = 0;
        // Uses the same CharAdvance as DrawTextRange, so measured and drawn text agree on spacing.
        e = GetCharWidth(chars[i], &width);
        if (e != kQelOk) break;
        float advance = 0;
        (void)CharAdvance(chars[i], float(width), &advance);
        sum += advance;
    }
    // A part of a pixel counts as a whole one. Negative spacing can push the sum below zero, which
    // is reported as 0, and the upper limit keeps the conversion in range.
    const double rounded = std::ceil(double(sum));
    *widthOut = rounded <= 0 ? 0 : rounded >= 4294967295.0 ? UINT32_MAX : uint32_t(rounded);
    return e;
}

QelError DCanvasWin32::FitTextInWidth(VString* text, uint32_t first, uint32_t width, uint32_t* countOut) {
    if (!text || !countOut || !state) return generalErrInvalidParameter;
    *countOut = 0;
    const WCHAR* chars = nullptr;
    // A count of 0 just converts the text and checks first; the end of the text is found below.
    QelError e = TextRun(text, first, 0, &chars);
    if (e != kQelOk) return e;
    if (width == 0) return kQelOk;
    const uint32_t end = text->GetByteLength() / 2;
    float sum = 0;
    // Every character is walked: a narrower one after a wide one is counted.
    for (uint32_t i = first; i < end; ++i) {
        const WCHAR c = text->GetWideText()[i];
        int32_t glyph = 0;
        e = GetCharWidth(c, &glyph);
        if (e != kQelOk) return e;
        float advance = 0;
        (void)CharAdvance(c, float(glyph), &advance);
        sum += advance;
        // The total has to stay below width: with advances of 10 and a width of 30, the sums 10
        // and 20 count and 30 does not, so the result is 2.
        if (sum < float(width)) ++*countOut;
    }
    return kQelOk;
}
