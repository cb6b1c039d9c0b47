// The plex that divides a .docx document's text into editable and locked ranges (kind 97): the text
// of fields and content controls is locked while the stories are indexed, the model locks a hyperlink
// field it inserts, and what the user types becomes editable. Each range carries a 16-bit flag, 1
// editable, 0 locked, 2 bound (locked, and not to be edited). Its text shifts are journalled as records of their own (type 5: pending index
// and delta) instead of being redone from the change journal.
#pragma once

#include "word/model/plex/DRangePlex.h"

namespace scribon {

constexpr uint16_t kEditableRange = 1;
constexpr uint16_t kLockedRange = 0;
// A locked range whose text stands for a document property (a content control bound to one): its text
// is never edited, since the property would no longer say what the text says.
constexpr uint16_t kBoundRange = 2;
constexpr uint32_t kXmlEditablePlexKind = 97;

class DXmlEditablePlex : public DRangePlex {
public:
    DXmlEditablePlex() = default;
    ~DXmlEditablePlex() override = default;

    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    [[nodiscard]] QelError OnTextInserted(uint32_t cp, uint32_t length) override;
    [[nodiscard]] QelError OnTextDeleted(uint32_t start, uint32_t end) override;
    [[nodiscard]] QelError ApplyPendingShift() override;
    bool PendingShiftIsJournalled() const override { return true; }
    [[nodiscard]] QelError UndoJournalRecord(uint8_t type) override;
    [[nodiscard]] QelError RedoJournalRecord(uint8_t type) override;
    // The type-5 records carry the shifts: nothing to redo from the change journal.
    [[nodiscard]] QelError ShiftEntriesNow(uint32_t cp, int32_t delta, uint32_t flag) override;

    // Called by the story index build at the start and end of a content control and at a field's begin
    // and end; nested pairs count depth, and the outermost pair makes one locked range.
    void BeginLockedRange(uint32_t cp);
    [[nodiscard]] QelError EndLockedRange(uint32_t cp);
    // Inside an open locked stretch: the stretch holds a control bound to a document property, and
    // the range it makes is a bound one.
    void MarkLockedRangeBound() { lockBound = lockDepth > 0; }
    // Makes [start, end) one locked range (journalled). wpdmErrIndexOutOfRange, before anything
    // changes, for a stretch that is empty or reaches the plex's final position.
    [[nodiscard]] QelError LockRange(uint32_t start, uint32_t end);

    [[nodiscard]] QelError GetFlag(uint32_t index, uint16_t* flag);

    uint32_t lockDepth = 0;
    uint32_t lockStart = 0;
    bool lockBound = false;

private:
    [[nodiscard]] QelError ReplayShiftRecord(bool undo);
    [[nodiscard]] QelError SetFlag(uint32_t index, uint16_t flag);

    bool replaying = false;
};

}  // namespace scribon
