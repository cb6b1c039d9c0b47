// Hyperlink fields on .docx: a new link is written as a complex HYPERLINK field by the base and entered
// in the field and editable plexes here; taking a link apart removes its marks and code and keeps its
// result text, whether it is a complex field or a w:hyperlink element.
#include "word/docx/model/DXmlWordModel.h"

#include "foundation/text/VString.h"
#include "word/doc/anchors/DFld.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/interface/StoryCpMapper.h"

namespace scribon {

namespace {

constexpr uint8_t kHyperlinkFieldType = 88;

} // namespace

QelError DXmlWordModel::InsertHyperlinkField(uint32_t start, uint32_t end, const VString* address,
                                             uint8_t newField) {
    if (!address)
        return generalErrInvalidParameter;
    if (!storyMapper || !activeFieldPlex || !generalJournal)
        return generalErrNotInitialized;
    pendingInsertionCp = kDocxNoPendingInsertion;
    uint32_t begin = 0, separator = 0, endMark = 0;
    QelError e = WriteHyperlinkField(start, end, address, &begin, &separator, &endMark);
    if (e != kQelOk)
        return e;
    if (!generalJournal->stepOpen || generalJournal->kind != kChangeKindField)
        e = EnsureChange(kChangeKindField);
    if (e == kQelOk)
        e = static_cast<DFld*>(activeFieldPlex)->AddField(kHyperlinkFieldType, begin, separator, endMark);
    // The field is edited as one unit.
    uint32_t globalBegin = 0, globalEnd = 0;
    storyMapper->ToGlobalCp(begin, &globalBegin);
    storyMapper->ToGlobalCp(endMark + 1, &globalEnd);
    if (e == kQelOk && editable)
        e = editable->LockRange(globalBegin, globalEnd);
    ResetCachedPositions();
    if (e != kQelOk || !newField || separator + 1 >= endMark)
        return e;
    // A new link's text is shown underlined in blue.
    return ShowAsLink(separator + 1, endMark);
}

QelError DXmlWordModel::RemoveHyperlinkField(uint32_t fieldBegin, uint8_t cleanResult, uint32_t* removedOut) {
    if (removedOut)
        *removedOut = 0;
    if (!storyMapper || !generalJournal)
        return generalErrNotInitialized;
    pendingInsertionCp = kDocxNoPendingInsertion;
    const uint32_t story = storyMapper->activeStory;
    DXmlDomainPart* part = GetStoryPart(story);
    if (!part || story == kStoryHeaders)
        return wpdmErrSelectionRange;
    uint32_t type = 0, begin = 0, separator = 0, end = 0;
    uint8_t nested = 0;
    QelError e = FindFieldBounds(fieldBegin, &type, &begin, &separator, &end, &nested);
    if (e != kQelOk)
        return e;
    if (begin == kDocxNoField || separator == kDocxNoField || end == kDocxNoField || separator < begin ||
        end <= separator)
        return kQelOk;
    // The field's code goes first, as text.
    const uint32_t code = separator - begin - 1;
    if (code) {
        CpRange s{begin + 1, separator}, g{};
        storyMapper->ToGlobalCp(s.start, &g.start);
        storyMapper->ToGlobalCp(s.end, &g.end);
        if ((e = ReplaceRange(&g, &s, nullptr, nullptr, kDocxReplaceExact)) != kQelOk)
            return e;
        if ((e = EnsureChange(kChangeKindField)) != kQelOk)
            return e;
        separator = begin + 1;
        end -= code;
    }
    uint32_t gb = 0, gs = 0, ge = 0;
    storyMapper->ToGlobalCp(begin, &gb);
    storyMapper->ToGlobalCp(separator, &gs);
    storyMapper->ToGlobalCp(end, &ge);
    bool wrapper = false;
    if ((e = part->RemoveFieldMarkup(gb, gs, ge, &wrapper)) != kQelOk)
        return e;
    if (wrapper) {
        // The element's tags are gone: its three characters leave the index, the XML stays.
        if ((e = part->ForgetCharacters(ge, 1)) == kQelOk)
            e = TellDeleted(ge, ge + 1, end, end + 1, nullptr);
        if (e == kQelOk && (e = part->ForgetCharacters(gb, gs + 1 - gb)) == kQelOk)
            e = TellDeleted(gb, gs + 1, begin, separator + 1, nullptr);
    } else {
        // A complex field's marks are runs' content: deleted as text, the end mark first.
        CpRange s{end, end + 1}, g{ge, ge + 1};
        e = ReplaceRange(&g, &s, nullptr, nullptr, kDocxReplaceExact);
        if (e == kQelOk)
            e = EnsureChange(kChangeKindField);
        if (e == kQelOk) {
            s = CpRange{begin, separator + 1};
            g = CpRange{gb, gs + 1};
            e = ReplaceRange(&g, &s, nullptr, nullptr, kDocxReplaceExact);
        }
    }
    ResetCachedPositions();
    if (e != kQelOk)
        return e;
    if (removedOut)
        *removedOut = code + 3;
    const uint32_t shownLength = end - separator - 1;
    if (shownLength && editable) {
        // The former result is ordinary text again.
        const uint16_t flag = kEditableRange;
        if ((e = editable->ChangeRangeData(kRangeAny, gb, &flag, false)) != kQelOk)
            return e;
    }
    if (!cleanResult || !shownLength)
        return kQelOk;
    // The former result loses the link look.
    const CpRange shown{begin, begin + shownLength};
    if ((e = EnsureChange(kChangeKindField)) == kQelOk)
        e = StoreSelection(1, &shown, 0);
    DCharFormat look;
    if (e == kQelOk)
        e = GetCharacterFormat(story, &look);
    if (e != kQelOk)
        return e;
    DCharFormat plain;
    if (look.underline == 1 || look.IsMixed(kCharPropUnderline)) {
        plain.underline = 0;
        plain.SetValid(kCharPropUnderline, true);
    }
    if (look.color == 255 || look.IsMixed(kCharPropColor)) {
        plain.color = 0;
        plain.SetValid(kCharPropColor, true);
    }
    if (!plain.IsValid(kCharPropUnderline) && !plain.IsValid(kCharPropColor))
        return kQelOk;
    uint32_t from = 0, to = 0;
    storyMapper->ToGlobalCp(shown.start, &from);
    storyMapper->ToGlobalCp(shown.end, &to);
    e = ApplyCharFormatToRange(&plain, from, to);
    const QelError back = EnsureChange(kChangeKindField);
    return e != kQelOk ? e : back;
}

QelError DXmlWordModel::ResolveFieldCodes(uint32_t start, uint32_t end) {
    if (!activeFieldPlex || !storyMapper)
        return kQelOk;
    DXmlDomainPart* part = GetStoryPart(storyMapper->activeStory);
    if (!part)
        return kQelOk;
    bool exists = false;
    uint32_t index = 0;
    QelError e = activeFieldPlex->FindFirstEntryAtOrAfter(start, &exists, &index);
    for (; e == kQelOk && exists && index < activeFieldPlex->count; ++index) {
        uint32_t cp = 0;
        Fld fld{};
        if ((e = activeFieldPlex->GetEntry(index, &cp, &fld)) != kQelOk || cp > end)
            break;
        if ((fld.mark & 0x1F) != kStoryCharFieldBegin || fld.value != 1)
            continue;
        // The index leaves a field's code open (1) until it is asked for: links, page references and
        // tables of contents get theirs, so the commands that look for them find them.
        uint32_t kind = kFieldKindOther;
        VString target;
        if (part->GetFieldValue(cp, &kind, &target) != kQelOk)
            continue;
        switch (kind) {
        case kFieldKindHyperlink:
        case kFieldKindBookmarkLink:
            fld.value = 88;
            break;
        case kFieldKindPageRef:
            fld.value = 37;
            break;
        case kFieldKindToc:
            fld.value = 13;
            break;
        default:
            fld.value = 0;
            break;
        }
        e = activeFieldPlex->SetEntryData(index, &fld);
    }
    return e;
}

}  // namespace scribon
