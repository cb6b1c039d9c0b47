// Small stateless routines the word-processor models share: the Word colour-index table and its reverse,
// paragraph-mark strings, and the text of list numbers.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VString;

namespace scribon {

// RGB (0xRRGGBB) of a Word colour index; 0 for an index outside the table.
uint32_t ColorIndexToRgb(uint32_t ico);
// The nearest colour index 1 to 16; only near-white colours become white.
uint32_t RgbToColorIndex(uint32_t rgb);

bool TextIsParagraphMark(const VString* string);
[[nodiscard]] QelError TextSetCarriageReturn(VString* string, bool wide);
// kind 1: end of table cell (7); otherwise end of paragraph (13).
[[nodiscard]] QelError TextSetParagraphMark(VString* string, uint32_t kind, bool wide);

// List number formats of ListNumberAppendText.
enum : int32_t {
    kListNumberNone = -1,
    kListNumberDecimal = 0,
    kListNumberUpperRoman = 1,
    kListNumberLowerRoman = 2,
    kListNumberUpperLetter = 3,
    kListNumberLowerLetter = 4,
    kListNumberOrdinal = 5,
};

// The largest numbers written as Roman numerals or letters; a number above falls back to decimal, so a
// start-at value from a file cannot make the text grow without bound.
constexpr uint32_t kListNumberMaxRoman = 3999;
constexpr uint32_t kListNumberMaxLetters = 780; // 30 repetitions of a letter

// Each appends cp1252 text to string.
[[nodiscard]] QelError ListNumberAppendText(uint32_t n, int32_t format, VString* string);
[[nodiscard]] QelError ListNumberToDecimal(uint32_t n, VString* string);
[[nodiscard]] QelError ListNumberToRoman(uint32_t n, bool upper, VString* string);
[[nodiscard]] QelError ListNumberToLetters(uint32_t n, bool upper, VString* string);
[[nodiscard]] QelError ListNumberToOrdinal(uint32_t n, VString* string);

struct CharacterProperties;
struct ParagraphProperties;
class DCharFormat;
class DParaFormat;

// Fills format from chp (compare false), or marks as mixed every property in which chp differs from
// what format already holds (compare true; the on/off and position values that differ become 0).
void ChpToCharFormat(const CharacterProperties* chp, DCharFormat* format, bool compare);
void PapToParaFormat(const ParagraphProperties* pap, DParaFormat* format, bool compare);

// Tab stops of a PAP, kept in ascending order. Find gives the insertion index when the stop is absent.
bool PapFindTabStop(int16_t position, const ParagraphProperties* pap, int32_t* indexOut);
// A new stop beyond the 64th is ignored.
void PapSetTabStop(int16_t position, uint8_t descriptor, ParagraphProperties* pap);
void PapRemoveTabStop(int16_t position, ParagraphProperties* pap);

}  // namespace scribon
