// Width classes of fonts: any face falls into one of 14 classes (serif, sans serif and
// monospaced in four styles, dingbats, symbol) with built-in metrics and advance widths in
// 1/2048 em, so that the engine estimates text widths without asking the platform. The sheet
// view draws characters in one substitute face per class and keeps rendered glyphs in a cache.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

class VString;

constexpr int kSheetFontClassCount = 14;
constexpr int kSheetFontClassSansSerif = 4;
constexpr int kSheetFontClassDingbats = 12;
constexpr int kSheetFontClassSymbol = 13;

// The workbook's font record of a cell (borrowed from the workbook).
struct CellFont {
    uint16_t height;  // the size unit in which widths are compared
    uint16_t options; // bit 0 bold (older files), bit 1 italic, bit 2 underline (older files), bit 3 strikeout
    uint16_t colorIndex;
    uint16_t weight; // 400 normal, 700 bold; 500 or more counts as bold
    uint16_t escapement;
    uint8_t underline; // style, 0 none
    uint8_t family;    // 1 roman, 2 swiss, 3 modern
    uint8_t charSet;
    const WCHAR* faceName;
};

struct FontClassMetrics {
    int32_t unitsPerEm;
    int32_t ascent;
    int32_t descent;
};

// The class of the font's face and style; the default class without a font or a known face.
void FontClassify(const CellFont* font, int* outClass, int defaultClass);
// Classes above 13 use class 4; returns the class used.
int FontClassGetMetrics(int fontClass, FontClassMetrics* out);
// Width of count characters in 1/2048 em.
uint32_t FontClassTextWidth(int fontClass, const WCHAR* text, uint32_t count);
bool CellFontIsUnderlined(const CellFont* font);
bool CellFontHasBoldFlag(const CellFont* font);

// The font description handed to the canvas when a substitute face is selected.
struct SheetFontRequest {
    const VString* face;
    int32_t script;     // from the font manager for the character
    int32_t family;     // 1 monospaced, 2 serif, 3 sans serif, 4 symbol and dingbats
    int32_t sizeTwips;  // twentieths of a point
    uint8_t bold;
    uint8_t italic;
    double widthScale;
};

// The drawing canvas and font manager as far as the glyph renderer needs them (served over QelPlatformLib by
// workbook/engine/CanvasGlyphSource.h).
class ISheetGlyphCanvas {
public:
    virtual ~ISheetGlyphCanvas() = default;
    [[nodiscard]] virtual QelError SelectFont(const SheetFontRequest& request, bool* substituted) = 0;
    [[nodiscard]] virtual QelError MeasureTextRange(const VString& text, uint32_t first, uint32_t count,
                                                    int32_t* width) = 0;
    [[nodiscard]] virtual QelError DrawCharAt(WCHAR c, int32_t x, int32_t y) = 0;
};

class ISheetScriptSource {
public:
    virtual ~ISheetScriptSource() = default;
    virtual int32_t GetScriptForChar(WCHAR c) = 0;
    // The platform's dingbat face.
    virtual const WCHAR* DingbatFaceName() = 0;
};

// Draws one character at (x, y) (baseline) in the class's substitute face; the advance goes to *advance.
[[nodiscard]] QelError FontClassDrawChar(ISheetGlyphCanvas* canvas, ISheetScriptSource* fonts, int32_t x,
                                         int32_t y, WCHAR c, int fontClass, int32_t sizeTwips, int32_t* advance);

// The picture a render callback reports: the offscreen canvas the character was drawn into with
// its baseline at the middle row.
struct SheetGlyphPicture {
    int32_t kind; // 1: 16-bit pixels, 2: 32-bit pixels
    int32_t width;
    int32_t height;
    int32_t stride; // bytes per row
    const void* pixels;
};

typedef QelError (*SheetGlyphRenderFn)(void* user, int fontClass, int size, WCHAR c, SheetGlyphPicture* picture,
                                       int32_t* advance);
typedef void (*SheetGlyphDoneFn)(void* user);

constexpr int kSheetGlyphCacheEntries = 500;

struct SheetGlyphEntry {
    SheetGlyphEntry* next;
    SheetGlyphEntry* previous;
    uint32_t key; // character | (class | size << 4) << 16; 0 = empty
    int32_t height;
    int32_t width;
    int32_t left;        // left offset of the inked box
    int32_t rightMargin; // advance minus the box's right edge minus 1
    int32_t top;         // top of the box above the baseline
    uint8_t* pixels;     // width × height grey levels (255 = paper), owned
};

struct SheetGlyphCache {
    SheetGlyphEntry* entries;
    SheetGlyphEntry* head;
    SheetGlyphRenderFn render;
    void* user;
    SheetGlyphDoneFn done;
};

[[nodiscard]] QelError SheetGlyphCacheCreate(SheetGlyphCache** out, SheetGlyphRenderFn render, void* user,
                                             SheetGlyphDoneFn done);
[[nodiscard]] QelError SheetGlyphCacheLookup(SheetGlyphCache* cache, int fontClass, int size, WCHAR c,
                                             SheetGlyphEntry** out);
void SheetGlyphCacheFree(SheetGlyphCache** cache);
