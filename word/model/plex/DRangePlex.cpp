// Range plex: consecutive ranges of the text.
#include "word/model/plex/DRangePlex.h"

#include "word/model/streams/DataStream.h"

#include <cstring>
#include <memory>
#include <new>

namespace scribon {

// Treats the text as consecutive ranges in which each inner boundary is both the end of one range
// and the start of the next. Lookups by CP go through FindRange, which tries the cached range,
// then its neighbour, then a search that starts from remembered places; GetRange fills the cache
// with CPs that already include the waiting shift. For that reason code that changes boundaries or
// the shift has to drop the cache afterwards. Edits insert or remove a boundary together with the
// element of the range that ends there, and then leave a shift waiting for the boundaries behind.
// Sequential readers use the window's own position instead, so the caller places the window before
// the first read.
DRangePlex::~DRangePlex() { delete[] cachedElement; }

void DRangePlex::AdjustForPendingShift(uint32_t index, uint32_t* start, uint32_t* end) const {
    if (pendingShiftIndex == kPlexNoShift || pendingShiftDelta == 0) return;
    // Range i starts at CP i and ends at CP i + 1, so the two are tested apart. With +5 waiting
    // from CP 3, range 2 at 20 to 30 reads as 20 to 35, and range 3 moves as a whole. A negative
    // delta works through unsigned wraparound.
    if (start && index >= pendingShiftIndex) *start += uint32_t(pendingShiftDelta);
    if (end && index + 1 >= pendingShiftIndex) *end += uint32_t(pendingShiftDelta);
}

QelError DRangePlex::GetRange(uint32_t index, uint32_t* start, uint32_t* end, void* element) {
    if (index != cachedIndex) {
        InvalidateCachedRange();
        cachedIndex = index;
    }
    if (index >= count) return wpdmErrIndexOutOfRange;
    QelError e = kQelOk;
    // Boundaries and element are fetched separately, so a caller that wants only CPs costs no
    // element read, and a later request for the same range's element reads just that.
    if (cachedStart == kRangeNotRead || cachedEnd == kRangeNotRead) {
        uint32_t a = 0, b = 0;
        e = ReadStoredCp(index, &a);
        if (e == kQelOk)
            e = ReadStoredCp(index + 1, &b);
        if (e != kQelOk) return e;
        // The CPs were read as stored, so the waiting shift is added exactly once here, and the
        // cache holds them as callers see them.
        AdjustForPendingShift(index, &a, &b);
        cachedStart = a;
        cachedEnd = b;
    }
    if (element && storedSize && elementStale) {
        if (!cachedElement) {
            cachedElement = new (std::nothrow) uint8_t[storedSize];
            if (!cachedElement) return wordErrMemoryError;
        }
        e = ReadStoredElement(index, cachedElement);
        if (e != kQelOk) return e;
        elementStale = 0;
    }
    if (start) *start = cachedStart;
    if (end) *end = cachedEnd;
    // With a stored size of 0 the caller's buffer is not touched, which is why callers here clear
    // theirs beforehand.
    if (element && storedSize) DecodeElement(cachedElement, element);
    if (!keepCache) InvalidateCachedRange();
    return kQelOk;
}

// Served by the cached range when it holds the CP; otherwise a binary search over the boundaries (the
// same range a scan finds: ranges never overlap).
QelError DRangePlex::FindRange(uint32_t cp, uint32_t* indexOut) {
    // Ranges are half open: a cp equal to the cached end belongs to the next range and is not
    // served from here.
    if (cachedIndex != kRangeNotRead && cachedStart != kRangeNotRead && cachedEnd != kRangeNotRead &&
        cachedStart <= cp && cp < cachedEnd) {
        if (indexOut) *indexOut = cachedIndex;
        return kQelOk;
    }
    if (count == 0) return wpdmErrIndexOutOfRange;
    QelError e = kQelOk;
    if (keepCache && cachedIndex != kRangeNotRead && cachedEnd != kRangeNotRead && cp >= cachedEnd &&
        cachedIndex + 1 < count) {
        // Readers walk the text forwards: the range after the cached one usually holds the CP, and
        // trying it first spares a binary search over stored boundaries.
        uint32_t start = 0, end = 0;
        if ((e = DRangePlex::GetRange(cachedIndex + 1, &start, &end, nullptr)) != kQelOk) return e;
        if (start <= cp && cp < end) {
            // GetRange has moved the cache on to the range it read, so cachedIndex is already the
            // index of the following range.
            if (indexOut) *indexOut = cachedIndex;
            return kQelOk;
        }
    }
    uint32_t value = 0;
    // Only the starts of ranges are searched, indices 0 to count - 1. A cp at or past the final CP
    // therefore ends on the last range and is refused by the check after the search.
    int64_t lo = 0, hi = int64_t(count) - 1;
    uint32_t best = 0;
    // Edits follow each other at nearby places: the search starts at a range found before (the one
    // nearest by its CP then) and widens until the CP is bracketed, so it reads boundaries close together
    // instead of across the plex. Two are kept: a command often asks about its place and about one far
    // from it (the story's end) in turn.
    uint32_t slot = 2;
    // A remembered CP may be out of date after edits. It only decides where the search starts,
    // since the boundary at that index is read afresh; a slot whose index is no longer below count
    // is passed over.
    for (uint32_t i = 0; i < 2; ++i) {
        if (hintIndex[i] >= count)
            continue;
        const uint32_t d = hintCp[i] > cp ? hintCp[i] - cp : cp - hintCp[i];
        if (slot == 2 || d < (hintCp[slot] > cp ? hintCp[slot] - cp : cp - hintCp[slot]))
            slot = i;
    }
    if (slot < 2) {
        uint32_t probe = hintIndex[slot];
        if ((e = GetCp(probe, &value)) != kQelOk)
            return e;
        uint32_t step = 1;
        // Upwards each step is added to the last boundary that was still at or before cp: from 100
        // the probes are 101, 103, 107. If 103 is at or before cp and 107 is past it, only 104 to
        // 106 are left for the binary search.
        if (value <= cp) {
            best = probe;
            lo = int64_t(probe) + 1;
            while (int64_t(best) + step <= hi) {
                probe = best + step;
                if ((e = GetCp(probe, &value)) != kQelOk)
                    return e;
                if (value > cp) {
                    hi = int64_t(probe) - 1;
                    break;
                }
                best = probe;
                lo = int64_t(probe) + 1;
                step *= 2;
            }
        } else {
            // Downwards the steps are all taken from the starting index: from 100 the probes are
            // 99, 98, 96, 92. If 98 is past cp and 96 is not, only 97 is left. When the steps
            // would pass index 0, the binary search covers what remains below.
            hi = int64_t(probe) - 1;
            while (probe >= step && int64_t(probe - step) >= lo) {
                const uint32_t below = probe - step;
                if ((e = GetCp(below, &value)) != kQelOk)
                    return e;
                if (value <= cp) {
                    best = below;
                    lo = int64_t(below) + 1;
                    break;
                }
                hi = int64_t(below) - 1;
                step *= 2;
            }
        }
    }
    // Here best is the highest boundary known to be at or before cp, and those above hi are known
    // to lie past it. Among equal boundaries the last one wins, so an empty range is passed over
    // for the one that follows it.
    while (lo <= hi) {
        const uint32_t mid = uint32_t((lo + hi) / 2);
        e = GetCp(mid, &value);
        if (e != kQelOk) return e;
        if (value <= cp) {
            best = mid;
            lo = int64_t(mid) + 1;
        } else {
            hi = int64_t(mid) - 1;
        }
    }
    // No boundary at or before the CP was met: the first one decides (the check below reads it).
    uint32_t start = 0, end = 0;
    // Raised for this one read and put back before the error is looked at, so that no return path
    // leaves the setting changed.
    const uint8_t keep = keepCache;
    keepCache = 1;
    // The stored range, whatever a subclass reports to its callers.
    e = DRangePlex::GetRange(best, &start, &end, nullptr);
    keepCache = keep;
    if (e != kQelOk) return e;
    // Catches a cp before the first boundary, where best is still 0, and one at or past the final
    // CP.
    if (!(start <= cp && cp < end)) {
        InvalidateCachedRange();
        return wpdmErrIndexOutOfRange;
    }
    if (!keepCache) InvalidateCachedRange();
    // The slot searched from follows the search when it stayed near; a far result takes the other slot.
    const bool near =
        slot < 2 && (best > hintIndex[slot] ? best - hintIndex[slot] : hintIndex[slot] - best) < 1024;
    // A result less than 1024 ranges from the slot used replaces it. From 5000, a result of 5600
    // moves that slot, while 9000 goes to the other one and leaves 5000 remembered.
    const uint32_t into = slot < 2 ? (near ? slot : 1 - slot) : (hintIndex[0] < count ? 1 : 0);
    hintIndex[into] = best;
    hintCp[into] = start;
    if (indexOut) *indexOut = best;
    return kQelOk;
}

QelError DRangePlex::GetRangeAtCp(uint32_t cp, uint32_t* start, uint32_t* end, void* element) {
    uint32_t index = 0;
    QelError e = FindRange(cp, &index);
    if (e == kQelOk) e = GetRange(index, start, end, element);
    return e;
}

QelError DRangePlex::SetRange(uint32_t index, const uint32_t* start, const uint32_t* end, const void* element) {
    if (index >= count) return wpdmErrIndexOutOfRange;
    QelError e = kQelOk;
    // Boundaries are written as final values, so a waiting shift has to go in first or it would be
    // added to them later. Elements do not move with the text and need no such step.
    if (start || end) e = ApplyPendingShift();
    if (e == kQelOk && start) {
        // This CP is also the end of the range before, which changes with it.
        e = SeekWindow(4 * index);
        if (e == kQelOk) e = window->WriteU32(*start);
    }
    if (e == kQelOk && end) {
        e = SeekWindow(4 * (index + 1));
        if (e == kQelOk) e = window->WriteU32(*end);
    }
    if (e == kQelOk && element && storedSize) {
        EncodeElement(element, storedElement);
        e = SeekWindow(ElementOffset(index));
        if (e == kQelOk) e = window->WriteBytes(storedElement, storedSize);
    }
    if (e == kQelOk) InvalidateCachedRange();
    return e;
}

QelError DRangePlex::SetRangeAtCp(uint32_t cp, const uint32_t* start, const uint32_t* end, const void* element) {
    uint32_t index = 0;
    QelError e = FindRange(cp, &index);
    if (e == kQelOk) e = SetRange(index, start, end, element);
    return e;
}

QelError DRangePlex::SetEntryData(uint32_t index, const void* element) {
    return SetRange(index, nullptr, nullptr, element);
}

QelError DRangePlex::SetEntryCp(uint32_t index, uint32_t cp) {
    if (count == 0 || index > count) return wpdmErrIndexOutOfRange;
    // The final CP starts no range, so it can only be written as the end of the last one.
    if (index == count) return SetRange(index - 1, nullptr, &cp, nullptr);
    return SetRange(index, &cp, nullptr, nullptr);
}

QelError DRangePlex::ReadNextRange(uint32_t* startOut, uint32_t* endOut) {
    if (!window) return generalErrInvalidParameter;
    uint32_t start = 0, end = 0, index = 0;
    QelError e = kQelOk;
    // The first read of a scan takes both CPs and later ones only the end. Starting at offset 8,
    // range 2 is read from CPs 2 and 3 and the window stops at 16; the next call reads CP 4 there,
    // and 16 / 4 - 1 gives range 3. Nothing else may move the window in between.
    if (forwardScanEnd == kRangeNotRead) {
        index = window->Position() / 4;
        e = window->ReadU32Pair(&start, &end);
        if (e != kQelOk) return e;
        AdjustForPendingShift(index, &start, &end);
    } else {
        // The window stands on the next range's end: one CP per range.
        start = forwardScanEnd;
        index = window->Position() / 4 - 1;
        e = window->ReadU32(&end);
        if (e != kQelOk) return e;
        // The start is the previous end, which already includes the shift, so only the newly read
        // CP is adjusted.
        AdjustForPendingShift(index, nullptr, &end);
    }
    if (keepCache) {
        InvalidateCachedRange();
        cachedIndex = index;
        cachedStart = start;
        cachedEnd = end;
    }
    forwardScanEnd = end;
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    return kQelOk;
}

QelError DRangePlex::ReadPrevRange(uint32_t* startOut, uint32_t* endOut) {
    if (!window) return generalErrInvalidParameter;
    uint32_t start = 0, end = 0, index = window->Position() / 4;
    QelError e = kQelOk;
    if (backwardScanStart == kRangeNotRead) {
        e = window->ReadU32Pair(&start, &end);
        if (e != kQelOk) return e;
        AdjustForPendingShift(index, &start, &end);
        const uint32_t at = window->Position();
        // The pair read ends 8 bytes past the range's start and the next start wanted lies 4 bytes
        // before it, hence 12 back. A range starting at offset 20 leaves the window at 28 and then
        // at 16. At the front the position is held at 0, and the caller has to know that the first
        // range was reached.
        e = window->Seek(0, at >= 12 ? int32_t(at - 12) : 0);
    } else {
        end = backwardScanStart;
        e = window->ReadU32(&start);
        if (e != kQelOk) return e;
        AdjustForPendingShift(index, &start, nullptr);
        const uint32_t at = window->Position();
        // Only the start was read, so 8 bytes back from behind it stands the start of the range
        // before.
        e = window->Seek(0, at >= 8 ? int32_t(at - 8) : 0);
    }
    if (e != kQelOk) return e;
    if (keepCache) {
        InvalidateCachedRange();
        cachedIndex = index;
        cachedStart = start;
        cachedEnd = end;
    }
    backwardScanStart = start;
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    return kQelOk;
}

QelError DRangePlex::ReadNextData(void* element) {
    if (!window || !storedSize) return kQelOk;
    uint32_t got = storedSize;
    QelError e = window->Read(storedElement, &got);
    // A short read returns its count in got without necessarily failing, so it is turned into an
    // error before a partial element can be decoded.
    if (e == kQelOk && got != storedSize) e = vfileErrEOF;
    if (e == kQelOk) DecodeElement(storedElement, element);
    return e;
}

QelError DRangePlex::ReadPrevData(void* element) {
    QelError e = ReadNextData(element);
    if (e != kQelOk) return e;
    const uint32_t at = window->Position();
    const uint32_t windowStart = 4 * (count + 1);
    // One element back over the one just read and one more to the element before. With 3 ranges
    // and 2-byte elements the array starts at 16: reading element 2 ends at 22 and the window goes
    // to 18. After element 0 it stays put.
    if (at >= windowStart + 2 * storedSize) e = window->Seek(0, int32_t(at - 2 * storedSize));
    return e;
}

QelError DRangePlex::ShiftRangesFrom(uint32_t index, int32_t delta) {
    // The range at index keeps its start and grows or shrinks at its end, so the first CP to move
    // is the next one. The cached range is not dropped here; the callers in this class do that.
    const uint32_t first = index + 1;
    if (first == pendingShiftIndex) {
        pendingShiftDelta += delta;
        return kQelOk;
    }
    QelError e = ApplyPendingShift();
    if (e != kQelOk) return e;
    pendingShiftIndex = first;
    pendingShiftDelta = delta;
    return kQelOk;
}

QelError DRangePlex::ChangeRangeData(uint32_t index, uint32_t cp, const void* element, bool afterShift) {
    if (index == kRangeAny && cp == kRangeAny) return kQelOk;
    if (!memorySize || !storedSize) return kQelOk;
    // The element passed in must not be memoryElement itself, which is cleared and then filled
    // with the present value.
    memset(memoryElement, 0, memorySize);
    QelError e = kQelOk;
    if (index == kRangeAny) e = FindRange(cp, &index);
    if (e == kQelOk) e = GetRange(index, nullptr, nullptr, memoryElement);
    if (e != kQelOk) return e;
    // Compared as stored: padding between fields of the memory layout carries no meaning.
    std::unique_ptr<uint8_t[]> before(new (std::nothrow) uint8_t[storedSize]);
    std::unique_ptr<uint8_t[]> after(new (std::nothrow) uint8_t[storedSize]);
    std::unique_ptr<uint8_t[]> old(new (std::nothrow) uint8_t[memorySize]);
    if (!before || !after || !old) return wordErrMemoryError;
    EncodeElement(memoryElement, before.get());
    EncodeElement(element, after.get());
    if (memcmp(before.get(), after.get(), storedSize) == 0) return kQelOk;
    // The old value is copied out of the shared member buffer so that it is still intact when the
    // journal record is written, after the change.
    memcpy(old.get(), memoryElement, memorySize);
    e = SetRange(index, nullptr, nullptr, element);
    if (e == kQelOk) e = JournalDataChanged(index, old.get(), element, afterShift);
    return e;
}

QelError DRangePlex::InsertBoundary(uint32_t index, uint32_t cp, const void* element) {
    if (!window) return generalErrInvalidParameter;
    // The first CP starts the first range and ends none, so no element could go with a boundary at
    // index 0.
    if (index == 0 || index > count + 1) return wpdmErrIndexOutOfRange;
    // The new element lands in front of the boundary. Elements A with CPs 0, 10, given B at 4 and
    // index 1, become B for 0 to 4 and A for 4 to 10.
    QelError e = InsertStoredEntry(index, index - 1, cp, element);
    InvalidateCachedRange();
    return e;
}

QelError DRangePlex::RemoveBoundary(uint32_t index) {
    if (!window) return generalErrInvalidParameter;
    // Neither the first nor the final CP can be removed; only a boundary between two ranges can.
    // The range before it loses its element, and the joined range carries that of the range after.
    if (index == 0 || index >= count) return wpdmErrIndexOutOfRange;
    QelError e = RemoveStoredEntry(index, index - 1);
    InvalidateCachedRange();
    return e;
}

QelError DRangePlex::DeleteEntry(uint32_t index, uint32_t cp, uint32_t) {
    QelError e = kQelOk;
    // The range found at cp is the one starting there, and its index is also the index of the
    // boundary at its start.
    if (!journalsIndices) e = FindRange(cp, &index);
    if (e == kQelOk) e = RemoveBoundary(index);
    if (e == kQelOk && count == initialCount) e = Clear();
    return e;
}

QelError DRangePlex::AddEntry(uint32_t index, uint32_t cp, const void* element) {
    QelError e = kQelOk;
    if (count == 0) {
        e = CreateEmptyIfAttached();
        index = 1;
    } else if (!journalsIndices) {
        e = FindRange(cp, &index);
        // The new boundary falls inside the range found, so it comes directly after that range's
        // start.
        ++index;
    }
    if (e == kQelOk) e = InsertBoundary(index, cp, element);
    return e;
}

QelError DRangePlex::ShiftEntriesNow(uint32_t cp, int32_t delta, uint32_t) {
    if (count == 0) return kQelOk;
    uint32_t index = 0;
    QelError e = FindRange(cp, &index);
    if (e == kQelOk) e = ShiftRangesFrom(index, delta);
    if (e == kQelOk) e = ApplyPendingShift();
    InvalidateCachedRange();
    return e;
}

QelError DRangePlex::SplitRangeAt(uint32_t cp) {
    // The new boundary is stored to suit a waiting shift (see InsertStoredEntry).
    QelError e = PendingShiftIsJournalled() ? ApplyPendingShift() : kQelOk;
    uint32_t index = 0;
    if (e == kQelOk) e = FindRange(cp, &index);
    if (e != kQelOk) return e;
    std::unique_ptr<uint8_t[]> element(new (std::nothrow) uint8_t[memorySize ? memorySize : 1]);
    if (!element) return wordErrMemoryError;
    // Cleared because a kind with a memory size but no stored element leaves the buffer unwritten
    // in GetRange.
    memset(element.get(), 0, memorySize ? memorySize : 1);
    e = GetRange(index, nullptr, nullptr, memorySize ? element.get() : nullptr);
    if (e == kQelOk) e = InsertBoundary(index + 1, cp, memorySize ? element.get() : nullptr);
    if (e == kQelOk) e = JournalEntryAdded(index + 1, cp, memorySize ? element.get() : nullptr);
    InvalidateCachedRange();
    return e;
}

QelError DRangePlex::OnTextInserted(uint32_t cp, uint32_t length) {
    if (count == 0 || length == 0) return kQelOk;
    uint32_t index = 0;
    QelError e = FindRange(cp, &index);
    // Text inserted exactly at a boundary goes to the range that starts there: with ranges 0 to 10
    // and 10 to 20, 3 characters at 10 make the second one 10 to 23 and leave the first alone.
    if (e == kQelOk) e = ShiftRangesFrom(index, int32_t(length));
    InvalidateCachedRange();
    return e;
}

QelError DRangePlex::OnTextDeleted(uint32_t start, uint32_t end) {
    if (count == 0 || end <= start) return kQelOk;
    uint32_t first = 0, last = 0;
    QelError e = FindRange(start, &first);
    // Looking up end itself means it has to lie inside a range: a deletion that reaches the final
    // CP gets the lookup's error, before anything is changed.
    if (e == kQelOk) e = FindRange(end, &last);
    if (e != kQelOk) {
        InvalidateCachedRange();
        return e;
    }
    std::unique_ptr<uint8_t[]> element(new (std::nothrow) uint8_t[memorySize ? memorySize : 1]);
    if (!element) return wordErrMemoryError;
    // With CPs 0, 10, 20, 30 and the text from 5 to 25 deleted, first is 0 and last is 2.
    // Boundaries 2 and 1 go with elements 1 and 0, and the shift of -20 takes 30 to 10: one range
    // from 0 to 10 is left, with element 2.
    for (uint32_t b = last; e == kQelOk && b > first; --b) {
        uint32_t boundary = 0;
        // The range ending at b supplies the CP and element that RemoveBoundary takes out, read
        // beforehand for the journal.
        e = DRangePlex::GetRange(b - 1, nullptr, &boundary, memorySize ? element.get() : nullptr);
        if (e == kQelOk) e = RemoveBoundary(b);
        if (e == kQelOk) e = JournalEntryRemoved(b, boundary, memorySize ? element.get() : nullptr);
    }
    if (e == kQelOk) {
        if (count == initialCount) e = Clear();
        else e = ShiftRangesFrom(first, -int32_t(end - start));
    }
    InvalidateCachedRange();
    return e;
}

QelError DRangePlex::CompleteLoad() {
    if (count == 0) return kQelOk;
    QelError e = kQelOk;
    if (kind == 55 || kind == 90) {
        uint32_t start = 0, end = 0;
        // For these kinds a first range that cannot be read counts like an empty one: the plex is
        // cleared and loading goes on.
        if (GetRange(0, &start, &end, nullptr) != kQelOk || start == end) e = Clear();
    } else if (kind == 3 || kind == 5 || kind == 47) {
        uint32_t start = 0, end = 0;
        e = GetRange(count - 1, &start, &end, nullptr);
        // For these kinds the last range is made exactly 3 CPs long, by moving the final CP: a
        // last range from 120 to 125 ends at 123 afterwards.
        if (e == kQelOk && end != start + 3) {
            const uint32_t newEnd = start + 3;
            e = SetRange(count - 1, nullptr, &newEnd, nullptr);
        }
    }
    InvalidateCachedRange();
    return e;
}

QelError DRangePlex::RefreshKind() {
    if (!window) return kQelOk;
    const uint32_t position = window->Position();
    QelError e = kQelOk;
    if ((kind == 3 || kind == 5 || kind == 47) && count > 0) e = GetRange(count - 1, nullptr, nullptr, nullptr);
    QelError back = window->Seek(0, int32_t(position));
    // The window is put back even when the read failed, and the read's error is the one reported.
    return e != kQelOk ? e : back;
}

QelError DRangePlex::Refresh() { return RefreshKind(); }

QelError DRangePlex::Undo() {
    InvalidateCachedRange();
    // With keepCache off, GetRange drops what it has just read, so a range seen halfway through
    // the replay is not served again after a later record has changed it. It is switched on again
    // whether or not the undo succeeded.
    keepCache = 0;
    QelError e = DPlex::Undo();
    keepCache = 1;
    return e;
}

QelError DRangePlex::Redo() {
    InvalidateCachedRange();
    keepCache = 0;
    QelError e = DPlex::Redo();
    keepCache = 1;
    return e;
}

QelError DRangePlex::AppendEntries(uint32_t n, const uint32_t* cps, const void* elements) {
    QelError e = DPlex::AppendEntries(n, cps, elements);
    // Dropped after a failure as well, since the cached end may have been the old final CP.
    InvalidateCachedRange();
    return e;
}

}  // namespace scribon
