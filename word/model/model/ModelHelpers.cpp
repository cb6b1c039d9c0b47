// Colour indexes, paragraph marks and list number text.
#include "word/model/model/ModelHelpers.h"

#include "foundation/text/VString.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace scribon {

namespace {

// Converts between colour indexes and RGB through one table, builds paragraph marks, and turns
// list numbers into text. ListNumberAppendText picks a writer by format, and the writers pass
// their result to AppendText, which adds it to the caller's string. White stands in this table at
// both 0 and 8, and the reverse search starts at 1, so it reports white as 8.
const uint32_t kPalette[17] = {
    0xFFFFFF, 0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0xFFFF00, 0xFFFFFF,
    0x000080, 0x008080, 0x008000, 0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0,
};

int Component(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

QelError AppendText(VString* string, const std::string& text) {
    // Tested before the empty case, so a null string is an error even when there is nothing to
    // add.
    if (string == nullptr) return generalErrNULLPointer;
    if (text.empty()) return 0;
    VString piece;
    if (QelError e = piece.SetBytes(text.data(), uint32_t(text.size()), kVStringCp1252)) return e;
    return string->Append(&piece);
}

} // namespace

uint32_t ColorIndexToRgb(uint32_t ico) { return ico < 17 ? kPalette[ico] : 0; }

uint32_t RgbToColorIndex(uint32_t rgb) {
    uint32_t best = 1;
    int bestDistance = 0x7FFFFFFF;
    for (uint32_t ico = 1; ico <= 16; ++ico) {
        int distance = 0;
        bool farOff = false;
        for (int shift : {16, 8, 0}) {
            const int d = Component(rgb, shift) - Component(kPalette[ico], shift);
            distance += d < 0 ? -d : d;
            if (d > 32 || d < -32) farOff = true;
        }
        // Keeps pale tints from turning white. 0xFFD0D0 is 94 away from white and 95 from index
        // 16, but two components differ by 47, so white counts as 350 and 16 wins.
        if (ico == 8 && farOff) distance += 256;
        // Strictly less, so a tie keeps the lower index.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = ico;
        }
    }
    return best;
}

bool TextIsParagraphMark(const VString* string) {
    // A table cell mark, 7, does not count.
    return string != nullptr && string->GetLength() == 1 && string->GetCharAt(0) == 13;
}

QelError TextSetCarriageReturn(VString* string, bool wide) { return TextSetParagraphMark(string, 0, wide); }

QelError TextSetParagraphMark(VString* string, uint32_t kind, bool wide) {
    // A null string is accepted and ignored, unlike in the list number routines.
    if (string == nullptr) return 0;
    const uint8_t mark = kind == 1 ? 7 : 13;
    if (wide) {
        const WCHAR text[2] = {WCHAR(mark), 0};
        return string->SetWideString(text, kVStringUtf16LE);
    }
    const char text = char(mark);
    return string->SetBytes(&text, 1, kVStringCp1252);
}

QelError ListNumberAppendText(uint32_t n, int32_t format, VString* string) {
    switch (format) {
    // Adds nothing, but still reports a null string.
    case kListNumberNone: return string ? 0 : generalErrNULLPointer;
    case kListNumberUpperRoman:
    case kListNumberLowerRoman:
        if (n > kListNumberMaxRoman) return ListNumberToDecimal(n, string);
        return ListNumberToRoman(n, format == kListNumberUpperRoman, string);
    case kListNumberUpperLetter:
    case kListNumberLowerLetter:
        if (n > kListNumberMaxLetters) return ListNumberToDecimal(n, string);
        return ListNumberToLetters(n, format == kListNumberUpperLetter, string);
    case kListNumberOrdinal: return ListNumberToOrdinal(n, string);
    default: return ListNumberToDecimal(n, string);
    }
}

QelError ListNumberToDecimal(uint32_t n, VString* string) { return AppendText(string, std::to_string(n)); }

QelError ListNumberToRoman(uint32_t n, bool upper, VString* string) {
    if (n > kListNumberMaxRoman) return ListNumberToDecimal(n, string);
    struct Step {
        uint32_t value;
        const char* text;
        bool repeat;
    };
    // Runs from large to small with the subtractive pairs in place, so taking the largest fit is
    // enough: 1994 gives m, cm, xc, iv. Zero matches no step and adds no text.
    static const Step steps[] = {{1000, "m", true}, {900, "cm", false}, {500, "d", false}, {400, "cd", false},
                                 {100, "c", true},  {90, "xc", false},  {50, "l", false},  {40, "xl", false},
                                 {10, "x", true},   {9, "ix", false},   {5, "v", false},   {4, "iv", false},
                                 {1, "i", true}};
    std::string text;
    for (const Step& s : steps) {
        while (n >= s.value) {
            text += s.text;
            n -= s.value;
            if (!s.repeat) break;
        }
    }
    if (upper)
        for (char& c : text) c = char(c - 32);
    return AppendText(string, text);
}

QelError ListNumberToLetters(uint32_t n, bool upper, VString* string) {
    if (n > kListNumberMaxLetters) return ListNumberToDecimal(n, string);
    // Numbers past 26 repeat the letter: 28 gives k = 27, so two copies of "b". Zero is written
    // like 1.
    const uint32_t k = n == 0 ? 0 : n - 1;
    return AppendText(string, std::string(k / 26 + 1, char((upper ? 'A' : 'a') + k % 26)));
}

QelError ListNumberToOrdinal(uint32_t n, VString* string) {
    const char* suffix = "th";
    // The last two digits decide the exceptions: 21 gives "21st", but 111 ends in 11 and gives
    // "111th".
    if (n % 10 == 1 && n % 100 != 11) suffix = "st";
    else if (n % 10 == 2 && n % 100 != 12) suffix = "nd";
    else if (n % 10 == 3 && n % 100 != 13) suffix = "rd";
    return AppendText(string, std::to_string(n) + suffix);
}

}  // namespace scribon
