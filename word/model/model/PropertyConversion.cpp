// Property records to format descriptors, and the tab stops of paragraph properties.
#include "word/model/records/PropertyRecords.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/model/ModelHelpers.h"

#include <cstring>

namespace scribon {

namespace {

// Translates stored character and paragraph properties into format descriptors, and keeps the tab
// stops of a paragraph sorted. For a selection of several runs, the first call fills the
// descriptor with compare false and later calls with compare true mark what differs. Both
// converters first bring the record into the descriptor's own terms, through ChpValues or a
// temporary DParaFormat, so that filling and comparing use the same reading. The tab routines
// share one binary search, which relies on the stops being in ascending order.
constexpr uint32_t kConversionNoColor = 0xFFFFFF;

struct ChpValues {
    // The order is shared with OnOffField and kOnOffProperty; the three must change together.
    uint8_t onOff[6]; // bold, italic, strike, double strike, small caps, caps
    uint8_t vertical;
    uint32_t color;
    uint32_t highlight;
    uint32_t background;
    uint32_t foreground;
    uint16_t pattern;
};

// What a CHP says, with the descriptor's "none" values where it says nothing.
ChpValues ReadChp(const CharacterProperties* chp) {
    ChpValues v{};
    v.onOff[0] = (chp->flags & kChpBold) ? 1 : 0;
    v.onOff[1] = (chp->flags & kChpItalic) ? 1 : 0;
    v.onOff[2] = (chp->flags & kChpStrike) ? 1 : 0;
    v.onOff[3] = (chp->moreFlags & kChpDoubleStrike) ? 1 : 0;
    v.onOff[4] = (chp->flags & kChpSmallCaps) ? 1 : 0;
    v.onOff[5] = (chp->flags & kChpCaps) ? 1 : 0;
    // The low three bits hold the position; values other than 1 and 2 read as normal.
    const uint32_t position = chp->positionWord & 7;
    v.vertical = position == 1 ? 1 : position == 2 ? 2 : 0;
    const uint32_t ico = (chp->positionWord >> 8) & 0x1F;
    // A full colour wins over the index in bits 8 to 12. Zero in either counts as not given, and
    // with neither the colour is 0.
    v.color = chp->textColor ? chp->textColor : ico ? ColorIndexToRgb(ico) : 0;
    // Bit 0x20 says whether a highlight is present and the low five bits are its index: 0x27 gives
    // index 7, which is 0xFFFF00.
    v.highlight = (chp->highlight & 0x20) ? ColorIndexToRgb(chp->highlight & 0x1F) : kConversionNoColor;
    // The word packs foreground in bits 0 to 4, background in 5 to 9 and pattern above. 0x0C41
    // gives foreground 1, background 2 and pattern 3; the separate shading fields override each
    // part when they are not zero.
    const uint32_t fgIndex = chp->shadingWord & 0x1F;
    const uint32_t bgIndex = (chp->shadingWord >> 5) & 0x1F;
    v.background = chp->shadingBackground ? chp->shadingBackground : bgIndex ? ColorIndexToRgb(bgIndex) : kConversionNoColor;
    v.foreground = chp->shadingForeground ? chp->shadingForeground : fgIndex ? ColorIndexToRgb(fgIndex) : 0;
    v.pattern = chp->shadingPattern ? chp->shadingPattern : uint16_t(chp->shadingWord >> 10);
    return v;
}

// The index must be 0 to 5; it is not checked.
uint8_t* OnOffField(DCharFormat* f, int i) {
    uint8_t* fields[6] = {&f->bold, &f->italic, &f->strike, &f->doubleStrike, &f->smallCaps, &f->allCaps};
    return fields[i];
}

constexpr uint32_t kOnOffProperty[6] = {kCharPropBold,   kCharPropItalic,    kCharPropStrike,
                                        kCharPropDoubleStrike, kCharPropSmallCaps, kCharPropAllCaps};

} // namespace

void ChpToCharFormat(const CharacterProperties* chp, DCharFormat* format, bool compare) {
    if (!chp || !format) return;
    const ChpValues v = ReadChp(chp);
    if (!compare) {
        format->Reset();
        format->fontIndex = uint16_t(chp->ftcAscii);
        format->size = chp->halfPoints;
        for (int i = 0; i < 6; ++i) *OnOffField(format, i) = v.onOff[i];
        format->verticalPosition = v.vertical;
        format->underline = int8_t(chp->underline);
        format->color = int32_t(v.color);
        uint32_t highlight, foreground, background;
        uint16_t pattern;
        // Starts from the values Reset left, so parts that the record does not state keep the
        // descriptor's defaults when all four are written back.
        format->GetBackground(&highlight, &foreground, &background, &pattern);
        if (chp->highlight & 0x20) highlight = v.highlight;
        if (chp->shadingBackground || ((chp->shadingWord >> 5) & 0x1F)) background = v.background;
        if (chp->shadingForeground || (chp->shadingWord & 0x1F)) foreground = v.foreground;
        if (v.pattern) pattern = v.pattern;
        format->SetBackground(&highlight, &foreground, &background, &pattern);
        return;
    }
    // From here the descriptor keeps the values of the first run, and a difference only adds a
    // mark, except that on/off and position values are also cleared.
    if (format->fontIndex != uint16_t(chp->ftcAscii)) format->SetMixed(kCharPropFont, true);
    if (format->size != chp->halfPoints) format->SetMixed(kCharPropSize, true);
    if (format->underline != int8_t(chp->underline)) format->SetMixed(kCharPropUnderline, true);
    if (uint32_t(format->color) != v.color) format->SetMixed(kCharPropColor, true);
    // Highlight, shading colours and pattern share one property, so a difference in one marks them
    // all.
    if (format->highlightColor != v.highlight || format->shadingBackground != v.background ||
        format->shadingForeground != v.foreground || format->shadingPattern != v.pattern)
        format->SetMixed(kCharPropBackground, true);
    // If the first run is bold and the next is not, bold becomes 0 and mixed. A third run that is
    // not bold then matches the 0, but the mark stays because nothing here removes it.
    for (int i = 0; i < 6; ++i) {
        if (*OnOffField(format, i) != v.onOff[i]) {
            format->SetMixed(kOnOffProperty[i], true);
            *OnOffField(format, i) = 0;
        }
    }
    // Superscript and subscript share one field, so both properties are marked.
    if (format->verticalPosition != v.vertical) {
        format->SetMixed(kCharPropSuperscript, true);
        format->SetMixed(kCharPropSubscript, true);
        format->verticalPosition = 0;
    }
}

void PapToParaFormat(const ParagraphProperties* pap, DParaFormat* format, bool compare) {
    if (!pap || !format) return;
    DParaFormat read;
    read.alignment = pap->jc;
    if (pap->firstLineIndent >= 0) {
        read.leftIndent = pap->leftIndent;
        read.firstLineIndent = pap->firstLineIndent;
        read.hangingIndent = 0;
    } else {
        // A negative first-line indent becomes a hanging indent measured from the first line: left
        // 720 with first line -360 gives left 360 and hanging 360.
        read.leftIndent = pap->leftIndent + pap->firstLineIndent;
        read.firstLineIndent = 0;
        read.hangingIndent = -pap->firstLineIndent;
    }
    read.rightIndent = pap->rightIndent;
    read.spaceBefore = uint32_t(pap->spaceBefore);
    read.spaceAfter = uint32_t(pap->spaceAfter);
    const int32_t spacing = pap->dyaLine;
    const bool multiple = pap->fMultLinespace != 0;
    // The sign of dyaLine becomes two flags beside the magnitude: -240 passes 240, true, false,
    // while 240 passes 240, false, true. Multiple spacing sets neither flag.
    read.SetLineSpacing(uint32_t(spacing < 0 ? -spacing : spacing), !multiple && spacing < 0,
                        !multiple && spacing >= 0);
    // The level is stored one higher, so 0 can mean that the paragraph is in no list.
    if (pap->ilfo != 0) {
        read.listLevel = uint8_t(pap->ilvl + 1);
        read.listOverride = uint16_t(pap->ilfo);
    }
    if (!compare) {
        *format = read;
        return;
    }
    if (format->alignment != read.alignment) format->SetMixed(kParaPropAlignment, true);
    if (format->leftIndent != read.leftIndent) format->SetMixed(kParaPropLeftIndent, true);
    if (format->rightIndent != read.rightIndent) format->SetMixed(kParaPropRightIndent, true);
    // Both come from one stored value, so they are marked together.
    if (format->firstLineIndent != read.firstLineIndent || format->hangingIndent != read.hangingIndent) {
        format->SetMixed(kParaPropFirstLineIndent, true);
        format->SetMixed(kParaPropHangingIndent, true);
    }
    if (format->spaceBefore != read.spaceBefore) format->SetMixed(kParaPropSpaceBefore, true);
    if (format->spaceAfter != read.spaceAfter) format->SetMixed(kParaPropSpaceAfter, true);
    if (format->lineSpacing != read.lineSpacing || format->lineSpacingExact != read.lineSpacingExact ||
        format->lineSpacingAtLeast != read.lineSpacingAtLeast)
        format->SetMixed(kParaPropLineSpacing, true);
    // Outside a list the descriptor must hold level 0 to match.
    if ((pap->ilfo != 0 && format->listLevel != read.listLevel) || (pap->ilfo == 0 && format->listLevel != 0))
        format->SetMixed(kParaPropListLevel, true);
    if (format->listOverride != read.listOverride) format->SetMixed(kParaPropListOverride, true);
}

namespace {
// A count from a damaged record is held to the array.
int32_t TabCount(const ParagraphProperties* pap) {
    int32_t n = pap->tabCount;
    return n < 0 ? 0 : n > kPapMaxTabStops ? kPapMaxTabStops : n;
}
} // namespace

bool PapFindTabStop(int16_t position, const ParagraphProperties* pap, int32_t* indexOut) {
    // Uses the clamped count, so the result lies within the array or just past the last stop.
    int32_t lo = 0, hi = TabCount(pap) - 1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        if (pap->tabPositions[mid] == position) {
            if (indexOut) *indexOut = mid;
            return true;
        }
        if (pap->tabPositions[mid] < position) lo = mid + 1;
        else hi = mid - 1;
    }
    // lo is now the first stop greater than position, or the count if there is none. With stops
    // 100, 300 and 500, looking for 400 ends at 2.
    if (indexOut) *indexOut = lo;
    return false;
}

void PapSetTabStop(int16_t position, uint8_t descriptor, ParagraphProperties* pap) {
    int32_t index = 0;
    if (PapFindTabStop(position, pap, &index)) {
        // An existing stop only changes its descriptor, so a position is not entered twice.
        pap->tabDescriptors[index] = descriptor;
        return;
    }
    const int32_t n = TabCount(pap);
    if (n >= kPapMaxTabStops) return;
    // Both arrays are parallel and must shift together. The ranges overlap, which memmove allows,
    // and the test for a full array above leaves room for the extra element.
    memmove(pap->tabPositions + index + 1, pap->tabPositions + index, size_t(n - index) * sizeof(int16_t));
    memmove(pap->tabDescriptors + index + 1, pap->tabDescriptors + index, size_t(n - index));
    pap->tabPositions[index] = position;
    pap->tabDescriptors[index] = descriptor;
    pap->tabCount = int16_t(n + 1);
}

void PapRemoveTabStop(int16_t position, ParagraphProperties* pap) {
    int32_t index = 0;
    if (!PapFindTabStop(position, pap, &index)) return;
    const int32_t n = TabCount(pap);
    // Closes the gap in both arrays. Removing index 1 of 3 stops moves 3 - 1 - 1 = 1 element;
    // removing the last moves none, and only the count drops.
    memmove(pap->tabPositions + index, pap->tabPositions + index + 1, size_t(n - index - 1) * sizeof(int16_t));
    memmove(pap->tabDescriptors + index, pap->tabDescriptors + index + 1, size_t(n - index - 1));
    pap->tabCount = int16_t(n - 1);
}

}  // namespace scribon
