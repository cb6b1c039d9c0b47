// The base of every plex of the word models: a table of n + 1 CPs and n data elements in the table
// stream, read and edited in place through a window, with a deferred shift of CPs and a change journal
// of its own through which it takes part in undo and redo. Point and range plexes derive from it.
#pragma once

#include "word/model/records/DDataObject.h"

#include <cstdint>

class VFile;

namespace scribon {

class DataStream;
class GChangeJournal;

constexpr int32_t kPlexNoKind = 93;
constexpr uint32_t kPlexNoShift = 0x7ffe7ffe;
constexpr uint32_t kPlexPlaceholder = 0x7ffe7ffe;

// Journal record types.
enum : uint8_t {
    kPlexRecordAdded = 0,
    kPlexRecordRemoved = 1,
    kPlexRecordDataChanged = 2,
    kPlexRecordDataChangedAfterShift = 3,
    kPlexRecordCpChanged = 4,
    kPlexRecordShiftFinal = 5,
};

// What a kind's plex holds: element sizes, journal name and, for a sub-story plex, its story.
struct PlexKindInfo {
    int32_t kind;
    const char* journalName;
    uint32_t storedSize;
    uint32_t memorySize;
    int32_t story; // -1: CPs count from the start of the document
};
const PlexKindInfo* PlexGetKindInfo(int32_t kind); // a kind outside the table gets the default entry

class DPlex : public DDataObject {
public:
    DPlex();
    ~DPlex() override;
    DPlex(const DPlex&) = delete;
    DPlex& operator=(const DPlex&) = delete;

    // Data object slots.
    [[nodiscard]] QelError CloseFiles(bool discard) override;
    [[nodiscard]] QelError Flush() override;
    [[nodiscard]] QelError StartChange() override;
    [[nodiscard]] QelError EndChange() override;
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    [[nodiscard]] QelError FlushJournal() override;
    [[nodiscard]] QelError ClearJournal() override;
    [[nodiscard]] QelError DiscardRedo() override;
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) override;

    // An lcb that is not 0 and not 4 + n * (stored size + 4), or that leaves the table stream, is refused
    // (wordErrNotWordDocument).
    [[nodiscard]] virtual QelError Init(const DataObjectContext* context, int32_t kind);
    // cps holds n + 1 values (the new entries' CPs and the new final CP); elements n memory elements or
    // null for zero elements. The count grows only when every step succeeded.
    [[nodiscard]] virtual QelError AppendEntries(uint32_t n, const uint32_t* cps, const void* elements);
    [[nodiscard]] virtual QelError OnTextInserted(uint32_t cp, uint32_t length) = 0;
    [[nodiscard]] virtual QelError OnTextDeleted(uint32_t start, uint32_t end) = 0;
    [[nodiscard]] virtual QelError ApplyPendingShift();
    // Whether applying the pending shift writes a journal record of its own: such a shift must be
    // applied before an entry is inserted behind its first index, or the records' order would not
    // replay. Otherwise the entry is stored less the pending delta and the shift keeps waiting.
    virtual bool PendingShiftIsJournalled() const { return false; }
    // A kind without a creation rule is refused (generalErrInvalidParameter).
    [[nodiscard]] virtual QelError CreateEmpty();
    [[nodiscard]] virtual QelError InsertEntry(uint32_t index, uint32_t cp, const void* element) = 0;
    [[nodiscard]] virtual QelError RemoveEntry(uint32_t index) = 0;
    [[nodiscard]] virtual QelError UndoJournalRecord(uint8_t type);
    [[nodiscard]] virtual QelError RedoJournalRecord(uint8_t type);
    [[nodiscard]] virtual QelError DeleteEntry(uint32_t index, uint32_t cp, uint32_t flag) = 0;
    [[nodiscard]] virtual QelError AddEntry(uint32_t index, uint32_t cp, const void* element) = 0;
    [[nodiscard]] virtual QelError ShiftEntriesNow(uint32_t cp, int32_t delta, uint32_t flag) = 0;
    [[nodiscard]] virtual QelError SetEntryData(uint32_t index, const void* element) = 0;
    [[nodiscard]] virtual QelError SetEntryCp(uint32_t index, uint32_t cp) = 0;

    // nameOut receives the journal name and ".qel" (at least 21 bytes).
    void GetJournalName(char* nameOut) const;
    void SetStoredElementSize();
    void SetMemoryElementSize();
    void SetSubStoryFlag();
    void DecodeElement(const uint8_t* stored, void* memory) const;
    void EncodeElement(const void* memory, uint8_t* stored) const;
    bool IsInCurrentStory() const;
    [[nodiscard]] QelError Clear();
    [[nodiscard]] QelError CreateEmptyIfAttached();
    // A form kept empty (keepLoadedForm) still ends at a final CP: it moves with the text as it would
    // with entries, so that the undo that brings them back finds it where they left it.
    [[nodiscard]] QelError ShiftKeptFinalCp(int32_t delta);

    [[nodiscard]] QelError GetStoredLocation(uint32_t* fcOut, uint32_t* lcbOut) const;

    // Point-plex helpers shared with the owners of point plexes.
    [[nodiscard]] QelError SetFinalCp(uint32_t cp);
    [[nodiscard]] QelError FindFirstEntryAtOrAfter(uint32_t cp, bool* exists, uint32_t* index);
    [[nodiscard]] QelError FindLastEntryBefore(uint32_t cp, bool* exists, uint32_t* index);
    // CP[index] as callers see it (with the pending shift); index count is the final CP.
    [[nodiscard]] QelError GetCp(uint32_t index, uint32_t* cp);
    // Binary search of the entries' CPs: found, or the last index probed; a CP at or past the final CP
    // after the last entry is wpdmErrIndexOutOfRange.
    [[nodiscard]] QelError FindCp(uint32_t cp, bool* found, uint32_t* index);

    // Journal record writers; each begins a group when none is open. A record that cannot be written
    // whole is taken back.
    [[nodiscard]] QelError JournalEntryAdded(uint32_t index, uint32_t cp, const void* element);
    [[nodiscard]] QelError JournalEntryRemoved(uint32_t index, uint32_t cp, const void* element);
    [[nodiscard]] QelError JournalDataChanged(uint32_t index, const void* oldElement, const void* newElement,
                                              bool afterShift);
    [[nodiscard]] QelError JournalCpChanged(uint8_t type, uint32_t index, uint32_t oldCp, uint32_t newCp);
    [[nodiscard]] QelError JournalBeginRecord(uint8_t type);
    [[nodiscard]] QelError JournalEndRecord(uint8_t type);
    [[nodiscard]] QelError JournalWrite(const void* bytes, uint32_t count);

    // Reading the journal during undo (backwards: the bytes end at the position, which moves before
    // them) and redo (forwards). Bytes that are not there are corruption.
    [[nodiscard]] QelError JournalRead(void* bytes, uint32_t count, bool backwards);
    [[nodiscard]] QelError JournalReadU32(uint32_t* value, bool backwards);
    [[nodiscard]] QelError JournalReadEntryRecord(uint32_t* index, uint32_t* cp, void* element, bool backwards);
    [[nodiscard]] QelError JournalReadDataChange(uint32_t* index, void* oldElement, void* newElement,
                                                 bool backwards);
    [[nodiscard]] QelError JournalReadCpChange(uint32_t* index, uint32_t* oldCp, uint32_t* newCp,
                                               bool backwards);
    // Payload bytes of a record of the type (types above 5 are unknown: false).
    bool JournalPayloadSize(uint8_t type, uint32_t* sizeOut) const;

    uint32_t UndoPosition() const;
    uint32_t ChangeCount() const;

    // Fields, in the record's order.
    ListenerMap* listenerMap = nullptr;       // borrowed
    StoryCpMapper* storyMapper = nullptr;     // borrowed
    GChangeJournal* changeJournal = nullptr;  // borrowed
    IFib* fib = nullptr;                      // borrowed
    DDataChangeMessage* changeFlags = nullptr; // borrowed; kept for subclasses
    IPlatformModelExtender* extender = nullptr; // borrowed
    const char* prefix = nullptr;             // borrowed
    uint32_t count = 0;
    uint32_t initialCount = 0;
    DataStream* window = nullptr;             // owned
    int32_t kind = kPlexNoKind;
    uint32_t subStory = 0;
    uint32_t storedSize = 0;
    uint32_t memorySize = 0;
    uint8_t* storedElement = nullptr;         // owned
    uint8_t* memoryElement = nullptr;         // owned
    VFile* journalFile = nullptr;             // owned
    uint32_t groupRecordCount = 0;
    uint32_t groupStart = 0;
    int32_t storyLengthAdjustment = 0;
    uint8_t journalOpen = 0;
    uint8_t journalsIndices = 0;
    uint32_t pendingShiftIndex = kPlexNoShift;
    int32_t pendingShiftDelta = 0;

    DStream* tableStream = nullptr;           // borrowed; new stored forms are allocated in it
    uint8_t groupOpen = 0;                    // placeholders written, group not yet closed
    // Groups are numbered by step, and a step may hold several change records: once one record of a
    // step has a group, every record of the step in this plex's story gets one (empty when nothing was
    // journalled), so undo and redo take each group with its own record and its own shift.
    uint32_t stepRecordsWithoutGroup = 0;
    uint8_t stepHasGroup = 0;
    uint8_t recordHasGroup = 0;
    uint8_t recordOpen = 0;    // between the Start and End notices of a change record
    uint8_t recordInStory = 0; // that record is of this plex's story
    // Set for a global plex that edits move only while the main story is active (a comment's range
    // tables): undo and redo of another story's record take its group but leave the CPs where they are.
    uint8_t shiftsWithMainStoryOnly = 0;
    // A stored form made by an edit (or by its undo or redo) is taken out when its last entry goes, and
    // the plex then stands where it stood before the form was made (that place moves with the stream as
    // the empty plex's would), so the table stream and the FIB come back byte for byte. A form the load
    // left is kept empty when keepLoadedForm is set.
    uint32_t placeBeforeForm = 0;
    uint8_t formFromEdit = 0;
    uint8_t keepLoadedForm = 0;
    uint8_t replaying = 0; // inside Undo or Redo

    // Entries inserted side by side (a run of Enter keys) are held here, in their stored form, and go into
    // the stored form together: opening room for each one alone would move the rest of the table stream
    // twice per entry. `count` includes them; every read sees them in place. The run is written before
    // the window is used for anything else, at Flush and at the end of every undo and redo; it outlives
    // the end of a change, as the waiting shift does (unless that one is journalled).
    uint32_t heldCpIndex = 0;      // CP index of the run's first entry
    uint32_t heldElementIndex = 0; // element index of the run's first entry
    uint32_t heldCount = 0;
    uint8_t* heldCps = nullptr;      // owned; heldCount CPs, little-endian as stored
    uint8_t* heldElements = nullptr; // owned; heldCount stored elements

    // Pages of the stored form kept for reads at scattered places (a search reads near the place of an
    // edit, near the story's end, and the elements of both, in turn): each is read through the window
    // once and forgotten whenever the window is positioned to be written.
    static constexpr uint32_t kProbePages = 8;
    static constexpr uint32_t kProbePageSize = 512;
    struct ProbePage {
        uint32_t offset = 0;
        uint32_t length = 0; // 0: empty
        uint32_t used = 0;
        uint8_t bytes[kProbePageSize];
    };
    ProbePage* probePages = nullptr; // owned, kProbePages
    uint32_t probeClock = 0;
    void ForgetProbedPages();

    // Writes the held run into the stored form (two openings in all). On failure the run stays held
    // and the stored form is as before.
    [[nodiscard]] QelError WriteHeldEntries();

protected:
    // Called as a new stored form is placed, with the base the window had before.
    void NoteFormMade(uint32_t oldBase);
    // Reads the CP at index as stored (no pending shift added).
    [[nodiscard]] QelError ReadStoredCp(uint32_t index, uint32_t* cp);
    // Reads n bytes at offset of the stored form, through the probe pages when they lie in one.
    [[nodiscard]] QelError ReadProbed(uint32_t offset, uint8_t* out, uint32_t n);
    // Reads the stored element at index (storedSize bytes).
    [[nodiscard]] QelError ReadStoredElement(uint32_t index, uint8_t* stored);
    // Positions the window in the stored form, after writing any held run.
    [[nodiscard]] QelError SeekWindow(uint32_t offset);
    // Positions the window without writing the held run: the offset is in the form as stored.
    [[nodiscard]] QelError SeekStored(uint32_t offset);
    // Opens room for one CP at cpIndex and one element at elementIndex and writes them; a failure takes the
    // CP back. Keeps the count and the pending shift's first index right.
    [[nodiscard]] QelError InsertStoredEntry(uint32_t cpIndex, uint32_t elementIndex, uint32_t cp,
                                             const void* element);
    // Removes the CP at cpIndex and the element at elementIndex; a failure puts the CP back.
    [[nodiscard]] QelError RemoveStoredEntry(uint32_t cpIndex, uint32_t elementIndex);
    // Removes the n point entries (CPs and elements) from index first on with one move of the stored
    // form each; a failure puts the CPs back.
    [[nodiscard]] QelError RemoveStoredEntries(uint32_t first, uint32_t n);
    // Bytes at offset of the element at index.
    uint32_t ElementOffset(uint32_t index) const { return 4 * (count + 1) + index * storedSize; }

private:
    [[nodiscard]] QelError OpenJournal(uint32_t savedUndoPosition, bool discardOld);
    [[nodiscard]] QelError ValidateAndPlaceJournal(uint32_t savedUndoPosition);
    [[nodiscard]] QelError JournalBeginGroup();
    [[nodiscard]] QelError JournalEndGroup();
    [[nodiscard]] QelError OpenJournal(); // the journal file, made on the first group
    [[nodiscard]] QelError JournalWriteEmptyGroups(uint32_t n);
    [[nodiscard]] QelError JournalEntry(uint8_t type, uint32_t index, uint32_t cp, const void* element);
    [[nodiscard]] QelError TakeBackRecord(uint32_t start, QelError failure);
    [[nodiscard]] QelError UndoOrRedo(bool undo);
    // Holds the entry when it extends the held run (or starts one); false when it must be stored now.
    bool HoldEntry(uint32_t cpIndex, uint32_t elementIndex, uint32_t storedCp, const void* element);
    void DropHeldEntries() { heldCount = 0; }
    // Opens room for one CP and one element in the stored form and writes them.
    [[nodiscard]] QelError StoreEntryNow(uint32_t cpIndex, uint32_t elementIndex, uint32_t storedCp,
                                         const void* element);
};

// Whether the plex is one of the bookmark start and end plexes (kinds 22, 23, 108, 109).
bool PlexIsBookmarkPlex(const DPlex* plex);

}  // namespace scribon
