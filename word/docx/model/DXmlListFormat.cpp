// .docx list formats: presets through the common preset tables, document lists through the numbering
// part, comparison and preview text.
#include "word/docx/model/DXmlListFormat.h"

#include "foundation/text/VString.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/model/ListPresets.h"
#include "word/model/model/ModelHelpers.h"

#include <new>

namespace scribon {

namespace {

// LoadPreset treats a kind other than 0 or 1 as multilevel, both where it sets the list kind and
// where it chooses the preset table.
enum : uint32_t { kPresetBullets = 0, kPresetNumbered = 1, kPresetMultilevel = 2 };

// Bytes from 128 up turn negative: 255 becomes -1, while 23 stays 23.
int32_t NumberStyleOf(uint8_t format) {
    // The format byte is read signed: "none" (255) appends nothing.
    return int32_t(int8_t(format));
}

// Compares only the listed fields, so formats that differ elsewhere still count as the same look.
bool SameParagraphLook(const DParaFormat* a, const DParaFormat* b) {
    // A missing format equals only another missing one; this also keeps the field comparison below
    // from reading through null.
    if (!a || !b)
        return a == b;
    return a->alignment == b->alignment && a->leftIndent == b->leftIndent &&
           a->rightIndent == b->rightIndent && a->firstLineIndent == b->firstLineIndent &&
           a->hangingIndent == b->hangingIndent && a->spaceBefore == b->spaceBefore &&
           a->spaceAfter == b->spaceAfter && a->lineSpacing == b->lineSpacing &&
           a->lineSpacingExact == b->lineSpacingExact && a->lineSpacingAtLeast == b->lineSpacingAtLeast &&
           a->paragraphStyle == b->paragraphStyle;
}

// Folds each value other than 1 and 2 into 0, so two formats holding different values of that
// sort, say 0 and 3, still compare equal.
uint32_t VerticalPlace(const DCharFormat* f) {
    return f->verticalPosition == 1 ? 1 : f->verticalPosition == 2 ? 2 : 0;
}

// The font is compared by index only. The fontName that LoadDocumentList fills in plays no part,
// so a name that differs does not make two levels differ.
bool SameCharacterLook(const DCharFormat* a, const DCharFormat* b) {
    if (!a || !b)
        return a == b;
    return a->bold == b->bold && a->italic == b->italic && a->strike == b->strike &&
           a->doubleStrike == b->doubleStrike && a->smallCaps == b->smallCaps && a->allCaps == b->allCaps &&
           VerticalPlace(a) == VerticalPlace(b) && a->underline == b->underline && a->color == b->color &&
           a->size == b->size && a->fontIndex == b->fontIndex && a->highlightColor == b->highlightColor &&
           a->shadingForeground == b->shadingForeground && a->shadingBackground == b->shadingBackground &&
           a->shadingPattern == b->shadingPattern;
}

} // namespace

// A level owns both of its formats. Pointers handed out by the getters die with it.
XmlListLevel::~XmlListLevel() {
    delete paraFormat;
    delete charFormat;
}

// The parts are kept as plain pointers with no reference taken. Styles and fonts may be null, and
// the loaders then fall back; without numbers LoadDocumentList fails, but presets still load.
DXmlListFormat::DXmlListFormat(DXmlStylesPart* s, DXmlFontsPart* f, DXmlNumbersPart* n)
    : styles(s), fonts(f), numbers(n) {}

IListFormat* DXmlListFormat::AddRef() {
    ++referenceCount;
    return this;
}

uint32_t DXmlListFormat::Release() {
    if (referenceCount > 0)
        --referenceCount;
    // The count is copied out first because no member may be read once the object has deleted
    // itself. A count already at 0 is not lowered further, so it cannot wrap, and the object is
    // deleted.
    const uint32_t left = referenceCount;
    if (left == 0)
        delete this;
    return left;
}

QelError DXmlListFormat::GetLevelNumberFormat(uint32_t level, uint8_t* format) {
    if (level >= kXmlListLevels)
        return generalErrIndexOutOfRange;
    if (!format)
        return generalErrInvalidParameter;
    *format = levels[level].format;
    return kQelOk;
}

// Hands out the level's own object, not a copy. It stays valid until the next load replaces the
// level's formats or the list format is destroyed, so callers must neither delete it nor keep it
// across a load.
QelError DXmlListFormat::GetLevelParagraphFormat(uint32_t level, DParaFormat** format) {
    if (level >= kXmlListLevels)
        return generalErrIndexOutOfRange;
    if (!format)
        return generalErrInvalidParameter;
    *format = levels[level].paraFormat;
    return kQelOk;
}

QelError DXmlListFormat::GetLevelCharacterFormat(uint32_t level, DCharFormat** format) {
    if (level >= kXmlListLevels)
        return generalErrIndexOutOfRange;
    if (!format)
        return generalErrInvalidParameter;
    *format = levels[level].charFormat;
    return kQelOk;
}

// Compares what the levels show. The kind and source list id are left out, so a preset and a
// document list with equal levels count as the same. A null or an object of another class gives
// false.
bool DXmlListFormat::IsSameFormat(IListFormat* other) {
    auto* o = dynamic_cast<DXmlListFormat*>(other);
    if (!o)
        return false;
    for (uint32_t i = 0; i < kXmlListLevels; ++i) {
        const XmlListLevel& a = levels[i];
        const XmlListLevel& b = o->levels[i];
        if (a.start != b.start || a.format != b.format || a.justification != b.justification ||
            a.follower != b.follower || a.restart != b.restart || a.text != b.text ||
            !SameParagraphLook(a.paraFormat, b.paraFormat) || !SameCharacterLook(a.charFormat, b.charFormat))
            return false;
    }
    return true;
}

// Expands the level's text as a template: units 0 to 8 stand for the number of that level,
// anything higher is copied as it is. The one count serves every placeholder. With count 3, a
// level starting at 1 shows 3 and a level starting at 5 shows 5 + 3 - 1 = 7.
QelError DXmlListFormat::BuildNumberText(uint32_t level, uint32_t count, VString* text) {
    // Levels past the last are clamped here, whereas the getters answer an index error.
    if (level > 8)
        level = 8;
    const XmlListLevel& l = levels[level];
    if (!text || l.text.empty())
        return wordErrMemoryError;
    std::u16string out;
    for (char16_t c : l.text) {
        if (c > 8) {
            out += c;
            continue;
        }
        // The unit itself is the index, so the start and number style come from the level it
        // names, which may differ from the level being built.
        const XmlListLevel& source = levels[c];
        VString number;
        // The sum is done in 64 bits so that a large count plus start cannot overflow midway.
        if (QelError e = ListNumberAppendText(uint32_t(int64_t(count) + source.start - 1),
                                              NumberStyleOf(source.format), &number))
            return e;
        for (uint32_t i = 0; i < number.GetLength(); ++i)
            out += char16_t(number.GetCharAt(i));
    }
    // The caller's string is written only here, so a failed number conversion leaves it untouched.
    return text->SetWide(reinterpret_cast<const WCHAR*>(out.data()), uint32_t(out.size()), kVStringUtf16LE);
}

// Fills a view, not a copy: the text and both formats still belong to the level and last only
// until it is reloaded. Read the text by textLength.
QelError DXmlListFormat::GetLevelDefinition(uint32_t level, XmlListLevelDefinition* out) const {
    if (level >= kXmlListLevels)
        return generalErrIndexOutOfRange;
    if (!out)
        return generalErrInvalidParameter;
    const XmlListLevel& l = levels[level];
    out->start = l.start;
    out->format = l.format;
    out->justification = l.justification;
    out->text = reinterpret_cast<const uint16_t*>(l.text.data());
    out->textLength = uint16_t(l.text.size());
    out->paraFormat = l.paraFormat;
    out->charFormat = l.charFormat;
    return kQelOk;
}

// Replaces both formats of a level together. The new pair is allocated and filled before the old
// one is deleted, so running out of memory leaves the level as it was.
QelError DXmlListFormat::ResetLevelFormats(XmlListLevel* level, const ParagraphProperties* pap,
                                           const CharacterProperties* chp) {
    auto* paragraph = new (std::nothrow) DParaFormat();
    auto* character = new (std::nothrow) DCharFormat();
    // Either allocation may have succeeded alone; deleting the null one does nothing.
    if (!paragraph || !character) {
        delete paragraph;
        delete character;
        return wordErrMemoryError;
    }
    PapToParaFormat(pap, paragraph, false);
    ChpToCharFormat(chp, character, false);
    delete level->paraFormat;
    delete level->charFormat;
    level->paraFormat = paragraph;
    level->charFormat = character;
    return kQelOk;
}

// Fills each level in turn from the preset tables. An error stops at once without undoing
// anything, so the kind and the earlier levels are already changed.
QelError DXmlListFormat::LoadPreset(uint32_t presetKind, uint32_t preset) {
    kind = presetKind == kPresetBullets    ? kListFormatBullets
           : presetKind == kPresetNumbered ? kListFormatNumbering
                                           : kListFormatOutline;
    sourceListId = 0;
    const ParagraphProperties emptyPap{};
    const CharacterProperties emptyChp{};
    for (uint32_t i = 0; i < kXmlListLevels; ++i) {
        XmlListLevel& level = levels[i];
        level.start = 1;
        level.follower = 0;
        // Each level's restart value is its own index: level 0 gets 0, level 3 gets 3.
        level.restart = uint8_t(i);
        // The bullet calls below return no number format or justification, so both are fixed here.
        if (presetKind == kPresetBullets) {
            level.format = kListNfcBullet;
            level.justification = 0;
        }
        // This must come before the preset calls: it creates the format objects they write into,
        // and running it later would discard their indents and fonts.
        if (QelError e = ResetLevelFormats(&level, styles ? &styles->paraDefaults : &emptyPap,
                                           styles ? &styles->runDefaults : &emptyChp))
            return e;
        WCHAR text[kListPresetMaxUnits] = {};
        uint32_t units = 0, format = 0, justification = 0;
        QelError e = kQelOk;
        switch (presetKind) {
        case kPresetBullets:
            e = ListPresetBulletIndentAndFont(preset, i, level.paraFormat, level.charFormat);
            if (e == kQelOk)
                e = ListPresetBulletChar(preset, i, text, &units);
            break;
        case kPresetNumbered:
            e = ListPresetNumberedIndent(preset, i, level.paraFormat, level.charFormat);
            if (e == kQelOk)
                e = ListPresetNumberedLevel(preset, i, &format, &justification, text, &units);
            break;
        default:
            e = ListPresetOutlineIndent(preset, i, level.paraFormat, level.charFormat);
            if (e == kQelOk)
                e = ListPresetOutlineLevel(preset, i, &format, &justification, text, &units);
            break;
        }
        if (e != kQelOk)
            return e;
        if (presetKind != kPresetBullets) {
            level.format = uint8_t(format);
            level.justification = uint8_t(justification);
        }
        // The length is capped at the buffer size so the copy cannot run past text.
        level.text.assign(reinterpret_cast<const char16_t*>(text),
                          units < kListPresetMaxUnits ? units : kListPresetMaxUnits);
    }
    return kQelOk;
}

// Copies a list's levels out of the numbering part. As with presets, a failure midway leaves the
// levels before it replaced and the later ones old.
QelError DXmlListFormat::LoadDocumentList(uint32_t numId) {
    if (!numbers)
        return generalErrNotInitialized;
    kind = kListFormatDocument;
    sourceListId = numId;
    for (uint32_t i = 0; i < kXmlListLevels; ++i) {
        XmlListLevel& level = levels[i];
        const uint16_t* text = nullptr;
        uint16_t length = 0;
        XmlLevelAttributes attributes{};
        if (QelError e = numbers->GetLevel(numId, i, &text, &length, &attributes, nullptr))
            return e;
        level.start = attributes.start;
        level.format = attributes.format;
        level.justification = attributes.justification;
        level.follower = attributes.follower;
        level.restart = uint8_t(attributes.restart);
        // The text is copied before the numbering part is called again, so the level does not
        // depend on how long that part keeps its buffer.
        if (text)
            level.text.assign(reinterpret_cast<const char16_t*>(text), length);
        else
            level.text.clear();
        // Both records start from the document defaults, or zeroed without a styles part, before
        // the numbering part is asked for the level's own properties.
        ParagraphProperties pap = styles ? styles->paraDefaults : ParagraphProperties{};
        CharacterProperties chp = styles ? styles->runDefaults : CharacterProperties{};
        if (QelError e = numbers->GetLevelParaProps(numId, i, &pap))
            return e;
        if (QelError e = numbers->GetLevelRunProps(numId, i, &chp))
            return e;
        if (QelError e = ResetLevelFormats(&level, &pap, &chp))
            return e;
        // The number's font by name, as the gallery shows it.
        FontDesc font;
        // A font that cannot be found is no error; the level just goes without the name. Failing
        // to copy or convert a found name does end the load.
        if (fonts && fonts->GetFont(uint32_t(chp.ftcAscii), &font) == kQelOk) {
            if (QelError e = level.charFormat->fontName.Assign(&font.name))
                return e;
            if (QelError e = level.charFormat->fontName.ConvertTo(kVStringCp1252))
                return e;
        }
    }
    return kQelOk;
}

// Call this before CreateListFormat: each format takes the part pointers when it is created, so a
// later Init does not reach existing ones.
QelError DXmlListManager::Init(DRangePlex* listSource, DXmlNumbersPart* n, DXmlStylesPart* s,
                               DXmlFontsPart* f) {
    plex = listSource;
    numbers = n;
    styles = s;
    fonts = f;
    return kQelOk;
}

// Answers null when memory runs out.
IListFormat* DXmlListManager::CreateListFormat() {
    return new (std::nothrow) DXmlListFormat(styles, fonts, numbers);
}

// The cast turns away null and other IListFormat classes alike, both as an invalid parameter. The
// bullet, outline and document list calls below do the same.
QelError DXmlListManager::ApplyNumberedPreset(IListFormat* format, uint32_t index) {
    auto* f = dynamic_cast<DXmlListFormat*>(format);
    return f ? f->LoadPreset(kPresetNumbered, index) : generalErrInvalidParameter;
}

QelError DXmlListManager::ApplyBulletPreset(IListFormat* format, uint32_t index) {
    auto* f = dynamic_cast<DXmlListFormat*>(format);
    return f ? f->LoadPreset(kPresetBullets, index) : generalErrInvalidParameter;
}

QelError DXmlListManager::ApplyOutlinePreset(IListFormat* format, uint32_t index) {
    auto* f = dynamic_cast<DXmlListFormat*>(format);
    return f ? f->LoadPreset(kPresetMultilevel, index) : generalErrInvalidParameter;
}

// On an error from the load, the format may hold a mix of old and new levels and should not be
// used as a complete list.
QelError DXmlListManager::LoadList(IListFormat* format, uint32_t listId) {
    auto* f = dynamic_cast<DXmlListFormat*>(format);
    return f ? f->LoadDocumentList(listId) : generalErrInvalidParameter;
}

}  // namespace scribon
