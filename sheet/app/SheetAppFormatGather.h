// What the cell formatting dialog knows of the selection before it opens (its fonts, colours,
// protection, alignment and number format), and the change records its pages make from the
// user's choices. Kept apart from the windows so that both can be checked on a workbook in memory.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "sheet/edit/Journal.h"
#include "workbook/base/CellRange.h"
#include "workbook/engine/NumberFormat.h"
#include "wince/WinTypes.h"

struct Sheet;
struct EngineLocale;

constexpr int kFormatFontCount = 3;
constexpr int kFormatSizeCount = 13;
extern const WCHAR* const kFormatFontNames[kFormatFontCount];
extern const uint16_t kFormatSizes[kFormatSizeCount]; // points

// Check-box values: off, on, and "the cells differ".
enum : uint8_t { kFormatOff = 0, kFormatOn = 1, kFormatMixed = 2 };
// Alignment: 0 general, 1 left, 2 center, 3 right; anything else or differing cells.
constexpr uint8_t kFormatAlignOther = 255;

struct FormatGathered {
    int32_t fontIndex = -1; // into kFormatFontNames, -1 for another font or differing cells
    int32_t sizeIndex = -1; // into kFormatSizes, -1 above 72 points or differing cells
    uint8_t bold = 0, italic = 0, underline = 0, locked = 0;
    COLORREF fill = RGB(255, 255, 255);
    COLORREF text = RGB(0, 0, 0);
    // The cells' fill or text colours differ: the colour above is only a placeholder.
    bool fillMixed = false, textMixed = false;
    uint8_t alignment = kFormatAlignOther;
    bool any = false; // at least one cell was read
};

struct FormatNumberGathered {
    NumberFormatInfo info{};
    bool hasSample = false;
    bool sampleIsText = false;
    double number = 0;
    WCHAR sampleText[64] = {};
};

// Reads the fonts, colours, protection and alignment of the selection. Only the part of the
// selection inside the sheet's used range is read cell by cell; past it every cell has its row's
// or column's format, so one cell per row or column stands for the rest. *lookups (optional)
// counts the cells read.
[[nodiscard]] QelError FormatGatherFonts(Sheet* sheet, const CellRange& selection, const EngineLocale* locale,
                                         FormatGathered* out, uint32_t* lookups);
// The number-format code the cells share (none when they differ), classified into out->info, and
// the first value as the preview's sample.
[[nodiscard]] QelError FormatGatherNumber(Sheet* sheet, const CellRange& selection,
                                          const EngineLocale* locale, FormatNumberGathered* out,
                                          uint32_t* lookups);

// The font page's record: only what differs from the gathered state goes in (the size in points).
// checks: bold, italic, underline, locked (0 off, 1 on, 2 differing).
void FormatRecordFontPage(const FormatGathered& gathered, int32_t fontIndex, int32_t sizeIndex,
                          const uint8_t checks[4], FormatOptions* options);
// A colour the picker accepted: recorded when it differs from the gathered one, and always when
// the cells' colours differed (the placeholder shown then is no colour of theirs). True when
// recorded.
bool FormatRecordColor(COLORREF gathered, bool mixed, COLORREF picked, uint8_t* given, JournalColor* color);
// The alignment list's choice (0-3); true when it differs and was recorded.
bool FormatRecordAlignment(uint8_t gathered, uint32_t chosen, FormatOptions* options);

// The record's colour form {0, red, green, blue} and back.
JournalColor FormatColorToJournal(COLORREF color);
COLORREF FormatColorFromJournal(const JournalColor& color);
// The first list size not below the height (twips), -1 above the last.
int32_t FormatSizeIndexOf(uint32_t twips);
// The list's font for a face name, -1 for none of the three.
int32_t FormatFontIndexOf(const WCHAR* faceName);
