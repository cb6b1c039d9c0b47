// The groups of the .ppt model's change journal ("RecordChanges.qel") as bytes: each group is a state
// byte, the start and end selections, a body (record entries, or a slide order change) and its own size
// behind it, so the journal can be read forwards for redo and backwards for undo. A group read back is
// checked whole against its size and the file before anything in it is used.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <vector>

class VFile;

namespace vistrel {

constexpr uint8_t kJournalFirstOfStep = 0x80;
constexpr uint8_t kJournalLastOfStep = 0x40;
constexpr uint8_t kJournalKindMask = 0x1F;
constexpr uint8_t kJournalKindSlideOrder = 5;
constexpr uint32_t kJournalGroupFixedBytes = 25; // state byte and the two selections
constexpr uint32_t kJournalMaxEntriesPerGroup = 255;
constexpr uint32_t kJournalNoRecord = 0x7FFE7FFE; // a length: the record did not exist / no longer exists

constexpr uint8_t kJournalHeaderBefore = 1;
constexpr uint8_t kJournalHeaderAfter = 2;
constexpr uint8_t kJournalPersistId = 4;

struct PptJournalSelection {
    uint16_t slide = 0;
    uint16_t text = 0;
    uint32_t anchor = 0;
    uint32_t active = 0;
};

struct PptJournalEntry {
    uint32_t offset = 0;    // of the record in the working document stream
    uint32_t dataStart = 0; // where the changed bytes begin within its data
    uint8_t flags = 0;
    uint16_t typeBefore = 0, versionInstanceBefore = 0;
    uint32_t lengthBefore = 0;
    std::vector<uint8_t> before;
    uint16_t typeAfter = 0, versionInstanceAfter = 0;
    uint32_t persistId = 0;
    uint32_t lengthAfter = 0;
    std::vector<uint8_t> after;
};

struct PptJournalGroup {
    uint8_t state = 0; // kind in bits 0-4, plus kJournalFirstOfStep / kJournalLastOfStep
    PptJournalSelection start, end;
    std::vector<PptJournalEntry> entries; // kinds 1 to 4
    uint32_t orderFirst = 0;              // kind 5
    std::vector<uint32_t> oldIds, newIds; // kind 5, equally long
};

// Writes the group at the journal's position. More entries than one count byte holds go out as several
// groups of the same step: the first keeps the first-of-step bit, the last the last-of-step bit.
[[nodiscard]] QelError PptJournalWriteGroup(VFile* journal, const PptJournalGroup& group);
// Reads the group that starts at offset; next := the offset behind it. ssdmErrInvalidChangeData when the
// group's size, its entries or its lengths do not fit the group or the file.
[[nodiscard]] QelError PptJournalReadGroup(VFile* journal, uint32_t offset, PptJournalGroup* group,
                                           uint32_t* next);
// Reads the group that ends at end (undo walks backwards); start := where it begins.
[[nodiscard]] QelError PptJournalReadGroupBefore(VFile* journal, uint32_t end, PptJournalGroup* group,
                                                 uint32_t* start);
// Checks every group from the start of the journal up to the undo point, which must fall on a group's end.
[[nodiscard]] QelError PptJournalCheck(VFile* journal, uint32_t undoPoint);

}  // namespace vistrel
