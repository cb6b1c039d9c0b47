// The paragraph plex of both word models: one range per paragraph of the whole document (all stories,
// in document positions) whose element tells the paragraph's table nesting level, whether its mark ends
// a table row, and whether and how it belongs to a list. The models answer their table and row
// questions from it and the list managers read the lists in use from it. Stored in the table stream
// under the program's own FIB entry 95 (not part of the Word format), journalled in "lvc.qel".
#pragma once

#include "word/model/plex/DRangePlex.h"

#include <cstdint>

namespace scribon {

class DStream;
struct DDataChangeEntry;

// The element as held in memory: level, flags, list id, sequence key (stored as level, flags, key, id).
struct LvcElement {
    uint8_t level;        // table nesting level, 0 outside tables
    uint8_t flags;        // kLvc* bits, list level in bits 4-7
    uint16_t listId;      // 1-based list override index, 0 outside lists
    uint32_t sequenceKey; // lsid of the list the override refers to
};

constexpr uint8_t kLvcRowEnd = 0x01;       // the mark ends a table row at its own level
constexpr uint8_t kLvcHead = 0x02;         // first paragraph of its list sequence
constexpr uint8_t kLvcSectionMark = 0x04;  // a list paragraph holding only a section mark
constexpr uint8_t kLvcKept = 0x08;         // carried along; a split leaves it on the second part
constexpr uint32_t kLvcNone = 0x7FFF7FFF;  // no such range
constexpr uint32_t kLvcNoBound = 0x7FFE7FFE;
constexpr int32_t kLvcLevelUnknown = 0x7FFE7FFE;
constexpr uint32_t kLvcListDataChanged = 4; // entry flag of the change notice
constexpr int32_t kLvcKind = 95;

inline uint32_t LvcListLevel(const LvcElement& e) { return e.flags >> 4; }

class DLvc : public DRangePlex {
public:
    DLvc() = default;
    ~DLvc() override = default;

    // The stored plex of the FIB's entry 95 when it describes the document: an lcb of 4 + 12n, CPs
    // that ascend, and a last CP of the documents's total length + 2. Anything else is set aside
    // (the entry becomes 0, 0) and rebuildNeeded tells the caller to build the plex from the paragraphs.
    [[nodiscard]] QelError Load(const DataObjectContext* context);

    [[nodiscard]] QelError OnTextDeleted(uint32_t start, uint32_t end) override;
    [[nodiscard]] QelError InsertBoundary(uint32_t index, uint32_t cp, const void* element) override;
    [[nodiscard]] QelError RemoveBoundary(uint32_t index) override;
    // The last range's end is reported 2 positions before its stored end.
    [[nodiscard]] QelError GetRange(uint32_t index, uint32_t* start, uint32_t* end, void* element) override;
    [[nodiscard]] QelError SetRange(uint32_t index, const uint32_t* start, const uint32_t* end,
                                    const void* element) override;
    // Keeps the head-of-sequence flags right when a paragraph's list changes.
    [[nodiscard]] QelError ChangeRangeData(uint32_t index, uint32_t cp, const void* element,
                                           bool afterShift) override;
    [[nodiscard]] QelError SplitRangeAt(uint32_t cp) override;

    // The run of ranges at level or deeper around the range holding position (the table at that
    // nesting level). Bounds are kLvcNoBound when absent; start or end may be null.
    [[nodiscard]] QelError FindLevelRunExtent(uint32_t position, uint32_t level, uint32_t lowerBound,
                                              uint32_t upperBound, uint32_t* start, uint32_t* end);
    // The stretch of ranges at the holding range's own level.
    [[nodiscard]] QelError FindSameLevelRunExtent(uint32_t position, uint32_t lowerBound, uint32_t upperBound,
                                                  uint32_t* start, uint32_t* end);
    // The table row at level around the range holding position.
    [[nodiscard]] QelError GetListRun(uint32_t position, uint32_t level, uint32_t* start, uint32_t* end);
    [[nodiscard]] QelError FindPrevRangeOfList(uint32_t sequenceKey, uint32_t from, bool headsOnly,
                                               uint32_t* index);
    [[nodiscard]] QelError FindNextHeadOfList(uint32_t sequenceKey, uint32_t from, uint32_t* index);
    [[nodiscard]] QelError MarkNextAsHead(uint32_t sequenceKey, uint32_t from, uint32_t indexOffset, bool journal,
                                          bool afterShift);
    // Widens the notice's levels with the level at the end of the story's changed range.
    [[nodiscard]] QelError RecordLevelAtRemembered();
    // Removes every byte of FIB entry kind from the table stream (before a save).
    [[nodiscard]] static QelError DeleteStoredData(const DataObjectContext* context, uint32_t kind);

    bool rebuildNeeded = false;

private:
    [[nodiscard]] QelError ReadElement(uint32_t index, LvcElement* element);
    DDataChangeEntry* SummaryEntry();
    void WidenLevels(uint32_t level, bool startWhenUnknown);
    [[nodiscard]] QelError WalkExtent(uint32_t position, uint32_t level, bool sameLevel, uint32_t lowerBound,
                                      uint32_t upperBound, uint32_t* start, uint32_t* end);
    // Takes the open group's last addition of boundary (with its after-shift element change) back.
    [[nodiscard]] QelError TakeBackAddition(uint32_t boundary, uint32_t cp, bool* takenBack);
    [[nodiscard]] QelError SetElementJournalled(uint32_t index, const LvcElement& element, bool afterShift);
};

}  // namespace scribon
