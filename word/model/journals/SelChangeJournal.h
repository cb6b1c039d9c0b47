// The selection journals: copies of multi-range selections kept per change number, so that undo and redo
// give back the selection that belonged to a change. The model keeps two: "SelChange.qel" for the
// selection before a change and "RSelChange.qel" for the one after it. Each file is a sequence of
// records (change number, count, count pairs of positions, count, change number), little-endian, in
// the order of their change numbers; its position follows the undo position like every other journal.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class IPlatformModelExtender;
class VFile;

namespace scribon {

class GChangeJournal;
class SelectionList;

constexpr uint32_t kSelJournalBuffer = 512;
constexpr uint32_t kSelJournalRecordOverhead = 16;

class SelChangeJournal {
public:
    SelChangeJournal() = default;
    ~SelChangeJournal();
    SelChangeJournal(const SelChangeJournal&) = delete;
    SelChangeJournal& operator=(const SelChangeJournal&) = delete;

    // Keeps its arguments (all borrowed; prefix is copied) and opens the journal file when it exists,
    // standing at the first record whose number is at least savedUndoPosition. A record that a crash
    // left cut short at the end is dropped; any other record that does not add up is
    // wordErrCorruptJournal.
    [[nodiscard]] QelError Open(uint32_t redo, GChangeJournal* journal, SelectionList* selectionList,
                                IPlatformModelExtender* platformObject, const char* namePrefix,
                                uint32_t savedUndoPosition);
    // Records the selection under number (kQelUnknown: the undo position) unless it is empty or the
    // record just before the position already carries that number.
    [[nodiscard]] QelError RecordSelection(uint32_t number);
    // Walks to the record of number (backwards: stands after it; forwards: at its start).
    [[nodiscard]] QelError FindRecord(bool backwards, uint32_t number, bool* foundOut);
    // Reads the record before (backwards) or at the position into the selection list and moves over it.
    [[nodiscard]] QelError ReadSelection(bool backwards);
    // The same into another list (which keeps its story).
    [[nodiscard]] QelError ReadSelectionInto(bool backwards, SelectionList* target);
    // Moves over the record before (backwards) or at the position without reading it.
    [[nodiscard]] QelError SkipRecord(bool backwards);
    [[nodiscard]] QelError TrimIfRedoPending();
    [[nodiscard]] QelError Clear();
    [[nodiscard]] QelError Flush();
    [[nodiscard]] QelError DiscardRedo();
    [[nodiscard]] QelError CloseFiles(bool discard);

    // The journal's position in bytes (0 without a file), and whether it stands at the end.
    uint32_t Position() const;
    bool AtEnd() const;

    // Fields, in order.
    VFile* journalFile = nullptr;             // owned; null until a file exists
    GChangeJournal* changeJournal = nullptr;  // borrowed: undo counters and the pending record's story
    SelectionList* selection = nullptr;       // borrowed
    IPlatformModelExtender* platform = nullptr; // borrowed
    char prefix[12] = {};
    uint32_t redoFlag = 0;

private:
    const char* FileName() const { return redoFlag ? "RSelChange.qel" : "SelChange.qel"; }
    [[nodiscard]] QelError CreateFile();
    [[nodiscard]] QelError SeekToChange(uint32_t savedUndoPosition);
    [[nodiscard]] QelError ReadU32At(uint32_t offset, uint32_t* value);
    // Checks the record that starts at start (its header, size and trailer) and gives its count.
    [[nodiscard]] QelError CheckRecordAt(uint32_t start, uint32_t size, uint32_t* numberOut, uint32_t* countOut);
    // The same for the record that ends at end.
    [[nodiscard]] QelError CheckRecordBefore(uint32_t end, uint32_t* numberOut, uint32_t* countOut);
    uint32_t UndoPosition() const;
    uint32_t ChangeCount() const;
};

}  // namespace scribon
