// Point plex: entries at points of the text.
#include "word/model/plex/DPointPlex.h"

#include "word/model/streams/DataStream.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace scribon {

// Keeps entries attached to points of the text and lets them follow edits. A lookup by CP yields
// an index, and the index drives reads and writes of the stored form through the window. Inserted
// or deleted text does not rewrite the CPs behind it at once: a single shift, made of a first
// index and a delta, waits until a shift at another index or a CP write applies it. Entries lost
// with deleted text are journalled here as they go, while DeleteEntry, AddEntry and
// ShiftEntriesNow write no record themselves.
QelError DPointPlex::Refresh() { return RefreshKind(); }

QelError DPointPlex::RefreshKind() {
    if (!window) return kQelOk;
    const uint32_t position = window->Position();
    return window->Seek(0, int32_t(position));
}

// At index count only the final CP is read, and the caller's element buffer keeps what it held.
// Elements pass through storedElement, a buffer that other methods here overwrite too.
QelError DPointPlex::GetEntry(uint32_t index, uint32_t* cp, void* element) {
    if (index > count) return wpdmErrIndexOutOfRange;
    // The CP only when asked for: reading it moves the window away from the elements, and a walk over
    // the elements alone would reload the window at every entry.
    QelError e = cp ? GetCp(index, cp) : kQelOk;
    if (e == kQelOk && element && storedSize && index < count) {
        e = ReadStoredElement(index, storedElement);
        if (e == kQelOk) DecodeElement(storedElement, element);
    }
    return e;
}

QelError DPointPlex::GetEntryAtCp(uint32_t cp, uint32_t* cpOut, void* element) {
    bool found = false;
    uint32_t index = 0;
    QelError e = FindCp(cp, &found, &index);
    // An inexact hit is not reported: FindCp then leaves the last index it probed and that entry
    // is returned. Callers that need an exact match compare cpOut with cp.
    if (e == kQelOk) e = GetEntry(index, cpOut, element);
    return e;
}

QelError DPointPlex::FindInsertIndex(uint32_t cp, uint32_t* indexOut, bool* foundOut) {
    uint32_t index = 0;
    bool found = false;
    QelError e = kQelOk;
    if (count > 0) {
        e = FindCp(cp, &found, &index);
        if (e == wpdmErrIndexOutOfRange) {
            e = kQelOk;
            index = count;
        }
        // The search may stop on any one of several equal CPs, so the walk goes on past all of
        // them. With CPs 5, 5, 9 and cp 5 the result is index 2, behind both fives, even when the
        // search hit index 0.
        while (e == kQelOk && index < count) {
            uint32_t value = 0;
            e = GetCp(index, &value);
            if (e != kQelOk || value > cp) break;
            ++index;
        }
    }
    if (indexOut) *indexOut = index;
    if (foundOut) *foundOut = found;
    return e;
}

QelError DPointPlex::ShiftEntriesFrom(uint32_t index, int32_t delta) {
    // Edits that follow each other at one place only add up: three insertions of one character
    // before the same entry leave a single delta of 3 to apply.
    if (index == pendingShiftIndex) {
        pendingShiftDelta += delta;
        return kQelOk;
    }
    // Only one shift can wait, so the older one must be in the stored CPs before its index and
    // delta are overwritten.
    QelError e = ApplyPendingShift();
    if (e != kQelOk) return e;
    pendingShiftIndex = index;
    pendingShiftDelta = delta;
    return kQelOk;
}

QelError DPointPlex::GetPendingShift(uint32_t* index, int32_t* delta) {
    if (index) *index = pendingShiftIndex;
    if (delta) *delta = pendingShiftIndex == kPlexNoShift ? 0 : pendingShiftDelta;
    return kQelOk;
}

QelError DPointPlex::SetEntry(uint32_t index, const uint32_t* cp, const void* element) {
    if (index > count || (element && index >= count)) return wpdmErrIndexOutOfRange;
    QelError e = kQelOk;
    if (cp) {
        // The caller gives the CP as it should read from now on, and a shift still waiting would
        // be added to it later. With +3 waiting from index 2, a 40 written at index 4 would read
        // as 43.
        e = ApplyPendingShift();
        if (e == kQelOk) e = SeekWindow(4 * index);
        if (e == kQelOk) e = window->WriteU32(*cp);
    }
    if (e == kQelOk && element && storedSize) {
        EncodeElement(element, storedElement);
        e = SeekWindow(ElementOffset(index));
        if (e == kQelOk) e = window->WriteBytes(storedElement, storedSize);
    }
    return e;
}

QelError DPointPlex::SetEntryData(uint32_t index, const void* element) { return SetEntry(index, nullptr, element); }

QelError DPointPlex::SetEntryCp(uint32_t index, uint32_t cp) { return SetEntry(index, &cp, nullptr); }

QelError DPointPlex::InsertEntry(uint32_t index, uint32_t cp, const void* element) {
    if (!window) return generalErrInvalidParameter;
    if (index > count) return wpdmErrIndexOutOfRange;
    return InsertStoredEntry(index, index, cp, element);
}

QelError DPointPlex::RemoveEntry(uint32_t index) {
    if (!window) return generalErrInvalidParameter;
    if (index >= count) return wpdmErrIndexOutOfRange;
    return RemoveStoredEntry(index, index);
}

// Without journalled indices an entry is found by its CP. Among entries at the same CP, the last one
// goes and a new one comes after them: undoing or redoing a deletion then keeps their order.
QelError DPointPlex::DeleteEntry(uint32_t index, uint32_t cp, uint32_t) {
    QelError e = kQelOk;
    if (!journalsIndices) {
        bool found = false;
        uint32_t after = 0;
        e = FindInsertIndex(cp, &after, &found);
        if (e != kQelOk) return e;
        uint32_t value = 0;
        // FindInsertIndex points behind the last entry at or before cp, so the entry in front of
        // it must hold exactly cp or there is nothing to delete. With CPs 5, 5, 9 and cp 5, after
        // is 2 and entry 1 goes.
        if (after == 0 || GetCp(after - 1, &value) != kQelOk || value != cp) return wpdmErrIndexOutOfRange;
        index = after - 1;
    }
    e = RemoveEntry(index);
    if (e == kQelOk && count == initialCount) e = Clear();
    return e;
}

QelError DPointPlex::AddEntry(uint32_t index, uint32_t cp, const void* element) {
    QelError e = kQelOk;
    // A form kept empty still has a length and is reused; one is created only when nothing is
    // stored.
    if (count == 0 && window && window->length == 0) {
        e = CreateEmptyIfAttached();
        if (e != kQelOk) return e;
    }
    if (!journalsIndices) {
        bool found = false;
        e = FindInsertIndex(cp, &index, &found);
        if (e != kQelOk) return e;
    }
    return InsertEntry(index, cp, element);
}

QelError DPointPlex::ShiftEntriesNow(uint32_t cp, int32_t delta, uint32_t) {
    if (count == 0)
        return ShiftKeptFinalCp(delta);
    bool exists = false;
    uint32_t index = 0;
    QelError e = FindFirstEntryAtOrAfter(cp, &exists, &index);
    if (e != kQelOk || !exists) return e;
    e = ShiftEntriesFrom(index, delta);
    // Applied at once, so no shift is left waiting when this returns without an error.
    if (e == kQelOk) e = ApplyPendingShift();
    return e;
}

QelError DPointPlex::OnTextInserted(uint32_t cp, uint32_t length) {
    if (count == 0)
        return ShiftKeptFinalCp(int32_t(length));
    if (length == 0)
        return kQelOk;
    bool exists = false;
    uint32_t index = 0;
    QelError e = FindFirstEntryAtOrAfter(cp, &exists, &index);
    if (e != kQelOk || !exists) return e;
    // An entry exactly at cp moves too: 3 characters inserted at 10 take an entry from 10 to 13,
    // so the new text lies before it.
    return ShiftEntriesFrom(index, int32_t(length));
}

QelError DPointPlex::OnTextDeleted(uint32_t start, uint32_t end) {
    if (end <= start)
        return kQelOk;
    if (count == 0)
        return ShiftKeptFinalCp(-int32_t(end - start));
    bool exists = false;
    uint32_t found = 0;
    QelError e = FindLastEntryBefore(end, &exists, &found);
    if (e != kQelOk) return e;
    // Signed and wider than an index, so that -1 can mean that no entry lies before the deleted
    // text.
    int64_t i = exists ? int64_t(found) : -1;
    std::unique_ptr<uint8_t[]> element(new (std::nothrow) uint8_t[memorySize ? memorySize : 1]);
    if (!element) return wordErrMemoryError;
    while (i >= 0) {
        uint32_t cp = 0;
        // Read before the removal, because the journal record needs the CP and element that are
        // about to go.
        e = GetEntry(uint32_t(i), &cp, memorySize ? element.get() : nullptr);
        if (e != kQelOk) return e;
        if (cp < start) break;
        e = RemoveEntry(uint32_t(i));
        if (e == kQelOk) e = JournalEntryRemoved(uint32_t(i), cp, memorySize ? element.get() : nullptr);
        if (e != kQelOk) return e;
        --i;
    }
    if (count == 0) {
        e = Clear();
        return e == kQelOk ? ShiftKeptFinalCp(-int32_t(end - start)) : e;
    }
    // With CPs 3, 10, 12, 14 and the text from 10 to 14 deleted, entries 2 and 1 go, i stops at 0,
    // and the shift of -4 starts at index 1, taking 14 to 10.
    return ShiftEntriesFrom(uint32_t(i + 1), -int32_t(end - start));
}

QelError DPointPlex::RemoveEntries(uint32_t first, uint32_t n) {
    // Going from the last entry down keeps the indices of those still to be removed valid: first 2
    // and n 3 remove 4, 3, 2.
    for (uint32_t i = first + n; i-- > first;) {
        QelError e = RemoveEntry(i);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError DPointPlex::DeleteRangeInBulk(uint32_t start, uint32_t end) {
    if (end <= start)
        return kQelOk;
    if (count == 0)
        return ShiftKeptFinalCp(-int32_t(end - start));
    bool exists = false;
    uint32_t last = 0;
    QelError e = FindLastEntryBefore(end, &exists, &last);
    if (e != kQelOk) return e;
    // What goes, read before it goes, so that it can be journalled. The CPs and then the elements are read
    // front to back: entry by entry the window would jump between the two arrays and reload at each step.
    uint32_t first = exists ? last + 1 : 0;
    if (exists) {
        bool any = false;
        uint32_t candidate = 0;
        e = FindFirstEntryAtOrAfter(start, &any, &candidate);
        if (e != kQelOk) return e;
        first = any && candidate <= last ? candidate : last + 1;
        // The search assumes ordered CPs; going back while they are in the range keeps its answer exact.
        for (uint32_t cp = 0; first > 0; --first) {
            e = GetCp(first - 1, &cp);
            if (e != kQelOk) return e;
            if (cp < start) break;
        }
    }
    std::vector<uint32_t> cps;
    // For start 10, end 20 and CPs 12, 8, 15, the 8 discards the 12 already gathered, and only
    // entry 2 is removed.
    for (uint32_t i = first; exists && i <= last; ++i) {
        uint32_t cp = 0;
        e = GetCp(i, &cp);
        if (e != kQelOk) return e;
        // Out-of-order CPs: only the entries above the last one before start go, as a walk back from the
        // end would have found them.
        if (cp < start) {
            cps.clear();
            first = i + 1;
            continue;
        }
        cps.push_back(cp);
    }
    const uint32_t n = uint32_t(cps.size());
    const uint32_t size = memorySize ? memorySize : 1;
    std::vector<uint8_t> elements(size_t(n) * size, 0);
    for (uint32_t k = 0; memorySize && storedSize && k < n; ++k) {
        uint32_t got = storedSize;
        e = SeekWindow(ElementOffset(first + k));
        if (e == kQelOk) e = window->Read(storedElement, &got);
        if (e == kQelOk && got != storedSize) e = vfileErrEOF;
        if (e != kQelOk) return e;
        DecodeElement(storedElement, elements.data() + size_t(k) * size);
    }
    if (n) {
        e = RemoveEntries(first, n);
        // From the last entry back, as one removal after the other would have journalled them.
        for (uint32_t k = n; e == kQelOk && k-- > 0;)
            e = JournalEntryRemoved(first + k, cps[k], memorySize ? elements.data() + size_t(k) * size : nullptr);
        if (e != kQelOk) return e;
    }
    if (count == 0) {
        e = Clear();
        return e == kQelOk ? ShiftKeptFinalCp(-int32_t(end - start)) : e;
    }
    return ShiftEntriesFrom(first, -int32_t(end - start));
}

}  // namespace scribon
