// DPowerPointChange: the .ppt model's change journal ("RecordChanges.qel"). Every edit tracks the records
// it is about to change or has just inserted; committing a group stores, per record, only the bytes that
// differ before and after, so undo and redo replay record edits, and the saved-state file keeps the undo
// point so that a later run can resume or replay the work.
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/messaging/DMessage.h"
#include "slides/model/IModel.h"
#include "slides/ppt/PptJournalFormat.h"

#include <cstdint>
#include <vector>

class IPlatformModelExtender;
struct ListenerMap;

namespace vistrel {

class DPowerPointFile;
struct SavedStateFile;

// Group kinds.
enum PptChangeKind : uint8_t {
    kChangeText = 1,
    kChangeParagraphLevel = 2,
    kChangeDeleteSlide = 3,
    kChangeInsertSlide = 4,
    kChangeSlideOrder = 5,
};

// Journal modes while the model shifts data.
enum PptChangeMode : uint32_t {
    kChangeModeNormal = 0,
    kChangeModeUndo = 1,
    kChangeModeRedo = 2,
};

class DPowerPointChange final : public IListener {
public:
    DPowerPointChange() = default;
    DPowerPointChange(const DPowerPointChange&) = delete;
    DPowerPointChange& operator=(const DPowerPointChange&) = delete;
    ~DPowerPointChange() override;

    // Opens the journal of prefix: fresh makes it new and empty; an existing one is checked up to the
    // saved undo point and positioned there, or, when the saved state is "being rebuilt", cut at the
    // point and positioned at 0 for replay. Registers on key 2000. Borrows model, services and state.
    [[nodiscard]] QelError Open(DPowerPointFile* model, IPlatformModelExtender* services, SavedStateFile* state,
                                const char* prefix, bool fresh);
    // Unregisters and closes the file; discard deletes (or empties) it.
    [[nodiscard]] QelError Close(bool discard);

    // Opens a group of kind, committing an open one first (not as the end of a step).
    [[nodiscard]] QelError StartGroup(uint8_t kind);
    // Ends the undo step: the open group gets the last-of-step bit and is committed.
    [[nodiscard]] QelError EndGroup();
    bool GroupOpen() const { return state != 0; }
    // Tracks the record at offset before it changes or goes (isNew false), or right after it was inserted
    // (isNew true). A group of kind 1 is opened when none is.
    [[nodiscard]] QelError TrackRecord(uint32_t offset, bool isNew);
    // The tracked new record at offset carries persistId (it entered the persist directory).
    [[nodiscard]] QelError RecordPersistId(uint32_t offset, uint32_t persistId);
    // The order change of a slide reorder (kind 5); nothing when the two orders are equal.
    [[nodiscard]] QelError RecordSlideOrder(const std::vector<uint32_t>& oldIds, const std::vector<uint32_t>& newIds);

    // An edit refused part way (its working stream met a full storage): the open group's records go back
    // to their state before it, nothing of it reaches the journal, and the steps before it stay as the
    // journal holds them.
    [[nodiscard]] QelError TakeBack();
    // Undo and redo of whole steps; reload flags are applied through the model.
    [[nodiscard]] QelError Undo();
    [[nodiscard]] QelError Redo();
    bool CanUndo() const { return undoPoint > 0 || state != 0; }
    bool CanRedo() const { return state == 0 && undoPoint < journalSize; }
    uint32_t UndoPoint() const { return undoPoint; }
    // Empties the journal (a save into the document itself made the edits part of the file).
    [[nodiscard]] QelError Clear();
    // Flushes the journal file.
    [[nodiscard]] QelError Flush();
    // While held, the undo point is not written to the saved state: a recovery replaying the journal
    // keeps the point the journal was cut at until the whole of it is applied, so a kill in the middle of
    // the replay leaves a journal the next recovery replays whole again. Releasing writes the point.
    [[nodiscard]] QelError HoldUndoPoint(bool hold);

    // Key 2000, type 1: tracked records follow the data shifts of the working stream.
    QelError ReceiveMessage(uint32_t key, IMessage* message) override;

private:
    struct Tracked {
        uint32_t offset = 0;
        uint32_t persistId = 0;
        uint8_t flags = 0;
        uint16_t typeBefore = 0, versionInstanceBefore = 0;
        uint32_t lengthBefore = kJournalNoRecord;
        std::vector<uint8_t> before;
        uint32_t lengthAfter = kJournalNoRecord;
    };

    QelError Commit(bool endOfStep, bool* wrote);
    // The open group as a commit writes it: each tracked record's bytes before and after.
    QelError BuildGroup(PptJournalGroup* group);
    void ForgetOpenGroup();
    // A group undone from its entries, with the model's lists and selection.
    QelError ApplyBack(const PptJournalGroup& group);
    // A commit or flush the storage refused (anything else is answered as it is): the open group is
    // taken back, or the group just counted is undone from the bytes the journal keeps and cut.
    QelError TakeBackRefused(QelError e, bool wrote);
    QelError ApplyGroup(const PptJournalGroup& group, bool undo, uint32_t* reloadFlags);
    QelError ApplyOrder(const PptJournalGroup& group, bool undo);
    QelError StoreUndoPoint();
    PptJournalSelection SelectionNow() const;

    VFile journal;
    VFile* stream = nullptr; // the working document stream, borrowed
    DPowerPointFile* model = nullptr;
    IPlatformModelExtender* services = nullptr;
    ListenerMap* listeners = nullptr;
    SavedStateFile* savedState = nullptr;
    bool undoPointHeld = false;
    bool registered = false;
    uint32_t mode = kChangeModeNormal;
    uint8_t state = 0; // kind plus the step bits; 0 no group open
    PptJournalSelection start;
    std::vector<Tracked> tracked; // sorted by offset
    std::vector<uint32_t> orderOld, orderNew;
    uint32_t orderFirst = 0;
    bool hasOrder = false;
    uint32_t undoPoint = 0;
    uint32_t journalSize = 0;
    // Where the last group written in the open step begins (kJournalNoRecord when none).
    uint32_t lastWrittenStart = kJournalNoRecord;
};

}  // namespace vistrel
