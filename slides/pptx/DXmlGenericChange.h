// The Open XML slideshow model's journal of changes ("GenericChange.qel"): one 29-byte record per change
// of the model (its kind, a stamp that names it for good, the selection before and after it). The part
// objects keep the bytes of each change in their own change files, tagged with the stamp; this journal
// decides which change is current, so whole user actions can be undone, redone and replayed after a crash.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/io/VFile.h"
#include "slides/model/IModel.h"

#include <cstdint>

class IPlatformModelExtender;

namespace vistrel {

struct SavedStateFile;

constexpr uint32_t kGenericChangeRecordSize = 29;
constexpr uint8_t kGenericChangeOpensAction = 0x80;
constexpr uint8_t kGenericChangeClosesAction = 0x40;
constexpr uint8_t kGenericChangeKindMask = 0x3F;
constexpr uint32_t kGenericChangeNoStamp = 0xFFFFFFFF;
// The kind of a change that put a shape on a slide (a title made for a slide without one): its undo and
// redo change the slide's shape list, not only a text.
constexpr uint8_t kGenericChangeShapeAdded = 6;
constexpr const char kGenericChangeFileName[] = "GenericChange.qel";

class DXmlGenericChange {
public:
    DXmlGenericChange() = default;
    virtual ~DXmlGenericChange();
    DXmlGenericChange(const DXmlGenericChange&) = delete;
    DXmlGenericChange& operator=(const DXmlGenericChange&) = delete;

    // A journal left by a crashed run (saved document state 4) is cut to its saved length and positioned
    // at 0 for replay; any other existing one is positioned at its saved length.
    [[nodiscard]] QelError Open(SavedStateFile* savedState, IPlatformModelExtender* extender,
                                ISelectionProvider* model, const char* prefix, bool create);
    [[nodiscard]] QelError Close(bool discard);
    [[nodiscard]] QelError FlushJournal();
    // kind 0 only ends a pending change.
    [[nodiscard]] QelError BeginChange(uint8_t kind);
    [[nodiscard]] QelError EndChange();
    [[nodiscard]] QelError StepBack();
    [[nodiscard]] QelError StepForward();
    [[nodiscard]] QelError ResetAfterReplay();
    // While held, ResetAfterReplay leaves the saved journal length alone: the replay of a crashed run keeps
    // the length the journal was cut to until all of it is applied, so a kill in the middle of the replay
    // leaves the whole journal to the next restore. Releasing writes the length at the position.
    [[nodiscard]] QelError HoldLength(bool hold);
    // Applied changes, counting one being replayed.
    uint32_t GetChangeCount();
    // The stamp of change k (from 1); kGenericChangeNoStamp past the end, for 0, or when it cannot be read.
    uint32_t GetStamp(uint32_t k);
    [[nodiscard]] QelError Clear();
    [[nodiscard]] QelError TrimAfterReplay();
    bool CanUndo();
    bool CanRedo();

    // The change being recorded, or replayed after a step.
    uint8_t Flags() const { return pendingFlags; }
    uint32_t Stamp() const { return pendingStamp; }
    bool InChange() const { return pendingFlags != 0; }
    int32_t Direction() const { return direction; }
    bool IsOpen() const { return open != 0; }
    const PresSelection& SelectionBefore() const { return before; }
    const PresSelection& SelectionAfter() const { return after; }

private:
    // The saved state's journal length becomes the position.
    QelError StoreLength();
    [[nodiscard]] QelError WriteRecord();
    [[nodiscard]] QelError ReadRecord();

    VFile file;
    IPlatformModelExtender* extender = nullptr;
    ISelectionProvider* model = nullptr;
    SavedStateFile* savedState = nullptr;
    PresSelection before{};
    PresSelection after{};
    uint8_t pendingFlags = 0;
    uint32_t pendingStamp = 0;
    uint32_t open = 0;
    int32_t direction = 0;
    bool lengthHeld = false;
};

}  // namespace vistrel
