// The line table's ring: growth, dropping at the limit, and the anchors that follow their lines.
#include "appshell/caret/DLineManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Stores lines in a circular array, where logical index i lives at head + i, less size when that
// runs past the end. Adding goes through a room check first, which allocates, grows or drops lines
// and may therefore move head, tail and count, so physical indexes are computed after it. A line's
// end is not stored: it is the next line's start, or endPosition for the last. Removing lines
// moves the bounds and adjusts the anchors without clearing entries.
DLineManager::DLineManager(const LineTableErrors& e) : errors(e) {}

DLineManager::~DLineManager() { std::free(lines); }

void* DLineManager::AllocateRing(uint32_t entries, void* old) {
    // A countdown: 3 lets two allocations pass, fails the third and then rests at 0, so later ones
    // succeed again.
    if (failAllocationAt != 0 && --failAllocationAt == 0) return nullptr;
    return std::realloc(old, size_t(entries) * sizeof(LineEntry));
}

QelError DLineManager::AllocateLines() {
    if (!lines) {
        lines = static_cast<LineEntry*>(AllocateRing(size, nullptr));
        if (!lines) return errors.memory;
    }
    std::memset(lines, 0, size_t(size) * sizeof(LineEntry));
    return kQelOk;
}

void DLineManager::Reset() {
    count = 0;
    // Leaves a tenth of the ring free in front for prepended lines: slot 1 of 15, slot 250 of
    // 2500. The ring itself is kept.
    head = tail = size / 10;
    endPosition = kQelUnknown;
    anchorLine = anchorLine2 = kQelUnknown;
}

QelError DLineManager::GetLine(uint32_t index, LineInfo* info) const {
    if (index >= count || index == kQelUnknown) return errors.noSuchLine;
    if (!info) return errors.invalidArgument;
    const uint32_t p = Physical(index);
    info->start = lines[p].start;
    info->value = lines[p].value;
    info->index = index;
    info->end = p == tail ? endPosition : lines[Successor(p)].start;
    return kQelOk;
}

QelError DLineManager::GetNextLine(LineInfo* info) const {
    if (!info) return errors.invalidArgument;
    if (info->index + 1 >= count || info->index == kQelUnknown) return errors.noSuchLine;
    return GetLine(info->index + 1, info);
}

QelError DLineManager::GetPrevLine(LineInfo* info) const {
    if (!info) return errors.invalidArgument;
    // An index equal to count is accepted, so stepping back from just past the end gives the last
    // line.
    if (info->index == 0 || info->index > count) return errors.noSuchLine;
    return GetLine(info->index - 1, info);
}

uint32_t DLineManager::FindLine(uint32_t position) const {
    if (count == 0 || position >= endPosition || position < lines[head].start) return kQelUnknown;
    if (position >= lines[tail].start) return count - 1;
    uint32_t lo = 0, hi = count - 1, mid = (count - 1) / 2;
    for (;;) {
        if (lines[Physical(mid)].start > position) {
            hi = mid;
        } else if (lines[Physical(mid + 1)].start > position) {
            return mid;
        } else {
            lo = mid + 1;
        }
        if (lo >= hi) return lo; // only reached when the starts are not ascending
        mid = lo + (hi - lo) / 2;
    }
}

QelError DLineManager::AppendLine(const LineInfo* info, uint32_t end, bool force) {
    if (!info) return errors.invalidArgument;
    // A line starting before the current end is skipped yet reported as kQelOk; force appends it
    // regardless.
    if (count > 0 && !force && info->start < endPosition) return kQelOk;
    if (QelError e = EnsureRoom(true, anchorLine, 1)) return e;
    // In an empty table head and tail name the same free slot, so the first line goes there
    // without advancing.
    if (count > 0) tail = Successor(tail);
    lines[tail] = {info->start, info->value};
    endPosition = end;
    ++count;
    return kQelOk;
}

QelError DLineManager::InsertLine(const LineInfo* info) {
    if (!info) return errors.invalidArgument;
    if (info->index >= count) return errors.invalidArgument;
    if (QelError e = EnsureRoom(true, anchorLine, 1)) return e;
    if (QelError e = MakeRoomInFront(kQelUnknown)) return e;
    // Dropping lines to make room may have taken the target away.
    if (info->index >= count) return errors.invalidArgument;
    // Copies from the back, because going forward would overwrite each entry before it had been
    // moved.
    for (uint32_t i = count; i-- > info->index;) lines[Physical(i + 1)] = lines[Physical(i)];
    tail = Physical(count);
    const uint32_t p = Physical(info->index);
    lines[p] = {info->start, info->value};
    if (p == tail) endPosition = info->end;
    ++count;
    return kQelOk;
}

QelError DLineManager::SetLine(const LineInfo* info) {
    if (!info) return errors.invalidArgument;
    if (info->index == count) return AppendLine(info, info->end, true);
    if (info->index > count) return errors.noSuchLine;
    const uint32_t p = Physical(info->index);
    lines[p] = {info->start, info->value};
    if (p == tail) endPosition = info->end;
    return kQelOk;
}

QelError DLineManager::EnsureRoom(bool atBack, uint32_t keep, uint32_t n) {
    if (!lines) {
        if (QelError e = AllocateLines()) return e;
    }
    // Testing size >= n first keeps the unsigned subtraction from wrapping.
    if (size >= n && size - n >= count) return kQelOk;
    if (size <= limit - n && n <= limit) return Grow(n);
    if (keep == kQelUnknown) keep = count / 2;
    if (atBack) {
        // Drops half the lines before the anchor, so that room lasts for several appends: anchor
        // 1000 drops 500, and no anchor in 2500 lines counts as 1250 and drops 625. Anchor 0 or 1
        // gives 0, which is raised to n.
        RemoveFirstLines(std::max(n, keep / 2));
    } else {
        RemoveLastLines(std::max(n, (count > keep ? count - keep : 0) / 2), kQelUnknown);
    }
    return kQelOk;
}

QelError DLineManager::Grow(uint32_t n) {
    // Comparing limit - size avoids overflow in the doubling: 960 becomes 1920, but 1920 has just
    // 580 left and becomes 2500.
    uint32_t newSize = limit - size >= size ? 2 * size : limit;
    if (newSize < size + n) newSize = size + n;
    // On failure the old ring stays: the lines are still good, only no room was made.
    LineEntry* grown = static_cast<LineEntry*>(AllocateRing(newSize, lines));
    if (!grown) return errors.memory;
    lines = grown;
    const uint32_t oldSize = size;
    size = newSize;
    std::memset(lines + oldSize, 0, size_t(newSize - oldSize) * sizeof(LineEntry));
    if (count > 0 && head > tail) {
        // The run from head to the old end must reach the new end, or the wrap would cross empty
        // slots. Growing 15 to 30 with head 7 moves 8 entries and puts head at 22. The ranges can
        // overlap, hence memmove.
        const uint32_t moved = oldSize - head;
        std::memmove(lines + newSize - moved, lines + head, size_t(moved) * sizeof(LineEntry));
        head = newSize - moved;
    }
    return kQelOk;
}

QelError DLineManager::MakeRoomInFront(uint32_t n) {
    if (!lines) return errors.memory;
    if (Wrapped()) {
        LineEntry* ring = static_cast<LineEntry*>(AllocateRing(size, nullptr));
        if (!ring) return errors.memory;
        std::memset(ring, 0, size_t(size) * sizeof(LineEntry));
        // Lines are packed against the ring's end, so all free slots lie in front: 20 lines in 30
        // slots start at 10.
        const uint32_t newHead = size - count;
        for (uint32_t i = 0; i < count; ++i) ring[newHead + i] = lines[Physical(i)];
        std::free(lines);
        lines = ring;
        head = newHead;
        tail = head + count - 1;
    }
    // With kQelUnknown the ring is just unwrapped; otherwise the lines slide back until n slots
    // are free before head.
    if (n != kQelUnknown && head < n && n <= size) {
        const uint32_t lineCount = count > 0 ? count : 0;
        if (n + lineCount > size) return errors.memory; // the caller made no room: never write past the ring
        std::memmove(lines + n, lines + head, size_t(lineCount) * sizeof(LineEntry));
        tail += n - head;
        head = n;
    }
    return kQelOk;
}

QelError DLineManager::PrependLines(DLineManager* other) {
    if (!other) return errors.invalidArgument;
    // Drops from the front because the other table's last lines are the ones adjoining this table.
    if (other->count > limit / 2) other->RemoveFirstLines(other->count - limit / 2);
    const uint32_t oc = other->count;
    if (oc == 0) return kQelOk;
    if (!lines) {
        if (QelError e = AllocateLines()) return e;
    }
    if (!(size >= oc && size - oc >= count)) {
        if (size > limit - oc) {
            const uint32_t c = count;
            // Room is taken from the far end: 2500 lines with 100 coming in lose 625, leaving
            // 1875.
            RemoveLastLines(std::max(oc, (c - c / 2) / 2), kQelUnknown);
        } else if (QelError e = Grow(oc)) {
            return e;
        }
    }
    if (QelError e = other->MakeRoomInFront(kQelUnknown)) return e;
    if (QelError e = MakeRoomInFront(oc)) return e;
    const bool wasEmpty = count == 0;
    for (uint32_t i = 0; i < oc; ++i) lines[head - oc + i] = other->lines[other->Physical(i)];
    if (wasEmpty) {
        // Must precede the change to head: the new last line sits just before the old head.
        tail = head - 1;
        endPosition = other->endPosition;
    }
    head -= oc;
    count += oc;
    if (anchorLine != kQelUnknown) anchorLine += oc;
    if (anchorLine2 != kQelUnknown) anchorLine2 += oc;
    return kQelOk;
}

void DLineManager::RemoveFirstLines(uint32_t n) {
    if (n == 0) return;
    if (n >= count) {
        Reset();
        return;
    }
    head = Physical(n);
    count -= n;
    if (anchorLine != kQelUnknown && anchorLine >= n) {
        anchorLine -= n;
        // The second anchor can be lost alone, but does not outlive the first.
        if (anchorLine2 != kQelUnknown) anchorLine2 = anchorLine2 >= n ? anchorLine2 - n : kQelUnknown;
    } else {
        anchorLine = anchorLine2 = kQelUnknown;
    }
}

void DLineManager::RemoveLastLines(uint32_t n, uint32_t newEnd) {
    if (n == 0) return;
    if (n < count) {
        // Located before count shrinks; its entry is not cleared, so its start can still serve as
        // the new end.
        const uint32_t firstDropped = Physical(count - n);
        count -= n;
        tail = Physical(count - 1);
        endPosition = newEnd != kQelUnknown ? newEnd : lines[firstDropped].start;
    } else {
        Reset();
        // With every line gone there is no dropped line to end at: the end is unknown.
        endPosition = newEnd;
    }
    if (anchorLine == kQelUnknown || anchorLine >= count) anchorLine = anchorLine2 = kQelUnknown;
}

void DLineManager::ShiftLinesFrom(uint32_t index, int32_t delta) {
    if (delta == 0 || index >= count) return;
    // Unsigned addition wraps, so a delta of -5 turns 140 into 135. The line before index changes
    // length, as its end is read from the next start.
    for (uint32_t i = index; i < count; ++i) lines[Physical(i)].start += uint32_t(delta);
    if (endPosition != kQelUnknown) endPosition += uint32_t(delta);
}
