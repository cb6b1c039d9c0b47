// Editable and locked ranges of a .docx document's text.
#include "word/docx/DXmlEditablePlex.h"

#include "foundation/base/ByteOrder.h"

namespace scribon {

QelError DXmlEditablePlex::GetFlag(uint32_t index, uint16_t* flag)
{
    uint16_t value = 0;
    QelError e = GetRange(index, nullptr, nullptr, &value);
    if (e == kQelOk) *flag = value;
    return e;
}

QelError DXmlEditablePlex::SetFlag(uint32_t index, uint16_t flag)
{
    return ChangeRangeData(index, kRangeAny, &flag, false);
}

QelError DXmlEditablePlex::Undo()
{
    replaying = true;
    QelError e = DRangePlex::Undo();
    replaying = false;
    return e;
}

QelError DXmlEditablePlex::Redo()
{
    replaying = true;
    QelError e = DRangePlex::Redo();
    replaying = false;
    return e;
}

QelError DXmlEditablePlex::ShiftEntriesNow(uint32_t, int32_t, uint32_t)
{
    return kQelOk;
}

QelError DXmlEditablePlex::ApplyPendingShift()
{
    if (pendingShiftIndex != kPlexNoShift && pendingShiftDelta != 0 && !replaying) {
        uint8_t values[8];
        WriteU32LE(values, pendingShiftIndex);
        WriteU32LE(values + 4, uint32_t(pendingShiftDelta));
        QelError e = JournalBeginRecord(kPlexRecordShiftFinal);
        if (e == kQelOk) e = JournalWrite(values, 8);
        if (e == kQelOk) e = JournalEndRecord(kPlexRecordShiftFinal);
        if (e != kQelOk) return e;
    }
    return DPlex::ApplyPendingShift();
}

QelError DXmlEditablePlex::ReplayShiftRecord(bool undo)
{
    uint32_t index = 0, delta = 0;
    QelError e = kQelOk;
    if (undo) {
        // Backwards: the delta ends the record, the index stands before it.
        e = JournalReadU32(&delta, true);
        if (e == kQelOk) e = JournalReadU32(&index, true);
    } else {
        e = JournalReadU32(&index, false);
        if (e == kQelOk) e = JournalReadU32(&delta, false);
    }
    if (e != kQelOk) return e;
    if (index > count) return wordErrCorruptJournal;
    const int32_t amount = undo ? -int32_t(delta) : int32_t(delta);
    e = ShiftRangesFrom(index - 1, amount); // the range before the index: the shift starts at index
    if (e == kQelOk) e = DPlex::ApplyPendingShift();
    InvalidateCachedRange();
    return e;
}

QelError DXmlEditablePlex::UndoJournalRecord(uint8_t type)
{
    return type == kPlexRecordShiftFinal ? ReplayShiftRecord(true) : DRangePlex::UndoJournalRecord(type);
}

QelError DXmlEditablePlex::RedoJournalRecord(uint8_t type)
{
    return type == kPlexRecordShiftFinal ? ReplayShiftRecord(false) : DRangePlex::RedoJournalRecord(type);
}

QelError DXmlEditablePlex::OnTextInserted(uint32_t cp, uint32_t length)
{
    if (count == 0 || length == 0) return kQelOk;
    uint32_t index = 0, start = 0;
    uint16_t flag = kEditableRange;
    QelError e = FindRange(cp, &index);
    if (e == kQelOk) e = GetRange(index, &start, nullptr, &flag);
    if (e != kQelOk) return e;
    uint32_t at = cp;
    bool joinedEditable = false;
    const bool locked = flag != kEditableRange;
    if (locked && cp > 0) {
        uint32_t before = 0;
        uint16_t beforeFlag = kLockedRange;
        e = FindRange(cp - 1, &before);
        if (e == kQelOk) e = GetRange(before, nullptr, nullptr, &beforeFlag);
        if (e != kQelOk) return e;
        // Typing right after editable text, at the door of a locked stretch, extends the editable text.
        if (beforeFlag == kEditableRange) {
            at = cp - 1;
            joinedEditable = true;
        }
    }
    e = DRangePlex::OnTextInserted(at, length);
    if (e != kQelOk || joinedEditable || !locked || cp != start) return e;
    // In front of a locked stretch with nothing editable before it: the new text is a range of its own.
    e = SplitRangeAt(cp + length);
    uint32_t newIndex = 0;
    if (e == kQelOk) e = FindRange(cp, &newIndex);
    if (e == kQelOk) e = SetFlag(newIndex, kEditableRange);
    InvalidateCachedRange();
    return e;
}

QelError DXmlEditablePlex::OnTextDeleted(uint32_t start, uint32_t end)
{
    if (count == 0 || end <= start) return DRangePlex::OnTextDeleted(start, end);
    uint32_t index = 0, rangeStart = 0, rangeEnd = 0;
    QelError e = FindRange(start, &index);
    if (e == kQelOk) e = GetRange(index, &rangeStart, &rangeEnd, nullptr);
    if (e != kQelOk) return e;
    // A deletion from inside a range through its end: what is left of the text after it keeps the
    // following range's flag.
    if (start > rangeStart && end >= rangeEnd && index + 1 < count) {
        e = ApplyPendingShift();
        if (e == kQelOk) e = SetEntryCp(index + 1, start);
        if (e == kQelOk) e = JournalCpChanged(kPlexRecordCpChanged, index + 1, rangeEnd, start);
        InvalidateCachedRange();
        if (e != kQelOk) return e;
    }
    return DRangePlex::OnTextDeleted(start, end);
}

void DXmlEditablePlex::BeginLockedRange(uint32_t cp)
{
    if (lockDepth++ == 0) lockStart = cp;
}

QelError DXmlEditablePlex::EndLockedRange(uint32_t cp)
{
    if (lockDepth == 0) return kQelOk; // an end without a begin in a damaged part
    const uint32_t depthWas = lockDepth--;
    if (depthWas != 1) return kQelOk;
    const uint16_t lockedFlag = lockBound ? kBoundRange : kLockedRange;
    lockBound = false;
    if (lockStart >= cp) return kQelOk;
    uint32_t last = 0;
    if (count) {
        QelError e = GetCp(count, &last);
        if (e != kQelOk) return e;
    }
    // Ranges are appended in order: a stretch that begins before the plex's end keeps only its part
    // after it; an editable gap is added only when there is one (an empty range would be no range).
    const uint32_t lockFrom = last > lockStart ? last : lockStart;
    if (lockFrom >= cp) return kQelOk;
    const uint16_t flags[2] = {kEditableRange, lockedFlag};
    if (last < lockFrom) {
        const uint32_t cps[3] = {last, lockFrom, cp};
        return AppendEntries(2, cps, flags);
    }
    const uint32_t cps[2] = {lockFrom, cp};
    return AppendEntries(1, cps, flags + 1);
}

QelError DXmlEditablePlex::LockRange(uint32_t start, uint32_t end)
{
    if (count == 0 || start >= end) return wpdmErrIndexOutOfRange;
    uint32_t final = 0;
    QelError e = GetCp(count, &final);
    if (e != kQelOk) return e;
    if (end >= final) return wpdmErrIndexOutOfRange;
    uint32_t index = 0, rangeStart = 0, rangeEnd = 0;
    uint16_t flag = 0;
    e = FindRange(start, &index);
    if (e == kQelOk) e = GetRange(index, &rangeStart, nullptr, nullptr);
    if (e == kQelOk && rangeStart < start) e = SplitRangeAt(start);
    if (e == kQelOk) e = FindRange(end - 1, &index);
    if (e == kQelOk) e = GetRange(index, nullptr, &rangeEnd, &flag);
    if (e == kQelOk && rangeEnd > end) e = SplitRangeAt(end); // both halves keep the flag
    uint32_t atEnd = 0;
    uint16_t endFlag = 0;
    if (e == kQelOk) e = FindRange(end, &atEnd);
    if (e == kQelOk) e = GetFlag(atEnd, &endFlag);
    uint32_t first = 0;
    if (e == kQelOk) e = FindRange(start, &first);
    // Merge the ranges of [start, end) into the first one.
    while (e == kQelOk) {
        uint32_t firstEnd = 0;
        e = GetRange(first, nullptr, &firstEnd, nullptr);
        if (e != kQelOk || firstEnd >= end) break;
        uint16_t dropped = 0;
        e = GetFlag(first, &dropped);
        if (e == kQelOk) e = RemoveBoundary(first + 1);
        if (e == kQelOk) e = JournalEntryRemoved(first + 1, firstEnd, &dropped);
    }
    if (e == kQelOk) e = SetFlag(first, kLockedRange);
    if (e == kQelOk) e = SetFlag(first + 1, endFlag);
    InvalidateCachedRange();
    return e;
}

}  // namespace scribon
