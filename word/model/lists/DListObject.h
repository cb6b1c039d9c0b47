// The base of the word model's tables of variable-length records in the table stream: the string tables
// (font table, bookmark names, comment bookmarks, list names) and the list tables. Every byte range it
// inserts into or removes from its table is recorded in a change journal of its own, and undo and redo
// replay those records through the five table operations each subclass supplies.
#pragma once

#include "word/model/records/DDataObject.h"

#include <cstdint>

class VFile;
class VString;

namespace scribon {

constexpr uint32_t kListJournalPlaceholder = 0x7ffe7ffe;
constexpr uint32_t kListJournalBuffer = 512;

// Journal record types.
enum : uint8_t {
    kListRecordInserted = 0,
    kListRecordRemoved = 1,
    kListRecordInsertedExtended = 2,
    kListRecordRemovedExtended = 3,
};

// Table kinds (the FIB pair, or the program's own number).
enum : uint32_t {
    kListKindFonts = 15,
    kListKindBookmarks = 21,
    kListKindCommentBookmarks = 37,
    kListKindListDefinitions = 73,
    kListKindListOverrides = 74,
    kListKindListNames = 91,
    kListKindCustomLevels = 94,
    kListKindXmlComments = 110,
    kListKindXmlBookmarks = 111,
};

// The journal's file name of a kind ("sttbfffn.qel" ...), or null for a kind without a journal.
const char* ListJournalName(uint32_t kind);

class DListObject : public DDataObject {
public:
    DListObject();
    ~DListObject() override;
    DListObject(const DListObject&) = delete;
    DListObject& operator=(const DListObject&) = delete;

    [[nodiscard]] QelError CloseFiles(bool discard) override;
    [[nodiscard]] QelError StartChange() override;
    [[nodiscard]] QelError EndChange() override;
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    [[nodiscard]] QelError FlushJournal() override;
    [[nodiscard]] QelError ClearJournal() override;
    [[nodiscard]] QelError DiscardRedo() override;

    // Keeps the context's platform object, work-file prefix and general journal, and the kind.
    [[nodiscard]] virtual QelError Init(const DataObjectContext* context, uint32_t kind);
    virtual uint16_t GetCount() const = 0;
    // Removes the whole stored table.
    [[nodiscard]] virtual QelError Clear() = 0;
    // Makes an empty stored table again (extended for the extended record types).
    [[nodiscard]] virtual QelError RecreateEmpty(uint8_t recordType) = 0;
    // Puts bytes into the table at an offset of its window, one record more.
    [[nodiscard]] virtual QelError InsertEntryBytes(uint32_t offset, uint32_t length,
                                                    const uint8_t* bytes) = 0;
    // Takes length bytes at offset out, one record less.
    [[nodiscard]] virtual QelError RemoveEntryBytes(uint32_t offset, uint32_t length) = 0;

    // Opens the kind's journal when an earlier run left one (a missing file is no error), checks every
    // group in it (wordErrCorruptJournal for damage; an unfinished last group is dropped) and stands
    // before the first change not yet done. Journalling is on afterwards in every case.
    [[nodiscard]] QelError OpenJournal(uint32_t savedUndoPosition, bool discardOld);
    // Stands at the header of the first group whose change number is at least the position.
    [[nodiscard]] QelError JournalSeekToChange(uint32_t savedUndoPosition);
    // One record of bytes inserted or removed at a window offset; opens the group of the change when
    // none is open. A record that cannot be written whole is taken back.
    [[nodiscard]] QelError JournalRecord(uint8_t type, uint32_t value, uint32_t n, const uint8_t* data);
    // nameOut gets the journal name ("" for a kind without one).
    void GetJournalName(VString* nameOut) const;

    uint32_t UndoPosition() const;
    uint32_t ChangeCount() const;

    // Fields, in the record's order.
    IPlatformModelExtender* extender = nullptr; // borrowed
    const char* prefix = nullptr;               // borrowed
    GChangeJournal* changeJournal = nullptr;    // borrowed
    uint32_t kind = 0;
    VFile* journalFile = nullptr; // owned
    uint32_t groupStart = 0;
    uint32_t groupRecordCount = 0;
    uint8_t journalOpen = 0;
    uint8_t journalling = 0;
    uint8_t groupOpen = 0; // placeholders written, group not yet closed
    uint8_t changeOpen = 0; // between StartChange and EndChange
    uint8_t replaying = 0;  // inside Undo or Redo

private:
    [[nodiscard]] QelError JournalEndGroup();
    [[nodiscard]] QelError UndoOrRedo(bool undo);
    [[nodiscard]] QelError ReplayRecord(uint8_t type, uint32_t value, uint32_t n, const uint8_t* data,
                                        bool undo);
};

}  // namespace scribon
