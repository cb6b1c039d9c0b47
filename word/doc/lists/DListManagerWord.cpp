// The .doc list manager: formats of the document's lists and of the presets.
#include "word/doc/lists/DListManagerWord.h"

#include "word/doc/lists/DLfo.h"
#include "word/doc/lists/DListFormatWord.h"
#include "word/doc/lists/DLst.h"
#include "word/doc/lists/DLvl.h"

#include <new>

namespace scribon {

// The pointers are stored unchecked: LoadList tests the three tables before it uses them, and
// takes a null provider to mean that no descriptors are made.
QelError DListManagerWord::Init(DLfo* o, DLst* l, DLvl* v, DRangePlex* paragraphs, IListInfoProvider* p) {
    overrides = o;
    lists = l;
    levels = v;
    plex = paragraphs;
    provider = p;
    return kQelOk;
}

// Null when memory runs out; otherwise the caller holds the one reference the new format starts
// with.
IListFormat* DListManagerWord::CreateListFormat() { return new (std::nothrow) DListFormatWord(); }

// The cast gives null both for a null format and for a format of another class, so either one is
// answered with generalErrInvalidParameter.
QelError DListManagerWord::ApplyNumberedPreset(IListFormat* format, uint32_t index) {
    auto* f = dynamic_cast<DListFormatWord*>(format);
    return f ? f->ApplyNumberedPreset(provider, index) : generalErrInvalidParameter;
}

QelError DListManagerWord::ApplyBulletPreset(IListFormat* format, uint32_t index) {
    auto* f = dynamic_cast<DListFormatWord*>(format);
    return f ? f->ApplyBulletPreset(provider, index) : generalErrInvalidParameter;
}

QelError DListManagerWord::ApplyOutlinePreset(IListFormat* format, uint32_t index) {
    auto* f = dynamic_cast<DListFormatWord*>(format);
    return f ? f->ApplyOutlinePreset(provider, index) : generalErrInvalidParameter;
}

// listId is the number of an override entry, not an lsid. The levels are found by that number, the
// styles by the lsid it leads to.
QelError DListManagerWord::LoadList(IListFormat* format, uint32_t listId) {
    auto* f = dynamic_cast<DListFormatWord*>(format);
    if (!f || !overrides || !lists || !levels)
        return generalErrInvalidParameter;
    uint32_t lsid = 0;
    QelError e = overrides->GetListId(listId, &lsid);
    if (e == kQelOk)
        e = levels->LoadListLevels(listId, f);
    // Loading the levels replaces the level records, so the styles can be set only afterwards.
    for (uint32_t level = 0; e == kQelOk && level < kListLevelCount; ++level) {
        uint16_t style = kListNoStyle;
        e = lists->GetLevelStyle(lsid, level, &style);
        if (e == kQelOk)
            e = f->SetLevelStyle(level, style);
    }
    if (e == kQelOk && provider)
        e = f->DecodeLevelFormats(provider);
    return e;
}

}  // namespace scribon
