// The line table of one paragraph on screen: where each laid-out line starts and one value of its owner's
// per line. A long paragraph is laid out only around the visible part, so the table is a window onto its
// lines: a ring that grows by doubling up to a limit, keeps room in front of its first line for lines
// added above, and drops the lines farthest from its anchor once the limit is reached. The word view's
// text blocks and the slideshow's text frames share it; each hands in the error codes of its own module.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

struct LineEntry {
    uint32_t start; // story position of the line's first character
    uint32_t value; // the owner's per-line value
};

// What GetLine gives and the adding operations take.
struct LineInfo {
    uint32_t start;
    uint32_t end; // story position after the line
    uint32_t value;
    uint32_t index; // logical index, 0 = first line
};

// The codes a table answers, so that every owner reports its own module's.
struct LineTableErrors {
    QelError memory;          // an allocation failed
    QelError invalidArgument; // a missing out-argument or an index that cannot be inserted at
    QelError noSuchLine;      // an index outside the table
};

constexpr LineTableErrors kWordLineTableErrors{wordViewErrMemoryError, wordViewErrIndexOutOfRange,
                                               wordViewErrNoSuchLine};

class DLineManager {
public:
    explicit DLineManager(const LineTableErrors& errors = kWordLineTableErrors);
    virtual ~DLineManager();
    DLineManager(const DLineManager&) = delete;
    DLineManager& operator=(const DLineManager&) = delete;

    [[nodiscard]] QelError AllocateLines();
    void Reset();
    [[nodiscard]] QelError GetLine(uint32_t index, LineInfo* info) const;
    [[nodiscard]] QelError GetNextLine(LineInfo* info) const;
    [[nodiscard]] QelError GetPrevLine(LineInfo* info) const;
    // The logical index of the line holding position, or kQelUnknown.
    uint32_t FindLine(uint32_t position) const;
    [[nodiscard]] QelError AppendLine(const LineInfo* info, uint32_t endPosition, bool force);
    [[nodiscard]] QelError InsertLine(const LineInfo* info);
    [[nodiscard]] QelError SetLine(const LineInfo* info);
    // Copies other's lines in front of the first line; other keeps them (its first lines may be dropped
    // when it holds more than half the limit).
    [[nodiscard]] QelError PrependLines(DLineManager* other);
    void RemoveFirstLines(uint32_t n);
    // newEnd kQelUnknown: the end becomes the start of the first dropped line (none when every line goes).
    void RemoveLastLines(uint32_t n, uint32_t newEnd);
    void ShiftLinesFrom(uint32_t index, int32_t delta);

    // The slideshow's text blocks call these by their own names; they are the operations above.
    [[nodiscard]] QelError Initialize() { return AllocateLines(); }
    [[nodiscard]] QelError GetPreviousLine(LineInfo* info) const { return GetPrevLine(info); }
    [[nodiscard]] QelError ReplaceLine(const LineInfo* info) { return SetLine(info); }
    [[nodiscard]] QelError EnsureRoom(bool atBack, uint32_t keep, uint32_t n);
    [[nodiscard]] QelError Grow(uint32_t n);
    [[nodiscard]] QelError MakeRoomInFront(uint32_t n);

    uint32_t Count() const { return count; }
    uint32_t EndPosition() const { return endPosition; }
    uint32_t Size() const { return size; }
    uint32_t Head() const { return head; }
    uint32_t Tail() const { return tail; }
    uint32_t Limit() const { return limit; }
    bool HasRing() const { return lines != nullptr; }

    // The two lines the owner remembers; kept pointing at the same lines as the table changes.
    uint32_t anchorLine = kQelUnknown;
    uint32_t anchorLine2 = kQelUnknown;

    // Test hook: the n-th allocation from now on fails (0: none).
    uint32_t failAllocationAt = 0;

private:
    uint32_t Physical(uint32_t index) const {
        uint32_t p = head + index;
        return p >= size ? p - size : p;
    }
    uint32_t Successor(uint32_t p) const { return p + 1 == size ? 0 : p + 1; }
    bool Wrapped() const { return count > 0 && head > tail; }
    void* AllocateRing(uint32_t entries, void* old);

    LineTableErrors errors;
    uint32_t size = 15;
    uint32_t head = 1;
    uint32_t tail = 1;
    uint32_t limit = 2500;
    uint32_t count = 0;
    uint32_t endPosition = kQelUnknown;
    LineEntry* lines = nullptr; // C heap, owned
};
