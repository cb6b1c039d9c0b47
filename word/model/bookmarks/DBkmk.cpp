// Bookmark point plexes: edge rules, collapse of deleted ranges and the clamp records of a change.
#include "word/model/bookmarks/DBkmk.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "word/model/records/DFib.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/streams/DataStream.h"

#include <cstdlib>
#include <cstring>

namespace scribon {

// Keeps the positions (CPs) of a point plex right while text is inserted and deleted.
// CollapseRange pulls the entries of a deleted range to its start, and RecordClamp notes each such
// move in the journal and in an array of clamp records. Text inserted at that place in the same
// change pushes a record's newCp forward, up to its limit; EndChange then writes the final values
// into the journal and frees the array. Inserting and removing entries renumbers the records, and
// bookmark kinds follow their own rule for an edge at the insertion point.
DBkmk::DBkmk() {
    // Undo must find an entry by its index: several entries may share a CP.
    journalsIndices = 1;
}

DBkmk::~DBkmk() { FreeClamps(); }

// Resets pointer and count as well, so it can run again, as it does when the destructor follows
// EndChange.
void DBkmk::FreeClamps() {
    free(clampRecords);
    clampRecords = nullptr;
    clampCount = 0;
}

// Brings the closing CP, stored at index count behind the last entry, to the text length plus 2:
// 100 characters give 102. Bookmark kinds measure all stories together, the others the main text;
// an empty plex is left alone.
QelError DBkmk::CompleteLoad() {
    if (count == 0 || !fib) return kQelOk;
    const uint32_t wanted = (IsBookmarkKind() ? fib->GetCcpTotal() : fib->GetCcpText()) + 2;
    uint32_t finalCp = 0;
    QelError e = GetCp(count, &finalCp);
    if (e == kQelOk && finalCp != wanted) e = SetFinalCp(wanted);
    return e;
}

QelError DBkmk::EndChange() {
    QelError e = kQelOk;
    if (clampCount && journalOpen && journalFile) {
        // The journal's records hold where each collapsed entry finally stood, for redo.
        uint32_t position = 0;
        // Patching moves the file position, so it is saved here and restored even after a failed
        // write; otherwise later records would land in the middle of the journal.
        e = journalFile->Tell(&position);
        for (uint32_t i = 0; e == kQelOk && i < clampCount; ++i) {
            uint8_t value[4];
            WriteU32LE(value, clampRecords[i].newCp);
            // journalOffset is the start of a 14-byte record, whose bytes 9 to 12 hold the new CP.
            e = journalFile->SeekTo(clampRecords[i].journalOffset + 9);
            if (e == kQelOk) e = JournalWrite(value, 4);
        }
        const QelError back = journalFile->SeekTo(position);
        if (e == kQelOk) e = back;
    }
    FreeClamps();
    // Runs whatever happened before, so the change is closed in any case; an earlier error takes
    // precedence.
    const QelError ended = DPointPlex::EndChange();
    return e != kQelOk ? e : ended;
}

QelError DBkmk::OnTextInserted(uint32_t cp, uint32_t length) {
    if (count == 0)
        return ShiftKeptFinalCp(int32_t(length));
    if (length == 0)
        return kQelOk;
    if (IsBookmarkKind()) {
        // An edge at the insertion point stays before the new text.
        bool exists = false;
        uint32_t index = 0;
        // Searching from cp + 1 leaves an edge at cp in place: with 5 characters inserted at 10,
        // an edge at 10 stays and one at 11 goes to 16.
        QelError e = FindFirstEntryAtOrAfter(cp + 1, &exists, &index);
        if (e != kQelOk || !exists) return e;
        return ShiftEntriesFrom(index, int32_t(length));
    }
    for (uint32_t i = 0; i < clampCount; ++i) {
        BkmkClampRecord& r = clampRecords[i];
        if (r.newCp != cp) continue;
        // Added in 64 bits so the sum cannot wrap. With newCp 10 and limit 14, inserting 3 gives
        // 13 and inserting 6 stops at 14.
        const uint64_t moved = uint64_t(cp) + length;
        r.newCp = moved > r.limit ? r.limit : uint32_t(moved);
    }
    return DPointPlex::OnTextInserted(cp, length);
}

QelError DBkmk::InsertEntry(uint32_t index, uint32_t cp, const void* element) {
    if (changeFlags) changeFlags->flags |= kBkmkChangedFlag;
    QelError e = DPointPlex::InsertEntry(index, cp, element);
    // Records at or behind the new entry follow it up by one; those marked as removed must keep
    // their marker.
    if (e == kQelOk)
        for (uint32_t i = 0; i < clampCount; ++i)
            if (clampRecords[i].index != kBkmkClampRemoved && clampRecords[i].index >= index) ++clampRecords[i].index;
    return e;
}

QelError DBkmk::RemoveEntry(uint32_t index) {
    if (changeFlags) changeFlags->flags |= kBkmkChangedFlag;
    return DPointPlex::RemoveEntry(index);
}

QelError DBkmk::RemoveEntries(uint32_t first, uint32_t n) {
    if (changeFlags) changeFlags->flags |= kBkmkChangedFlag;
    QelError e = RemoveStoredEntries(first, n);
    // Goes from the last index down, because each drop lowers the indices above it: for first 2
    // and n 3 the order is 4, 3, 2.
    if (e == kQelOk)
        for (uint32_t i = first + n; i-- > first;) DropClampIndex(i);
    return e;
}

QelError DBkmk::ShiftEntriesNow(uint32_t cp, int32_t delta, uint32_t flag) {
    // The same edge rule as in OnTextInserted, for growth alone; a deletion shifts from cp itself.
    if (IsBookmarkKind() && delta > 0) return DPointPlex::ShiftEntriesNow(cp + 1, delta, flag);
    return DPointPlex::ShiftEntriesNow(cp, delta, flag);
}

// Moves the start entries' links when an end entry comes or goes: for an insertion at 3, link 2
// stays and 5 becomes 6.
QelError DBkmk::RenumberEndIndices(uint32_t endIndex, bool deleting, std::vector<BkmkEndIndexChange>* changed) {
    for (uint32_t i = 0; i < count; ++i) {
        BkmkStartData data{};
        QelError e = GetEntry(i, nullptr, &data);
        if (e != kQelOk) return e;
        if (int32_t(data.endIndex) < int32_t(endIndex)) continue;
        const BkmkStartData old = data;
        data.endIndex = int16_t(data.endIndex + (deleting ? -1 : 1));
        e = SetEntry(i, nullptr, &data);
        if (e == kQelOk) e = JournalDataChanged(i, &old, &data, false);
        // Puts back the entry that failed; those done before it stay changed and are listed in
        // changed, from which RestoreEndIndices can undo them.
        if (e != kQelOk) {
            (void)SetEntry(i, nullptr, &old);
            return e;
        }
        if (changed) changed->push_back({i, old});
    }
    return kQelOk;
}

QelError DBkmk::RestoreEndIndices(const std::vector<BkmkEndIndexChange>& changed) {
    QelError first = kQelOk;
    // Undoes the last change first and carries on after an error, returning the first one.
    for (size_t k = changed.size(); k-- > 0;) {
        BkmkStartData now{};
        QelError e = GetEntry(changed[k].start, nullptr, &now);
        if (e == kQelOk) e = SetEntry(changed[k].start, nullptr, &changed[k].old);
        if (e == kQelOk) e = JournalDataChanged(changed[k].start, &now, &changed[k].old, false);
        if (first == kQelOk) first = e;
    }
    return first;
}

QelError DBkmk::RecordClamp(uint32_t oldCp, uint32_t index, uint32_t newCp, uint32_t rangeEnd) {
    if (rangeEnd < oldCp) return kQelOk;
    for (uint32_t i = 0; i < clampCount; ++i) {
        if (clampRecords[i].index != index) continue;
        // An entry has at most one record: a later collapse updates it if the entry stood at that
        // range's end, and the journal gets no second record.
        if (clampRecords[i].newCp == rangeEnd) clampRecords[i].newCp = newCp;
        return kQelOk;
    }
    // Memory is obtained before the journal is written, so a failed allocation leaves no journal
    // record without a clamp record.
    auto* grown = static_cast<BkmkClampRecord*>(realloc(clampRecords, (clampCount + 1) * sizeof(BkmkClampRecord)));
    if (!grown) return wpdmErrMemoryError;
    clampRecords = grown;
    QelError e = JournalCpChanged(kPlexRecordCpChanged, index, oldCp, newCp);
    uint32_t after = 0;
    if (e == kQelOk) e = journalFile->Tell(&after);
    if (e != kQelOk) return e;
    uint32_t limit = rangeEnd;
    if (changeJournal && changeJournal->firstPosition != kChangeNoPosition && changeJournal->firstPosition > limit)
        limit = changeJournal->firstPosition;
    // The file now stands behind the new record, so its start lies 14 bytes back.
    clampRecords[clampCount++] = BkmkClampRecord{after - 14, index, limit, oldCp, newCp};
    return kQelOk;
}

QelError DBkmk::RecordClampAtPosition(uint32_t cp) {
    if (count == 0) return kQelOk;
    bool exists = false;
    uint32_t index = 0;
    QelError e = FindFirstEntryAtOrAfter(cp, &exists, &index);
    for (; e == kQelOk && exists && index < count; ++index) {
        uint32_t at = 0;
        e = GetCp(index, &at);
        // Entries may share a CP, so the run goes on until the position differs.
        if (e != kQelOk || at != cp) break;
        e = RecordClamp(cp, index, cp, cp);
    }
    return e;
}

void DBkmk::DropClampIndex(uint32_t index) {
    for (uint32_t i = 0; i < clampCount; ++i) {
        uint32_t& at = clampRecords[i].index;
        if (at == kBkmkClampRemoved) continue;
        // Marked and not taken out, because EndChange must still patch the journal record it
        // points to.
        if (at == index) at = kBkmkClampRemoved;
        else if (at > index) --at;
    }
}

QelError DBkmk::CollapseRange(uint32_t a, uint32_t b) {
    if (count == 0) return kQelOk;
    bool exists = false;
    uint32_t index = 0;
    QelError e = FindFirstEntryAtOrAfter(a, &exists, &index);
    if (e != kQelOk || !exists) return e;
    const bool bookmarks = IsBookmarkKind();
    for (; index < count; ++index) {
        uint32_t p = 0;
        e = GetCp(index, &p);
        if (e != kQelOk) return e;
        // The end counts as inside: collapsing 10 to 20 moves entries at 15 and 20 to 10 and
        // leaves 25 alone.
        if (p > b) break;
        if (bookmarks && p == a) continue;
        e = SetEntry(index, &a, nullptr);
        if (e == kQelOk) e = RecordClamp(p, index, a, b);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

}  // namespace scribon
