// DPowerPointFile: the slideshow model of PowerPoint 97-2003 files. It never edits the document in place:
// at open the "PowerPoint Document" and "Current User" streams are copied into work files, every edit
// inserts, deletes or rewrites records of the working document stream (copying a container to the end the
// first time it changes, so the file's own records stay where they were), every change goes through the
// change journal, and a save appends a persist directory and a user edit and writes the two working
// streams back into a compound file that replaces the document only once it is complete.
//
// The text, slide, style, font and picture operations live in DPowerPointFileText.cpp beside the slide
// objects; this class owns the files, the structure tables, record editing, undo and the saves.
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/messaging/DMessage.h"
#include "slides/model/IModel.h"
#include "slides/model/PresModelServices.h"
#include "slides/model/SavedStateFile.h"
#include "slides/ppt/IPowerPointParentFile.h"
#include "slides/ppt/PptStructure.h"

#include <cstdint>
#include <vector>

class IPlatformModelExtender;
struct ListenerMap;
struct OleStorageState;
struct OleStreamState;

namespace vistrel {

class DPowerPointDataShiftMessage;
class DPowerPointDataChangeMessage;
class DPowerPointDataRedrawMessage;
struct PptTextEntry;

// A record whose length the model keeps here rather than in its header while it edits.
struct PptListedRecord {
    uint32_t type;
    uint32_t offset;
    uint32_t length;
};

// Names of the work files, each behind the document's temp number.
extern const char kPptWorkDocument[];   // "PptStream.qel"
extern const char kPptWorkUser[];       // "UserStream.qel"
extern const char kPptWorkJournal[];    // "RecordChanges.qel"
extern const char kPptWorkSavedState[]; // "PptSavedState.qel"
extern const char kPptWorkStamp[];      // "PptDocStamp.qel": the document's stamp at open and after each save

// The text side's own state (slide record index, master styles, fonts, pictures), made and freed by
// DPowerPointFileText.cpp.
struct PptTextState;

class DPowerPointFile final : public IModel, public IPowerPointParentFile, public IListener {
public:
    DPowerPointFile();
    DPowerPointFile(const DPowerPointFile&) = delete;
    DPowerPointFile& operator=(const DPowerPointFile&) = delete;

    // ---- IModel ----
    QelError SetSelection(const PresSelection* selection) override;
    QelError GetSelection(PresSelection* out) override;
    IModel* AddRef() override;
    uint32_t Release() override;
    QelError GetSlideCount(uint16_t* count, uint32_t flag) override;
    QelError GetSlideId(uint32_t index, uint32_t* id, uint32_t flag) override;
    QelError GetSlide(uint32_t id, ISlide** out) override;
    QelError GetSlideTitle(uint32_t id, VString* out) override;
    QelError GetSlideTiming(uint32_t id, uint32_t* milliseconds) override;
    QelError GetShowSlideRange(int16_t* first, int16_t* last) override;
    bool UsesSlideTimings() override;
    QelError GetFont(uint32_t index, uint16_t* charset, uint16_t* pitch, uint16_t* family, uint16_t* nameBuffer,
                     uint16_t bufferBytes) override;
    QelError GetPicture(uint32_t index, uint16_t* kind, IQelStream** out) override;
    QelError GetWordBoundaries(uint16_t slideIndex, uint16_t textObject, uint32_t position,
                               bool skipTrailingSpaces, uint32_t* start, uint32_t* end) override;
    QelError CollectOutlineText(LinkedList* out) override;
    QelError CollectNotesText(LinkedList* out) override;
    QelError Open(VFile* document, IPlatformExtender* extender, uint32_t third) override;
    QelError Close() override;
    QelError SaveState(ViewState* viewState) override;
    QelError OpenFromSavedState(VFile* document, IPlatformExtender* extender, const uint32_t ids[2],
                                ViewState* viewState, bool* handled) override;
    QelError DeleteTempFiles(IPlatformExtender* extender, const int32_t* tempNumber) override;
    QelError GetTempId(uint32_t out[2]) override;
    QelError SetDocumentFile(VFile* document) override;
    QelError Save() override;
    QelError SaveAs(VFile* target, bool removeOld) override;
    QelError SaveCopy(VFile* target) override;
    QelError IsModified(bool* out) override;
    QelError GetCommandState(uint32_t mask, uint32_t* bits) override;
    QelError InsertText(const uint16_t* characters, uint32_t count, uint32_t flags) override;
    QelError InsertNewSlide() override;
    QelError DuplicateSlide() override;
    QelError DeleteSlide() override;
    QelError SetSlideOrder(const uint32_t* slideIds) override;
    QelError DemoteParagraph() override;
    QelError PromoteParagraph() override;
    QelError CutToClipboard(VFile* clipboard) override;
    QelError CopyToClipboard(VFile* clipboard) override;
    QelError PasteFromClipboard(VFile* clipboard) override;
    QelError ReplaceSelectedText(VString* text) override;
    QelError SearchText(IFindEngine* finder, uint32_t value, VString* replacement, uint16_t* count) override;
    QelError Undo() override;
    QelError Redo() override;
    QelError CanEditSelection(bool* out, bool notify) override;
    QelError SetTypingMode(bool on) override;
    QelError SetBatchEditMode(bool on) override;
    QelError AddTitlePlaceholder(uint16_t slideIndex, uint16_t* textObject) override;
    void DeletingDestructor(uint32_t flags) override;

    // ---- IPowerPointParentFile ----
    // GetSlide (slot 0) is IModel's.
    QelError GetMasterParagraphStyle(uint32_t textType, uint32_t level, ParagraphProperties* out) override;
    QelError GetMasterCharacterStyle(uint32_t textType, uint32_t level, CharacterProperties* out) override;
    QelError GetMasterBulletStyle(uint32_t textType, uint32_t level, BulletProperties* out) override;
    QelError GetDocumentStream(VFile** out) override;
    QelError GetChangeJournal(DPowerPointChange** out) override;
    QelError GetSlideSize(int32_t* width, int32_t* height) override;
    QelError FindPersistObject(uint32_t persistId, uint32_t* offset, bool* isNew) override;
    QelError SetMasterStyleOffset(uint32_t textType, uint32_t offset) override;
    QelError GetMasterStyleOffset(uint32_t textType, uint32_t* offset) override;
    QelError SetMasterStyle9Offset(uint32_t textType, uint32_t offset) override;
    QelError GetSlidePersistAtom(uint32_t atomOffset, void** copy) override;
    QelError FindNotesForSlide(uint32_t slideId, uint32_t* atomOffset, void** copy) override;
    QelError GetListedRecordLength(uint32_t offset, uint32_t* length, bool* listed) override;
    QelError FlushRecordLengths() override;
    QelError NotifyDataShift(uint32_t offset, int32_t delta) override;
    QelError PrepareSlideForEdit(const void* slidePersistAtom, uint32_t notesId, bool* copied,
                                 bool* journalled) override;
    QelError PrepareNotesForEdit(const uint32_t* notesPersistId, uint32_t listEntryOffset, bool* changed) override;
    QelError InsertRecord(uint32_t offset, uint16_t versionInstance, uint16_t type, uint32_t length,
                          const void* data) override;
    // InsertRecord at the end of the data of the listed container at containerOffset: the record goes into
    // that container (and those around it), not behind it.
    [[nodiscard]] QelError InsertRecordInto(uint32_t containerOffset, uint32_t offset, uint16_t versionInstance,
                                            uint16_t type, uint32_t length, const void* data);
    QelError DeleteRecord(uint32_t offset) override;
    QelError ReplaceRecordBytes(uint32_t recordOffset, uint32_t dataOffset, uint32_t oldCount, uint32_t newCount,
                                const void* bytes, uint16_t newType, uint16_t newVersionInstance) override;

    // ---- IListener (key 2000: data shifts and slide deletions) ----
    QelError ReceiveMessage(uint32_t key, IMessage* message) override;

    // ---- Beyond the interfaces: for the slide objects, the text side, the dump tool and the tests ----

    // Opens with the model services directly (IModel::Open converts the slideshow extender to them).
    [[nodiscard]] QelError OpenWithServices(VFile* document, IPlatformModelExtender* services);
    [[nodiscard]] QelError DeleteTempFilesWithServices(IPlatformModelExtender* services, int32_t tempNumber);
    [[nodiscard]] QelError OpenFromSavedStateWithServices(VFile* document, IPlatformModelExtender* services,
                                                          const uint32_t ids[2], ViewState* viewState,
                                                          bool* handled);
    // The structure as read and kept up to date by edits and data shifts: user edits, persist directory
    // (new entries first), document and show atoms, master/slide/notes lists with their text-property
    // pairs, master style offsets, ProgTags, document record list. Borrowed; valid while open.
    const PptDocumentStructure& Structure() const { return structure; }
    const std::vector<PptListedRecord>& ListedRecords() const { return listed; }
    // Enters a record into the listed table (nothing when its offset is listed already).
    [[nodiscard]] QelError AddListed(uint32_t type, uint32_t offset, uint32_t length);
    // Lists the records of a slide or notes container (nothing when it is listed already).
    [[nodiscard]] QelError ListContainerRecords(uint32_t containerOffset);
    // Copies the record at offset to the end of the working document stream; *copyOffset := where.
    [[nodiscard]] QelError CopyRecordToEnd(uint32_t offset, uint32_t* copyOffset);
    // Persist directory edits: a new entry in front of the first entry read from the file; removing the
    // entry of an offset recomputes the seed.
    [[nodiscard]] QelError AddPersistEntry(uint32_t persistId, uint32_t offset);
    [[nodiscard]] QelError RemovePersistEntryAt(uint32_t offset);
    // Reloads the lists as flagged: 4 slides (and the ProgTags pairs), 8 notes, 0x10 the document atom,
    // 1 posts a slide reload for the selection's slide.
    [[nodiscard]] QelError ReloadLists(uint32_t flags, const PresSelection* selection);
    // Posts a message of the model on key; takes nothing (the sender keeps its reference).
    [[nodiscard]] QelError Post(uint32_t key, IMessage* message);
    IPlatformModelExtender* Services() const { return services; }
    const char* TempNumber() const { return tempNumber; }
    bool UndoRedoInProgress() const { return undoRedoInProgress; }
    void SetUndoRedoInProgress(bool on) { undoRedoInProgress = on; }
    // Stores the selection without journal effects or messages (undo and redo restore it).
    void StoreSelection(const PresSelection& s) { selection = s; }
    SavedStateFile* SavedState() { return &savedState; }
    // The temp number is "1" instead of a random free one (tests and tools with a device of their own).
    void UseFixedTempNumber(bool on) { fixedTempNumber = on; }
    // For the text side: the document's "Pictures" stream (null when none) and the working stream.
    OleStreamState* Pictures() const { return pictures; }
    VFile* DocumentStream() { return &documentStream; }
    PptTextState* TextState() const { return text; }
    // Drops every cached slide object (undo of an inserted slide rebuilds them).
    void ReleaseSlideCache();
    // Posts the reused redraw message (key 2001).
    [[nodiscard]] QelError PostRedraw();
    // Every cached slide reads its records again (undo and redo change them under the slides' indexes).
    [[nodiscard]] QelError ReloadCachedSlides();
    // Posts a slide reload (key 2000) for the slide at index of the slides list.
    [[nodiscard]] QelError PostSlideReload(uint32_t index);
    // Moves the slides' runs in the list into the order of ids (a rearrangement of the slides there are),
    // without journal entries of its own; reorder, and undo and redo of one, use it.
    [[nodiscard]] QelError ApplySlideOrder(const std::vector<uint32_t>& ids);
    // The selection a slide command leaves: on the slide's notes, its first text object's start, or the
    // slide as a whole when it has no text object that may be edited.
    PresSelection NormalisedSelection(uint16_t slideIndex, bool notes);
    // A new slide's container on the first master's design (title and body placeholders), built in memory.
    QelError BuildNewSlideContainer(std::vector<uint8_t>* slide);
    // Appends a built slide container, gives it a persist id and puts its persist atom and two empty
    // texts into the slides' list at index; the lists are read again.
    QelError AddNewSlideRecords(const std::vector<uint8_t>& slide, uint32_t index);
    // A deck without slides gets its slides' list (behind the masters' list) and one blank slide in the
    // working copy, as the base of the session rather than an edit.
    QelError AddSlidesListIfNone();
    QelError AddBlankSlideIfNone();

private:
    ~DPowerPointFile() override;

    // A placeholder shape on the slide, copied from the master's title (or body) shape, put behind the last
    // shape of the slide's drawing: it shows outline text outlineIndex, or (ownText) holds an empty text of
    // textType of its own. ssdmErrNoLayoutForNewSlide when the master or the slide has no place for it.
    // *placeholderAtom (may be null): where the shape's placeholder atom went.
    QelError AddPlaceholderShape(uint32_t slideIndex, uint32_t textType, bool ownText, uint32_t outlineIndex,
                                 uint32_t position, uint32_t* placeholderAtom);
    // Whether the slide has a drawing to hold a placeholder shape, and the first master's shape to copy for
    // a text of that type (its title or, lacking one, its body; empty when it has neither). Reads only.
    [[nodiscard]] QelError FindPlaceholderPlaces(uint32_t slideIndex, uint32_t textType, bool* slideDrawing,
                                                 std::vector<uint8_t>* masterCopy);
    // A title or body text of the slide's outline that no shape shows gets its placeholder shape, so what is
    // typed there is drawn on the slide by every reader. *shown false (nothing changed) where the design
    // has no placeholder to copy: the text must not take what is typed.
    [[nodiscard]] QelError EnsureShapeForText(uint32_t slideIndex, uint32_t textIndex, bool* shown);
    // Whether the text's records lie in the slides' list (an outline text), not in a drawing.
    bool InSlidesList(const PptTextEntry& text);
    // A title or body of the slides' list that no shape shows: its text type and its place among the
    // slide's outline texts (*without false for every other text).
    [[nodiscard]] QelError FindTextWithoutShape(uint32_t slideIndex, uint32_t textIndex, bool* without,
                                                uint32_t* textType, uint32_t* outlineIndex);
    // The top-level container a persist id names, read whole, and its offset.
    [[nodiscard]] QelError ReadPersistContainer(uint32_t persistId, uint32_t* offset,
                                                std::vector<uint8_t>* bytes);

    // Open steps shared by the fresh open, the resume and the recovery.
    QelError OpenDocumentStorage(VFile* document);
    QelError CopyStreamsToWorkFiles();
    QelError OpenWorkFiles(bool fresh);
    // resumed: the working copies end in a directory and user edit of this model's own (a suspension's, or
    // the last save's in a restore after it), which come off again; when appendedEdit is not 0 that edit
    // must stand at that offset.
    QelError ReadStructure(bool resumed, uint32_t appendedEdit = 0);
    QelError WalkDocument();
    PptListedRecord* FindListed(uint32_t offset);
    QelError MakeMessages();
    QelError ChooseTempNumber();
    void CloseDocumentStorage();
    // Whether the open storage holds the presentation stream of PowerPoint 4.0 and 95 ("PP40").
    bool HoldsOlderPresentationStream();
    QelError CloseWorkFiles(bool discard);
    // The saves.
    QelError AppendDirectoryAndEdit(uint32_t* directoryOffset, uint32_t* editOffset = nullptr);
    QelError PutBackWorkingCopies(uint32_t directoryOffset);
    QelError SaveInto(VFile* target, int kind);
    QelError WriteStreamsInto(VFile* target);
    QelError ResumeOrRecover(VFile* document, bool recover);
    // The text commands (DPowerPointFileEdit.cpp).
    QelError CheckedSelection(PresSelection* out, uint32_t* start, uint32_t* end);
    // InsertText's edit, before a key a full storage refused is taken back.
    [[nodiscard]] QelError TypeText(const uint16_t* characters, uint32_t count, uint32_t flags);
    QelError StoreSelectionWithJournalRule(const PresSelection& s);
    QelError PostSelectionRegion(const PresSelection& from, const PresSelection& to);
    QelError PostDataChange(const PresSelection& at, uint32_t oldStart, uint32_t oldEnd, uint32_t newStart,
                            uint32_t newEnd, int32_t difference, uint32_t flag);
    QelError ChangeLevels(int32_t delta);
    // The slide list's record steps (DPowerPointFileSlides.cpp): a new container's persist entry and
    // journal entry, records inserted or deleted with their journal entries, the document atom's place.
    QelError NewPersistObject(uint32_t offset, uint32_t* persistId);
    QelError InsertTracked(uint32_t offset, uint16_t versionInstance, uint16_t type, uint32_t length,
                           const void* data);
    QelError DeleteTracked(uint32_t offset);
    QelError FindDocumentAtom(uint32_t* offset);

    int32_t refCount = 1;
    VFile documentFile;
    OleStorageState* storage = nullptr;
    OleStreamState* pictures = nullptr;
    char tempNumber[9] = {};
    uint32_t documentStreamSize = 0;
    VFile userStream;     // "UserStream.qel"
    VFile documentStream; // "PptStream.qel"
    PptDocumentStructure structure;
    std::vector<PptListedRecord> listed; // sorted by offset
    uint8_t newestEdit[28] = {}; // the newest user edit's data; its previous-edit field holds its own offset
    uint32_t newestEditOffset = 0;
    uint32_t newestEditLength = 0; // its data length (a user edit may carry more than 28 bytes)
    std::vector<std::pair<uint32_t, ISlide*>> slideCache;
    PptTextState* text = nullptr;
    SavedStateFile savedState;
    bool savedStateOpen = false;
    DPowerPointChange* journal = nullptr;
    IPlatformModelExtender* services = nullptr;
    ListenerMap* listeners = nullptr;
    bool listening = false;
    PresSelection selection{};
    DPowerPointDataShiftMessage* shiftMessage = nullptr;
    DPowerPointDataChangeMessage* changeMessage = nullptr;
    DPowerPointDataRedrawMessage* redrawMessage = nullptr;
    bool undoRedoInProgress = false;
    uint32_t shiftInside = kPresNotFound; // the record ReplaceRecordBytes or InsertRecordInto is growing
    bool typingMode = false;
    bool batchMode = false;
    bool isOpen = false;
    bool fixedTempNumber = false;
};

// The text side's hooks, defined in DPowerPointFileText.cpp: made after each structure read (fresh or
// resumed), freed by the model's destructor and when the structure is read again.
[[nodiscard]] QelError PptTextStateBuild(DPowerPointFile* file, PptTextState** state);
void PptTextStateFree(PptTextState* state);

}  // namespace vistrel
