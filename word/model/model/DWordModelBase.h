// The part of the word model that is the same for every file format: the selection, changes and their
// notices, undo and redo, the document's life with its saved state and recovery, and the base of the
// queries and commands. The .doc and .docx models derive from it and supply the format-specific
// operations, slots 100-157 below (pure where each model must supply one).
#pragma once

#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/text/VString.h"
#include "word/model/interface/IModel.h"

#include <cstdint>
#include <string>
#include <vector>

class ITimerManager;
struct ListenerMap;

namespace scribon {

class DDataChangeMessage;
class DDataMessenger;
class DPointPlex;
class DSelectionChangeMessage;
class DWordState;
class GChangeJournal;
class IFib;
class IStoryLengths;
class SelChangeJournal;
class SelectionList;
class StoryCpMapper;
class DLvc;     // the paragraph list-level plex of the concrete model
class DBkmkMgr; // the bookmark manager of the concrete model
class DWordModelBase;

// The selection changer companion: forwards to the model's SetSelection.
class DWordModelSelectionChanger : public ISelectionChanger {
public:
    explicit DWordModelSelectionChanger(DWordModelBase* owner) : model(owner) {}
    [[nodiscard]] QelError SetSelection(uint32_t story, uint32_t count, const CpRange* ranges,
                                        uint32_t caretArgument, uint32_t windowStart, uint32_t windowEnd) override;
    DWordModelBase* model; // borrowed: the companion lives inside its model
};

// The text-box companion: forwards to the model's GetTextBoxAnchorRange.
class DWordModelTextBoxHelper : public ITextBoxBoundsHelper {
public:
    explicit DWordModelTextBoxHelper(DWordModelBase* owner) : model(owner) {}
    [[nodiscard]] QelError GetTextBoxRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                           uint32_t* endOut) override;
    DWordModelBase* model; // borrowed
};

// The change timer's callback: ends a change left open and checks the free storage.
class DWordModelTimerManagerCallback : public ITimerManagerCallback {
public:
    explicit DWordModelTimerManagerCallback(DWordModelBase* owner) : model(owner) {}
    void OnTimer(uint32_t timerId, uintptr_t userValue) override;
    DWordModelBase* model; // borrowed
};

// Saved-state status words.
enum : uint16_t {
    kStateStatusNone = 0,
    kStateStatusOpen = 1,
    kStateStatusSuspending = 2,
    kStateStatusSaving = 3,
    kStateStatusRecovering = 4,
    kStateStatusNew = 5,
    kStateStatusClosed = 6,
    kStateStatusSuspended = 7,
    kStateStatusReopened = 8,
};

// The steps of a save that the save step hook hears of, in their order.
enum : uint32_t {
    kSaveStepPrepared = 1,    // the model made ready, nothing marked yet
    kSaveStepMarkedSaving = 2, // the saved state says a save is under way
    kSaveStepWritten = 3,     // the sibling file is complete
    kSaveStepReplaced = 4,    // the sibling stands under the document's name
    kSaveStepForgotten = 5,   // the history let go, the saved state not yet back to open
};

// Change kinds of BeginChange and EnsureChange.
enum : uint32_t {
    kChangeKindText = 0,
    kChangeKindProperties = 1,
    kChangeKindReplace = 2,
    kChangeKindTable = 3,
    kChangeKindRange = 4,
    kChangeKindField = 5,
};

// Protection flags read at load.
enum : uint32_t {
    kProtectionEncrypted = 0x01,
    kProtectionWriteReservation = 0x02,
    kProtectionReadOnlyRecommended = 0x100,
};

// True for the codes of a write the storage refused (full, or failing).
bool ModelWriteFailed(QelError e);

constexpr uint32_t kChangeTimerMs = 180000;
// Typing keeps a change open across keys; this timer, started with the change, closes it so that what
// was typed reaches the work files within a fraction of a second (a killed run loses at most that).
constexpr uint32_t kTypingGroupMs = 400;
constexpr uint32_t kSelectionMaxRanges = 1000;
constexpr uint32_t kLowStorageLimit = 24999; // at or below this many free bytes the user is warned

// What a concrete model's ExtractSourceData does with the work files of an earlier run.
enum class RecoveryAction : uint32_t {
    FreshCopy, // make a new copy of the source under a new id (deleting any old work files first)
    Continue,  // reopen the work files as they are (a suspended or already restored run)
    Restore,   // rebuild from the source and replay the journals (status 4 is written)
};

struct RecoveryDecision {
    RecoveryAction action;
    uint8_t packWorkFiles;  // FreshCopy: pack the old work files into a recovered-data file first
    uint32_t status;        // the saved state's status as read (0 when none was read)
    uint32_t undoPosition;  // the saved state's undo position (the steps to replay on Restore)
};

class DWordModelBase : public IModel {
public:
    DWordModelBase();
    ~DWordModelBase() override;
    DWordModelBase(const DWordModelBase&) = delete;
    DWordModelBase& operator=(const DWordModelBase&) = delete;

    // ---- IModel slots supplied by the base ----
    [[nodiscard]] QelError GetTableRangeAtLevel(uint32_t story, uint32_t position, uint32_t level,
                                                uint32_t* start, uint32_t* end, uint8_t* inTableOut) override;
    [[nodiscard]] QelError GetCharacterProperties(uint32_t story, uint32_t position, uint32_t* runStartOut,
                                                  uint32_t* runEndOut, CharacterProperties* propertiesOut) override;
    [[nodiscard]] QelError GetParagraphProperties(uint32_t story, uint32_t position, uint32_t* startOut,
                                                  uint32_t* endOut, ParagraphProperties* propertiesOut) override;
    [[nodiscard]] QelError GetParagraphBounds(uint32_t story, uint32_t position, uint32_t* startOut,
                                              uint32_t* endOut) override;
    [[nodiscard]] QelError GetWordBounds(uint32_t story, uint32_t position, uint8_t takeTrailingSpaces,
                                         uint32_t* startOut, uint32_t* endOut) override;
    [[nodiscard]] QelError GetTableRowRange(uint32_t story, uint32_t position, uint32_t level, uint32_t* startOut,
                                            uint32_t* endOut, TableRowProperties* rowOut) override;
    [[nodiscard]] QelError GetTableCellRange(uint32_t story, uint32_t position, uint32_t level,
                                             uint32_t* startOut, uint32_t* endOut) override;
    [[nodiscard]] QelError GetTableCellIndex(uint32_t story, uint32_t position, uint32_t level,
                                             uint32_t* indexOut) override;
    [[nodiscard]] QelError GetBookmarkRange(uint32_t index, uint32_t* storyOut, uint32_t* startOut,
                                            uint32_t* endOut) override;
    [[nodiscard]] QelError FindField(uint32_t story, uint32_t from, uint32_t to, uint32_t kind,
                                     uint32_t* beginOut) override;
    [[nodiscard]] QelError GetSelection(uint32_t story, uint32_t* countOut, const CpRange** rangesOut) override;
    [[nodiscard]] QelError GetSelectionStory(uint32_t* storyOut) override;
    [[nodiscard]] QelError GetListNumberText(uint32_t story, uint32_t position, VString* textOut,
                                             uint32_t* alignmentOut, uint32_t* followerOut) override;
    [[nodiscard]] QelError GetSelectionListId(IListFormat* format, IListManager* manager,
                                              uint32_t* listIdOut) override;
    [[nodiscard]] QelError LoadDocument(VFile* file, IPlatformModelExtender* platform, uint32_t unused,
                                        uint32_t noReservationNotice, const CpRange* selectionRecord,
                                        uint32_t* loadFlags, uint32_t sourceOption) override;
    [[nodiscard]] QelError CloseDocument() override;
    [[nodiscard]] QelError SaveRecoveryState(DWordViewState* viewState) override;
    [[nodiscard]] QelError OpenDocument(VFile* file, IPlatformModelExtender* platform, const DocumentId* documentId,
                                        DWordViewState* viewState, uint32_t openMode) override;
    [[nodiscard]] QelError CleanUpDocumentFiles(IPlatformModelExtender* platform, const uint32_t* documentId,
                                                uint8_t keep) override;
    [[nodiscard]] QelError IsModified(uint8_t* modifiedOut) override;
    [[nodiscard]] QelError GetDocumentId(DocumentId* idOut) override;
    VFile* GetFile() override;
    [[nodiscard]] QelError CopyFileTo(VFile* file) override;
    [[nodiscard]] QelError GetSelectedText(VString* textOut) override;
    [[nodiscard]] QelError GetCharacterFormat(uint32_t story, DCharFormat* formatOut) override;
    [[nodiscard]] QelError GetParagraphFormat(uint32_t story, DParaFormat* formatOut) override;
    [[nodiscard]] QelError GetListFormat(IListFormat** formatOut, uint8_t* mixedListsOut,
                                         uint8_t* restartOut) override;
    [[nodiscard]] QelError GetSelectionListLevels(uint8_t* levelFlagsOut) override;
    [[nodiscard]] QelError GetBookmarkCount(uint32_t* countOut) override;
    [[nodiscard]] QelError GetBookmarkName(uint32_t index, VString* nameOut, uint32_t* flagsOut) override;
    [[nodiscard]] QelError GetWordCount(uint32_t* countsOut) override;
    [[nodiscard]] QelError CopySelection(ExchangeFileList* files) override;
    ISelectionChanger* GetSelectionChanger() override;
    [[nodiscard]] QelError Save() override;
    [[nodiscard]] QelError SaveAs(VFile* target, uint8_t deleteOld) override;
    [[nodiscard]] QelError SaveCopyAs(VFile* target) override;
    [[nodiscard]] QelError InsertText(const VString* text, uint32_t flags) override;
    [[nodiscard]] QelError DeleteTable() override;
    [[nodiscard]] QelError DeleteTableRow() override;
    [[nodiscard]] QelError ShowFeatureUnavailable(uint32_t argument) override;
    [[nodiscard]] QelError ShowFeatureUnavailable2(uint32_t argument) override;
    [[nodiscard]] QelError ApplyCharacterFormat(DCharFormat* format) override;
    [[nodiscard]] QelError ApplyParagraphFormat(DParaFormat* format) override;
    [[nodiscard]] QelError ApplyListFormat(IListFormat* format, IListManager* manager, uint8_t continueList) override;
    [[nodiscard]] QelError IncreaseIndent() override;
    [[nodiscard]] QelError DecreaseIndent() override;
    [[nodiscard]] QelError ValidateBookmarkName(const VString* name, uint8_t* validOut, uint8_t* existsOut) override;
    [[nodiscard]] QelError InsertBookmark(const VString* name) override;
    [[nodiscard]] QelError RenameBookmark(uint32_t index, const VString* name) override;
    [[nodiscard]] QelError DeleteBookmark(uint32_t index) override;
    [[nodiscard]] QelError GetHyperlink(VString* addressOut, VString* displayTextOut,
                                        uint32_t* selectionFlagsOut) override;
    [[nodiscard]] QelError InsertHyperlink(const VString* address, const VString* displayText) override;
    [[nodiscard]] QelError RemoveHyperlink() override;
    [[nodiscard]] QelError CutSelection(ExchangeFileList* files) override;
    [[nodiscard]] QelError Paste(ExchangeFileEntry* file) override;
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    [[nodiscard]] QelError SelectWordForLookup(IWordLookupCallback* callback, uint32_t* resultOut) override;
    [[nodiscard]] QelError RepeatWordLookup(IWordLookupCallback* callback, uint32_t* resultOut) override;
    [[nodiscard]] QelError ResetWordLookup() override;
    [[nodiscard]] QelError GetSelectionAsFindText(VString* textOut) override;
    [[nodiscard]] QelError Find(const VString* text, uint32_t options, IFindProgressCallback* callback,
                                uint32_t* resultOut) override;
    [[nodiscard]] QelError FindAgain(uint32_t options, IFindProgressCallback* callback, uint32_t* resultOut) override;
    [[nodiscard]] QelError Replace(const VString* search, const VString* replacement, uint32_t options,
                                   IFindProgressCallback* callback, uint32_t* resultOut) override;
    [[nodiscard]] QelError ReplaceAll(const VString* search, const VString* replacement, uint32_t options,
                                      IFindProgressCallback* callback, uint32_t* countOut,
                                      uint32_t* resultOut) override;
    [[nodiscard]] QelError SetImeActive(uint8_t active) override;

    // ---- Slots 100-157. Positions are document-global unless said otherwise. ----
    // 100-103
    [[nodiscard]] virtual QelError GetParagraphPropsAt(uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                                       ParagraphProperties* propertiesOut) = 0;
    // flag: use the pending insertion format.
    [[nodiscard]] virtual QelError GetCharacterPropsAt(uint32_t position, uint32_t* runStartOut, uint32_t* runEndOut,
                                                       CharacterProperties* propertiesOut, uint8_t flag) = 0;
    [[nodiscard]] virtual QelError GetTableRowPropsAt(uint32_t position, uint32_t level, uint32_t* startOut,
                                                      uint32_t* endOut, TableRowProperties* rowOut) = 0;
    [[nodiscard]] virtual QelError GetTableCellRangeAt(uint32_t position, uint32_t level, uint32_t* startOut,
                                                       uint32_t* endOut) = 0;
    // 104: ranges are story positions of story; windowStart/windowEnd kQelUnknown: no window.
    [[nodiscard]] virtual QelError SetSelection(uint32_t story, uint32_t count, const CpRange* ranges,
                                                uint32_t caretArgument, uint32_t windowStart, uint32_t windowEnd);
    // 105: the model's work buffers, data messenger and info providers.
    [[nodiscard]] virtual QelError CreateDataMessenger() = 0;
    // 106-116: opening (see LoadDocument).
    [[nodiscard]] virtual QelError OpenSourceFile(VFile* file, uint32_t sourceOption) = 0;
    // 1 when the work files of the current id exist (the saved-state file not empty).
    [[nodiscard]] virtual QelError HasRecoveryData(IPlatformModelExtender* platform, uint8_t* hasDataOut) = 0;
    // keep: pack the work files into a new recovered-data file before deleting them.
    [[nodiscard]] virtual QelError DeleteWorkFiles(uint8_t keep) = 0;
    [[nodiscard]] virtual QelError ReadProtectionFlags(uint32_t* flagsOut) = 0;
    // acceptedOut: 1 when the password opens the document; an error means the check itself failed.
    [[nodiscard]] virtual QelError Decrypt(const VString* password, uint8_t* acceptedOut) = 0;
    // The recovery decision (DecideRecovery) and the work files; dataFlagOut: the undo position found in
    // the saved state (0 for a fresh start); builtOut: 1 for a fresh copy.
    [[nodiscard]] virtual QelError ExtractSourceData(uint32_t* dataFlagOut, uint32_t* loadFlags,
                                                     uint8_t* builtOut) = 0;
    [[nodiscard]] virtual QelError DeleteExtractedFiles(uint8_t discard) = 0;
    // The document information record, whose story lengths the story mapper reads and changes.
    [[nodiscard]] virtual QelError LoadFib(IStoryLengths** documentInfoOut, uint32_t flag) = 0;
    [[nodiscard]] virtual QelError BuildModel(uint32_t dataFlag, uint8_t builtFlag) = 0;
    [[nodiscard]] virtual QelError CreateDeleteQueue(uint32_t dataFlag, uint8_t builtFlag) = 0;
    [[nodiscard]] virtual QelError CompleteModelBuild(uint32_t dataFlag, uint8_t builtFlag) = 0;
    // 117: makes the story the mapper's active story and sets the active field plex.
    [[nodiscard]] virtual QelError SetActiveStory(uint32_t story) = 0;
    // 118: global set: position is document-global (converted to the active story, clamped).
    [[nodiscard]] virtual QelError GetCharacter(uint32_t position, uint16_t* characterOut, uint8_t global) = 0;
    // 119 (also called IsCellEnd): the character is a cell mark.
    [[nodiscard]] virtual QelError IsInTable(uint32_t position, uint8_t* flagOut) = 0;
    // 120, 121: the XML element data of a range kept across a text replacement (.docx; the .doc model
    // does nothing). dataInOut is a growing C-heap buffer the caller frees.
    [[nodiscard]] virtual QelError GetXmlElementRange(uint32_t position, uint8_t** dataInOut, uint32_t* sizeInOut) = 0;
    [[nodiscard]] virtual QelError SetXmlElementData(uint32_t start, uint32_t end, const uint8_t* data,
                                                     uint32_t size) = 0;
    // 122-124: list levels. templateOut: a new zero-terminated UTF-16 copy of the number text (C heap,
    // the caller frees it), or null when not wanted.
    [[nodiscard]] virtual QelError GetListLevelFormat(uint32_t listId, uint32_t level, ListLevelRecord* levelOut,
                                                      uint16_t** templateOut, uint32_t* templateLengthOut,
                                                      uint32_t* valueOut) = 0;
    [[nodiscard]] virtual QelError GetListLevelStart(uint32_t listId, uint32_t level, ListLevelRecord* levelOut) = 0;
    // Result: the level's restart limit.
    virtual uint32_t GetListDefinition(uint32_t level, ListLevelRecord* record) = 0;
    // 125: replaces the selection list with ranges of the active story (story positions).
    [[nodiscard]] virtual QelError StoreSelection(uint32_t count, const CpRange* ranges, uint8_t recordFlag) = 0;
    // 126-130: borrowed.
    virtual DWordState* GetWordState() = 0;
    virtual DDataMessenger* GetDataMessenger() = 0;
    virtual IFib* GetFib() = 0;
    virtual DLvc* GetLvc() = 0;
    virtual DBkmkMgr* GetBookmarkManager() = 0;
    // 131, 132
    [[nodiscard]] virtual QelError InsertHyperlinkField(uint32_t start, uint32_t end, const VString* address,
                                                        uint8_t newField) = 0;
    // (the .docx model's GetInsertionCharFormat): removes the field's code and marks.
    [[nodiscard]] virtual QelError RemoveHyperlinkField(uint32_t fieldBegin, uint8_t cleanResult,
                                                        uint32_t* removedOut) = 0;
    // 133-135
    [[nodiscard]] virtual QelError AddBookmarkEntry(uint32_t start, uint32_t end, const VString* name) = 0;
    [[nodiscard]] virtual QelError RenameBookmarkEntry(uint32_t index, const VString* name) = 0;
    [[nodiscard]] virtual QelError RemoveBookmarkEntry(uint32_t index) = 0;
    // 136: saves into target (the document file or another one).
    [[nodiscard]] virtual QelError SaveToFile(VFile* target);
    // 137: writes the whole document into target and gives the content checksum of what it wrote.
    [[nodiscard]] virtual QelError WriteDocument(VFile* target, uint32_t flag, uint32_t* checksumOut) = 0;
    // 138, 139
    [[nodiscard]] virtual QelError ClearWriteReservation() = 0;
    [[nodiscard]] virtual QelError PrepareSave() = 0;
    // 140, 141 (also called DiscardDeleteQueue)
    [[nodiscard]] virtual QelError ResetCachedPositions() = 0;
    [[nodiscard]] virtual QelError ResetLookupCache() = 0;
    // 142 (the .docx model's DeleteSelectionRanges): replaces the range by the text (null or empty: a
    // deletion) as part of the open change. Flags 1 delete forward, 2 backward, 4 a whole table, 8
    // exactly as given, 0x14 whole table rows. On return both ranges start where the text went in; a
    // model that inserts more than the text (field characters of a split link) ends them after it all,
    // others leave them empty.
    [[nodiscard]] virtual QelError ReplaceRange(CpRange* globalRange, CpRange* storyRange, const VString* text,
                                                DDataChangeMessage* message, uint32_t flags) = 0;
    // 143
    [[nodiscard]] virtual QelError DeleteRange(uint32_t globalStart, uint32_t globalEnd, uint32_t storyStart,
                                               uint32_t storyEnd, DDataChangeMessage* message, uint32_t flags) = 0;
    // 144 (also GetListParagraphMarkProperties): bytesOut is C heap the caller frees.
    [[nodiscard]] virtual QelError GetRunPropertyData(const CpRange* range, uint8_t* flagOut, uint8_t** bytesOut,
                                                      uint32_t* sizeOut) = 0;
    // 145 (also SetParagraphMarkCharProperties)
    [[nodiscard]] virtual QelError InsertCharacters(uint32_t position, const uint8_t* bytes, uint32_t size) = 0;
    // 146: both blocks are C heap the caller frees.
    [[nodiscard]] virtual QelError GetParagraphPropertyData(const CpRange* range, uint8_t* flagOut,
                                                            uint8_t** firstOut, uint32_t* firstSizeOut,
                                                            uint8_t** secondOut, uint32_t* secondSizeOut) = 0;
    // 147 (also SetParagraphProperties): the two blocks of slot 146.
    [[nodiscard]] virtual QelError InsertCharactersWithProperties(uint32_t position, const uint8_t* first,
                                                                  uint32_t firstSize, const uint8_t* second,
                                                                  uint32_t secondSize, uint8_t* changedOut) = 0;
    // 148, 149
    [[nodiscard]] virtual QelError ApplyCharFormatToRange(DCharFormat* format, uint32_t start, uint32_t end) = 0;
    [[nodiscard]] virtual QelError ApplyParaFormatToRange(DParaFormat* format, uint32_t start, uint32_t end,
                                                          uint32_t wholeParagraph, uint32_t flag) = 0;
    // 150 (also ApplyTableRowFormat; the .docx model's ApplyListToRange): the row record of slot 102.
    [[nodiscard]] virtual QelError SetTableRowPropsAt(const TableRowProperties* row, uint32_t position,
                                                      uint32_t level) = 0;
    // 151 (also GetStyleInfo)
    [[nodiscard]] virtual QelError GetNextParagraphStyle(uint32_t styleIndex, uint32_t* nextStyleOut) = 0;
    // 152 (also FillListFormat)
    [[nodiscard]] virtual QelError SetParagraphList(uint32_t listId, uint8_t setFlag, uint32_t level,
                                                    uint8_t numberFlag, DParaFormat* formatOut) = 0;
    // 153
    [[nodiscard]] virtual QelError FindOrAddList(IListFormat* format, uint32_t* listIdOut) = 0;
    // 154
    [[nodiscard]] virtual QelError ResetXmlPosition() = 0;
    // 155: the story part (a note, a header, ...) that holds the position.
    [[nodiscard]] virtual QelError GetSubDocumentRange(uint32_t position, uint32_t* startOut, uint32_t* endOut) = 0;
    // 156: closes (discard: deletes) the files of every data object and the journals.
    [[nodiscard]] virtual QelError CloseDocumentObjects(uint8_t discard);
    // 157 (also GetDocumentLength): the length of all stories together, so that find and lookup windows
    // reach the document's end.
    [[nodiscard]] virtual QelError GetMainTextLength(uint32_t* lengthOut) = 0;
    // How many changes of look one pasted paragraph may apply at the selection: each look is a run of
    // its own, and outside input must not make a model spend time on thousands of runs in one
    // paragraph where each costs more than the last.
    virtual uint32_t GetPasteLookLimit();

    // ---- Base routines the concrete models and the commands use ----
    [[nodiscard]] QelError InitSession();
    [[nodiscard]] QelError InitializeModel(uint32_t dataFlag, uint8_t builtFlag);
    [[nodiscard]] QelError CreateJournals(uint32_t dataFlag, uint8_t builtFlag);
    [[nodiscard]] QelError FlushChanges();
    [[nodiscard]] QelError RequestPassword();
    // undoPositionOut may be null.
    [[nodiscard]] QelError ReadSavedState(uint32_t* statusOut, uint32_t* undoPositionOut,
                                          IPlatformModelExtender* platformObject);
    [[nodiscard]] QelError WriteSavedState(uint32_t status, IPlatformModelExtender* platformObject);
    // buffer receives documentIdText + name; size is the buffer's size in bytes.
    [[nodiscard]] QelError BuildWorkFileName(char* buffer, uint32_t size, const char* name) const;
    [[nodiscard]] QelError CreateRecoveredDataFile(VFile* file);
    [[nodiscard]] QelError AppendFileToRecoveredData(VFile* recoveredData, VFile* workFile, const char* name);
    [[nodiscard]] QelError StartChangeTimer(uint32_t ignored, uintptr_t timerArgument);
    [[nodiscard]] QelError CheckLowStorage();
    // Typing the typing timer closed and the work files refused: message 10 when the storage was full
    // (the typing went back), else the low-storage check.
    [[nodiscard]] QelError ShowChangeRefused(QelError e);
    // After a refused step was undone: every journal is cut at the undo position and the step count
    // follows, so neither a redo nor a restore meets the half-written step.
    [[nodiscard]] QelError DropUndoneSteps();
    [[nodiscard]] QelError DiscardRedo();
    // The recovery decision both concrete models' ExtractSourceData make, from the saved state of the
    // current id, the checksum of the source as it is now and the load flags (kLoadSaveAfterOpen may be
    // added). Answers wpdmErrRecoveryDecisionNeeded or wpdmErrChangedFileDecisionNeeded when the user
    // must choose between restoring and discarding.
    [[nodiscard]] QelError DecideRecovery(uint32_t sourceChecksum, uint32_t* loadFlags, RecoveryDecision* decisionOut);
    // After a replay: the undo position equals the step count and every journal stands at its end, else
    // wordErrCorruptJournal.
    [[nodiscard]] QelError CheckJournals();

    // Queries on the concrete models' slots. Positions are document-global.
    // The table situation of [start, end]: position code, nesting level and flags (1 the start lies in a
    // table, 2 the end does, 4 both in one table, 8 in one cell, 0x10 the ends lie at different depths).
    [[nodiscard]] QelError GetTableContext(uint32_t start, uint32_t end, uint32_t* positionCodeOut,
                                           uint32_t* levelOut, uint32_t* flagsOut);
    // The number of cells of its row at a table level before the cell that holds a position.
    [[nodiscard]] QelError CountCellsBefore(uint32_t position, uint32_t level, uint32_t* countOut);
    // The field around a story position of the active story (its begin's type, begin, separator, end and
    // whether it is nested); all 0x7ffe7ffe when there is none.
    [[nodiscard]] QelError FindFieldBounds(uint32_t position, uint32_t* typeOut, uint32_t* beginOut,
                                           uint32_t* separatorOut, uint32_t* endOut, uint8_t* nestedOut);
    // Flags 0 with the begin of the one hyperlink field the selection holds; else 1 several hyperlinks,
    // 2 another field, 4 no field, 8 several ranges or across cells, 32 at a note part's end.
    [[nodiscard]] QelError GetSelectionFieldInfo(uint32_t* beginOut, uint32_t* flagsOut);
    // The current number of every level 0 to the paragraph's own of the list paragraph at a story
    // position; levels holds their start-at values.
    [[nodiscard]] QelError ComputeListNumbers(uint32_t position, const ListLevelRecord* levels, uint32_t* numbers);
    // 1 for no error or one the platform calls a full storage.
    uint8_t IsNoneOrStorageFull(QelError error);
    [[nodiscard]] QelError CollectSelectionChangeRanges(DSelectionChangeMessage* message, uint32_t story,
                                                        uint32_t count, const CpRange* ranges, uint32_t caretArgument,
                                                        uint32_t windowStart, uint32_t windowEnd);

    // Text editing. Ranges are global unless named story ranges.
    // The selection replaced by text (null or empty: deleted); postOut gets PostDataChange's result.
    [[nodiscard]] QelError ReplaceSelectionText(const VString* text, uint32_t flags, QelError* postOut);
    // Several selected ranges deleted in one step, the last in the document first.
    [[nodiscard]] QelError DeleteSelectionRanges(QelError* postOut);
    // Backspace (forward 0) or Delete (forward 1) at a caret: takenOut 1 when the range grew by the one
    // character that may go (never across a story part's, a cell's or a table level's edge, nor into a
    // field).
    [[nodiscard]] QelError DeleteCharacterRange(CpRange* global, CpRange* story, uint8_t forward,
                                                uint8_t* takenOut);
    // Whether Backspace or Delete may take the character at a story position: plain text, or a character
    // whose only mark is a tracked deletion.
    [[nodiscard]] QelError KeyMayTake(uint32_t storyPosition, uint8_t* mayOut);
    // Text the model keeps out of the user's reach whatever its formatting (a .docx content control).
    virtual bool IsLockedText(uint32_t) { return false; }
    // Whether an edit of [globalStart, globalEnd) (an insertion when they are equal) would change text a
    // document property fills (a .docx content control bound to the title).
    virtual bool TouchesBoundText(uint32_t, uint32_t) { return false; }
    // A key refused over [globalStart, globalEnd): its reason is kept for the end of the key's call.
    void NoteRefusedKey(uint32_t globalStart, uint32_t globalEnd);
    // The end of a key's call: a refusal in it is said in words, unless the refusals it follows were
    // told already; a key taken ends such a run.
    [[nodiscard]] QelError TellRefusedKey();
    // A deletion keeps the story part's last character and, as the rules say, the paragraph mark it ends at.
    [[nodiscard]] QelError AdjustDeleteRange(CpRange* global, CpRange* story, uint8_t textFlag, uint8_t exact,
                                             uint8_t* changedOut);
    // For a caret not at 0: one back unless it stands at a paragraph's start.
    [[nodiscard]] QelError StepBackInsideParagraph(uint32_t start, uint32_t end, uint32_t* positionOut);
    // Tables. Positions are global. The readiness state of the platform's main window (Tab adds rows
    // only once it is set up).
    bool IsPlatformReady();
    // Before a deletion whose ends touch table rows (flags of GetTableContext): the row above stops
    // starting merges, the row below starts the merges it continued.
    [[nodiscard]] QelError AdjustRangeToTableEnds(const CpRange* global, uint32_t flags, uint32_t level);
    [[nodiscard]] QelError ClearVerticalMergeStarts(uint32_t position, uint32_t level);
    [[nodiscard]] QelError RepairVerticalMerges(uint32_t position, uint32_t level);
    // Tab (flag 0x20) or Shift+Tab: the next or previous cell not covered by a vertical merge is
    // selected without its mark; Tab in the last cell adds a row when it can.
    [[nodiscard]] QelError MoveToAdjacentCell(const CpRange* global, uint32_t flags);
    // The bounds of cell number cell (from 0) of the row starting at rowStart.
    [[nodiscard]] QelError MoveToCell(uint32_t rowStart, uint32_t cell, uint32_t level, uint32_t* startOut,
                                      uint32_t* endOut);
    [[nodiscard]] QelError GetCellBoundaries(uint32_t position, uint32_t level, int32_t* leftOut,
                                             int32_t* rightOut);
    // The part of global inside the cell holding position, without its mark, deleted; startOut/endOut
    // get that part.
    [[nodiscard]] QelError DeleteCellContent(uint32_t position, const CpRange* global, uint32_t level,
                                             DDataChangeMessage* message, uint32_t flags, uint32_t* startOut,
                                             uint32_t* endOut);
    [[nodiscard]] QelError DeleteTableRange(bool rows);
    // Enter's preparations: a caret at a table's start (position 0 in a table, or the first position of a
    // table nested at the start of an enclosing cell), a caret before its paragraph's mark, a caret in a
    // list paragraph that holds only its mark.
    [[nodiscard]] QelError IsAtTableStart(const CpRange* global, const CpRange* story, uint8_t* flagOut);
    [[nodiscard]] QelError IsAtParagraphEnd(const CpRange* global, uint8_t* flagOut);
    [[nodiscard]] QelError IsEmptyListParagraph(const CpRange* global, uint8_t* flagOut);
    // After Enter at position (global): the new paragraph after the mark takes the following style of
    // the paragraph's; the paragraph made at a table's start leaves that table level with the default
    // style; the paragraphs made in an empty list paragraph leave their list.
    [[nodiscard]] QelError ApplyNextStyle(uint32_t position);
    [[nodiscard]] QelError ResetParagraphStyle(uint32_t position, uint8_t* doneOut);
    [[nodiscard]] QelError RemoveParagraphList(uint32_t position);

    // Changes and notices.
    [[nodiscard]] QelError BeginChange(uint32_t kind, uint8_t force);
    [[nodiscard]] QelError EnsureChange(uint32_t kind);
    [[nodiscard]] QelError EndChange();
    // Ends a step the caller began and made whole in one call (a deletion, Enter, a pasted string): when
    // its work files cannot be written, the step is taken back at once, so the document stays as it was
    // before it, and the storage error is answered.
    [[nodiscard]] QelError EndOwnChange();
    [[nodiscard]] QelError EndPendingChange();
    // Ends a table command's step, e being what the command met so far: the selection it leaves is stored
    // and recorded for undo (as step number), the step ends (taken back on a write failure with own) and
    // the story's range from start to end is posted as a table change. A failure still ends the step and
    // posts its notice, and is answered.
    [[nodiscard]] QelError EndTableCommand(QelError e, uint32_t number, uint32_t count, const CpRange* selected,
                                           bool own, uint32_t story, int32_t start, int32_t end);
    [[nodiscard]] QelError NoteChangedRange(const CpRange* range, DDataChangeMessage* message, uint8_t useRange);
    [[nodiscard]] QelError PostDataChange();
    [[nodiscard]] QelError PostCursorChange(uint32_t caretArgument, uint32_t phase);
    [[nodiscard]] QelError PostShowSelection();
    void SetParagraphScopeChange(uint8_t value, GChangeJournal* journal, DDataChangeMessage* message);
    // The selection's paragraphs, each range widened to whole paragraphs, formatted; hullOut in story CPs.
    [[nodiscard]] QelError ApplyParaFormatToSelection(DParaFormat* format, CpRange* hullOut);
    // Every selected paragraph's left indent moved by delta twips, or a list paragraph's level by one.
    [[nodiscard]] QelError ChangeIndent(int32_t delta);
    // Bookmark names: a character of the name table (punctuationOut tells a punctuation mark of it), and
    // a name made valid in place (cut to 40, a leading digit and any other character no name may hold
    // replaced).
    static bool IsNameCharacter(uint32_t character, bool* punctuationOut);
    [[nodiscard]] static QelError MakeValidBookmarkName(VString* name);
    // Ends the open change and posts a kind-1 notice of range in story.
    [[nodiscard]] QelError FinishBookmarkChange(uint32_t story, uint32_t start, uint32_t end);
    // Writes a HYPERLINK field around [start, end) of the active story (story positions): the code before
    // it, the end mark after it. A quotation mark or backslash of the address is written escaped, so the
    // address cannot end the quoted argument early.
    [[nodiscard]] QelError WriteHyperlinkField(uint32_t start, uint32_t end, const VString* address,
                                               uint32_t* beginOut, uint32_t* separatorOut, uint32_t* endMarkOut);
    // Ends the open change and posts a kind-5 notice (flag 1) of range in story.
    [[nodiscard]] QelError FinishHyperlinkChange(uint32_t story, uint32_t start, uint32_t end);
    // Selects a new link's shown text [start, end) of the active story and gives it the link look
    // (underlined, blue), inside the field change.
    [[nodiscard]] QelError ShowAsLink(uint32_t start, uint32_t end);
    // Word lookup: the selection widened to whole words starts the run; the next word at or after a
    // global position (foundOut 0: none, endOut then the position to go on from; else the word and its
    // global first and last character); the run over the window that hands each word to the callback.
    [[nodiscard]] QelError PrepareLookup();
    [[nodiscard]] QelError NextLookupWord(uint32_t position, VString* wordOut, uint32_t* startOut,
                                          uint32_t* endOut, uint8_t* foundOut);
    [[nodiscard]] QelError RunLookup(IWordLookupCallback* callback, uint32_t* resultOut);
    // What ApplyListFormat does: bit 1 apply, 2 over the list's run, 4 continuing, 8 the format is
    // the selection's list's; continueOut the list to continue (0: none).
    [[nodiscard]] QelError DecideListAction(IListFormat* format, IListManager* manager, uint8_t continueList,
                                            uint32_t* actionOut, uint32_t* continueOut);
    [[nodiscard]] QelError ApplyListToSelection(uint32_t listId, CpRange* hullOut);
    // The paragraphs of the list at start from there (or, with flag 4, from its last restart) on, each
    // group of one level given listId at that level; rangeOut in global CPs.
    [[nodiscard]] QelError ApplyListToRun(uint32_t start, uint32_t listId, uint32_t flags, CpRange* rangeOut);
    [[nodiscard]] QelError FinishFormatChange(uint32_t stepNumber, const CpRange* range, uint8_t checkList);
    [[nodiscard]] QelError MarkListParagraphScope();
    [[nodiscard]] QelError ClearJournals();
    // After a step whose writes failed (a full or failing disk) its journals may lack part of it: the
    // history goes, as after a save, so that no undo or restore replays a half-written step. A step
    // EndChange took back (and cut from the journals) leaves the history as it is.
    void ForgetHistoryAfter(QelError stepError, QelError endError);
    // The history let go in memory (counters 0) and, as far as the disk allows, in the work files; journals
    // that could not be emptied are emptied before the next step is recorded.
    void ForgetHistory();
    // Clipboard exchange: the selection written as UTF-16 plain text or RTF, an exchange file pasted at
    // the selection as one step. SanitizeExchangeText maps the units other programs would not show; with a
    // story position (not 0x7ffe7ffe) symbol characters become "_" too.
    [[nodiscard]] QelError WritePlainText(VFile* target);
    [[nodiscard]] QelError WriteRtf(VFile* target);
    [[nodiscard]] QelError SanitizeExchangeText(VString* text, uint32_t storyPosition);
    [[nodiscard]] QelError PastePlainText(VFile* source);
    [[nodiscard]] QelError PasteRtf(VFile* source);
    [[nodiscard]] QelError InsertTextAtSelection(const VString* text);
    // Find and replace. Positions are global; the text map pairs each collected run with its global range.
    [[nodiscard]] QelError GetSelectionWord(VString* textOut);
    [[nodiscard]] static QelError TrimSpaces(VString* text, uint8_t* singleWordOut);
    [[nodiscard]] QelError SetFindWindow(uint32_t textLength);
    [[nodiscard]] QelError CollectRangeText(uint32_t position, uint32_t maximum, std::u16string* textOut,
                                            std::vector<CpRange>* mapOut, uint8_t* storyEndOut);
    [[nodiscard]] static QelError MapTextOffset(uint32_t offset, uint8_t endSide, const std::vector<CpRange>& map,
                                                uint32_t* positionOut);
    [[nodiscard]] QelError FindEngine(const VString* text, uint32_t options, IFindProgressCallback* callback,
                                      uint32_t* resultOut);
    [[nodiscard]] QelError ReplaceCurrent(const VString* search, const VString* replacement, uint32_t options,
                                          IFindProgressCallback* callback, uint32_t* resultOut, QelError* postOut);
    [[nodiscard]] QelError ReplaceAllCore(const VString* search, const VString* replacement, uint32_t options,
                                          IFindProgressCallback* callback, uint32_t* resultOut, QelError* postOut);
    // What EndFind does in every model that keeps a replace-all step open.
    [[nodiscard]] QelError EndFindSearch();
    // The change timer's expiry.
    [[nodiscard]] QelError OnChangeTimer(uint32_t timerId);
    void StopChangeTimer();
    [[nodiscard]] QelError StartTypingTimer();

protected:
    // The save of every kind: a complete new file beside target replaces target atomically.
    [[nodiscard]] QelError SaveInto(VFile* target, bool toDocument);
    [[nodiscard]] QelError AdoptSavedFile(VFile* target);
    [[nodiscard]] QelError ClearSelection();
    [[nodiscard]] QelError StoreRestoredSelection(uint32_t story, const CpRange* ranges, uint32_t count);
    void FillChangeMessage(uint32_t story, uint32_t kind, const CpRange& range, bool redo, const void* rangeRecord);
    [[nodiscard]] QelError FinishReplayedStep(QelError e, uint32_t endKind, uint32_t story, uint32_t kind,
                                              const CpRange& restored, bool redo, const void* rangeRecord);
    [[nodiscard]] QelError RestoreSelectionAfterUndo(uint32_t story, uint32_t kind, const void* rangeRecord,
                                                     const std::vector<CpRange>& saved, uint32_t savedStory,
                                                     CpRange* restoredOut);
    [[nodiscard]] QelError RestoreSelectionAfterRedo(uint32_t number, uint32_t story, uint32_t kind,
                                                     const void* rangeRecord, const std::vector<CpRange>& saved,
                                                     uint32_t savedStory, uint32_t caret, CpRange* restoredOut);

public:
    // ---- Fields, in order ----
    VFile* file = nullptr;                              // owned: the document file
    IPlatformModelExtender* platform = nullptr;         // borrowed
    ListenerMap* messageQueue = nullptr;                // borrowed: the platform's listener map
    ITimerManager* timerManager = nullptr;              // borrowed; null: no change timer
    StoryCpMapper* storyMapper = nullptr;               // owned
    SelectionList* selection = nullptr;                 // owned
    uint8_t initialized = 0;                            // 1 once InitSession ran (also when it failed)
    uint32_t protectionFlags = 0;
    uint32_t changeTimerId = kQelNone;
    uint32_t typingTimerId = kQelNone;                  // the kTypingGroupMs timer of an open typing change
    uint8_t readOnly = 0;                               // 1: may not be saved in place
    char documentIdText[12] = {};                       // decimal, zero-terminated
    uint32_t documentChecksum = 0;
    GChangeJournal* generalJournal = nullptr;           // owned: "GChange.qel"
    SelChangeJournal* undoSelectionJournal = nullptr;   // owned: "SelChange.qel"
    SelChangeJournal* redoSelectionJournal = nullptr;   // owned: "RSelChange.qel"
    DDataChangeMessage* pendingDataChange = nullptr;    // owned (one reference)
    DWordModelSelectionChanger* selectionChanger = nullptr; // owned
    DWordModelTimerManagerCallback* timerCallback = nullptr; // owned
    DWordModelTextBoxHelper* textBoxHelper = nullptr;   // owned
    uint8_t imeActive = 0;
    uint32_t refusedKey = 0;                            // the notice a key refused in this call asks for
    uint8_t refusalTold = 0;                            // told, and no key taken nor caret set since
    uint8_t takeBackOnWriteFailure = 0;                 // set by EndOwnChange for its EndChange
    uint8_t takeBackFailedStep = 0;                     // set while a step that met a write failure closes
    uint8_t stepTakenBack = 0;                          // EndChange took a refused step back, history whole
    uint8_t journalsToClear = 0;                        // 1: the journals still hold a history let go
    // For crash tests: called as a save passes each of its steps (kSaveStep*), so a test can end the
    // process exactly there.
    void (*saveStepHook)(uint32_t step) = nullptr;
    DPointPlex* activeFieldPlex = nullptr;              // borrowed: the field plex of the active story
    VString findText;
    uint32_t findPosition = 0;
    uint32_t findEnd = 0;
    uint32_t findStart = 0;
    uint32_t replaceCount = 0;
    uint8_t findChangeOpen = 0;
    uint32_t lookupMode = 0;
    uint32_t lookupNextMode = 0;
    uint32_t lookupOrigin = 0;
    uint32_t lookupPosition = 0;
    uint32_t lookupEnd = 0;
    uint32_t findState = 5;
    uint32_t findNextState = 5;
    ParagraphProperties* paragraphScratch = nullptr;    // owned (C heap)
};

}  // namespace scribon
