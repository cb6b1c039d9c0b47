// List preset tables.
#include "word/model/model/ListPresets.h"

#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"

#include <initializer_list>

namespace scribon {

namespace {

// Fills in list levels from fixed tables and small rules: one pair of functions for numbered
// lists, one for bullets and one for outlines. In each pair the first gives the level text and the
// second the indents, and for bullets also the font. Both must be called with the same preset and
// level, because a bullet unit shows the intended sign only in the font its partner sets. Outputs
// are optional, and this check of preset and level comes before any table is indexed.
bool Valid(uint32_t preset, uint32_t level) { return preset < kListPresetCount && level < kListPresetLevels; }

// The Roman formats, 1 and 2, get alignment 2; the others get 0.
uint32_t AlignmentOf(uint32_t format) { return (format == 1 || format == 2) ? 2 : 0; }

// Formats of levels 1 to 8 in the numbered and first outline presets: letters, Roman, decimal, repeating.
uint32_t CycleFormat(uint32_t level) {
    // Levels 0, 3 and 6 take format 0, levels 1, 4 and 7 format 4, and levels 2, 5 and 8 format 2.
    static const uint32_t formats[3] = {0, 4, 2};
    return formats[level % 3];
}

// Writes no terminator, and a unit of 0 is a valid placeholder, so callers need the count to know
// the length. A null text still yields the count.
void PutText(WCHAR* text, uint32_t* countOut, std::initializer_list<WCHAR> units) {
    uint32_t n = 0;
    for (WCHAR u : units)
        if (text) text[n++] = u;
        else ++n;
    if (countOut) *countOut = uint32_t(units.size());
}

void SetIndents(DParaFormat* para, int32_t left, int32_t firstLine) {
    if (para == nullptr) return;
    para->leftIndent = left;
    para->firstLineIndent = firstLine;
    // The hang is carried by a negative first-line indent, so the separate hanging value is set to
    // 0 and marked valid too.
    para->hangingIndent = 0;
    para->SetValid(kParaPropLeftIndent, true);
    para->SetValid(kParaPropFirstLineIndent, true);
    para->SetValid(kParaPropHangingIndent, true);
}

QelError SetBulletFont(DCharFormat* charFormat, const char16_t* name) {
    if (charFormat == nullptr) return 0;
    if (QelError e = charFormat->fontName.SetWideString(name, kVStringUtf16LE)) return e;
    // Marked only once the name is stored, so a failed copy does not leave a font name flagged as
    // valid.
    charFormat->SetValid(kCharPropFontName, true);
    charFormat->fontAllScripts = 1;
    return 0;
}

} // namespace

QelError ListPresetNumberedLevel(uint32_t preset, uint32_t level, uint32_t* formatOut, uint32_t* alignmentOut,
                                 WCHAR* text, uint32_t* countOut) {
    if (!Valid(preset, level)) return generalErrInvalidParameter;
    uint32_t format = 0;
    // The preset matters only at level 0. Preset 4 there gives format 4 and the units 0 and ")",
    // shown as "a)" for the first item; deeper levels follow one cycle in each preset.
    if (level == 0) {
        static const uint32_t formats[kListPresetCount] = {0, 0, 1, 3, 4};
        format = formats[preset];
        PutText(text, countOut, {0, WCHAR((preset == 1 || preset == 4) ? u')' : u'.')});
    } else {
        format = (level % 3 == 1) ? 4 : (level % 3 == 2) ? 2 : 0;
        PutText(text, countOut, {WCHAR(level), u'.'});
    }
    if (formatOut) *formatOut = format;
    if (alignmentOut) *alignmentOut = AlignmentOf(format);
    return 0;
}

QelError ListPresetNumberedIndent(uint32_t preset, uint32_t level, DParaFormat* paraFormat, DCharFormat*) {
    if (!Valid(preset, level)) return generalErrInvalidParameter;
    static const int32_t firstLines[kListPresetLevels] = {-360, -360, -180, -360, -360, -180, -360, -360, -180};
    // Levels with a Roman format hang by 180 instead of 360, and preset 2 has one at level 0.
    // Level 2 gets a left indent of 720 * 3 = 2160 and starts its first line at 1980.
    const int32_t firstLine = (level == 0 && preset == 2) ? -180 : firstLines[level];
    SetIndents(paraFormat, int32_t(720 * (level + 1)), firstLine);
    return 0;
}

QelError ListPresetBulletChar(uint32_t preset, uint32_t level, WCHAR* text, uint32_t* countOut) {
    if (!Valid(preset, level)) return generalErrInvalidParameter;
    // These units go with the fonts chosen in ListPresetBulletIndentAndFont: 0xB7 with Symbol, "o"
    // with Courier New and the other three with Wingdings.
    static const WCHAR firstLevel[kListPresetCount] = {0xB7, u'o', 0xA7, 0xD8, 0xFC};
    static const WCHAR byCycle[3] = {0xB7, u'o', 0xA7};
    PutText(text, countOut, {level == 0 ? firstLevel[preset] : byCycle[level % 3]});
    return 0;
}

QelError ListPresetBulletIndentAndFont(uint32_t preset, uint32_t level, DParaFormat* paraFormat,
                                       DCharFormat* charFormat) {
    if (!Valid(preset, level)) return generalErrInvalidParameter;
    SetIndents(paraFormat, int32_t(720 * (level + 1)), -360);
    static const char16_t* const byCycle[3] = {u"Symbol", u"Courier New", u"Wingdings"};
    const char16_t* name = byCycle[level % 3];
    // Only level 0 depends on the preset; presets 2 to 4 share Wingdings and differ in their
    // character.
    if (level == 0) name = preset == 0 ? u"Symbol" : preset == 1 ? u"Courier New" : u"Wingdings";
    return SetBulletFont(charFormat, name);
}

QelError ListPresetOutlineLevel(uint32_t preset, uint32_t level, uint32_t* formatOut, uint32_t* alignmentOut,
                                WCHAR* text, uint32_t* countOut) {
    if (!Valid(preset, level)) return generalErrInvalidParameter;
    const WCHAR l = WCHAR(level);
    uint32_t format = 0;
    uint32_t alignment = 0;
    switch (preset) {
    case 0:
        format = level == 0 ? 0 : (level % 3 == 1) ? 4 : (level % 3 == 2) ? 2 : 0;
        alignment = AlignmentOf(format);
        PutText(text, countOut, {l, u'.'});
        break;
    case 1:
        format = CycleFormat(level);
        // Level 1 gives "a)", level 4 "(a)" and level 7 "a." for the first item. The alignment
        // stays 0 here even for Roman levels.
        if (level <= 2) PutText(text, countOut, {l, u')'});
        else if (level <= 5) PutText(text, countOut, {u'(', l, u')'});
        else PutText(text, countOut, {l, u'.'});
        break;
    case 2: {
        uint32_t n = 0;
        // Joins the numbers of this level and those above it. Level 2 writes 0 . 1 . 2 . as 6
        // units, shown as "1.1.1."; level 8 needs 18, which is the size callers must provide.
        for (uint32_t k = 0; k <= level; ++k) {
            if (text) {
                text[n] = WCHAR(k);
                text[n + 1] = u'.';
            }
            n += 2;
        }
        if (countOut) *countOut = n;
        break;
    }
    case 3: {
        static const WCHAR bullets[kListPresetLevels] = {0x76, 0xD8, 0xA7, 0xB7, 0xA8, 0xD8, 0xA7, 0xB7, 0xA8};
        format = kListFormatBullet;
        PutText(text, countOut, {bullets[level]});
        break;
    }
    default: {
        // Only preset 4 gets here, since Valid has refused anything higher.
        static const uint32_t formats[kListPresetLevels] = {1, 3, 0, 4, 0, 4, 2, 4, 2};
        format = formats[level];
        if (level <= 2) PutText(text, countOut, {l, u'.'});
        else if (level == 3) PutText(text, countOut, {l, u')'});
        else PutText(text, countOut, {u'(', l, u')'});
        break;
    }
    }
    if (formatOut) *formatOut = format;
    if (alignmentOut) *alignmentOut = alignment;
    return 0;
}

QelError ListPresetOutlineIndent(uint32_t preset, uint32_t level, DParaFormat* paraFormat,
                                 DCharFormat* charFormat) {
    if (!Valid(preset, level)) return generalErrInvalidParameter;
    if (preset == 1 || preset == 3) {
        SetIndents(paraFormat, int32_t(360 * (level + 1)), -360);
    } else if (preset == 2) {
        // The first line starts at left plus first, which rises by 360 a level: 792 - 432 = 360,
        // then 1224 - 504 = 720. The hang widens with depth to make room for the longer number.
        static const int32_t lefts[kListPresetLevels] = {360, 792, 1224, 1728, 2232, 2736, 3240, 3744, 4320};
        static const int32_t firsts[kListPresetLevels] = {-360, -432, -504, -648, -792, -936, -1080, -1224, -1440};
        SetIndents(paraFormat, lefts[level], firsts[level]);
    } else {
        SetIndents(paraFormat, int32_t(720 * level), 0);
    }
    if (preset != 3) return 0;
    // Must agree with the bullets table in ListPresetOutlineLevel: levels 3, 4, 7 and 8 use 0xB7
    // or 0xA8 and take Symbol.
    const bool wingdings = level <= 2 || level == 5 || level == 6;
    return SetBulletFont(charFormat, wingdings ? u"Wingdings" : u"Symbol");
}

}  // namespace scribon
