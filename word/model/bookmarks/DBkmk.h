// The point plex of bookmark starts and ends (and of the comment ranges' starts and ends): text typed
// at a bookmark's edge stays inside it, and a deletion that pulls entries together records where each
// entry stood (the clamp records), so that undo puts it back and redo puts it where the change left it.
#pragma once

#include "word/model/plex/DPointPlex.h"

#include <cstdint>
#include <vector>

namespace scribon {

constexpr uint32_t kBkmkClampRemoved = 0x7ffe7ffe;
constexpr uint32_t kBkmkNoEnd = 0xFFFF;       // a start whose end a .docx import has not met yet
constexpr uint32_t kBkmkMaxCount = 32767;     // end indices are signed 16-bit values
constexpr uint32_t kBkmkChangedFlag = 0x20;   // bit of the change-flags record

// One position clamp of the open change (kept in memory until EndChange).
struct BkmkClampRecord {
    uint32_t journalOffset; // where the type-4 journal record of the move begins
    uint32_t index;         // kBkmkClampRemoved once the entry is gone
    uint32_t limit;         // the end of the deleted range (or the change's pending first position)
    uint32_t oldCp;
    uint32_t newCp;
};

// The data element of a start entry: the end entry's index in its low 16 bits (signed), two bytes kept.
struct BkmkStartData {
    int16_t endIndex;
    uint16_t other;
};

struct BkmkEndIndexChange {
    uint32_t start;
    BkmkStartData old;
};

class DBkmk : public DPointPlex {
public:
    DBkmk();
    ~DBkmk() override;

    [[nodiscard]] QelError CompleteLoad() override;
    [[nodiscard]] QelError EndChange() override;
    [[nodiscard]] QelError OnTextInserted(uint32_t cp, uint32_t length) override;
    [[nodiscard]] QelError InsertEntry(uint32_t index, uint32_t cp, const void* element) override;
    [[nodiscard]] QelError RemoveEntry(uint32_t index) override;
    // One move of the stored form; the clamps of the removed entries are dropped.
    [[nodiscard]] QelError RemoveEntries(uint32_t first, uint32_t n) override;
    [[nodiscard]] QelError OnTextDeleted(uint32_t start, uint32_t end) override { return DeleteRangeInBulk(start, end); }
    [[nodiscard]] QelError ShiftEntriesNow(uint32_t cp, int32_t delta, uint32_t flag) override;

    // Every start whose end index is at least endIndex gets it raised (or lowered, deleting) by one,
    // journalled. changed (may be null) receives each changed start and its old value, for a take-back.
    [[nodiscard]] QelError RenumberEndIndices(uint32_t endIndex, bool deleting,
                                              std::vector<BkmkEndIndexChange>* changed = nullptr);
    // Puts the end indices back as changed holds them (journalled), last change first.
    [[nodiscard]] QelError RestoreEndIndices(const std::vector<BkmkEndIndexChange>& changed);
    // Entries in [a, b] move to a (bookmark kinds leave one already at a alone), each with a clamp.
    [[nodiscard]] QelError CollapseRange(uint32_t a, uint32_t b);
    // A clamp of old and new position c for every entry at exactly c.
    [[nodiscard]] QelError RecordClampAtPosition(uint32_t cp);
    // The entry at index was removed: its clamps are marked and those of later entries follow it.
    void DropClampIndex(uint32_t index);
    // Journals the move of entry index from oldCp to newCp, caused by a deletion ending at rangeEnd.
    [[nodiscard]] QelError RecordClamp(uint32_t oldCp, uint32_t index, uint32_t newCp, uint32_t rangeEnd);
    void FreeClamps();

    bool IsBookmarkKind() const { return PlexIsBookmarkPlex(this); }

    uint32_t clampCount = 0;
    BkmkClampRecord* clampRecords = nullptr; // C heap; owned
};

}  // namespace scribon
