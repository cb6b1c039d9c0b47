// The paragraph plex: head-of-sequence upkeep, the table and row walks, deletions that take back a
// paragraph added in the same change, and the change notice's summary of levels and list data.
#include "word/model/plex/DLvc.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "word/model/records/DFib.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <vector>

namespace scribon {

namespace {

// Keeps one LvcElement per paragraph range, with its level, list and flags, on top of the range
// plex. Load decides whether the stored table can be used or a rebuild is needed. The edit methods
// note in the active story's change entry which levels and list data were touched, then let the
// base class alter the plex, and the kLvcHead flag moves along as ranges change list, split or go.
// Deletions also trim the open journal group, while the level and row searches only read.
bool LvcInList(const LvcElement& e) { return e.listId != 0; }

bool LvcIsHeadOf(const LvcElement& e, uint32_t key) {
    return LvcInList(e) && e.sequenceKey == key && (e.flags & kLvcHead);
}

} // namespace

// Checks the stored table before the base class starts. A table that is absent or fails a check
// gets offset and length 0 and sets rebuildNeeded, and loading goes on; an error from the stream
// itself is returned instead.
QelError DLvc::Load(const DataObjectContext* context) {
    if (!context || !context->fib || !context->tableStream)
        return generalErrInvalidParameter;
    IFib* f = context->fib;
    const uint32_t fc = f->GetFc(kFibListPseudoPair), lcb = f->GetLcb(kFibListPseudoPair);
    bool usable = lcb != 0;
    if (usable) {
        uint32_t size = 0;
        QelError e = context->tableStream->GetSize(&size);
        if (e != kQelOk)
            return e;
        // n ranges take n + 1 CPs of 4 bytes and n entries of 8, so the length is 4 + 12n: 40
        // bytes mean 3 ranges. fc is compared with size first, because size - fc could otherwise
        // wrap.
        usable = lcb >= 4 && (lcb - 4) % 12 == 0 && fc <= size && lcb <= size - fc;
        if (usable) {
            // The CPs: ascending, the last one two past the document's text.
            const uint32_t n = (lcb - 4) / 12;
            std::vector<uint8_t> cps(4 * (n + 1));
            uint32_t got = 0;
            e = context->tableStream->Seek(int32_t(fc), 0);
            if (e == kQelOk)
                e = context->tableStream->Read(uint32_t(cps.size()), cps.data(), &got);
            if (e != kQelOk)
                return e;
            usable = got == cps.size();
            for (uint32_t i = 1; usable && i <= n; ++i)
                usable = ReadU32LE(cps.data() + 4 * i) > ReadU32LE(cps.data() + 4 * (i - 1));
            usable = usable && ReadU32LE(cps.data() + 4 * n) == f->GetCcpTotal() + 2;
        }
    }
    if (!usable) {
        f->SetFc(kFibListPseudoPair, 0);
        f->SetLcb(kFibListPseudoPair, 0);
    }
    rebuildNeeded = !usable;
    return DPlex::Init(context, kLvcKind);
}

QelError DLvc::ReadElement(uint32_t index, LvcElement* element) {
    *element = LvcElement{};
    return DRangePlex::GetRange(index, nullptr, nullptr, element);
}

// Null means there is no change entry for the active story, and callers then skip the recording.
// An activeStory of 7 with 7 entries gives null too.
DDataChangeEntry* DLvc::SummaryEntry() {
    if (!changeFlags || !changeFlags->entries || !storyMapper)
        return nullptr;
    const uint32_t story = storyMapper->activeStory;
    return story < changeFlags->entryCount ? &changeFlags->entries[story] : nullptr;
}

// extraStart and extraEnd hold the lowest and highest level noted. With startWhenUnknown, level 2
// sets both, and level 4 then moves extraEnd to 4. Without it an unknown bound stays unknown and
// only a known one widens.
void DLvc::WidenLevels(uint32_t level, bool startWhenUnknown) {
    DDataChangeEntry* entry = SummaryEntry();
    if (!entry)
        return;
    const int32_t l = int32_t(level);
    if (entry->extraStart == kLvcLevelUnknown) {
        if (startWhenUnknown)
            entry->extraStart = entry->extraEnd = l;
        else if (entry->extraEnd != kLvcLevelUnknown && l > entry->extraEnd)
            entry->extraEnd = l;
        return;
    }
    if (l < entry->extraStart)
        entry->extraStart = l;
    if (entry->extraEnd == kLvcLevelUnknown ? startWhenUnknown : l > entry->extraEnd)
        entry->extraEnd = l;
}

QelError DLvc::GetRange(uint32_t index, uint32_t* start, uint32_t* end, void* element) {
    QelError e = DRangePlex::GetRange(index, start, end, element);
    // Load accepts a table whose last CP is the text total plus 2, so the last range's end is
    // reported 2 lower: with 100 characters, 102 becomes 100. The test for at least 2 keeps a
    // smaller end from wrapping.
    if (e == kQelOk && end && index + 1 == count && *end >= 2)
        *end -= 2;
    return e;
}

QelError DLvc::SetRange(uint32_t index, const uint32_t* start, const uint32_t* end, const void* element) {
    if (index >= count)
        return wpdmErrIndexOutOfRange;
    if (element && SummaryEntry()) {
        // The old element has to be read before the base call overwrites it. Joining or leaving a
        // list counts as a list change, as does an edit within one, while a new level only widens
        // bounds already known.
        LvcElement old{};
        QelError e = ReadElement(index, &old);
        if (e != kQelOk)
            return e;
        const auto* now = static_cast<const LvcElement*>(element);
        DDataChangeEntry* entry = SummaryEntry();
        if (LvcInList(old) || LvcInList(*now))
            entry->entryFlags |= kLvcListDataChanged;
        if (old.level != now->level)
            WidenLevels(now->level, false);
    }
    return DRangePlex::SetRange(index, start, end, element);
}

QelError DLvc::InsertBoundary(uint32_t index, uint32_t cp, const void* element) {
    if (element) {
        if (DDataChangeEntry* entry = SummaryEntry()) {
            const auto* e = static_cast<const LvcElement*>(element);
            if (LvcInList(*e))
                entry->entryFlags |= kLvcListDataChanged;
            WidenLevels(e->level, true);
        }
    }
    return DRangePlex::InsertBoundary(index, cp, element);
}

QelError DLvc::RemoveBoundary(uint32_t index) {
    if (index > 0 && index < count) {
        if (DDataChangeEntry* entry = SummaryEntry()) {
            LvcElement before{};
            QelError e = ReadElement(index - 1, &before);
            if (e != kQelOk)
                return e;
            if (LvcInList(before))
                entry->entryFlags |= kLvcListDataChanged;
        }
    }
    return DRangePlex::RemoveBoundary(index);
}

QelError DLvc::SetElementJournalled(uint32_t index, const LvcElement& element, bool afterShift) {
    LvcElement old{};
    QelError e = ReadElement(index, &old);
    if (e == kQelOk)
        e = SetRange(index, nullptr, nullptr, &element);
    if (e == kQelOk)
        e = JournalDataChanged(index, &old, &element, afterShift);
    return e;
}

QelError DLvc::FindPrevRangeOfList(uint32_t key, uint32_t from, bool headsOnly, uint32_t* index) {
    if (!index)
        return generalErrInvalidParameter;
    *index = kLvcNone;
    if (count == 0)
        return kQelOk;
    // Starts at from itself, or at the last range when from is past the end: from = 3 visits 3, 2,
    // 1, 0. Finding nothing leaves kLvcNone with kQelOk, so callers must test the index.
    for (uint32_t i = from < count ? from + 1 : count; i-- > 0;) {
        LvcElement el{};
        QelError e = ReadElement(i, &el);
        if (e != kQelOk)
            return e;
        if (LvcInList(el) && el.sequenceKey == key && (!headsOnly || (el.flags & kLvcHead))) {
            *index = i;
            return kQelOk;
        }
    }
    return kQelOk;
}

QelError DLvc::FindNextHeadOfList(uint32_t key, uint32_t from, uint32_t* index) {
    if (!index)
        return generalErrInvalidParameter;
    *index = kLvcNone;
    for (uint32_t i = from; i < count; ++i) {
        LvcElement el{};
        QelError e = ReadElement(i, &el);
        if (e != kQelOk)
            return e;
        if (LvcIsHeadOf(el, key)) {
            *index = i;
            return kQelOk;
        }
    }
    return kQelOk;
}

// Sets the head flag on the first range of the sequence at or after from and stops there, even if
// that range already had it; finding none is no error. indexOffset lowers only the index written
// to the journal.
QelError DLvc::MarkNextAsHead(uint32_t key, uint32_t from, uint32_t indexOffset, bool journal, bool afterShift) {
    for (uint32_t i = from; i < count; ++i) {
        LvcElement el{};
        QelError e = ReadElement(i, &el);
        if (e != kQelOk)
            return e;
        if (!LvcInList(el) || el.sequenceKey != key)
            continue;
        LvcElement head = el;
        head.flags |= kLvcHead;
        e = SetRange(i, nullptr, nullptr, &head);
        if (e == kQelOk && journal)
            e = JournalDataChanged(i - indexOffset, &el, &head, afterShift);
        return e;
    }
    return kQelOk;
}

// Repairs the heads around the range before changing it. If ranges 0, 1 and 2 share a sequence and
// head 0 moves to another list, 1 becomes head. If a range arrives in a list as head, the next
// head after it loses the flag. Both repairs are skipped while the list id stays the same.
QelError DLvc::ChangeRangeData(uint32_t index, uint32_t cp, const void* element, bool afterShift) {
    if (!element)
        return generalErrInvalidParameter;
    QelError e = kQelOk;
    if (index == kRangeAny)
        e = FindRange(cp, &index);
    if (e != kQelOk)
        return e;
    if (index >= count)
        return wpdmErrIndexOutOfRange;
    LvcElement old{};
    e = ReadElement(index, &old);
    if (e != kQelOk)
        return e;
    const auto* now = static_cast<const LvcElement*>(element);
    if (old.listId != now->listId) {
        if (LvcInList(old) && (old.flags & kLvcHead))
            e = MarkNextAsHead(old.sequenceKey, index + 1, 0, true, afterShift);
        if (e == kQelOk && LvcInList(*now) && (now->flags & kLvcHead)) {
            uint32_t next = kLvcNone;
            e = FindNextHeadOfList(now->sequenceKey, index + 1, &next);
            if (e == kQelOk && next != kLvcNone) {
                LvcElement was{};
                e = ReadElement(next, &was);
                LvcElement follower = was;
                follower.flags &= uint8_t(~kLvcHead);
                if (e == kQelOk)
                    e = DRangePlex::ChangeRangeData(next, kRangeAny, &follower, afterShift);
            }
        }
    }
    if (e == kQelOk)
        e = DRangePlex::ChangeRangeData(index, kRangeAny, element, afterShift);
    return e;
}

QelError DLvc::SplitRangeAt(uint32_t cp) {
    QelError e = DRangePlex::SplitRangeAt(cp);
    uint32_t second = 0;
    if (e == kQelOk)
        e = FindRange(cp, &second);
    if (e != kQelOk)
        return e;
    // Range 0 has no earlier part to divide the flags with.
    if (second == 0)
        return kQelOk;
    LvcElement el{};
    e = ReadElement(second, &el);
    if (e != kQelOk)
        return e;
    // The head (and the section-mark flag) stays with the first part, the kept flag with the second.
    if (el.flags & (kLvcHead | kLvcSectionMark)) {
        LvcElement changed = el;
        changed.flags &= uint8_t(~(kLvcHead | kLvcSectionMark));
        e = SetElementJournalled(second, changed, true);
    }
    if (e == kQelOk && (el.flags & kLvcKept)) {
        LvcElement first{};
        e = ReadElement(second - 1, &first);
        if (e == kQelOk && (first.flags & kLvcKept)) {
            LvcElement changed = first;
            changed.flags &= uint8_t(~kLvcKept);
            e = SetElementJournalled(second - 1, changed, true);
        }
    }
    InvalidateCachedRange();
    return e;
}

// Looks at the end of the open journal group for the record that added this boundary and cuts it
// off, so a paragraph added and deleted in one group leaves no record of either. Records are read
// from the back: a type byte closes each, the payload lies before it and one more byte in front,
// so a payload of 8 makes a record of 10 and starts at end - 9.
QelError DLvc::TakeBackAddition(uint32_t boundary, uint32_t cp, bool* takenBack) {
    *takenBack = false;
    if (!journalOpen || !groupOpen || groupRecordCount == 0)
        return kQelOk;
    uint32_t position = 0, entryPayload = 0, changePayload = 0;
    QelError e = journalFile->Tell(&position);
    if (e != kQelOk)
        return e;
    (void)JournalPayloadSize(kPlexRecordAdded, &entryPayload);
    (void)JournalPayloadSize(kPlexRecordDataChangedAfterShift, &changePayload);
    const uint32_t groupData = groupStart + 8;
    auto readAt = [&](uint32_t at, void* bytes, uint32_t n) -> QelError {
        QelError r = journalFile->SeekTo(at);
        uint32_t got = 0;
        if (r == kQelOk)
            r = journalFile->Read(n, bytes, &got);
        if (r == kQelOk && got != n)
            r = wordErrCorruptJournal;
        return r;
    };
    uint32_t end = position, records = 0;
    uint8_t type = 0;
    bool ok = position >= groupData + 1;
    if (ok)
        e = readAt(end - 1, &type, 1);
    // An element change after the shift, of the added range itself, goes with the addition.
    if (e == kQelOk && ok && type == kPlexRecordDataChangedAfterShift && groupRecordCount >= 2 &&
        end - groupData >= changePayload + 2) {
        uint8_t b[4];
        e = readAt(end - changePayload - 1, b, 4);
        // The change goes with the addition only if its index matches; otherwise ok turns false
        // and the journal keeps its contents.
        if (e == kQelOk && ReadU32LE(b) == boundary) {
            end -= changePayload + 2;
            ++records;
            ok = end >= groupData + 1;
            if (ok)
                e = readAt(end - 1, &type, 1);
        } else {
            ok = false;
        }
    }
    if (e == kQelOk && ok && type == kPlexRecordAdded && end - groupData >= entryPayload + 2) {
        std::vector<uint8_t> payload(entryPayload);
        e = readAt(end - entryPayload - 1, payload.data(), entryPayload);
        // With indices journalled the payload begins with the index, so the CP sits at byte 4;
        // otherwise the CP comes first.
        const uint32_t at = journalsIndices ? 4 : 0;
        const bool same = (!journalsIndices || ReadU32LE(payload.data()) == boundary) &&
                          ReadU32LE(payload.data() + at) == cp;
        if (e == kQelOk && same) {
            end -= entryPayload + 2;
            ++records;
            *takenBack = true;
        }
    }
    if (e != kQelOk)
        return e;
    // The reads moved the journal's cursor, so it returns to where the next record is to be
    // written.
    if (!*takenBack)
        return journalFile->SeekTo(position);
    groupRecordCount -= records;
    if (groupRecordCount == 0) {
        // The group had nothing else: its header goes too.
        end = groupStart;
        groupOpen = 0;
    }
    e = journalFile->SetSize(end);
    if (e == kQelOk)
        e = journalFile->SeekTo(end);
    return e;
}

// Ranges that end within the deleted text merge into the range that holds end, whose element
// survives. With ranges 0-10, 10-20 and 20-30, deleting 5 to 20 gives a = 0 and b = 2; boundaries
// 2 and 1 go, the remaining range spans 0 to 30, and the shift by -15 leaves 0 to 15.
QelError DLvc::OnTextDeleted(uint32_t start, uint32_t end) {
    if (count == 0 || end <= start)
        return kQelOk;
    uint32_t a = 0, b = 0;
    QelError e = FindRange(start, &a);
    if (e == kQelOk)
        e = FindRange(end, &b);
    if (e != kQelOk) {
        InvalidateCachedRange();
        return e;
    }
    // Ranges b - 1 down to a go; range b then begins where range a began.
    for (uint32_t boundary = b; e == kQelOk && boundary > a; --boundary) {
        // Going downward keeps the lower indices, still to be handled, valid.
        const uint32_t i = boundary - 1;
        LvcElement el{};
        uint32_t cp = 0;
        e = DRangePlex::GetRange(i, nullptr, &cp, &el);
        bool takenBack = false;
        // This comes before MarkNextAsHead, which could append a record and hide the addition at
        // the journal's end.
        if (e == kQelOk)
            e = TakeBackAddition(boundary, cp, &takenBack);
        // The next member becomes head before the boundary goes, while the indices still match.
        // When the addition was taken back, neither this change nor the removal is journalled,
        // because the journal no longer holds the range.
        if (e == kQelOk && LvcInList(el) && (el.flags & kLvcHead))
            e = MarkNextAsHead(el.sequenceKey, boundary, 0, !takenBack, false);
        if (e == kQelOk && LvcInList(el))
            if (DDataChangeEntry* entry = SummaryEntry())
                entry->entryFlags |= kLvcListDataChanged;
        if (e == kQelOk)
            e = RemoveBoundary(boundary);
        if (e == kQelOk && !takenBack)
            e = JournalEntryRemoved(boundary, cp, &el);
    }
    if (e == kQelOk)
        e = ShiftRangesFrom(a, -int32_t(end - start));
    InvalidateCachedRange();
    return e;
}

// Walks outward from the range holding position to the first range that stops it: one of another
// level, or in the other mode one of a lower level. With levels 0 1 2 1 0, position in the third
// range and level 1, start is the end of the first and end the start of the last. If position's
// own range is below the level, start gets its end and end its start.
QelError DLvc::WalkExtent(uint32_t position, uint32_t level, bool sameLevel, uint32_t lowerBound,
                          uint32_t upperBound, uint32_t* start, uint32_t* end) {
    uint32_t r = 0;
    QelError e = FindRange(position, &r);
    if (e != kQelOk)
        return e;
    LvcElement el{};
    if (sameLevel) {
        e = ReadElement(r, &el);
        if (e != kQelOk)
            return e;
        level = el.level;
    }
    auto stops = [&](const LvcElement& x) { return sameLevel ? x.level != level : x.level < level; };
    if (start) {
        uint32_t low = 0;
        if (lowerBound != kLvcNoBound && (e = FindRange(lowerBound, &low)) != kQelOk)
            return e;
        for (uint32_t i = r + 1; i-- > 0;) {
            uint32_t s = 0, t = 0;
            e = ReadElement(i, &el);
            if (e == kQelOk)
                e = GetRange(i, &s, &t, nullptr);
            if (e != kQelOk)
                return e;
            if (stops(el)) {
                *start = t;
                break;
            }
            if (i <= low) {
                *start = s;
                break;
            }
        }
    }
    if (end) {
        uint32_t high = count - 1;
        if (upperBound != kLvcNoBound) {
            // upperBound is exclusive, so 30 looks up 29; with equal bounds that position itself
            // is looked up.
            const uint32_t at = lowerBound == upperBound ? lowerBound : upperBound - 1;
            if ((e = FindRange(at, &high)) != kQelOk)
                return e;
        }
        for (uint32_t i = r; i < count; ++i) {
            uint32_t s = 0, t = 0;
            e = ReadElement(i, &el);
            if (e == kQelOk)
                e = GetRange(i, &s, &t, nullptr);
            if (e != kQelOk)
                return e;
            if (stops(el)) {
                *end = s;
                break;
            }
            if (i >= high) {
                *end = t;
                break;
            }
        }
    }
    return kQelOk;
}

QelError DLvc::FindLevelRunExtent(uint32_t position, uint32_t level, uint32_t lowerBound, uint32_t upperBound,
                                  uint32_t* start, uint32_t* end) {
    return WalkExtent(position, level, false, lowerBound, upperBound, start, end);
}

QelError DLvc::FindSameLevelRunExtent(uint32_t position, uint32_t lowerBound, uint32_t upperBound, uint32_t* start,
                                      uint32_t* end) {
    return WalkExtent(position, 0, true, lowerBound, upperBound, start, end);
}

// Finds the row around position, where a range with kLvcRowEnd at the given level closes a row.
// With levels equal, row ends at ranges 2 and 5 and position in 4, start is the end of 2 and end
// the end of 5. Without a stop the results reach the first range's start and the last one's end.
QelError DLvc::GetListRun(uint32_t position, uint32_t level, uint32_t* start, uint32_t* end) {
    uint32_t r = 0;
    QelError e = FindRange(position, &r);
    if (e != kQelOk)
        return e;
    LvcElement el{};
    if (start) {
        uint32_t s0 = 0;
        e = GetRange(0, &s0, nullptr, nullptr);
        if (e != kQelOk)
            return e;
        *start = s0;
        for (uint32_t i = r + 1; i-- > 0;) {
            uint32_t t = 0;
            e = ReadElement(i, &el);
            if (e == kQelOk)
                e = GetRange(i, nullptr, &t, nullptr);
            if (e != kQelOk)
                return e;
            // i < r leaves out position's own range: a row end there closes its own row, not the
            // one before.
            if (el.level < level || (i < r && el.level == level && (el.flags & kLvcRowEnd))) {
                *start = t;
                break;
            }
        }
    }
    if (end) {
        for (uint32_t i = r; i < count; ++i) {
            uint32_t t = 0;
            e = ReadElement(i, &el);
            if (e == kQelOk)
                e = GetRange(i, nullptr, &t, nullptr);
            if (e != kQelOk)
                return e;
            *end = t;
            if (el.level == level && (el.flags & kLvcRowEnd))
                break;
        }
    }
    return kQelOk;
}

// Brings the level at the end of the changed text into the summary, widening only bounds that are
// known. newEnd is a story position, so it is lowered by 1, except at 0, and then made global for
// the search.
QelError DLvc::RecordLevelAtRemembered() {
    DDataChangeEntry* entry = SummaryEntry();
    if (!entry || count == 0)
        return kQelOk;
    if (entry->extraStart == kLvcLevelUnknown && entry->extraEnd == kLvcLevelUnknown)
        return kQelOk;
    uint32_t at = uint32_t(entry->newEnd);
    if (at != 0)
        --at;
    uint32_t global = at;
    storyMapper->ToGlobalCp(at, &global);
    uint32_t index = 0;
    QelError e = FindRange(global, &index);
    LvcElement el{};
    if (e == kQelOk)
        e = ReadElement(index, &el);
    if (e != kQelOk)
        return e;
    const int32_t l = el.level;
    if (entry->extraStart != kLvcLevelUnknown && l < entry->extraStart)
        entry->extraStart = l;
    if (entry->extraEnd != kLvcLevelUnknown && l > entry->extraEnd)
        entry->extraEnd = l;
    return kQelOk;
}

// Cuts the block of this kind out of the table stream and clears its FIB pair. An absent block
// counts as success, and one reaching past the stream gives wordErrNotWordDocument.
QelError DLvc::DeleteStoredData(const DataObjectContext* context, uint32_t kind) {
    if (!context || !context->fib || !context->tableStream)
        return generalErrInvalidParameter;
    const uint32_t fc = context->fib->GetFc(kind), lcb = context->fib->GetLcb(kind);
    if (lcb == 0)
        return kQelOk;
    uint32_t size = 0;
    QelError e = context->tableStream->GetSize(&size);
    if (e != kQelOk)
        return e;
    if (fc > size || lcb > size - fc)
        return wordErrNotWordDocument;
    DataStream window;
    e = window.Attach(context->tableStream, context->listenerMap, kind, fc, lcb, 4096, 100);
    if (e == kQelOk)
        e = window.Seek(0, int32_t(lcb));
    if (e == kQelOk)
        e = window.ShiftAtCursor(-int32_t(lcb));
    if (e == kQelOk)
        e = window.Flush();
    // The pair is cleared only after the flush succeeded; on failure the FIB still names the
    // block.
    if (e == kQelOk) {
        context->fib->SetFc(kind, 0);
        context->fib->SetLcb(kind, 0);
    }
    return e;
}

}  // namespace scribon
