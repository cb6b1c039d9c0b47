// Sections and headers: the header plex's view of its ranges, its undo and redo around the change's
// shift, the removal of a section's header stories, and the section plex's header delete message.
#include "word/doc/anchors/DHdd.h"

#include "foundation/io/VFile.h"
#include "word/doc/anchors/DDeleteQueue.h"
#include "word/model/journals/GChangeJournal.h"

#include <new>

namespace scribon {

// Reports header stories without their closing mark, removes the stories of whole sections, and
// replays such changes around a shift of the boundaries behind them. The overridden readers trim
// the end they hand out, while code that needs true boundaries calls the DRangePlex versions
// directly. RemoveSectionStories removes and journals boundaries first and shifts afterwards;
// ReplayGroup takes the shift's size from the change journal, keeps that order on redo and
// reverses it on undo. The section plex asks the header plex for a section's stories before its
// own boundary goes.
DHdd::DHdd() {
    // Undo finds a removed range by its index.
    journalsIndices = 1;
}

QelError DHdd::GetRange(uint32_t index, uint32_t* start, uint32_t* end, void* element) {
    uint32_t s = 0, x = 0;
    QelError e = DRangePlex::GetRange(index, &s, &x, element);
    if (e != kQelOk) return e;
    if (start) *start = s;
    // A stored range of 10 to 15 comes out as 10 to 14. An empty one at 10 keeps 10, since taking
    // 1 off would put the end before the start.
    if (end) *end = x > s ? x - 1 : x;
    return kQelOk;
}

QelError DHdd::ReadNextRange(uint32_t* start, uint32_t* end) {
    uint32_t s = 0, x = 0;
    QelError e = DRangePlex::ReadNextRange(&s, &x);
    if (e != kQelOk) return e;
    if (start) *start = s;
    if (end) *end = x > s ? x - 1 : x;
    return kQelOk;
}

QelError DHdd::ReadPrevRange(uint32_t* start, uint32_t* end) {
    uint32_t s = 0, x = 0;
    QelError e = DRangePlex::ReadPrevRange(&s, &x);
    if (e != kQelOk) return e;
    if (start) *start = s;
    if (end) *end = x > s ? x - 1 : x;
    return kQelOk;
}

bool DHdd::HasSectionStories(uint32_t a) const {
    // Ranges 6a to 6a + 5 and the final range after them must all be there (a small count must not wrap).
    return count != 0 && uint64_t(a) * 6 + 7 <= count;
}

QelError DHdd::GetSectionStoryRange(uint32_t a, uint32_t* firstIndex, uint32_t* lastIndex, uint32_t* startCp,
                                    uint32_t* endCp) {
    // For a = 2 the stories are ranges 12 to 17, so count must be at least 18. The product is
    // taken in 64 bits so that a huge a cannot wrap below count.
    if (uint64_t(a) * 6 + 5 >= count) return wpdmErrIndexOutOfRange;
    const uint32_t first = 6 * a, last = 6 * a + 5;
    uint32_t s = 0, x = 0;
    QelError e = GetRange(first, &s, nullptr, nullptr);
    if (e == kQelOk) e = GetRange(last, nullptr, &x, nullptr);
    if (e != kQelOk) return e;
    if (firstIndex) *firstIndex = first;
    if (lastIndex) *lastIndex = last;
    if (startCp) *startCp = s;
    if (endCp) *endCp = x;
    return kQelOk;
}

QelError DHdd::RemoveSectionStories(uint32_t a, uint32_t n, uint32_t textLength) {
    // Refusing a = 0 protects the first six ranges and keeps 6 * a - 1 below from wrapping.
    if (a == 0 || n == 0 || uint64_t(a + n) * 6 > count) return wpdmErrIndexOutOfRange;
    QelError e = ApplyPendingShift();
    // Goes from the highest index down, so that each removal leaves the indexes still to visit
    // unchanged. With a = 2 and n = 1 it removes 17 down to 12.
    for (uint32_t index = 6 * (a + n) - 1; e == kQelOk && index >= 6 * a; --index) {
        uint32_t boundary = 0;
        // The boundary must be read before it goes: the journal record keeps its position with the
        // index, which undo needs to put it back.
        e = DRangePlex::GetRange(index, &boundary, nullptr, nullptr);
        if (e == kQelOk) e = RemoveBoundary(index);
        if (e == kQelOk) e = JournalEntryRemoved(index, boundary, nullptr);
    }
    InvalidateCachedRange();
    if (e != kQelOk) return e;
    // Seven ranges (the separators and the final one) belong to no section; the rest are divided
    // by six, rounding up. A count of 13 gives 1 and 14 gives 2.
    sectionCount = count < 7 ? 0 : (count - 7 + 5) / 6;
    e = ShiftRangesFrom(6 * a - 1, -int32_t(textLength));
    InvalidateCachedRange();
    return e;
}

QelError DHdd::Undo() { return ReplayGroup(true); }
QelError DHdd::Redo() { return ReplayGroup(false); }

// The change's group is replayed around a shift of the boundaries after the lowest range it touched;
// a change that left no group here is the range plex's ordinary undo or redo.
QelError DHdd::ReplayGroup(bool undo) {
    if (!IsInCurrentStory()) return kQelOk;
    InvalidateCachedRange();
    if (!journalOpen || !journalFile) return undo ? DRangePlex::Undo() : DRangePlex::Redo();
    uint32_t position = 0, size = 0;
    QelError e = journalFile->Tell(&position);
    if (e == kQelOk) e = journalFile->GetSize(&size);
    if (e != kQelOk) return e;
    uint32_t number = 0, records = 0;
    bool belongs = false;
    // Undo reads the group's closing words backwards: its number, then its record count. With
    // UndoPosition() at 5, undo expects group 4 and redo group 5; another number means this change
    // left no group here.
    if (undo && position >= 8 && UndoPosition() > 0) {
        e = JournalReadU32(&number, true);
        if (e == kQelOk) e = JournalReadU32(&records, true);
        belongs = e == kQelOk && number == UndoPosition() - 1;
    } else if (!undo && uint64_t(position) + 8 <= size) {
        e = JournalReadU32(&number, false);
        if (e == kQelOk) e = JournalReadU32(&records, false);
        belongs = e == kQelOk && number == UndoPosition();
    }
    if (e != kQelOk) return e;
    if (!belongs) {
        // The peek moved the journal, and the base class must start from where it stood.
        e = journalFile->SeekTo(position);
        if (e != kQelOk) return e;
        return undo ? DRangePlex::Undo() : DRangePlex::Redo();
    }
    const bool shifted = changeJournal && changeJournal->firstPosition != kChangeNoPosition;
    // The unsigned difference is cast back to a signed amount: 0 less 20 gives -20.
    const int32_t amount = changeJournal ? int32_t(changeJournal->secondValue - changeJournal->insertedCount) : 0;
    keepCache = 0;
    uint32_t lowest = 0xFFFFFFFF;
    if (undo) {
        // Once backwards over the group for the lowest index (every record's payload starts with it).
        const uint32_t groupEnd = position - 8;
        uint32_t at = groupEnd;
        for (uint32_t r = 0; e == kQelOk && r < records; ++r) {
            uint8_t type = 0;
            uint32_t payload = 0, index = 0;
            e = journalFile->SeekTo(at - 1);
            if (e == kQelOk) e = JournalRead(&type, 1, false);
            // A record is its type byte, the payload and the type byte again. With at = 100 and a
            // payload of 12, the payload starts at 87 and the record at 86. The size test keeps at
            // from wrapping below zero on a damaged journal.
            if (e == kQelOk && (!JournalPayloadSize(type, &payload) || at < payload + 2)) e = wordErrCorruptJournal;
            if (e == kQelOk) e = journalFile->SeekTo(at - 1 - payload);
            if (e == kQelOk) e = JournalReadU32(&index, false);
            if (e == kQelOk && index < lowest) lowest = index;
            at -= payload + 2;
        }
        if (e == kQelOk) e = journalFile->SeekTo(groupEnd);
        if (e == kQelOk && shifted && amount != 0) {
            // The gap is opened before the records put boundaries back, because those hold
            // positions from before the removal.
            e = ShiftRangesFrom(lowest - 1, amount);
            if (e == kQelOk) e = ApplyPendingShift();
        }
        for (uint32_t r = 0; e == kQelOk && r < records; ++r) {
            uint8_t type = 0, closing = 0;
            e = JournalRead(&type, 1, true);
            if (e == kQelOk) e = UndoJournalRecord(type);
            if (e == kQelOk) e = JournalRead(&closing, 1, true);
            if (e == kQelOk && closing != type) e = wordErrCorruptJournal;
        }
        uint32_t headRecords = 0, headNumber = 0;
        if (e == kQelOk) e = JournalReadU32(&headRecords, true);
        if (e == kQelOk) e = JournalReadU32(&headNumber, true);
        if (e == kQelOk && (headRecords != records || headNumber != number)) e = wordErrCorruptJournal;
    } else {
        for (uint32_t r = 0; e == kQelOk && r < records; ++r) {
            uint8_t type = 0, closing = 0;
            uint32_t payload = 0, index = 0, at = 0;
            e = JournalRead(&type, 1, false);
            if (e == kQelOk && !JournalPayloadSize(type, &payload)) e = wordErrCorruptJournal;
            if (e == kQelOk) e = journalFile->Tell(&at);
            if (e == kQelOk) e = JournalReadU32(&index, false);
            // The index is only peeked at; RedoJournalRecord has to find the payload unread.
            if (e == kQelOk) e = journalFile->SeekTo(at);
            if (e == kQelOk && index < lowest) lowest = index;
            if (e == kQelOk) e = RedoJournalRecord(type);
            if (e == kQelOk) e = JournalRead(&closing, 1, false);
            if (e == kQelOk && closing != type) e = wordErrCorruptJournal;
        }
        uint32_t tailRecords = 0, tailNumber = 0;
        if (e == kQelOk) e = JournalReadU32(&tailRecords, false);
        if (e == kQelOk) e = JournalReadU32(&tailNumber, false);
        if (e == kQelOk && (tailRecords != records || tailNumber != number)) e = wordErrCorruptJournal;
        if (e == kQelOk && shifted && amount != 0) {
            // Redo closes the gap last, as the removal did.
            e = ShiftRangesFrom(lowest - 1, -amount);
            if (e == kQelOk) e = ApplyPendingShift();
        }
    }
    keepCache = 1;
    InvalidateCachedRange();
    return e;
}

QelError DSed::RemoveBoundary(uint32_t index) {
    if (headers && headers->HasSectionStories(index)) {
        uint32_t start = 0, end = 0;
        // The story positions are taken while the section's boundary is still there, and the end
        // leaves out the last story's closing mark.
        QelError e = headers->GetSectionStoryRange(index, nullptr, nullptr, &start, &end);
        if (e != kQelOk) return e;
        auto* message = new (std::nothrow) DDeleteHeaderMessage(start, end, index);
        if (!message) return wpdmErrMemoryError;
        e = PostDeleteMessage(listenerMap, message);
        if (e != kQelOk) return e;
    }
    return DRangePlex::RemoveBoundary(index);
}

}  // namespace scribon
