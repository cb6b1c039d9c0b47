// The canvas manager: metrics, fonts, drawing on the two canvases, and the picture cache.
#include "word/layout/DCanvasManager.h"

#include "foundation/io/IQelStream.h"
#include "foundation/text/VString.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "platformlib/fonts/IQelFont.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "wince/WideString.h"
#include "word/model/interface/IModel.h"
#include "word/model/records/Shading.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace scribon {

namespace {

// Reads one character as UTF-16. The result alone can't signal failure, because 0 may be a real
// character, so callers must test ok, which is false for a null text, a text with no buffer or an
// index past the end.
WCHAR CanvasManagerUnitAt(const VString* text, uint32_t index, bool* ok) {
    *ok = false;
    if (!text || !text->text) return 0;
    if (VString::IsWideEncoding(text->encoding)) {
        // The index counts 16-bit units and not bytes. The halving rounds down, so an odd last
        // byte is never read as half a unit.
        if (index >= text->byteLength / 2) return 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(text->text) + 2 * size_t(index);
        *ok = true;
        // The unit is put together byte by byte, so neither the buffer's alignment nor the
        // processor's byte order matters. Bytes 20 22 in a big-endian text and 22 20 in a
        // little-endian one both give 0x2022.
        return text->encoding == kVStringUtf16BE ? WCHAR((bytes[0] << 8) | bytes[1])
                                                 : WCHAR(bytes[0] | (bytes[1] << 8));
    }
    if (index >= text->byteLength) return 0;
    *ok = true;
    return WCHAR(VString::MapCp1252ByteToUnicode(uint8_t(text->text[index]), text->encoding));
}

// CharUpperW takes a single character in place of a string pointer when the high bits are zero,
// and returns the converted character the same way. One unit always becomes one unit, so indexes
// into a text stay valid after capitals are applied.
WCHAR CanvasManagerUpper(WCHAR c) { return WCHAR(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(uintptr_t(c))))); }

constexpr CanvasColor kCanvasBlack{0, 0, 0, 0};
constexpr CanvasColor kCanvasWhite{0, 255, 255, 255};

} // namespace

DCanvasManager::DCanvasManager() {}

DCanvasManager::~DCanvasManager() {
    // The list holds entries as plain integers and can't free what they point to, so the entries
    // must go before Clear drops the nodes.
    ClearPictureCache();
    if (screenCanvas) screenCanvas->Release();
    if (offscreenCanvas) offscreenCanvas->Release();
    if (fontManager) fontManager->Release();
    pictureCache.Clear();
}

// Returns the earlier setting, so that a caller can switch scaling for a while and then put it
// back.
bool DCanvasManager::SetScaleFonts(bool scale) {
    const bool previous = scaleFonts != 0;
    scaleFonts = scale ? 1 : 0;
    return previous;
}

// Sets up the font manager and both canvases, and can run again: each old object is released when
// its replacement exists. A failure part way leaves the objects made so far in the members, where
// the destructor releases them.
QelError DCanvasManager::Init(const CanvasRect* screenBounds, const CanvasRect* offscreenBounds) {
    if (!screenBounds || !offscreenBounds) return generalErrInvalidParameter;
    IQelClassFactory* factory = GetClassFactory();
    if (!factory) return generalErrNULLPointer;
    void* object = nullptr;
    if (QelError e = factory->CreateInstance(kQelClassFontManager, &object)) return e;
    if (!object) return wordViewErrMemoryError;
    if (fontManager) fontManager->Release();
    fontManager = static_cast<IQelFontManager*>(object);
    if (QelError e = CreateCanvas(&screenCanvas, kCanvasWindow, screenBounds)) return e;
    if (QelError e = CreateCanvas(&offscreenCanvas, kCanvasOffscreen, offscreenBounds)) return e;
    offscreenWidth = offscreenBounds->width;
    offscreenHeight = offscreenBounds->height;
    return kQelOk;
}

// Makes a canvas whose text is placed by its top edge. The old canvas in canvasOut is released
// only after the new one is complete, so on failure the caller still holds a working old one. The
// slot must therefore be null or hold a counted reference.
QelError DCanvasManager::CreateCanvas(ICanvas** canvasOut, int32_t kind, const CanvasRect* bounds) {
    if (!canvasOut || !bounds) return generalErrInvalidParameter;
    IQelClassFactory* factory = GetClassFactory();
    if (!factory) return generalErrNULLPointer;
    ICanvas* canvas = nullptr;
    QelError e = factory->CreateCanvasWithFonts(&canvas, kind, bounds);
    // A factory that reports success but gives no canvas is treated as out of memory, so kQelOk
    // always means a usable canvas.
    if (!canvas) return e ? e : wordViewErrMemoryError;
    if (e == kQelOk) e = canvas->SetTextAlign(kCanvasAlignTop);
    if (e) {
        canvas->Release();
        return e;
    }
    if (*canvasOut) (*canvasOut)->Release();
    *canvasOut = canvas;
    return kQelOk;
}

QelError DCanvasManager::FillBlackRect(int32_t target, const CanvasRect* rect) {
    // The black stays in fillColor, so later lines, fills and outlines are black too until
    // SetFillColor or another method changes it.
    fillColor = kCanvasBlack;
    return FillRect(target, rect);
}

// Selects the same font on both canvases, which the measuring methods rely on: character widths
// come from the screen canvas and line height from the offscreen one. The offscreen canvas may be
// absent; the screen canvas may not.
QelError DCanvasManager::SelectFont(const VString* face, int32_t familyClass, int32_t script, int32_t size,
                                    uint32_t style) {
    if (!screenCanvas) return generalErrInvalidParameter;
    QelError e = kQelOk;
    if (scaleFonts) e = ScaleFontSize(&size, true);
    // A size that scales to nothing still draws: a zero-point font would measure every character 0.
    size = std::max(size, 1);
    if (e == kQelOk) {
        FontDescription font;
        font.face = face;
        font.script = script;
        font.familyClass = familyClass;
        font.sizeInTwips = size; // in points: SelectFontInPoints
        font.bold = style & 1 ? 1 : 0;
        font.italic = style & 2 ? 1 : 0;
        font.widthScale = 1.0f;
        uint8_t exact = 0;
        e = screenCanvas->SelectFontInPoints(&font, &exact);
        if (e == kQelOk && offscreenCanvas) e = offscreenCanvas->SelectFontInPoints(&font, &exact);
    }
    // Either of the bits 4 and 8 turns on capitals. They are no part of the font request:
    // GetCharWidth, GetCharWidthFine and DrawText apply them to the characters, so a measured
    // width matches what is drawn.
    capsMode = (style & 0xC) != 0 ? 1 : 0;
    return e;
}

QelError DCanvasManager::SetTextColor(const CanvasColor* color) {
    if (!color) return generalErrInvalidParameter;
    textColor = *color;
    return kQelOk;
}

QelError DCanvasManager::SetFillColor(const CanvasColor* color) {
    if (!color) return generalErrInvalidParameter;
    fillColor = *color;
    return kQelOk;
}

// Takes the metrics of the font last chosen with SelectFont, through 16-bit locals because the
// canvas reports that width. The outputs are left untouched on failure.
QelError DCanvasManager::GetFontMetrics(int32_t* heightOut, int32_t* descentOut) {
    if (!heightOut || !descentOut || !offscreenCanvas) return generalErrInvalidParameter;
    int16_t ascent = 0, descent = 0, height = 0;
    if (QelError e = offscreenCanvas->GetFont(nullptr, &ascent, &descent, &height, nullptr)) return e;
    *heightOut = height;
    *descentOut = descent;
    return kQelOk;
}

QelError DCanvasManager::GetCharWidth(const VString* text, uint32_t index, int32_t* widthOut) {
    if (!widthOut || !screenCanvas) return generalErrInvalidParameter;
    bool ok = false;
    WCHAR c = CanvasManagerUnitAt(text, index, &ok);
    if (!ok) return generalErrIndexOutOfRange;
    // Capitals are usually wider than small letters, so the width must be that of the character
    // DrawText will really draw.
    if (capsMode) c = CanvasManagerUpper(c);
    return screenCanvas->GetCharWidth(c, widthOut);
}

QelError DCanvasManager::GetCharWidthFine(const VString* text, uint32_t index, int32_t* wholeOut, int32_t* fineOut) {
    if (!wholeOut || !fineOut || !screenCanvas) return generalErrInvalidParameter;
    bool ok = false;
    WCHAR c = CanvasManagerUnitAt(text, index, &ok);
    if (!ok) return generalErrIndexOutOfRange;
    if (capsMode) c = CanvasManagerUpper(c);
    return screenCanvas->GetCharWidthFine(c, wholeOut, fineOut);
}

QelError DCanvasManager::GetPictureSize(const PictureRecord* picture, int32_t* widthOut, int32_t* heightOut) {
    if (!picture || !widthOut || !heightOut) return generalErrInvalidParameter;
    if (picture->pictureData) return FitPictureSize(picture->nativeWidth, picture->nativeHeight, widthOut, heightOut);
    return GetPlaceholderSize(widthOut, heightOut);
}

QelError DCanvasManager::GetClipRect(int32_t target, CanvasRect* rectOut) {
    if (!screenCanvas || !offscreenCanvas || !rectOut) return generalErrInvalidParameter;
    return TargetCanvas(target)->GetClipRect(rectOut);
}

QelError DCanvasManager::SetClipRect(int32_t target, const CanvasRect* rect) {
    ICanvas* canvas = TargetCanvas(target);
    if (!canvas || !rect) return generalErrInvalidParameter;
    return canvas->SetClipRect(rect);
}

QelError DCanvasManager::DrawText(int32_t target, const VString* text, uint32_t first, uint32_t count, int32_t x,
                                  int32_t y) {
    // A suppressed target succeeds before the arguments are looked at, and the other drawing
    // methods follow the same order. Callers can thus run one drawing path whether or not it
    // shows.
    if (Suppressed(target)) return kQelOk;
    ICanvas* canvas = TargetCanvas(target);
    if (!canvas || !text) return generalErrInvalidParameter;
    // A canvas has one foreground colour, shared by text and shapes. Each drawing call sets it
    // again, since the call before may have left fillColor there.
    if (QelError e = canvas->SetForeColor(&textColor)) return e;
    const CanvasPoint at{x, y};
    // A UTF-16 text is drawn as it is (the canvas changes only other encodings): a line drawn in many pieces
    // copies nothing.
    if (!capsMode && text->encoding == kVStringUtf16LE)
        return canvas->DrawTextRange(const_cast<VString*>(text), first, count, &at);
    // The caller's text is const, so both the capitals and the canvas's own encoding change work
    // on a copy.
    VString copy;
    if (QelError e = copy.Assign(text)) return e;
    if (capsMode) {
        // Converting first makes each array element one character unit. The whole text is changed,
        // not just the drawn range, and its length stays the same, so first and count still point
        // at the same characters.
        if (QelError e = copy.ConvertTo(kVStringUtf16LE)) return e;
        if (WCHAR* units = copy.GetWideText()) {
            for (uint32_t i = 0; i < copy.byteLength / 2; ++i) units[i] = CanvasManagerUpper(units[i]);
        }
    }
    return canvas->DrawTextRange(&copy, first, count, &at);
}

QelError DCanvasManager::DrawLine(int32_t target, const CanvasPoint* from, const CanvasPoint* to) {
    if (Suppressed(target)) return kQelOk;
    ICanvas* canvas = TargetCanvas(target);
    if (!canvas || !from || !to) return generalErrInvalidParameter;
    // Lines and outlines use fillColor, not textColor; there is no separate pen colour.
    if (QelError e = canvas->SetForeColor(&fillColor)) return e;
    return canvas->DrawLine(from, to); // the platform's lines include both end points
}

QelError DCanvasManager::FillRect(int32_t target, const CanvasRect* rect) {
    if (Suppressed(target)) return kQelOk;
    ICanvas* canvas = TargetCanvas(target);
    if (!canvas || !rect) return generalErrInvalidParameter;
    if (QelError e = canvas->SetForeColor(&fillColor)) return e;
    return canvas->FillRect(rect, 0);
}

QelError DCanvasManager::OutlineRect(int32_t target, const CanvasRect* rect) {
    if (Suppressed(target)) return kQelOk;
    ICanvas* canvas = TargetCanvas(target);
    if (!canvas || !rect) return generalErrInvalidParameter;
    if (QelError e = canvas->SetForeColor(&fillColor)) return e;
    return canvas->FrameRect(rect, 0);
}

// Paints white without touching fillColor and gives the canvas its foreground colour back after a
// successful fill, so an erase between two drawing steps doesn't alter the second.
QelError DCanvasManager::EraseRect(int32_t target, const CanvasRect* rect) {
    if (Suppressed(target)) return kQelOk;
    ICanvas* canvas = TargetCanvas(target);
    if (!canvas || !rect) return generalErrInvalidParameter;
    CanvasColor saved{};
    if (QelError e = canvas->GetForeColor(&saved)) return e;
    if (QelError e = canvas->SetForeColor(&kCanvasWhite)) return e;
    if (QelError e = canvas->FillRect(rect, 0)) return e;
    return canvas->SetForeColor(&saved);
}

QelError DCanvasManager::FillBackground(int32_t target, const CanvasRect* rect, uint32_t background) {
    // The no-fill value is a marker and not a colour, so it has to be caught before the value is
    // split into bytes.
    if (background == kShadingNoFill) return EraseRect(target, rect);
    if (Suppressed(target)) return kQelOk;
    ICanvas* canvas = TargetCanvas(target);
    if (!canvas || !rect) return generalErrInvalidParameter;
    // The three low bytes become the colour's last three fields, highest first: 0xFFCC00 gives
    // 255, 204, 0. The top byte is ignored.
    const CanvasColor color{0, uint8_t(background >> 16), uint8_t(background >> 8), uint8_t(background)};
    CanvasColor saved{};
    if (QelError e = canvas->GetForeColor(&saved)) return e;
    if (QelError e = canvas->SetForeColor(&color)) return e;
    if (QelError e = canvas->FillRect(rect, 0)) return e;
    return canvas->SetForeColor(&saved);
}

QelError DCanvasManager::CopyArea(int32_t source, int32_t destination, const CanvasRect* rect,
                                  const CanvasPoint* point) {
    // Only the destination is tested, so copying out of a suppressed canvas still works.
    if (Suppressed(destination)) return kQelOk;
    ICanvas* from = TargetCanvas(source);
    ICanvas* to = TargetCanvas(destination);
    if (!from || !to || !rect || !point) return generalErrInvalidParameter;
    return to->CopyFromCanvas(from, rect, point);
}

// Gives the size at which a picture is cached. CreatePictureEntry, FindCachedPicture and
// AddCachedPicture must all use this one calculation, or a stored picture would never match its
// own lookup. The picture must not be null.
QelError DCanvasManager::PicturePixelSize(const PictureRecord* picture, int32_t* w, int32_t* h) {
    return FitPictureSize(picture->nativeWidth, picture->nativeHeight, w, h);
}

// Draws from the cache, decoding on first use. Missing data, an unknown type or a failed decode
// doesn't end in an error; the placeholder is drawn instead.
QelError DCanvasManager::DrawPicture(int32_t target, const PictureRecord* picture, const CanvasPoint* point) {
    if (Suppressed(target)) return kQelOk;
    ICanvas* canvas = TargetCanvas(target);
    if (!canvas || !picture || !point) return generalErrInvalidParameter;
    if (picture->pictureData) {
        PictureCacheEntry* entry = nullptr;
        if (GetCachedPicture(picture, &entry) == kQelOk && entry) {
            CanvasRect bounds{};
            if (QelError e = entry->pictureCanvas->GetBounds(&bounds)) return e;
            // For a picture 100 wide drawn at x = -10, from.x becomes 10, the width 90 and to.x 0,
            // so the ten hidden columns are skipped. The y direction works alike.
            CanvasRect from{0, 0, bounds.width, bounds.height};
            CanvasPoint to = *point;
            // A picture that starts left of or above the canvas is copied from its visible part.
            if (to.x < 0) {
                from.x -= to.x;
                from.width += to.x;
                to.x = 0;
            }
            if (to.y < 0) {
                from.y -= to.y;
                from.height += to.y;
                to.y = 0;
            }
            // Nothing is left when the picture lies wholly to the left of or above the canvas, and
            // that counts as success.
            if (from.width <= 0 || from.height <= 0) return kQelOk;
            return canvas->CopyFromCanvas(entry->pictureCanvas, &from, &to);
        }
    }
    return DrawPicturePlaceholder(target, picture, point);
}

// Draws a grey box with both diagonals and a black frame. It goes through FillRect, DrawLine and
// OutlineRect, which read fillColor, so fillColor is black afterwards when the drawing succeeds.
QelError DCanvasManager::DrawPicturePlaceholder(int32_t target, const PictureRecord* picture,
                                                const CanvasPoint* point) {
    if (Suppressed(target)) return kQelOk;
    ICanvas* canvas = TargetCanvas(target);
    if (!canvas || !picture || !point) return generalErrInvalidParameter;
    int32_t w = 0, h = 0;
    if (QelError e = GetPictureSize(picture, &w, &h)) return e;
    CanvasRect saved{};
    if (QelError e = canvas->GetClipRect(&saved)) return e;
    // The box is cut to the overlap with the current clip, so it can't paint outside what the
    // caller allowed. With a clip of 0 to 240 and a box 100 wide at x = 200, left is 200, right
    // 240 and the clip width 40. Without an overlap the difference is negative, and the maximum
    // with 0 makes the clip empty.
    const int32_t left = std::max(saved.x, point->x), top = std::max(saved.y, point->y);
    const int32_t right = std::min(saved.x + saved.width, point->x + w);
    const int32_t bottom = std::min(saved.y + saved.height, point->y + h);
    const CanvasRect clip{left, top, std::max(0, right - left), std::max(0, bottom - top)};
    QelError e = canvas->SetClipRect(&clip);
    // The full area is drawn and the clip does the cutting; drawing only the visible part would
    // change the slope of the diagonals.
    const CanvasRect area{point->x, point->y, w, h};
    if (e == kQelOk) {
        fillColor = CanvasColor{0, 192, 192, 192};
        e = FillRect(target, &area);
    }
    if (e == kQelOk) {
        fillColor = kCanvasBlack;
        // Because a line includes its end points, the far corner is at w - 1 and h - 1. A box 30
        // wide at x = 5 ends at 34.
        const CanvasPoint a{point->x, point->y}, b{point->x + w - 1, point->y + h - 1};
        const CanvasPoint c{point->x + w - 1, point->y}, d{point->x, point->y + h - 1};
        e = DrawLine(target, &a, &b);
        if (e == kQelOk) e = DrawLine(target, &c, &d);
        if (e == kQelOk) e = OutlineRect(target, &area);
    }
    // The caller's clip is put back even if drawing failed, and the drawing error is the one
    // reported first.
    const QelError restored = canvas->SetClipRect(&saved);
    return e ? e : restored;
}

// Replaces a lone symbol character when its symbol font isn't installed, since another font would
// show an unrelated letter in its place. replacedOut tells the caller whether the character was
// changed; texts of any other length are left alone.
QelError DCanvasManager::SubstituteSymbolChar(VString* character, const VString* fontName, bool* replacedOut) {
    if (!character || !fontName || !replacedOut) return generalErrInvalidParameter;
    *replacedOut = false;
    if (character->GetLength() != 1) return kQelOk;
    VString name;
    if (QelError e = name.Assign(fontName)) return e;
    // The name test searches narrow strings, so the name is copied and converted; fontName itself
    // stays as it was for the font request.
    if (QelError e = name.ConvertTo(kVStringCp1252)) return e;
    const char* narrow = name.GetNarrowText();
    if (!narrow || !IsSymbolFontName(narrow) || !fontManager) return kQelOk;
    FontDescription request;
    request.face = fontName;
    request.familyClass = kFontClassSymbol;
    uint32_t font = kNoFont;
    uint8_t exact = 0;
    const QelError found = fontManager->FindFont(&request, &font, &exact);
    // The font exists, so the original character will show properly. A failed search counts as a
    // missing font and goes on to the replacement.
    if (found == kQelOk && font != kNoFont) return kQelOk;
    bool ok = false;
    const WCHAR c = CanvasManagerUnitAt(character, 0, &ok);
    const bool wingding = std::strstr(narrow, "Wingding") != nullptr;
    const WCHAR replacement = c == 0xA7 && wingding ? WCHAR(0xA4) : WCHAR(0x2022); // cp1252 0x95 is the bullet
    const uint32_t encoding = character->encoding;
    if (QelError e = character->SetWide(&replacement, 1, kVStringUtf16LE)) return e;
    // A narrow text returns to its own encoding, so the caller can go on treating it as before.
    if (VString::IsNarrowEncoding(encoding)) {
        if (QelError e = character->ConvertTo(encoding)) return e;
    }
    *replacedOut = true;
    return kQelOk;
}

void DCanvasManager::ClearPictureCache() {
    while (pictureCache.count > 0) {
        // A failed removal ends the loop, which would otherwise never finish because the count
        // would not drop.
        if (RemoveCachedPicture(0, nullptr) != kQelOk) break;
    }
}

ICanvas* DCanvasManager::GetScreenCanvas() { return screenCanvas; }

// Derives the layout metrics from the view size and the measured 10-point serif font. All steps
// that can fail come before the first write to metrics, so an error leaves the old values whole.
// The measuring font stays selected on the canvases, so callers must select their own before
// drawing.
QelError DCanvasManager::ComputeMetrics(int32_t width, int32_t height, int32_t lineTwips, int32_t margin) {
    VString face;
    if (QelError e = face.SetBytes("Times New Roman", 15, kVStringCp1252)) return e;
    uint32_t encoding = kVStringUtf16LE;
    if (QelError e = GetTextEncoding(&encoding)) return e;
    if (QelError e = face.ConvertTo(encoding)) return e;
    if (QelError e = SelectFont(&face, kFontClassSerif, kScriptLatin, 10, 0)) return e;
    int32_t lineHeight = 0, descent = 0;
    if (QelError e = GetFontMetrics(&lineHeight, &descent)) return e;
    VString w;
    if (QelError e = w.SetBytes("W", 1, kVStringCp1252)) return e;
    if (QelError e = w.ConvertTo(encoding)) return e;
    int32_t charW = 0;
    if (QelError e = GetCharWidth(&w, 0, &charW)) return e;
    // Every divisor below is kept at 1 or more: a huge zoom or a sliver of a view must still give a
    // usable scale rather than a division by zero.
    charW = std::max(charW, 1);
    lineHeight = std::max(lineHeight, 1);
    width = std::max(width, 1);
    // The scale follows how many W widths fit in a line. With width 240, margin 2 and charW 9
    // there are 236 / 9 = 26 columns. A larger font gives fewer columns and so fewer twips per
    // pixel, which makes pictures and tables grow along with the text.
    const int32_t columns = std::max((width - 2 * margin) / charW, 1);
    // With 26 columns and lineTwips 9360 this is 243360 / 10800, or 22. The products are taken in
    // 64 bits, as a wide line could overflow 32.
    const int32_t scale = std::max(int32_t((int64_t(columns) * lineTwips) / (int64_t(width) * 45)), 1);
    metrics.pixelUnit = 1;
    metrics.emptyLineHeight = lineHeight;
    metrics.lineStep = lineHeight;
    metrics.referenceLineHeight = lineHeight;
    metrics.smallGap = charW / 3;
    metrics.textTwipsPerPixel = scale;
    metrics.tableTwipsPerPixel = scale;
    // Indents use at least the scale that fits the whole line in the view. Here 9360 / 240 = 39
    // beats 22, so an inch of indent is 1440 / 39 = 36 pixels and half an inch 18.
    metrics.indentTwipsPerPixel = std::max(scale, std::max(lineTwips / width, 1));
    metrics.pixelsPerInch = std::max(1440 / metrics.indentTwipsPerPixel, 1);
    metrics.pixelsPerHalfInch = std::max(720 / metrics.indentTwipsPerPixel, 1);
    // A view with fewer than 20 lines halves line spacing: 268 / 15 gives 17 lines and a divisor
    // of 2, while 320 / 15 gives 21 and a divisor of 1.
    metrics.lineSpacingDivisor = height / lineHeight < 20 ? 2 : 1;
    metrics.tableLevelLimit = 0;
    metrics.fourCharWidths = 4 * charW;
    metrics.charWidthW = charW;
    metrics.maxPictureWidth = std::max(width - 2, 1);
    metrics.maxPictureHeight = std::max(height - 2, 1);
    metrics.blockMargin = margin;
    metrics.viewWidth = width;
    metrics.caretFlag = 0;
    metrics.titleBackColor = CanvasColor{0, 204, 204, 204};
    metrics.titleFrameColor = kCanvasBlack;
    metrics.titleTextColor = kCanvasBlack;
    // Clearing the field first supplies the ending zero, as only the five letters are copied.
    std::memset(metrics.titleFontName, 0, sizeof metrics.titleFontName);
    std::memcpy(metrics.titleFontName, "Arial", 5);
    metrics.titleFontSize = 10;
    metrics.titleTextMargin = 2;
    metrics.barMinimumFlag = 1;
    metrics.mirrorFlag = 0;
    metrics.minimumPaneHeight = 0;
    metrics.maxPaneCount = -1;
    metrics.markColor = kCanvasBlack;
    metrics.markColorAlt = CanvasColor{0, 0, 0, 255};
    metrics.selectionColor = kCanvasWhite;
    return kQelOk;
}

// Used for pictures without data: three times the size of the unknown-object bitmap in each
// direction.
QelError DCanvasManager::GetPlaceholderSize(int32_t* widthOut, int32_t* heightOut) {
    if (!widthOut || !heightOut) return generalErrInvalidParameter;
    int32_t w = 0, h = 0;
    if (QelError e = GetBitmapResourceSize(kBitmapUnknownObject, &w, &h)) return e;
    *widthOut = w * 3;
    *heightOut = h * 3;
    return kQelOk;
}

// Turns twips into pixels and shrinks the result to the largest picture size, keeping the
// proportions and never enlarging. At 15 twips per pixel, 9000 by 3000 becomes 600 by 200; with a
// maximum width of 238 the height is 200 * 238 / 600 = 79.
QelError DCanvasManager::FitPictureSize(int32_t widthTwips, int32_t heightTwips, int32_t* widthOut,
                                        int32_t* heightOut) {
    if (!widthOut || !heightOut) return generalErrInvalidParameter;
    const int32_t tpp = std::max(metrics.textTwipsPerPixel, 1);
    int32_t w = std::max(widthTwips / tpp, 1), h = std::max(heightTwips / tpp, 1);
    const int32_t maxW = std::max(metrics.maxPictureWidth, 1), maxH = std::max(metrics.maxPictureHeight, 1);
    // The proportional steps in 64 bits: exact, and no product can overflow.
    if (w > maxW) {
        // The height must be computed before w is overwritten, since it needs the old width. The
        // height step below can only reduce w further, so the width limit still holds after it.
        h = int32_t(int64_t(h) * maxW / w);
        w = maxW;
    }
    if (h > maxH) {
        w = int32_t(int64_t(w) * maxH / h);
        h = maxH;
    }
    *widthOut = std::max(w, 1);
    *heightOut = std::max(h, 1);
    return kQelOk;
}

QelError DCanvasManager::MapPictureType(uint32_t pictureType, uint32_t* platformTypeOut) {
    if (!platformTypeOut) return generalErrInvalidParameter;
    static const int32_t kMap[9] = {-1, 7, 5, 3, 2, 4, 6, -1, 0};
    // The table uses -1 for types that can't be drawn, here 0 and 7, and the range test must come
    // first to keep the index inside its nine places. Type 1 maps to 7.
    if (pictureType > 8 || kMap[pictureType] < 0) return wordViewErrUnknownPictureType;
    *platformTypeOut = uint32_t(kMap[pictureType]);
    return kQelOk;
}

// Returns the cached picture or decodes and stores it. The cache keeps ownership: the caller must
// not free the entry, nor hold it past a later call that may evict entries or clear the cache.
QelError DCanvasManager::GetCachedPicture(const PictureRecord* picture, PictureCacheEntry** entryOut) {
    if (!picture || !entryOut) return generalErrInvalidParameter;
    if (QelError e = FindCachedPicture(picture, entryOut)) return e;
    if (*entryOut) return kQelOk;
    PictureCacheEntry* entry = nullptr;
    if (QelError e = CreatePictureEntry(picture, &entry)) return e;
    if (QelError e = AddCachedPicture(picture, entry)) {
        // An entry that could not be added has no owner yet, so it is freed here.
        FreePictureEntry(entry);
        return e;
    }
    *entryOut = entry;
    return kQelOk;
}

// Decodes a picture into an offscreen canvas of its final size, so that drawing it later is a
// plain copy. The new entry belongs to the caller until AddCachedPicture succeeds.
QelError DCanvasManager::CreatePictureEntry(const PictureRecord* picture, PictureCacheEntry** entryOut) {
    if (!picture || !entryOut) return generalErrInvalidParameter;
    *entryOut = nullptr;
    uint32_t platformType = 0;
    if (QelError e = MapPictureType(picture->pictureType, &platformType)) return e;
    int32_t w = 0, h = 0;
    if (QelError e = PicturePixelSize(picture, &w, &h)) return e;
    // The braces null all pointers, which lets FreePictureEntry clean up an entry that is only
    // partly built.
    auto* entry = new (std::nothrow) PictureCacheEntry{};
    if (!entry) return wordViewErrMemoryError;
    const CanvasRect bounds{0, 0, w, h};
    QelError e = CreateCanvas(&entry->pictureCanvas, kCanvasOffscreen, &bounds);
    if (e == kQelOk) {
        auto* request = new (std::nothrow) GraphicDrawRequest{};
        auto* target = new (std::nothrow) CanvasRect{0, 0, w, h};
        if (!request || !target) {
            delete request;
            delete target;
            e = wordViewErrMemoryError;
        } else {
            // The request goes to the entry before any further step can fail, so the shared error
            // path below frees it together with its target.
            entry->decodeRequest = request;
            request->kind = platformType;
            request->stream = picture->pictureData;
            request->target = target;
            if (picture->pictureData) {
                // The request holds the stream as a plain pointer; this reference, released in
                // FreePictureEntry, keeps the stream alive as long as the entry.
                picture->pictureData->AddRef();
                entry->stream = picture->pictureData;
                // The stream is read from its start each time a picture is decoded.
                e = picture->pictureData->Seek(0, 0);
            }
            if (e == kQelOk) e = entry->pictureCanvas->DrawGraphic(request);
        }
    }
    if (e) {
        FreePictureEntry(entry);
        return e;
    }
    *entryOut = entry;
    return kQelOk;
}

// A miss is kQelOk with a null entry, not an error. Key and pixel size must both match, so after a
// change of scale the picture is decoded again and the old size stays until it is evicted.
QelError DCanvasManager::FindCachedPicture(const PictureRecord* picture, PictureCacheEntry** entryOut) {
    if (!picture || !entryOut) return generalErrInvalidParameter;
    *entryOut = nullptr;
    int32_t w = 0, h = 0;
    if (QelError e = PicturePixelSize(picture, &w, &h)) return e;
    uint32_t index = 0;
    for (LinkedListNode* node = pictureCache.head; node; node = node->next, ++index) {
        auto* entry = reinterpret_cast<PictureCacheEntry*>(node->value);
        if (entry->pictureKey != picture->pictureKey) continue;
        CanvasRect bounds{};
        if (QelError e = entry->pictureCanvas->GetBounds(&bounds)) return e;
        if (bounds.width != w || bounds.height != h) continue;
        // Most recently drawn last: unlink and append again.
        if (QelError e = pictureCache.RemoveAt(index)) return e;
        if (QelError e = pictureCache.PushBack(reinterpret_cast<uintptr_t>(entry))) {
            // The entry has already left the list, so nothing else would free it if it can't be
            // appended.
            FreePictureEntry(entry);
            return e;
        }
        *entryOut = entry;
        return kQelOk;
    }
    return kQelOk;
}

QelError DCanvasManager::GetCacheBytes(uint32_t* totalOut) {
    if (!totalOut) return generalErrInvalidParameter;
    uint64_t total = 0;
    for (LinkedListNode* node = pictureCache.head; node; node = node->next) {
        auto* entry = reinterpret_cast<PictureCacheEntry*>(node->value);
        CanvasRect bounds{};
        if (QelError e = entry->pictureCanvas->GetBounds(&bounds)) return e;
        // Counts four bytes a pixel. Negative sizes count as 0, as they would turn into huge
        // numbers when made unsigned.
        total += uint64_t(std::max(bounds.width, 0)) * uint64_t(std::max(bounds.height, 0)) * 4;
    }
    *totalOut = uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
    return kQelOk;
}

// Makes room, then stores the entry, which the cache owns only if this returns kQelOk. A picture
// larger than the whole limit empties the cache and is still added, so it can be drawn.
QelError DCanvasManager::AddCachedPicture(const PictureRecord* picture, PictureCacheEntry* entry) {
    if (!picture || !entry) return generalErrInvalidParameter;
    uint32_t total = 0;
    if (QelError e = GetCacheBytes(&total)) return e;
    int32_t w = 0, h = 0;
    if (QelError e = PicturePixelSize(picture, &w, &h)) return e;
    const uint64_t added = uint64_t(w) * uint64_t(h) * 4;
    uint64_t running = total;
    // Eviction starts at the head, the picture unused for longest, because FindCachedPicture moves
    // each hit to the end. With a limit of 1000000, 900000 in use and a 300 by 200 picture of
    // 240000 bytes, removing a head of 150000 leaves 750000, and the sum of 990000 fits.
    while (pictureCache.count > 0 && running + added > cacheByteLimit) {
        CanvasRect removed{};
        if (QelError e = RemoveCachedPicture(0, &removed)) return e;
        const uint64_t bytes = uint64_t(std::max(removed.width, 0)) * uint64_t(std::max(removed.height, 0)) * 4;
        running = running > bytes ? running - bytes : 0;
    }
    entry->pictureKey = picture->pictureKey;
    return pictureCache.PushBack(reinterpret_cast<uintptr_t>(entry));
}

QelError DCanvasManager::RemoveCachedPicture(uint32_t index, CanvasRect* boundsOut) {
    uintptr_t value = 0;
    if (index >= pictureCache.count || pictureCache.GetAt(index, &value) != kQelOk) return generalErrIndexOutOfRange;
    auto* entry = reinterpret_cast<PictureCacheEntry*>(value);
    // The size has to be read before the entry is freed, as AddCachedPicture subtracts it from its
    // running total. An entry without a canvas reports an empty rectangle and so counts as 0
    // bytes.
    if (boundsOut) {
        *boundsOut = CanvasRect{};
        if (entry->pictureCanvas) (void)entry->pictureCanvas->GetBounds(boundsOut);
    }
    FreePictureEntry(entry);
    return pictureCache.RemoveAt(index);
}

void DCanvasManager::FreePictureEntry(PictureCacheEntry* entry) {
    if (!entry) return;
    if (entry->stream) entry->stream->Release();
    if (entry->decodeRequest) {
        // The target belongs to the request but is a separate allocation, so it is deleted first,
        // while the request can still be read.
        delete entry->decodeRequest->target;
        delete entry->decodeRequest;
    }
    if (entry->pictureCanvas) entry->pictureCanvas->Release();
    delete entry;
}

QelError DCanvasManager::ScaleFontSize(int32_t* size, bool apply) {
    if (!size) return generalErrInvalidParameter;
    if (!apply) return kQelOk;
    // Multiplying before dividing matters in whole numbers: 10 * 2 / 3 is 6, while 2 / 3 taken
    // first would be 0. When zoom is none of the three constants it is a percentage, cut to a
    // whole size: 130 turns 11 into 14.3, stored as 14.
    if (zoom == kZoomSmall) *size = *size * 2 / 3;
    else if (zoom == kZoomLarge) *size = *size * 3 / 2;
    else if (zoom != kZoomNormal) *size = int32_t(double(zoom) * 0.01 * double(*size));
    return kQelOk;
}

// Matches part of the name, so numbered variants such as Wingdings 2 are found too. The search is
// case-sensitive: a name in small letters doesn't match.
bool DCanvasManager::IsSymbolFontName(const char* name) {
    if (!name) return false;
    return std::strstr(name, "Symbol") || std::strstr(name, "Wingding") || std::strstr(name, "Webding") ||
           std::strstr(name, "Dingbat");
}

}  // namespace scribon
