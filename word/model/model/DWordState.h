// The model's saved state ("SavedState.qel" after the document id): how far the document has moved since
// its last save (the undo position and the steps recorded in the journals), the life status that tells
// the next run whether the work files hold unsaved work, the selection, and the view's layout. It is a
// data object, so the change notices keep its counters in step with the journals.
#pragma once

#include "word/model/records/DDataObject.h"
#include "word/model/journals/GChangeJournal.h"

#include <cstdint>

class IPlatformModelExtender;
class VFile;

namespace scribon {

class DWordViewState;
class GChangeJournal;
class SelectionList;
class StoryCpMapper;

constexpr uint32_t kWordStateVersion = 1;
constexpr uint32_t kWordStateHeaderSize = 18; // version, status, undo position, step count, range count

class DWordState : public DDataObject, public IWordUndoState {
public:
    DWordState() = default;
    ~DWordState() override;
    DWordState(const DWordState&) = delete;
    DWordState& operator=(const DWordState&) = delete;

    // Opens prefix + "SavedState.qel" (created empty and written at once with create). A state left by
    // a recovery under way (status 4) turns every journaled step into a redo step; otherwise the saved
    // selection becomes the selection. All pointers are borrowed. A version above 1 is
    // wpdmErrWorkingFileIsTooNew; counts that do not fit the file are wordErrCorruptJournal.
    [[nodiscard]] QelError Open(StoryCpMapper* mapper, IPlatformModelExtender* platformObject, const char* prefix,
                                bool create, SelectionList* selectionList);

    // Data object slots. The counters move once per step: EndChange only on the notice that closes the
    // step, Undo at the step's first record, Redo at its last (the general journal tells which).
    [[nodiscard]] QelError CloseFiles(bool discard) override;
    [[nodiscard]] QelError Flush() override;
    [[nodiscard]] QelError EndChange() override;
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    [[nodiscard]] QelError FlushJournal() override;
    [[nodiscard]] QelError DiscardRedo() override;
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) override;

    [[nodiscard]] QelError SetStatus(uint32_t newStatus);
    [[nodiscard]] QelError LoadViewState(DWordViewState* record);
    [[nodiscard]] QelError SaveViewState(DWordViewState* record);

    uint32_t GetUndoPosition() const override { return undoPosition; }
    uint32_t GetChangeCount() const override { return stepCount; }

    // Fields, in order.
    VFile* stateFile = nullptr;               // owned
    SelectionList* selection = nullptr;       // borrowed
    StoryCpMapper* storyMapper = nullptr;     // borrowed
    IPlatformModelExtender* platform = nullptr; // borrowed
    uint16_t status = 0;
    uint32_t undoPosition = 0;
    uint32_t stepCount = 0;
    GChangeJournal* generalJournal = nullptr; // borrowed; set when the model hands the state to its journal

private:
    [[nodiscard]] QelError SeekToViewState();
};

}  // namespace scribon
