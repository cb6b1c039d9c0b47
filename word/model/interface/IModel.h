// The word-processing document model interface: the one face through which the document controller, the
// views and the input-composition helper reach a document, whatever its file format. The operations are
// declared in slot order; the .doc and .docx models implement them over DWordModelBase.
//
// Positions are story positions (character positions within one story) unless an operation says
// otherwise; every operation answers an error code (0 success) unless it names a result.
#pragma once

#include "foundation/ErrorCodes.h"
#include "word/model/records/PropertyRecords.h"

#include <cstdint>

class VFile;
class VString;
class IQelStream;
class IPlatformModelExtender;

namespace scribon {

class DCharFormat;
class DParaFormat;
class DFieldValue;
class DWordViewState;
class FontDesc;     // defined with the font table: family and face name, owned by the receiver
class IListManager; // the bullets-and-numbering gallery's list manager
class IListFormat;

// A pair of positions. In a selection `start` is the anchor, which may lie after `end` (a selection
// made backwards); operations that need an ordered range order it themselves.
struct CpRange {
    uint32_t start;
    uint32_t end;
};

// What the view's picture query gets back (GetPictureData). pictureData is a new reference handed to
// the caller, or null when the picture has no bytes.
struct PictureRecord {
    uint32_t pictureKey;  // identifies the picture (the .doc model: its offset, bit 31 = main stream)
    uint32_t pictureType; // 0 none; 1 PICT, 2 WMF, 3 JPEG, 4 DIB, 5 PNG, 6 EMF, 7 an object, 8 other
    int32_t nativeWidth;  // twips
    int32_t nativeHeight; // twips
    IQelStream* pictureData;
};

// A list level as the list numbering reads it (GetListLevelFormat, GetListLevelStart,
// GetListDefinition).
struct ListLevelRecord {
    int32_t startAt;
    uint8_t numberFormat;    // 0 decimal, 1 upper Roman, 2 lower Roman, 3 upper letter, 4 lower letter, ...
    uint8_t alignment;       // 0 left, 1 centre, 2 right
    uint8_t follower;        // 0 tab, 1 space, 2 nothing
    uint8_t startOverridden; // 1 when a list override restarts this level
    uint16_t restartLevel;   // low 8 bits: the level's restart limit
};

// Document id and checksum, as GetDocumentId gives them and OpenDocument takes them.
struct DocumentId {
    uint32_t id;       // the decimal value of the document id text (0: none)
    uint32_t checksum; // the source file's content checksum as the concrete model computes it
};

// One exchange file of the clipboard: kind 0 plain text (UTF-16LE), 1 RTF.
struct ExchangeFileEntry {
    uint32_t kind;
    VFile* file; // borrowed, open for reading and writing
};

struct ExchangeFileList {
    ExchangeFileEntry* entries; // borrowed
    uint32_t count;
};

// Called for each word of a word lookup; may change the word. actionOut: 0 stop at this word, 1 replace
// the word by the (changed) string, 2 or any other value skip it.
class IWordLookupCallback {
public:
    [[nodiscard]] virtual QelError LookupWord(VString* word, uint32_t* actionOut) = 0;
    virtual ~IWordLookupCallback() = default;
};

// Called once per searched chunk of a find; cancelOut 1 stops the search.
class IFindProgressCallback {
public:
    [[nodiscard]] virtual QelError ReportProgress(float fractionDone, uint8_t* cancelOut) = 0;
    virtual ~IFindProgressCallback() = default;
};

// The views set the selection through this companion object (the model's SetSelection, slot 104).
class ISelectionChanger {
public:
    // caretArgument: 0 a jump from a note to its reference, 1 pen, 2 keys. windowStart, windowEnd: the
    // range of laid-out positions to refresh, kQelUnknown for none. At most 1000 ranges are taken.
    [[nodiscard]] virtual QelError SetSelection(uint32_t story, uint32_t count, const CpRange* ranges,
                                                uint32_t caretArgument, uint32_t windowStart,
                                                uint32_t windowEnd) = 0;
    virtual ~ISelectionChanger() = default;
};

// The bookmark manager reaches text-box anchors through this companion (the model's slot 20).
class ITextBoxBoundsHelper {
public:
    [[nodiscard]] virtual QelError GetTextBoxRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                                   uint32_t* endOut) = 0;
    virtual ~ITextBoxBoundsHelper() = default;
};

// Empty base of the model interface.
class IDataProvider {};

// Anchor kinds of GetAnchorKind.
enum : uint32_t {
    kAnchorGroupWithTextBox = 0,
    kAnchorTextBox = 1,
    kAnchorPicture = 2,
    kAnchorOther = 3,
};

// Load flags shared by LoadDocument, OpenDocument and the concrete models' ExtractSourceData.
enum : uint32_t {
    kLoadPasswordAsked = 0x01,
    kLoadNoReservationNotice = 0x02,
    kLoadSaveAfterOpen = 0x04,
    kLoadRestored = 0x08, // the concrete model rebuilt and replayed the document itself
    kLoadRestore = 0x10,
    kLoadDiscard = 0x20,
};

class IModel : public IDataProvider {
public:
    // 0: start and end of the story; in a story other than the main text that holds text, the end
    // leaves out the story's last character.
    [[nodiscard]] virtual QelError GetStoryRange(uint32_t story, uint32_t* startOut, uint32_t* endOut) = 0;
    // 1: the range of the table at a nesting level around a position, else the paragraph's range with
    // the flag clear.
    [[nodiscard]] virtual QelError GetTableRangeAtLevel(uint32_t story, uint32_t position, uint32_t level,
                                                        uint32_t* start, uint32_t* end, uint8_t* inTableOut) = 0;
    // 2: up to count characters from position, clipped at the story end.
    [[nodiscard]] virtual QelError GetText(uint32_t story, uint32_t position, uint32_t count,
                                           VString* textOut) = 0;
    // 3, 4: the properties in force at a position and the bounds of their run.
    [[nodiscard]] virtual QelError GetCharacterProperties(uint32_t story, uint32_t position, uint32_t* runStartOut,
                                                          uint32_t* runEndOut, CharacterProperties* propertiesOut) = 0;
    [[nodiscard]] virtual QelError GetParagraphProperties(uint32_t story, uint32_t position, uint32_t* startOut,
                                                          uint32_t* endOut, ParagraphProperties* propertiesOut) = 0;
    // 5: the run of uniform kind at a position; isText 0 for pictures, field codes and other non-text
    // runs; runFlags bits 0-1 are set inside a field.
    [[nodiscard]] virtual QelError GetTextRun(uint32_t story, uint32_t position, uint32_t* runStartOut,
                                              uint32_t* runEndOut, uint8_t* isTextOut, uint32_t* runFlagsOut) = 0;
    // 6: the plain run at a position, or the whole field around it (begin mark to one past the end mark)
    // with plain 0.
    [[nodiscard]] virtual QelError GetFieldAt(uint32_t story, uint32_t position, uint32_t* startOut,
                                              uint32_t* endOut, uint8_t* plainOut) = 0;
    // 7
    [[nodiscard]] virtual QelError GetParagraphBounds(uint32_t story, uint32_t position, uint32_t* startOut,
                                                      uint32_t* endOut) = 0;
    // 8
    [[nodiscard]] virtual QelError GetWordBounds(uint32_t story, uint32_t position, uint8_t takeTrailingSpaces,
                                                 uint32_t* startOut, uint32_t* endOut) = 0;
    // 9
    [[nodiscard]] virtual QelError GetCharClass(uint32_t story, uint32_t position, uint32_t* classOut,
                                                uint32_t* breakKindOut) = 0;
    // 10: rowOut may be null; a given record is cleared and filled from the row's properties.
    [[nodiscard]] virtual QelError GetTableRowRange(uint32_t story, uint32_t position, uint32_t level,
                                                    uint32_t* startOut, uint32_t* endOut,
                                                    TableRowProperties* rowOut) = 0;
    // 11
    [[nodiscard]] virtual QelError GetTableCellRange(uint32_t story, uint32_t position, uint32_t level,
                                                     uint32_t* startOut, uint32_t* endOut) = 0;
    // 12
    [[nodiscard]] virtual QelError GetTableCellIndex(uint32_t story, uint32_t position, uint32_t level,
                                                     uint32_t* indexOut) = 0;
    // 13, 14
    [[nodiscard]] virtual QelError GetFontCount(uint32_t* countOut) = 0;
    [[nodiscard]] virtual QelError GetFontName(uint32_t index, FontDesc* fontOut) = 0;
    // 15: makes the bookmark's story active.
    [[nodiscard]] virtual QelError GetBookmarkRange(uint32_t index, uint32_t* storyOut, uint32_t* startOut,
                                                    uint32_t* endOut) = 0;
    // 16: position of a field's begin mark.
    [[nodiscard]] virtual QelError GetFieldValue(uint32_t story, uint32_t position, DFieldValue* valueOut) = 0;
    // 17: kind 1 hyperlink, 2 page reference, 3 table of contents; beginOut kQelNone when none.
    [[nodiscard]] virtual QelError FindField(uint32_t story, uint32_t from, uint32_t to, uint32_t kind,
                                             uint32_t* beginOut) = 0;
    // 18: nobody calls it; both models answer 0.
    [[nodiscard]] virtual QelError GetTextBoxCount(uint32_t story, uint32_t* countOut) = 0;
    // 19: the text range of the text box anchored at anchorPosition.
    [[nodiscard]] virtual QelError GetTextBoxStoryRange(uint32_t story, uint32_t anchorPosition,
                                                        uint32_t* startOut, uint32_t* endOut) = 0;
    // 20 (also called GetTextBoxTextRange): the range of the text box of a text-box story that holds the
    // position.
    [[nodiscard]] virtual QelError GetTextBoxAnchorRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                                         uint32_t* endOut) = 0;
    // 21 (also called GetTextBoxId): the identifier of that text box.
    [[nodiscard]] virtual QelError GetTextBoxIndex(uint32_t story, uint32_t position, uint32_t* idOut) = 0;
    // 22 (also called GetShapeTextRange): the text range of a text box by identifier.
    [[nodiscard]] virtual QelError GetTextBoxRangeAt(uint32_t story, uint32_t id, uint32_t* startOut,
                                                     uint32_t* endOut) = 0;
    // 23 (also called IsTextBoxEmpty): flag 1 when the text box with the identifier holds text.
    [[nodiscard]] virtual QelError HasTextBoxText(uint32_t story, uint32_t id, uint8_t* flagOut) = 0;
    // 24: the model's own ranges (valid until the selection changes) when story is the selection's
    // story, else count 0 and no pointer.
    [[nodiscard]] virtual QelError GetSelection(uint32_t story, uint32_t* countOut, const CpRange** rangesOut) = 0;
    // 25: kStoryNone when the selection is empty.
    [[nodiscard]] virtual QelError GetSelectionStory(uint32_t* storyOut) = 0;
    // 26: alignment 0 left, 1 centre, 2 right; follower 0 tab, 1 space, 2 nothing.
    [[nodiscard]] virtual QelError GetListNumberText(uint32_t story, uint32_t position, VString* textOut,
                                                     uint32_t* alignmentOut, uint32_t* followerOut) = 0;
    // 27: the character properties the list number is drawn with.
    [[nodiscard]] virtual QelError GetListInfoAt(uint32_t story, uint32_t position, uint32_t listId,
                                                 uint32_t level, CharacterProperties* propertiesOut) = 0;
    // 28: a new list manager; the caller releases it.
    [[nodiscard]] virtual QelError CreateListManager(IListManager** managerOut) = 0;
    // 29: the list id of the nearest preceding list paragraph of that format.
    [[nodiscard]] virtual QelError GetSelectionListId(IListFormat* format, IListManager* manager,
                                                      uint32_t* listIdOut) = 0;
    // 30-38: notes and comments, given a position of the note (its reference or its text).
    [[nodiscard]] virtual QelError GetFootnoteMarkText(uint32_t story, uint32_t position, VString* textOut) = 0;
    [[nodiscard]] virtual QelError GetFootnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                                        uint32_t* endOut) = 0;
    [[nodiscard]] virtual QelError GetFootnoteReference(uint32_t story, uint32_t position,
                                                        uint32_t* referenceOut) = 0;
    [[nodiscard]] virtual QelError GetEndnoteMarkText(uint32_t story, uint32_t position, VString* textOut) = 0;
    [[nodiscard]] virtual QelError GetEndnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                                       uint32_t* endOut) = 0;
    [[nodiscard]] virtual QelError GetEndnoteReference(uint32_t story, uint32_t position,
                                                       uint32_t* referenceOut) = 0;
    // The comment mark text is "[", the initials stored with the comment, and "]".
    [[nodiscard]] virtual QelError GetCommentMarkText(uint32_t story, uint32_t position, VString* textOut) = 0;
    [[nodiscard]] virtual QelError GetCommentTextRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                                       uint32_t* endOut) = 0;
    [[nodiscard]] virtual QelError GetCommentReference(uint32_t story, uint32_t position,
                                                       uint32_t* referenceOut) = 0;
    // 39: the symbol's character as a one-character string and the symbol font's index (the render
    // engine puts the index in place of the run's fonts).
    [[nodiscard]] virtual QelError GetSymbolCharacter(uint32_t story, uint32_t position, VString* characterOut,
                                                      uint32_t* fontIndexOut) = 0;
    // 40: alignment (0 left, 1 centre, 2 right) and leader of a positional tab.
    [[nodiscard]] virtual QelError GetPositionalTab(uint32_t story, uint32_t position, uint32_t* alignmentOut,
                                                    uint32_t* leaderOut) = 0;
    // 41: fromShape 1 for a drawing anchored at the position, 0 for an inline picture.
    [[nodiscard]] virtual QelError GetPictureData(uint32_t story, uint32_t position, uint8_t fromShape,
                                                  PictureRecord* pictureOut) = 0;
    // 42: the controller deletes the model through this.
    virtual ~IModel() = default;
    // 43-49: the document's life (load, close, suspend, reopen, clean up).
    [[nodiscard]] virtual QelError LoadDocument(VFile* file, IPlatformModelExtender* platform, uint32_t unused,
                                                uint32_t noReservationNotice, const CpRange* selectionRecord,
                                                uint32_t* loadFlags, uint32_t sourceOption) = 0;
    [[nodiscard]] virtual QelError CloseDocument() = 0;
    [[nodiscard]] virtual QelError SaveRecoveryState(DWordViewState* viewState) = 0;
    // openMode: 1 restore an interrupted run, 2 discard it, other values neither.
    [[nodiscard]] virtual QelError OpenDocument(VFile* file, IPlatformModelExtender* platform,
                                                const DocumentId* documentId, DWordViewState* viewState,
                                                uint32_t openMode) = 0;
    [[nodiscard]] virtual QelError CleanUpDocumentFiles(IPlatformModelExtender* platform, const uint32_t* documentId,
                                                        uint8_t keep) = 0;
    [[nodiscard]] virtual QelError IsModified(uint8_t* modifiedOut) = 0;
    [[nodiscard]] virtual QelError GetDocumentId(DocumentId* idOut) = 0;
    // 50: borrowed.
    virtual VFile* GetFile() = 0;
    // 51: the given file's path becomes the document path.
    [[nodiscard]] virtual QelError CopyFileTo(VFile* file) = 0;
    // 52: at most 511 characters of the first range.
    [[nodiscard]] virtual QelError GetSelectedText(VString* textOut) = 0;
    // 53-56: formats of the selection.
    [[nodiscard]] virtual QelError GetCharacterFormat(uint32_t story, DCharFormat* formatOut) = 0;
    [[nodiscard]] virtual QelError GetParagraphFormat(uint32_t story, DParaFormat* formatOut) = 0;
    [[nodiscard]] virtual QelError GetListFormat(IListFormat** formatOut, uint8_t* mixedListsOut,
                                                 uint8_t* restartOut) = 0;
    // levelFlagsOut: 9 flags.
    [[nodiscard]] virtual QelError GetSelectionListLevels(uint8_t* levelFlagsOut) = 0;
    // 57, 58
    [[nodiscard]] virtual QelError GetBookmarkCount(uint32_t* countOut) = 0;
    [[nodiscard]] virtual QelError GetBookmarkName(uint32_t index, VString* nameOut, uint32_t* flagsOut) = 0;
    // 59: countsOut: four counters.
    [[nodiscard]] virtual QelError GetWordCount(uint32_t* countsOut) = 0;
    // 60
    [[nodiscard]] virtual QelError CopySelection(ExchangeFileList* files) = 0;
    // 61: borrowed.
    virtual ISelectionChanger* GetSelectionChanger() = 0;
    // 62-64
    [[nodiscard]] virtual QelError Save() = 0;
    [[nodiscard]] virtual QelError SaveAs(VFile* target, uint8_t deleteOld) = 0;
    [[nodiscard]] virtual QelError SaveCopyAs(VFile* target) = 0;
    // 65: flags 1 delete forward, 8 delete exactly as selected, 0x20 Tab, 0x40 Shift+Tab.
    [[nodiscard]] virtual QelError InsertText(const VString* text, uint32_t flags) = 0;
    // 66-69
    [[nodiscard]] virtual QelError InsertTable(uint32_t columns, uint32_t rows) = 0;
    [[nodiscard]] virtual QelError DeleteTable() = 0;
    // placement 1: below the current row.
    [[nodiscard]] virtual QelError InsertTableRow(uint32_t placement) = 0;
    [[nodiscard]] virtual QelError DeleteTableRow() = 0;
    // 70, 71: both show the same notice and succeed.
    [[nodiscard]] virtual QelError ShowFeatureUnavailable(uint32_t argument) = 0;
    [[nodiscard]] virtual QelError ShowFeatureUnavailable2(uint32_t argument) = 0;
    // 72-76
    [[nodiscard]] virtual QelError ApplyCharacterFormat(DCharFormat* format) = 0;
    [[nodiscard]] virtual QelError ApplyParagraphFormat(DParaFormat* format) = 0;
    // A null format removes numbering.
    [[nodiscard]] virtual QelError ApplyListFormat(IListFormat* format, IListManager* manager,
                                                   uint8_t continueList) = 0;
    [[nodiscard]] virtual QelError IncreaseIndent() = 0;
    [[nodiscard]] virtual QelError DecreaseIndent() = 0;
    // 77-80: bookmarks.
    [[nodiscard]] virtual QelError ValidateBookmarkName(const VString* name, uint8_t* validOut,
                                                        uint8_t* existsOut) = 0;
    [[nodiscard]] virtual QelError InsertBookmark(const VString* name) = 0;
    [[nodiscard]] virtual QelError RenameBookmark(uint32_t index, const VString* name) = 0;
    [[nodiscard]] virtual QelError DeleteBookmark(uint32_t index) = 0;
    // 81-83: hyperlinks.
    [[nodiscard]] virtual QelError GetHyperlink(VString* addressOut, VString* displayTextOut,
                                                uint32_t* selectionFlagsOut) = 0;
    [[nodiscard]] virtual QelError InsertHyperlink(const VString* address, const VString* displayText) = 0;
    [[nodiscard]] virtual QelError RemoveHyperlink() = 0;
    // 84, 85: clipboard.
    [[nodiscard]] virtual QelError CutSelection(ExchangeFileList* files) = 0;
    [[nodiscard]] virtual QelError Paste(ExchangeFileEntry* file) = 0;
    // 86, 87
    [[nodiscard]] virtual QelError Undo() = 0;
    [[nodiscard]] virtual QelError Redo() = 0;
    // 88: commands 0-8; any other command is not enabled.
    [[nodiscard]] virtual QelError IsCommandEnabled(uint32_t command, uint8_t* enabledOut) = 0;
    // 89-91: word lookup; resultOut 0 stopped at a word, 1 selection done, 2 end of the main text,
    // 3 finished.
    [[nodiscard]] virtual QelError SelectWordForLookup(IWordLookupCallback* callback, uint32_t* resultOut) = 0;
    [[nodiscard]] virtual QelError RepeatWordLookup(IWordLookupCallback* callback, uint32_t* resultOut) = 0;
    [[nodiscard]] virtual QelError ResetWordLookup() = 0;
    // 92-97: find and replace; options 1 ignore case, 2 whole words; resultOut 0 found, 1 end of the
    // selection, 2 end of the main text, 3 not found, 4 cancelled.
    [[nodiscard]] virtual QelError GetSelectionAsFindText(VString* textOut) = 0;
    [[nodiscard]] virtual QelError Find(const VString* text, uint32_t options, IFindProgressCallback* callback,
                                        uint32_t* resultOut) = 0;
    [[nodiscard]] virtual QelError FindAgain(uint32_t options, IFindProgressCallback* callback,
                                             uint32_t* resultOut) = 0;
    [[nodiscard]] virtual QelError Replace(const VString* search, const VString* replacement, uint32_t options,
                                           IFindProgressCallback* callback, uint32_t* resultOut) = 0;
    [[nodiscard]] virtual QelError ReplaceAll(const VString* search, const VString* replacement, uint32_t options,
                                              IFindProgressCallback* callback, uint32_t* countOut,
                                              uint32_t* resultOut) = 0;
    [[nodiscard]] virtual QelError EndFind() = 0;
    // 98: set while an input method composes.
    [[nodiscard]] virtual QelError SetImeActive(uint8_t active) = 0;
    // 99 (also called GetMessengerState): the .doc model refreshes every data object.
    [[nodiscard]] virtual QelError RefreshDataObjects() = 0;
    // Added last: kAnchorGroupWithTextBox, kAnchorTextBox, kAnchorPicture or kAnchorOther for the object
    // anchored at a position; a model without shapes answers kAnchorOther.
    [[nodiscard]] virtual QelError GetAnchorKind(uint32_t story, uint32_t position, uint32_t* kindOut) = 0;
};

}  // namespace scribon
