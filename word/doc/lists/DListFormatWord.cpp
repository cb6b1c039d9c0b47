// .doc list formats: level records to and from LVL records, presets, comparison and number text.
#include "word/doc/lists/DListFormatWord.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/text/VString.h"
#include "word/doc/lists/DLvl.h"
#include "word/doc/sprm/SprmEngine.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/lists/IListInfoProvider.h"
#include "word/model/model/ListPresets.h"
#include "word/model/model/ModelHelpers.h"

#include <new>

namespace scribon {

namespace {

// Holds the levels of one list format and converts them between LVL bytes, decoded paragraph and
// character formats, and built-in presets. LoadLevels fills the raw sprm lists, DecodeLevelFormats
// turns them into format objects, EncodeLevelFormats turns edited objects back into sprms, and
// WriteLevels emits the records. ApplyPreset takes the other way in: it sets the format objects
// directly, so EncodeLevelFormats has to run before the levels are written or compared by their
// sprms. The format owns its levels, and each level owns its two format objects.
enum : uint32_t { kListFamilyNumbered, kListFamilyBullet, kListFamilyOutline };

// The length of the whole sprms at the head of bytes that fit in limit.
uint32_t ListFormatWholeSprms(const std::vector<uint8_t>& bytes, uint32_t limit) {
    // With sprms of 3, 4 and 3 bytes and a limit of 8, at goes to 3 and 7, then the last sprm
    // exceeds the 1 byte left and 7 is returned. An accepted sprm never passes the limit, so limit
    // - at cannot wrap. A length of 0 must stop the loop, or it would not end.
    uint32_t at = 0;
    while (at < bytes.size()) {
        uint32_t n = 0;
        if (GetSprmLength(bytes.data() + at, uint32_t(bytes.size()) - at, &n) != kQelOk || n == 0 ||
            n > limit - at || n > bytes.size() - at)
            break;
        at += n;
    }
    return at;
}

// Formats 1 to 5 have the same number as their list number style. The none format keeps its own
// style, and the rest, 0 included, are shown as decimal.
int32_t ListFormatNumberStyle(uint8_t nfc) {
    if (nfc == kListNfcNone)
        return kListNumberNone;
    return nfc >= 1 && nfc <= 5 ? int32_t(nfc) : kListNumberDecimal;
}

} // namespace

ListFormatLevel::ListFormatLevel() = default;

// The level owns both format objects, so deleting a level is enough to free them.
ListFormatLevel::~ListFormatLevel() {
    delete paraFormat;
    delete charFormat;
}

DListFormatWord::DListFormatWord() = default;

DListFormatWord::~DListFormatWord() { DeleteLevels(); }

IListFormat* DListFormatWord::AddRef() {
    ++referenceCount;
    return this;
}

uint32_t DListFormatWord::Release() {
    // The remaining count is kept in a local because the object may be gone by the time it is
    // returned.
    const uint32_t left = --referenceCount;
    if (left == 0)
        delete this;
    return left;
}

// The list stores level pointers as plain integers, so clearing it frees no level. Each one is
// deleted first.
void DListFormatWord::DeleteLevels() {
    for (uint32_t i = 0; i < levels.count; ++i) {
        uintptr_t v = 0;
        if (levels.GetAt(i, &v) == kQelOk)
            delete reinterpret_cast<ListFormatLevel*>(v);
    }
    levels.Clear();
}

// Gives null for a level past the end. The callers turn that into an error or a negative answer.
ListFormatLevel* DListFormatWord::GetLevel(uint32_t level) {
    uintptr_t v = 0;
    if (level >= levels.count || levels.GetAt(level, &v) != kQelOk)
        return nullptr;
    return reinterpret_cast<ListFormatLevel*>(v);
}

// Takes ownership of the level even when it fails: if the list cannot grow, the level is deleted
// here. Callers must not delete it after this call.
QelError DListFormatWord::AppendLevel(ListFormatLevel* level) {
    if (!level)
        return generalErrInvalidParameter;
    if (levels.PushBack(reinterpret_cast<uintptr_t>(level)) != kQelOk) {
        delete level;
        return generalErrMemoryError;
    }
    return kQelOk;
}

QelError DListFormatWord::GetLevelNumberFormat(uint32_t level, uint8_t* nfc) {
    ListFormatLevel* l = GetLevel(level);
    if (!l)
        return generalErrIndexOutOfRange;
    if (!nfc)
        return generalErrInvalidParameter;
    *nfc = l->nfc;
    return kQelOk;
}

// The object handed out still belongs to the level. DecodeLevelFormats replaces it and
// DeleteLevels frees it, so a caller must not keep the pointer across either.
QelError DListFormatWord::GetLevelParagraphFormat(uint32_t level, DParaFormat** format) {
    ListFormatLevel* l = GetLevel(level);
    if (!l)
        return generalErrIndexOutOfRange;
    if (!format)
        return generalErrInvalidParameter;
    *format = l->paraFormat;
    return kQelOk;
}

QelError DListFormatWord::GetLevelCharacterFormat(uint32_t level, DCharFormat** format) {
    ListFormatLevel* l = GetLevel(level);
    if (!l)
        return generalErrIndexOutOfRange;
    if (!format)
        return generalErrInvalidParameter;
    *format = l->charFormat;
    return kQelOk;
}

QelError DListFormatWord::GetLevelStyle(uint32_t level, uint16_t* style) {
    ListFormatLevel* l = GetLevel(level);
    if (!l)
        return generalErrIndexOutOfRange;
    if (!style)
        return generalErrInvalidParameter;
    *style = l->style;
    return kQelOk;
}

QelError DListFormatWord::SetLevelStyle(uint32_t level, uint16_t style) {
    ListFormatLevel* l = GetLevel(level);
    if (!l)
        return generalErrIndexOutOfRange;
    // The style stays in memory: WriteLvl does not put it in the record and IsSameFormat does not
    // compare it.
    l->style = style;
    return kQelOk;
}

bool DListFormatWord::IsSameFormat(IListFormat* other) {
    // A null pointer or another kind of list format fails the cast and counts as different.
    auto* o = dynamic_cast<DListFormatWord*>(other);
    if (!o || o->levels.count != levels.count)
        return false;
    for (uint32_t i = 0; i < levels.count; ++i) {
        const ListFormatLevel* a = GetLevel(i);
        const ListFormatLevel* b = o->GetLevel(i);
        if (!a || !b)
            return false;
        // Formatting is compared as sprm bytes, not through the decoded objects, so edits to those
        // count only after EncodeLevelFormats. The restart flag is not part of the comparison.
        if (a->start != b->start || a->nfc != b->nfc || a->alignment != b->alignment || a->follow != b->follow ||
            a->text != b->text || a->chpx != b->chpx || a->papx != b->papx)
            return false;
    }
    return true;
}

// Expands a level's text into the visible number. The text is emptied first, so an error on the
// way leaves it empty instead of holding an older number.
QelError DListFormatWord::BuildNumberText(uint32_t level, uint32_t count, VString* text) {
    if (!text)
        return wordErrMemoryError;
    QelError e = text->SetWide(u"", 0, kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    if (level > 8)
        level = 8;
    const ListFormatLevel* l = GetLevel(level);
    if (!l)
        return generalErrIndexOutOfRange;
    std::u16string out;
    for (char16_t c : l->text) {
        // Bullets from symbol fonts are stored in the private range at 0xF000. The mask brings
        // them down to the font's own code: 0xF0B7 becomes 0x00B7.
        if (l->nfc == kListNfcBullet && (c & 0xFF00) == 0xF000)
            c = char16_t(c & 0x0FFF);
        // Units 0 to 8 stand for the number of that level, and anything from 9 up is literal text.
        if (c >= 9) {
            out += c;
            continue;
        }
        const ListFormatLevel* source = GetLevel(c);
        if (!source)
            return generalErrIndexOutOfRange;
        VString number;
        // The count is 1-based: a level starting at 5 shows 5 for count 1 and 7 for count 3. The
        // same count is used for each level the text refers to.
        e = ListNumberAppendText(uint32_t(source->start) + count - 1, ListFormatNumberStyle(source->nfc), &number);
        if (e != kQelOk)
            return e;
        const char* digits = number.GetNarrowText();
        // Going through uint8_t keeps bytes of 0x80 and above from being sign-extended into wrong
        // UTF-16 units.
        for (uint32_t i = 0; digits && i < number.GetByteLength(); ++i)
            out += char16_t(uint8_t(digits[i]));
    }
    return text->SetWide(out.data(), uint32_t(out.size()), kVStringUtf16LE);
}

// Reads the LVL records one after another from the window's cursor, which the caller must have
// placed on the first. Levels held before are dropped at once, and an error midway leaves those
// read so far. The format objects are not built here; DecodeLevelFormats does that.
QelError DListFormatWord::LoadLevels(DataStream* window) {
    if (!window)
        return generalErrInvalidParameter;
    DeleteLevels();
    for (uint32_t i = 0; i < kListLevelCount; ++i) {
        LvlRecord r{};
        uint8_t papx[kLvlMaxGrpprl], chpx[kLvlMaxGrpprl];
        std::u16string text;
        QelError e = ReadLvl(window, &r, papx, chpx, &text);
        if (e != kQelOk)
            return e;
        auto* level = new (std::nothrow) ListFormatLevel();
        if (!level)
            return wordErrMemoryError;
        level->start = r.start;
        level->nfc = r.nfc;
        level->alignment = r.flags & 3;
        level->noRestart = (r.flags & kLvlNoRestart) ? 1 : 0;
        level->follow = r.follow;
        // The buffers are reused for each record, so the level takes its own copy of the bytes in
        // use.
        level->papx.assign(papx, papx + r.cbPapx);
        level->chpx.assign(chpx, chpx + r.cbChpx);
        level->text = std::move(text);
        if ((e = AppendLevel(level)) != kQelOk)
            return e;
    }
    return kQelOk;
}

// Appends one LVL record to out: the fixed part, the paragraph sprms, the character sprms, then
// the text with its length in front.
QelError DListFormatWord::WriteLvl(const ListFormatLevel& level, std::string* out) {
    if (!out)
        return generalErrInvalidParameter;
    // The text length is stored in 16 bits, so a longer text could not be read back.
    if (level.text.size() > 0xFFFF)
        return generalErrInvalidParameter;
    LvlRecord r{};
    r.start = level.start;
    r.nfc = level.nfc;
    // The alignment is masked to its two bits so that it cannot spill into the flags beside it.
    r.flags = uint8_t((level.alignment & 3) | (level.noRestart ? kLvlNoRestart : 0) | kLvlWrittenByProgram);
    // Lists where the level numbers stand in the text, as 1-based positions with 0 for unused
    // slots. A text of level 0, a dot, level 1 and a dot gives 1, 3 and then zeros.
    uint32_t placeholders = 0;
    for (size_t i = 0; i < level.text.size() && placeholders < 9; ++i)
        if (level.text[i] < 9)
            r.placeholders[placeholders++] = uint8_t(i + 1);
    r.follow = level.follow;
    r.indent = 360;
    // Each length is a byte: a longer list is cut after its last whole sprm, so every later record
    // stays where its readers look for it.
    const uint32_t papx = ListFormatWholeSprms(level.papx, kLvlMaxGrpprl);
    const uint32_t chpx = ListFormatWholeSprms(level.chpx, kLvlMaxGrpprl);
    r.cbPapx = uint8_t(papx);
    r.cbChpx = uint8_t(chpx);
    uint8_t fixed[kLvlFixedSize];
    LvlEncodeFixed(r, fixed);
    out->append(reinterpret_cast<const char*>(fixed), kLvlFixedSize);
    out->append(reinterpret_cast<const char*>(level.papx.data()), papx);
    out->append(reinterpret_cast<const char*>(level.chpx.data()), chpx);
    uint8_t b[2];
    // The length counts UTF-16 units, not bytes: a text of 4 units takes 2 + 8 bytes.
    WriteU16LE(b, uint16_t(level.text.size()));
    out->append(reinterpret_cast<const char*>(b), 2);
    for (char16_t c : level.text) {
        WriteU16LE(b, c);
        out->append(reinterpret_cast<const char*>(b), 2);
    }
    return kQelOk;
}

QelError DListFormatWord::WriteLevels(std::string* out) {
    for (uint32_t i = 0; i < levels.count; ++i) {
        const ListFormatLevel* l = GetLevel(i);
        if (!l)
            return generalErrIndexOutOfRange;
        // Records are appended as they are made, so after an error out still holds the levels
        // written before it.
        QelError e = WriteLvl(*l, out);
        if (e != kQelOk)
            return e;
    }
    return kQelOk;
}

// Builds both format objects of a level before replacing the old pair. A level that fails keeps
// what it had, while the levels before it already have their new objects.
QelError DListFormatWord::DecodeLevelFormats(IListInfoProvider* provider) {
    if (!provider)
        return generalErrInvalidParameter;
    for (uint32_t i = 0; i < levels.count; ++i) {
        ListFormatLevel* l = GetLevel(i);
        auto* cf = new (std::nothrow) DCharFormat();
        auto* pf = new (std::nothrow) DParaFormat();
        // Whichever of the two allocations succeeded is freed here, as deleting null does nothing.
        if (!l || !cf || !pf) {
            delete cf;
            delete pf;
            return wordErrMemoryError;
        }
        QelError e = provider->CharFormatFromSprms(l->chpx.data(), uint32_t(l->chpx.size()), cf);
        if (e == kQelOk)
            e = provider->ParaFormatFromSprms(l->papx.data(), uint32_t(l->papx.size()), pf);
        if (e != kQelOk) {
            delete cf;
            delete pf;
            return e;
        }
        delete l->charFormat;
        delete l->paraFormat;
        l->charFormat = cf;
        l->paraFormat = pf;
    }
    return kQelOk;
}

QelError DListFormatWord::EncodeLevelFormats(IListInfoProvider* provider) {
    if (!provider)
        return generalErrInvalidParameter;
    for (uint32_t i = 0; i < levels.count; ++i) {
        ListFormatLevel* l = GetLevel(i);
        if (!l)
            return generalErrIndexOutOfRange;
        uint8_t chpx[kListCharSprmsCapacity], papx[kListParaSprmsCapacity];
        uint32_t cbChpx = 0, cbPapx = 0;
        QelError e = kQelOk;
        // A level without a format object keeps its raw sprms, so levels that were loaded but not
        // decoded are written back with the bytes they came with.
        if (l->charFormat)
            e = provider->CharFormatToSprms(l->charFormat, chpx, &cbChpx);
        if (e == kQelOk && l->paraFormat)
            e = provider->ParaFormatToSprms(l->paraFormat, papx, &cbPapx);
        if (e != kQelOk)
            return e;
        if (cbChpx > kListCharSprmsCapacity || cbPapx > kListParaSprmsCapacity)
            return generalErrInvalidParameter;
        // Both conversions have succeeded by now, so a level does not end up with new character
        // sprms beside old paragraph sprms.
        if (l->charFormat)
            l->chpx.assign(chpx, chpx + cbChpx);
        if (l->paraFormat)
            l->papx.assign(papx, papx + cbPapx);
    }
    return kQelOk;
}

// Builds the levels of a preset for one of the three families. They are added behind the levels
// already present, while GetLevel counts from the first, so the format should be empty beforehand.
QelError DListFormatWord::ApplyPreset(IListInfoProvider* provider, uint32_t preset, uint32_t family) {
    presetFlag = 1;
    kind = family == kListFamilyNumbered ? kListFormatNumbering
           : family == kListFamilyBullet ? kListFormatBullets
                                         : kListFormatOutline;
    for (uint32_t i = 0; i < kListLevelCount; ++i) {
        auto* level = new (std::nothrow) ListFormatLevel();
        if (!level)
            return wordErrMemoryError;
        level->start = 1;
        level->paraFormat = new (std::nothrow) DParaFormat();
        level->charFormat = new (std::nothrow) DCharFormat();
        if (!level->paraFormat || !level->charFormat) {
            delete level;
            return wordErrMemoryError;
        }
        QelError e = kQelOk;
        // An empty sprm list lets the provider set up the formats before the preset puts its own
        // indents and fonts on top. Without a provider they stay as constructed.
        if (provider) {
            e = provider->ParaFormatFromSprms(nullptr, 0, level->paraFormat);
            if (e == kQelOk)
                e = provider->CharFormatFromSprms(nullptr, 0, level->charFormat);
        }
        WCHAR text[kListPresetMaxUnits];
        uint32_t units = 0, nfc = 0, alignment = 0;
        if (e == kQelOk) {
            switch (family) {
            case kListFamilyNumbered:
                e = ListPresetNumberedIndent(preset, i, level->paraFormat, level->charFormat);
                if (e == kQelOk)
                    e = ListPresetNumberedLevel(preset, i, &nfc, &alignment, text, &units);
                break;
            case kListFamilyBullet:
                e = ListPresetBulletIndentAndFont(preset, i, level->paraFormat, level->charFormat);
                if (e == kQelOk)
                    e = ListPresetBulletChar(preset, i, text, &units);
                // The bullet helper returns just a character, so the number format is set here and
                // the alignment stays 0.
                nfc = kListNfcBullet;
                break;
            default:
                e = ListPresetOutlineIndent(preset, i, level->paraFormat, level->charFormat);
                if (e == kQelOk)
                    e = ListPresetOutlineLevel(preset, i, &nfc, &alignment, text, &units);
                break;
            }
        }
        if (e != kQelOk) {
            // The level is not in the list yet, so it has to be freed here, and its format objects
            // go with it. Levels appended in earlier rounds stay.
            delete level;
            return e;
        }
        level->nfc = uint8_t(nfc);
        level->alignment = uint8_t(alignment & 3);
        // The unit count is capped at the buffer size, so the copy cannot read past text.
        level->text.assign(text, text + (units < kListPresetMaxUnits ? units : kListPresetMaxUnits));
        if ((e = AppendLevel(level)) != kQelOk)
            return e;
    }
    return kQelOk;
}

QelError DListFormatWord::ApplyNumberedPreset(IListInfoProvider* provider, uint32_t preset) {
    return ApplyPreset(provider, preset, kListFamilyNumbered);
}

QelError DListFormatWord::ApplyBulletPreset(IListInfoProvider* provider, uint32_t preset) {
    return ApplyPreset(provider, preset, kListFamilyBullet);
}

// The outline family has no case of its own in ApplyPreset and is handled by the default branch.
QelError DListFormatWord::ApplyOutlinePreset(IListInfoProvider* provider, uint32_t preset) {
    return ApplyPreset(provider, preset, kListFamilyOutline);
}

}  // namespace scribon
