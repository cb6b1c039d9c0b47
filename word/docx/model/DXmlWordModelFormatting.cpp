// The .docx model's paragraph formatting and the property data of paragraphs and marks: the story
// part rewrites the w:pPr and w:rPr elements, and the story plex's list data of every paragraph whose
// list membership may have changed is read again from its XML.
#include "word/docx/model/DXmlWordModel.h"

#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/model/DXmlListFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/plex/DLvc.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace scribon {

namespace {

// A C-heap copy the caller frees; nothing for an empty string.
QelError HeapCopy(const std::string& bytes, uint8_t** out, uint32_t* size) {
    *out = nullptr;
    *size = 0;
    // An empty string comes back as a null block, size 0 and kQelOk, so a caller tells "no bytes"
    // from a failed allocation by the return code alone.
    if (bytes.empty())
        return kQelOk;
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (!block)
        return wordErrMemoryError;
    std::memcpy(block, bytes.data(), bytes.size());
    *out = block;
    *size = uint32_t(bytes.size());
    return kQelOk;
}

} // namespace

// Gets the journal ready for a property edit and notes the range it will touch. An open step of
// the properties kind is joined, so several edits in a row share it; with no open step, or one of
// another kind, EnsureChange is asked for a fitting one first. The editing methods here call this
// before they rewrite XML and give up if it fails.
QelError DXmlWordModel::OpenPropertyChange(uint32_t start, uint32_t end) {
    if (!generalJournal)
        return generalErrNotInitialized;
    if (!generalJournal->stepOpen || generalJournal->kind != kChangeKindProperties)
        if (QelError e = EnsureChange(kChangeKindProperties))
            return e;
    // An empty or reversed range is widened to one position, so that the journal never notes an
    // empty range: start 7 and end 7 are noted as 7 to 8.
    generalJournal->NoteRange(start, end > start ? end : start + 1);
    return kQelOk;
}

// Brings the story plex's list data of the paragraph at a document CP back in line with its XML:
// the list id, the level, the sequence key and the head flag are worked out afresh, and the range
// is written back only if something differs. It has to run after the XML edit, because it reads
// what the part holds at that moment. A paragraph's look is not touched.
QelError DXmlWordModel::RefreshParagraphListInfo(uint32_t cp, bool* changedOut) {
    DXmlDomainPart* part = GetStoryPart(storyMapper->StoryOfGlobalCp(cp));
    if (!part || !storyPlex)
        return generalErrNotInitialized;
    // The callers have just rewritten properties, so the part's caches are dropped before the
    // read; they are dropped again after the plex has changed.
    part->ClearCaches();
    uint32_t index = 0;
    LvcElement old{};
    if (QelError e = storyPlex->FindRange(cp, &index))
        return e;
    if (QelError e = storyPlex->GetRange(index, nullptr, nullptr, &old))
        return e;
    // A row end mark carries no list membership, so its range is left exactly as it is.
    if (old.flags & kLvcRowEnd)
        return kQelOk;
    ParagraphProperties pap{}, valid{};
    if (QelError e = part->ReadParagraphProperties(cp, &pap, &valid, nullptr, nullptr))
        return e;
    LvcElement now = old;
    // Only a positive ilfo that the properties really state makes the paragraph a list member. A
    // missing, zero or negative one gives list id 0, which the code below treats as "no list".
    now.listId = valid.ilfo && pap.ilfo > 0 ? uint16_t(pap.ilfo) : 0;
    const uint32_t level = valid.ilvl ? (pap.ilvl & 0x0F) : 0;
    // The flags byte holds the list level in its upper four bits and other marks in its lower
    // four, which are kept. With level 2, old flags 0x01 become 0x21; without a list the upper
    // half becomes 0.
    now.flags = uint8_t((old.flags & 0x0F) | (now.listId ? level << 4 : 0));
    if (now.listId) {
        uint32_t abstractId = 0;
        if (!numbers)
            return generalErrNotInitialized;
        if (QelError e = numbers->GetAbstractNumId(now.listId, &abstractId))
            return e;
        // The key is the abstract numbering's id, not the list id, so lists built on the same
        // abstract numbering share one key and are looked up together when the head is sought.
        now.sequenceKey = abstractId;
        uint32_t previous = kLvcNone;
        // The first range has nothing before it, and index - 1 would wrap round for it, so the
        // search is skipped and previous stays at kLvcNone.
        if (index > 0)
            if (QelError e = storyPlex->FindPrevRangeOfList(abstractId, index - 1, false, &previous))
                return e;
        // The head flag belongs to a paragraph with no earlier range of the same abstract
        // numbering. It is cleared as well as set, since the old flags may still carry it from a
        // former list.
        if (previous == kLvcNone)
            now.flags |= kLvcHead;
        else
            now.flags &= uint8_t(~kLvcHead);
    } else {
        now.sequenceKey = 0;
        now.flags &= uint8_t(~(kLvcHead | kLvcSectionMark));
    }
    // The new element began as a copy of the old one, so a byte comparison is enough to see
    // whether any field moved, and an unchanged paragraph costs no plex write.
    if (std::memcmp(&now, &old, sizeof now) != 0) {
        if (QelError e = storyPlex->ChangeRangeData(index, cp, &now, false))
            return e;
        // The flag is only ever raised here, never lowered. A caller can pass the same variable
        // through several calls to learn whether any of them changed something, and must clear it
        // itself beforehand.
        if (changedOut)
            *changedOut = true;
    }
    part->ClearCaches();
    return kQelOk;
}

// Writes a paragraph format over a range of the active story, then walks the paragraphs it touched
// to refresh their list data. The part does the XML work; the walk only repairs the plex. The last
// two arguments are not used.
QelError DXmlWordModel::ApplyParaFormatToRange(DParaFormat* format, uint32_t start, uint32_t end, uint32_t,
                                               uint32_t) {
    if (!format)
        return generalErrInvalidParameter;
    if (!storyMapper || !storyPlex)
        return generalErrNotInitialized;
    DXmlDomainPart* part = GetStoryPart(storyMapper->activeStory);
    // The headers story is refused here because GetStoryPart answers with the main part for every
    // story it does not list, and the edit would land in the main text.
    if (!part || storyMapper->activeStory == kStoryHeaders)
        return wpdmErrSelectionRange;
    QelError e = OpenPropertyChange(start, end);
    if (e != kQelOk)
        return e;
    // A remembered insertion place is forgotten before the paragraphs are rewritten.
    pendingInsertionCp = kDocxNoPendingInsertion;
    e = part->ApplyParagraphFormat(start, end, format);
    // These three properties are the ones that can move a paragraph in or out of a list; a style
    // counts because it may bring numbering of its own. Any other format skips the walk below.
    const bool lists = format->IsValid(kParaPropListLevel) || format->IsValid(kParaPropStyle) ||
                       format->IsValid(kParaPropListOverride);
    // With paragraphs 0 to 10 and 10 to 25 and a range of 5 to 12, the walk refreshes the
    // paragraph at 0, moves to 10, refreshes that one and stops because 25 is past 12. An empty
    // range still refreshes the paragraph that holds start.
    for (uint32_t cp = start; e == kQelOk && lists;) {
        uint32_t index = 0, from = 0, to = 0;
        if ((e = storyPlex->FindRange(cp, &index)) != kQelOk)
            break;
        // A range that does not end beyond cp would keep the walk on the same spot for ever, so
        // the loop ends there.
        if ((e = storyPlex->GetRange(index, &from, &to, nullptr)) != kQelOk || to <= cp)
            break;
        e = RefreshParagraphListInfo(from, nullptr);
        if (to >= end)
            break;
        cp = to;
    }
    part->ClearCaches();
    return e;
}

// Puts a list choice into a paragraph format and changes nothing in the document; the caller
// applies the format afterwards. List id 0 together with setFlag states "no list" explicitly,
// while id 0 without the flags leaves both properties invalid, so they are not applied.
QelError DXmlWordModel::SetParagraphList(uint32_t listId, uint8_t setFlag, uint32_t level, uint8_t numberFlag,
                                         DParaFormat* formatOut) {
    if (!formatOut)
        return generalErrInvalidParameter;
    // The abstract id itself is not needed: the lookup serves to reject a list id the numbering
    // part cannot resolve before it gets into a format.
    if (listId) {
        uint32_t abstractId = 0;
        if (!numbers)
            return wpdmErrListNotFound;
        if (QelError e = numbers->GetAbstractNumId(listId, &abstractId))
            return e;
    }
    formatOut->listOverride = uint16_t(listId);
    // The format counts levels from 1 while the argument counts from 0, and nine levels exist: 0
    // becomes 1, 8 becomes 9, and anything higher is held at 9.
    formatOut->listLevel = uint8_t(level > 8 ? 9 : level + 1);
    // No style comes with a .docx list: a style property made valid here would name none.
    formatOut->SetValid(kParaPropListOverride, setFlag || listId);
    formatOut->SetValid(kParaPropListLevel, numberFlag || listId);
    return kQelOk;
}

// Hands out the w:rPr XML of the paragraph mark at the range's start, but only when that paragraph
// is in a list; otherwise flagOut stays 0 with kQelOk. The block comes from malloc and the caller
// frees it. Flag 1 with a null block means the mark has no properties of its own.
QelError DXmlWordModel::GetRunPropertyData(const CpRange* range, uint8_t* flagOut, uint8_t** bytesOut,
                                           uint32_t* sizeOut) {
    if (!range || !flagOut || !bytesOut || !sizeOut)
        return generalErrInvalidParameter;
    *flagOut = 0;
    *bytesOut = nullptr;
    *sizeOut = 0;
    if (!storyPlex || !storyMapper)
        return generalErrNotInitialized;
    uint32_t index = 0, to = 0;
    LvcElement element{};
    QelError e = storyPlex->FindRange(range->start, &index);
    if (e == kQelOk)
        e = storyPlex->GetRange(index, nullptr, &to, &element);
    if (e != kQelOk || element.listId == 0 || to == 0)
        return e;
    DXmlDomainPart* part = GetStoryPart(storyMapper->StoryOfGlobalCp(range->start));
    if (!part)
        return generalErrNotInitialized;
    std::string xml;
    if ((e = part->GetRunPropertiesXml(to - 1, &xml)) != kQelOk)
        return e;
    *flagOut = 1;
    return HeapCopy(xml, bytesOut, sizeOut);
}

// Despite its name this inserts no text: it replaces the run properties of the single character at
// position with the XML given. A null pointer is accepted as long as size is 0.
QelError DXmlWordModel::InsertCharacters(uint32_t position, const uint8_t* bytes, uint32_t size) {
    if (size && !bytes)
        return generalErrInvalidParameter;
    if (!storyMapper)
        return generalErrNotInitialized;
    DXmlDomainPart* part = GetStoryPart(storyMapper->StoryOfGlobalCp(position));
    if (!part)
        return generalErrNotInitialized;
    QelError e = OpenPropertyChange(position, position + 1);
    if (e == kQelOk)
        e = part->ReplaceRunProperties(position, position + 1, reinterpret_cast<const char*>(bytes), size);
    part->ClearCaches();
    return e;
}

// Copies the look of the first paragraph when the range would join it with another: firstOut
// receives its w:pPr, secondOut its mark's w:rPr. InsertCharactersWithProperties takes the same
// pair back. Both blocks belong to the caller, and flagOut 0 with kQelOk means nothing has to be
// carried over.
QelError DXmlWordModel::GetParagraphPropertyData(const CpRange* range, uint8_t* flagOut, uint8_t** firstOut,
                                                 uint32_t* firstSizeOut, uint8_t** secondOut,
                                                 uint32_t* secondSizeOut) {
    if (!range || !flagOut || !firstOut || !firstSizeOut || !secondOut || !secondSizeOut)
        return generalErrInvalidParameter;
    *flagOut = 0;
    *firstOut = *secondOut = nullptr;
    *firstSizeOut = *secondSizeOut = 0;
    if (!storyPlex || !storyMapper)
        return generalErrNotInitialized;
    const CpRange r = OrderedRange(*range);
    uint32_t index = 0, from = 0, to = 0, lastIndex = 0, lastFrom = 0, lastTo = 0;
    QelError e = storyPlex->FindRange(r.start, &index);
    if (e == kQelOk)
        e = storyPlex->GetRange(index, &from, &to, nullptr);
    // The end is exclusive, so the last position covered is one less: 5 to 10 looks up 9. An empty
    // range uses its start, which also avoids wrapping at 0.
    const uint32_t last = r.end > r.start ? r.end - 1 : r.start;
    if (e == kQelOk)
        e = storyPlex->FindRange(last, &lastIndex);
    if (e == kQelOk)
        e = storyPlex->GetRange(lastIndex, &lastFrom, &lastTo, nullptr);
    if (e != kQelOk)
        return e;
    // Only a range that reaches past the first paragraph's end without being whole paragraphs splits
    // one, and only then does the first paragraph's look have to be carried over.
    const bool reachesEnd = r.end >= to;
    // With paragraphs 0 to 10 and 10 to 25, the range 5 to 12 is copied for, 0 to 25 is not since
    // it is made of whole paragraphs, and 3 to 8 is not since it stays inside the first.
    const bool wholeParagraphs = r.start == from && r.end == lastTo;
    if (!reachesEnd || wholeParagraphs || to == 0)
        return kQelOk;
    DXmlDomainPart* part = GetStoryPart(storyMapper->StoryOfGlobalCp(r.start));
    if (!part)
        return generalErrNotInitialized;
    std::string paragraph, mark;
    if ((e = part->GetParagraphPropertiesXml(to - 1, &paragraph)) != kQelOk)
        return e;
    if ((e = part->GetRunPropertiesXml(to - 1, &mark)) != kQelOk)
        return e;
    if ((e = HeapCopy(paragraph, firstOut, firstSizeOut)) != kQelOk)
        return e;
    if ((e = HeapCopy(mark, secondOut, secondSizeOut)) != kQelOk) {
        // The two blocks are given out together or not at all, so the first is freed and its
        // outputs reset when the second cannot be made.
        std::free(*firstOut);
        *firstOut = nullptr;
        *firstSizeOut = 0;
        return e;
    }
    *flagOut = 1;
    return kQelOk;
}

// Replaces the w:pPr of the one paragraph whose mark stands at this document CP. The story mapper
// must already exist; InsertCharactersWithProperties tests for it before calling.
QelError DXmlWordModel::ReplaceMarkParagraphProperties(uint32_t mark, const uint8_t* xml, uint32_t size) {
    DXmlDomainPart* part = GetStoryPart(storyMapper->StoryOfGlobalCp(mark));
    if (!part)
        return generalErrNotInitialized;
    QelError e = OpenPropertyChange(mark, mark + 1);
    if (e == kQelOk)
        e = part->ReplaceParagraphProperties(mark, mark + 1, reinterpret_cast<const char*>(xml), size);
    // The new properties may name another list or none, so the plex is refreshed, but only once
    // the XML has really been replaced.
    if (e == kQelOk)
        e = RefreshParagraphListInfo(mark, nullptr);
    part->ClearCaches();
    return e;
}

// Gives the paragraph around position a stored look: first replaces its w:pPr and second its
// mark's w:rPr. No characters are inserted. changedOut becomes 1 only after both replacements
// succeeded.
QelError DXmlWordModel::InsertCharactersWithProperties(uint32_t position, const uint8_t* first,
                                                       uint32_t firstSize, const uint8_t* second,
                                                       uint32_t secondSize, uint8_t* changedOut) {
    if (changedOut)
        *changedOut = 0;
    if ((firstSize && !first) || (secondSize && !second))
        return generalErrInvalidParameter;
    if (!storyPlex || !storyMapper)
        return generalErrNotInitialized;
    uint32_t index = 0, to = 0;
    QelError e = storyPlex->FindRange(position, &index);
    if (e == kQelOk)
        e = storyPlex->GetRange(index, nullptr, &to, nullptr);
    if (e != kQelOk)
        return e;
    // The mark is the paragraph's last position, to - 1; an end of 0 would wrap to the largest CP,
    // so it is reported as corrupt data.
    if (to == 0)
        return wordErrCorruptData;
    const uint32_t mark = to - 1;
    DXmlDomainPart* part = GetStoryPart(storyMapper->StoryOfGlobalCp(mark));
    if (!part)
        return generalErrNotInitialized;
    if ((e = ReplaceMarkParagraphProperties(mark, first, firstSize)) != kQelOk)
        return e;
    if ((e = OpenPropertyChange(mark, mark + 1)) != kQelOk)
        return e;
    e = part->ReplaceRunProperties(mark, mark + 1, reinterpret_cast<const char*>(second), secondSize);
    part->ClearCaches();
    if (e == kQelOk && changedOut)
        *changedOut = 1;
    return e;
}

// The caller owns the manager it receives. The manager is set up with this model's own plex,
// numbering, styles and fonts, and one whose Init fails is deleted here, so managerOut is either
// null or ready for use.
QelError DXmlWordModel::CreateListManager(IListManager** managerOut) {
    if (!managerOut)
        return generalErrInvalidParameter;
    *managerOut = nullptr;
    auto* manager = new (std::nothrow) DXmlListManager();
    if (!manager)
        return wordErrMemoryError;
    if (QelError e = manager->Init(storyPlex, numbers, styles, fonts)) {
        delete manager;
        return e;
    }
    *managerOut = manager;
    return kQelOk;
}

QelError DXmlWordModel::FindOrAddList(IListFormat* format, uint32_t* listIdOut) {
    if (!format)
        return wordErrMemoryError;
    if (!listIdOut)
        return generalErrInvalidParameter;
    // Only this model's own list format can be written to the numbering part, so a format of
    // another kind is turned away instead of being converted.
    auto* definition = dynamic_cast<DXmlListFormat*>(format);
    if (!definition || !numbers)
        return generalErrInvalidParameter;
    return numbers->AddList(definition, listIdOut);
}

// Appends the w:rPr XML at position to a block the caller already has, so repeated calls gather
// several elements in one buffer: 40 bytes held and 25 found give 65. The block passed in must be
// null with size 0 or come from the C heap, since it is grown with realloc.
QelError DXmlWordModel::GetXmlElementRange(uint32_t position, uint8_t** dataInOut, uint32_t* sizeInOut) {
    if (!dataInOut || !sizeInOut)
        return generalErrInvalidParameter;
    if (!storyMapper)
        return generalErrNotInitialized;
    DXmlDomainPart* part = GetStoryPart(storyMapper->StoryOfGlobalCp(position));
    if (!part)
        return generalErrNotInitialized;
    uint32_t offset = 0;
    bool present = false;
    QelError e = part->FindRunPropertiesOffset(position, &offset, &present);
    std::string xml;
    if (e == kQelOk && present)
        e = part->CopyPropertyXml(offset, false, &xml);
    // A run without properties leaves the caller's block and size as they were and is no error.
    if (e != kQelOk || xml.empty())
        return e;
    auto* grown = static_cast<uint8_t*>(std::realloc(*dataInOut, size_t(*sizeInOut) + xml.size()));
    // A failed realloc keeps the old block alive, and the caller's pointer has not been touched
    // yet, so the caller still owns and frees what it had.
    if (!grown)
        return wordErrMemoryError;
    std::memcpy(grown + *sizeInOut, xml.data(), xml.size());
    *dataInOut = grown;
    *sizeInOut += uint32_t(xml.size());
    return kQelOk;
}

// Replaces the run properties across a range of document CPs. The part is chosen by start alone,
// so the range has to lie within one story. An empty range returns before any change step is
// opened.
QelError DXmlWordModel::SetXmlElementData(uint32_t start, uint32_t end, const uint8_t* data, uint32_t size) {
    if (size && !data)
        return generalErrInvalidParameter;
    if (!storyMapper)
        return generalErrNotInitialized;
    if (end <= start)
        return kQelOk;
    DXmlDomainPart* part = GetStoryPart(storyMapper->StoryOfGlobalCp(start));
    if (!part)
        return generalErrNotInitialized;
    QelError e = OpenPropertyChange(start, end);
    if (e == kQelOk)
        e = part->ReplaceRunProperties(start, end, reinterpret_cast<const char*>(data), size);
    part->ClearCaches();
    return e;
}

QelError DXmlWordModel::SetTableRowPropsAt(const TableRowProperties* row, uint32_t position, uint32_t level) {
    if (!row)
        return generalErrInvalidParameter;
    if (!storyMapper)
        return generalErrNotInitialized;
    uint32_t start = 0, end = 0;
    // Called without a row record, this only locates the row: its properties are not read.
    QelError e = GetTableRowPropsAt(position, level, &start, &end, nullptr);
    if (e != kQelOk)
        return e;
    if (end <= start)
        return wpdmErrSelectionRange;
    DXmlDomainPart* part = GetStoryPart(storyMapper->StoryOfGlobalCp(start));
    if (!part)
        return generalErrNotInitialized;
    // A row's properties hang on its end mark, the last position of the row, so the journal notes
    // just that one position. Of the record, only what WriteVerticalMerge takes from it reaches
    // the XML.
    if ((e = OpenPropertyChange(end - 1, end)) != kQelOk)
        return e;
    e = part->WriteVerticalMerge(end - 1, row);
    part->ClearCaches();
    return e;
}

}  // namespace scribon
