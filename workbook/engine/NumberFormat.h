// Number formats: a number as display text under a format code ("#,##0.00", "M/D/YYYY",
// "[h]:mm:ss", "General" ...), the 50 built-in codes and 69 currency codes that workbook files
// refer to by index, and the classification of codes into the format dialog's categories.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

struct EngineLocale;
struct CellFont;

// Every formatting call writes into a caller's buffer of this many characters.
constexpr uint32_t kNumberFormatOutChars = 511;
// A number whose text would pass this many characters shows as this many "#".
constexpr uint32_t kNumberFormatHashFill = 252;
constexpr int kNumberFormatBuiltinCount = 50;
constexpr int kNumberFormatCurrencyCount = 69;

enum NumberFormatCategory : uint32_t {
    kFormatCustom = 0,
    kFormatGeneral = 1,
    kFormatNumber = 2,
    kFormatCurrency = 3,
    kFormatDate = 4,
    kFormatTime = 5,
    kFormatPercent = 6,
    kFormatScientific = 7,
    kFormatText = 8,
};

struct NumberFormatKind {
    uint32_t category;
    uint32_t decimals;
    uint8_t thousands;
    uint8_t red;
    uint8_t parentheses;
    int32_t currency; // into the currency table, -1 for none
    uint32_t dateKind;
    uint32_t timeKind;
};

struct NumberFormatInfo {
    NumberFormatKind read;   // as classified
    NumberFormatKind chosen; // as the dialog chose
    const WCHAR* code;       // the classified code (not owned)
    uint8_t isInline;        // the chosen classification differs: inlineCode applies
    WCHAR inlineCode[257];
};

// One section of a parsed code.
struct NumberFormatSection {
    const EngineLocale* locale;
    WCHAR* text; // pool copy without leading colour and condition brackets
    uint8_t color[4];
    uint8_t hasColor;
    uint8_t dateTime;
    uint8_t elapsed;
    uint8_t amPm;
    uint8_t present; // a section of the code (the second exists only after a ";")
    uint8_t fraction;
};

const WCHAR* NumberFormatGetBuiltinCode(int index, const EngineLocale* locale);
const WCHAR* NumberFormatCurrencyEntry(int index, uint32_t* flags);
void NumberFormatInfoInit(NumberFormatInfo* info);
void NumberFormatClassify(NumberFormatInfo* info, const WCHAR* code, const EngineLocale* locale);
bool NumberFormatInfoEqual(const NumberFormatKind* a, const NumberFormatKind* b);
void NumberFormatInfoSetKind(NumberFormatInfo* info, const NumberFormatKind* kind);
const WCHAR* NumberFormatInfoGetCode(const NumberFormatInfo* info);
// 5 date, 6 time, 7 date and time, 8 percent, 0 anything else.
int NumberFormatCodeKind(const WCHAR* code);

// The number under the code into out (kNumberFormatOutChars characters); "General" numbers are
// fitted to width (in the font's size units; 0 = do not fit). color gets the used section's
// colour (255, r, g, b) or four zero bytes. Returns the length written.
uint32_t NumberFormatFormatForWidth(double number, int is1904, int32_t width, const CellFont* font,
                                    const EngineLocale* locale, const WCHAR* code, WCHAR* out, uint8_t color[4]);
uint32_t NumberFormatFormat(double number, int is1904, const EngineLocale* locale, const WCHAR* code, WCHAR* out,
                            uint8_t color[4]);
// Whether the spreadsheet programs accept the code: conditions well formed and only in the first
// two sections, at most four sections, no escape left without its character. Null is valid.
bool NumberFormatIsValid(const WCHAR* code);
// A text under the code's text section (the fourth, or the last when it holds "@") into out
// (kNumberFormatOutChars characters): its length, or -1 when the code has no text section.
int32_t NumberFormatFormatTextValue(const WCHAR* text, const WCHAR* code, WCHAR* out);
// Copies at most outSize characters (no terminator added), clears the colour, returns length.
uint32_t NumberFormatFormatText(const WCHAR* text, uint32_t length, WCHAR* out, uint32_t outSize,
                                uint8_t color[4]);

[[nodiscard]] QelError NumberFormatParseSections(const WCHAR* code, NumberFormatSection sections[2]);
void NumberFormatFreeSections(NumberFormatSection sections[2]);
// Continued-fraction approximation with the denominator at most bound.
void NumberFormatApproxFraction(double value, int64_t bound, int64_t* numerator, int64_t* denominator);
