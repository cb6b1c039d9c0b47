// The general change journal "GChange.qel": one 14-byte record per edit step (where, how many characters
// went in and out, in which story, of which kind, whether it begins or ends an undo step). Undo walks it
// backwards and Redo forwards; its position always stands at the current undo point, so that a run
// after a crash can replay it.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class IPlatformModelExtender;
class VFile;

namespace scribon {

class StoryCpMapper;

constexpr uint32_t kChangeRecordSize = 14;
constexpr uint32_t kChangeNoPosition = 0x3fffffff;
constexpr uint16_t kChangeFlagBegin = 0x100;
constexpr uint16_t kChangeFlagEnd = 0x200;
constexpr uint16_t kChangeFlagParagraph = 0x400;
constexpr uint16_t kChangeFlagScope2 = 0x800;
constexpr uint16_t kChangeFlagScope3 = 0x1000;
// Kinds whose record holds a changed range rather than counts.
constexpr uint32_t kChangeKindRange1 = 1;
constexpr uint32_t kChangeKindRange4 = 4;

// The model's undo counters (its saved state): undo position = steps done, change count = steps recorded.
class IWordUndoState {
public:
    virtual ~IWordUndoState() = default;
    virtual uint32_t GetUndoPosition() const = 0;
    virtual uint32_t GetChangeCount() const = 0;
};

class GChangeJournal {
public:
    GChangeJournal();
    ~GChangeJournal();
    GChangeJournal(const GChangeJournal&) = delete;
    GChangeJournal& operator=(const GChangeJournal&) = delete;

    // Opens prefix + "GChange.qel" (created empty with create) and stands after the undoPosition-th
    // step: after the record that ends it. A record cut short, or a step that a crash left without its
    // end record, is dropped from the file; a file with fewer steps than undoPosition is refused
    // (wordErrCorruptJournal). Both borrowed pointers must outlive the journal.
    [[nodiscard]] QelError Open(StoryCpMapper* mapper, IPlatformModelExtender* platform, const char* prefix,
                                uint32_t undoPosition, bool create);
    void BeginChange();
    void ContinueRecord();
    void NoteInsertion(uint32_t position, uint32_t length);
    void NoteDeletion(uint32_t start, uint32_t end);
    void NoteRange(uint32_t start, uint32_t end);
    [[nodiscard]] QelError WriteRecord();
    [[nodiscard]] QelError EndChange();
    void ResetIfIdle();
    [[nodiscard]] QelError ReadPrevious();
    [[nodiscard]] QelError ReadNext();
    [[nodiscard]] QelError ReadRecord();
    [[nodiscard]] QelError Clear();
    [[nodiscard]] QelError DiscardRedo();
    [[nodiscard]] QelError Flush();
    [[nodiscard]] QelError CloseFiles(bool discard);

    // The flags word of the collected record, packed as stored.
    uint16_t PackedFlags() const;
    void EmptyRecord();
    // The journal's position in bytes (0 without a file).
    uint32_t Position() const;

    VFile* journalFile = nullptr;          // owned
    StoryCpMapper* storyMapper = nullptr;  // borrowed
    IWordUndoState* wordState = nullptr;   // borrowed; set by the model
    IPlatformModelExtender* platform = nullptr; // borrowed
    uint8_t stepOpen = 0;
    uint8_t pending = 0;
    uint32_t firstPosition = kChangeNoPosition;
    uint32_t insertedCount = 0;
    uint32_t secondValue = 0;
    uint8_t story = 7;
    uint32_t kind = 0;
    uint8_t flagBegin = 0;
    uint8_t flagEnd = 0;
    uint8_t flagParagraph = 0;
    uint8_t flagScope2 = 0;
    uint8_t flagScope3 = 0;

private:
    [[nodiscard]] QelError PlaceAfterStep(uint32_t undoPosition);
};

}  // namespace scribon
