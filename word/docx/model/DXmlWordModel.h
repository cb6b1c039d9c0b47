// The model of a Word Open XML document (.docx, .docm). The package is never unpacked whole: the parts the
// model edits are copied into work files (the main document part into a piece-wise work zip), every other
// entry stays in the package and is read from there. A save writes the edited parts back into a copy of
// the package beside the document, which the base then puts in the document's place.
#pragma once

#include "foundation/zip/ZipFileFuncs.h"
#include "third_party/minizip/unzip.h"
#include "word/model/records/DDataObject.h"
#include "word/docx/DXmlDataObject.h"
#include "word/docx/DXmlFib.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/model/DWordModelBase.h"
#include "word/model/interface/StoryCpMapper.h"

#include <cstdint>
#include <string>

class DPZFile;
class IQelShiftStream;

namespace scribon {

class DAndRef;
class DBkmkMgr;
class DDataMessenger;
class DDataChangeMessage;
class DDeleteQueue;
class DFld;
class DFndRef;
class DLvc;
class DRangePlex;
class DStream;
class DWordState;
class DXmlByteCache;
class DXmlDomainPart;
class DXmlEditablePlex;
class DXmlFontsPart;
class DXmlMainDocPart;
class DXmlNumbersPart;
class DXmlRefDocPart;
class DXmlRelationshipPart;
class DXmlStylesPart;

// The part names the model keeps, in the order of its name table.
enum : uint32_t {
    kDocxNameMain = 0,
    kDocxNameFootnotes,
    kDocxNameEndnotes,
    kDocxNameComments,
    kDocxNameStyles,
    kDocxNameFonts,
    kDocxNameNumbering,
    kDocxNameTheme,
    kDocxNameSettings,
    kDocxNameCount,
};

// The part streams, in the order of their work files.
enum : uint32_t {
    kDocxStreamMainRels = 0,
    kDocxStreamFootnotes,
    kDocxStreamFootnoteRels,
    kDocxStreamEndnotes,
    kDocxStreamEndnoteRels,
    kDocxStreamComments,
    kDocxStreamCommentRels,
    kDocxStreamStyles,
    kDocxStreamFonts,
    kDocxStreamNumbering,
    kDocxStreamCount,
};

constexpr uint32_t kDocxObjectCount = 29;

// Bounds on what a package may make the model do: a part copied out is at most this large (counted while
// it is inflated, whatever its header claims).
constexpr uint32_t kDocxMaxPartSize = 256u * 1024u * 1024u;

// Stamps of the package (size, modification time, CRC-32 of its tail): one taken before a save's replace,
// one taken when the work set is suspended.
constexpr const char* kSaveStampName = "XMLSaveStamp.qel";
constexpr const char* kSuspendStampName = "XMLSuspendStamp.qel";

// The work files of one document id, in the order DeleteWorkFiles visits them.
extern const char* const kDocxWorkFileNames[];
extern const uint32_t kDocxWorkFileCount;

// The story lengths the story mapper reads, kept in the record at the start of the table stream.
class DXmlStoryLengths : public IStoryLengths {
public:
    uint32_t GetStoryLength(uint32_t story) const override;
    void AddToStoryLength(int32_t delta, uint32_t story) override;
    IFib* fib = nullptr; // borrowed
};

// The pending insertion position when there is none; ReplaceRange's flag that deletes the range
// exactly as given; the answer of FindFieldBounds when there is no field.
constexpr uint32_t kDocxNoPendingInsertion = 0x7fff7fff;
constexpr uint32_t kDocxReplaceExact = 0x100;
// ReplaceRange's flag for a deletion made while the delete queue is worked off (it queues nothing more).
constexpr uint32_t kDocxReplaceQueued = 8;
constexpr uint32_t kDocxNoField = 0x7ffe7ffe;

class DXmlWordModel : public DWordModelBase {
public:
    DXmlWordModel();
    ~DXmlWordModel() override;

    [[nodiscard]] QelError SaveRecoveryState(DWordViewState* viewState) override;

    // 0 when the closed file is a Word package, wordErrNotWordDocument when it is not (no zip, no main
    // part relationship, no matching Override), another code when reading fails. Opens read-only.
    [[nodiscard]] static QelError CheckPackage(VFile* file);
    // The main part's name (nameOut may be null) of an open package.
    [[nodiscard]] static QelError FindMainDocumentPart(unzFile reader, std::string* nameOut);
    // "word/document.xml" gives "word/_rels/document.xml.rels"; the folder of such a name is "word/".
    static std::string GetRelationshipsName(const std::string& part);
    static std::string GetRelationshipsFolder(const std::string& relationshipsName);
    // The temporary entry name of save-table row `row`: as long as the part's name, the row's digits then
    // underscores (never shorter than the digits and one underscore).
    static std::string MakeTemporaryEntryName(const std::string& name, uint32_t row);

    // ---- IModel slots ----
    [[nodiscard]] QelError GetStoryRange(uint32_t story, uint32_t* startOut, uint32_t* endOut) override;
    [[nodiscard]] QelError GetText(uint32_t story, uint32_t position, uint32_t count,
                                   VString* textOut) override;
    [[nodiscard]] QelError GetTextRun(uint32_t story, uint32_t position, uint32_t* runStartOut,
                                      uint32_t* runEndOut, uint8_t* isTextOut,
                                      uint32_t* runFlagsOut) override;
    [[nodiscard]] QelError GetFieldAt(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                      uint8_t* plainOut) override;
    [[nodiscard]] QelError GetCharClass(uint32_t story, uint32_t position, uint32_t* classOut,
                                        uint32_t* breakKindOut) override;
    bool IsLockedText(uint32_t globalPosition) override;
    // Whether an edit of [globalStart, globalEnd) (an insertion when they are equal) would change the text
    // of a content control bound to a document property.
    bool TouchesBoundText(uint32_t globalStart, uint32_t globalEnd) override;
    [[nodiscard]] QelError GetFontCount(uint32_t* countOut) override;
    [[nodiscard]] QelError GetFontName(uint32_t index, FontDesc* fontOut) override;
    [[nodiscard]] QelError GetFieldValue(uint32_t story, uint32_t position, DFieldValue* valueOut) override;
    [[nodiscard]] QelError GetTextBoxCount(uint32_t story, uint32_t* countOut) override;
    [[nodiscard]] QelError GetTextBoxStoryRange(uint32_t story, uint32_t anchorPosition, uint32_t* startOut,
                                                uint32_t* endOut) override;
    [[nodiscard]] QelError GetTextBoxAnchorRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                                 uint32_t* endOut) override;
    [[nodiscard]] QelError GetTextBoxIndex(uint32_t story, uint32_t position, uint32_t* idOut) override;
    [[nodiscard]] QelError GetTextBoxRangeAt(uint32_t story, uint32_t id, uint32_t* startOut,
                                             uint32_t* endOut) override;
    [[nodiscard]] QelError HasTextBoxText(uint32_t story, uint32_t id, uint8_t* flagOut) override;
    [[nodiscard]] QelError GetListInfoAt(uint32_t story, uint32_t position, uint32_t listId, uint32_t level,
                                         CharacterProperties* propertiesOut) override;
    [[nodiscard]] QelError CreateListManager(IListManager** managerOut) override;
    [[nodiscard]] QelError GetFootnoteMarkText(uint32_t story, uint32_t position, VString* textOut) override;
    [[nodiscard]] QelError GetFootnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                                uint32_t* endOut) override;
    [[nodiscard]] QelError GetFootnoteReference(uint32_t story, uint32_t position,
                                                uint32_t* referenceOut) override;
    [[nodiscard]] QelError GetEndnoteMarkText(uint32_t story, uint32_t position, VString* textOut) override;
    [[nodiscard]] QelError GetEndnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                               uint32_t* endOut) override;
    [[nodiscard]] QelError GetEndnoteReference(uint32_t story, uint32_t position,
                                               uint32_t* referenceOut) override;
    [[nodiscard]] QelError GetCommentMarkText(uint32_t story, uint32_t position, VString* textOut) override;
    [[nodiscard]] QelError GetCommentTextRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                               uint32_t* endOut) override;
    [[nodiscard]] QelError GetCommentReference(uint32_t story, uint32_t position,
                                               uint32_t* referenceOut) override;
    [[nodiscard]] QelError GetSymbolCharacter(uint32_t story, uint32_t position, VString* characterOut,
                                              uint32_t* fontIndexOut) override;
    [[nodiscard]] QelError GetPositionalTab(uint32_t story, uint32_t position, uint32_t* alignmentOut,
                                            uint32_t* leaderOut) override;
    [[nodiscard]] QelError GetPictureData(uint32_t story, uint32_t position, uint8_t fromShape,
                                          PictureRecord* pictureOut) override;
    [[nodiscard]] QelError InsertTable(uint32_t columns, uint32_t rows) override;
    [[nodiscard]] QelError InsertTableRow(uint32_t placement) override;
    [[nodiscard]] QelError IsCommandEnabled(uint32_t command, uint8_t* enabledOut) override;
    [[nodiscard]] QelError EndFind() override;
    [[nodiscard]] QelError RefreshDataObjects() override;
    [[nodiscard]] QelError GetAnchorKind(uint32_t story, uint32_t position, uint32_t* kindOut) override;

    // ---- Slots 100-157 ----
    [[nodiscard]] QelError GetParagraphPropsAt(uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                               ParagraphProperties* propertiesOut) override;
    [[nodiscard]] QelError GetCharacterPropsAt(uint32_t position, uint32_t* runStartOut, uint32_t* runEndOut,
                                               CharacterProperties* propertiesOut, uint8_t flag) override;
    [[nodiscard]] QelError GetTableRowPropsAt(uint32_t position, uint32_t level, uint32_t* startOut,
                                              uint32_t* endOut, TableRowProperties* rowOut) override;
    [[nodiscard]] QelError GetTableCellRangeAt(uint32_t position, uint32_t level, uint32_t* startOut,
                                               uint32_t* endOut) override;
    [[nodiscard]] QelError CreateDataMessenger() override;
    [[nodiscard]] QelError OpenSourceFile(VFile* sourceFile, uint32_t sourceOption) override;
    [[nodiscard]] QelError HasRecoveryData(IPlatformModelExtender* platformObject,
                                           uint8_t* hasDataOut) override;
    [[nodiscard]] QelError DeleteWorkFiles(uint8_t keep) override;
    [[nodiscard]] QelError ReadProtectionFlags(uint32_t* flagsOut) override;
    [[nodiscard]] QelError Decrypt(const VString* passwordText, uint8_t* acceptedOut) override;
    [[nodiscard]] QelError ExtractSourceData(uint32_t* dataFlagOut, uint32_t* loadFlags,
                                             uint8_t* builtOut) override;
    [[nodiscard]] QelError DeleteExtractedFiles(uint8_t discard) override;
    [[nodiscard]] QelError LoadFib(IStoryLengths** documentInfoOut, uint32_t flag) override;
    [[nodiscard]] QelError BuildModel(uint32_t dataFlag, uint8_t builtFlag) override;
    [[nodiscard]] QelError CreateDeleteQueue(uint32_t dataFlag, uint8_t builtFlag) override;
    [[nodiscard]] QelError CompleteModelBuild(uint32_t dataFlag, uint8_t builtFlag) override;
    [[nodiscard]] QelError SetActiveStory(uint32_t story) override;
    [[nodiscard]] QelError GetCharacter(uint32_t position, uint16_t* characterOut, uint8_t global) override;
    [[nodiscard]] QelError IsInTable(uint32_t position, uint8_t* flagOut) override;
    [[nodiscard]] QelError GetXmlElementRange(uint32_t position, uint8_t** dataInOut,
                                              uint32_t* sizeInOut) override;
    [[nodiscard]] QelError SetXmlElementData(uint32_t start, uint32_t end, const uint8_t* data,
                                             uint32_t size) override;
    [[nodiscard]] QelError GetListLevelFormat(uint32_t listId, uint32_t level, ListLevelRecord* levelOut,
                                              uint16_t** templateOut, uint32_t* templateLengthOut,
                                              uint32_t* valueOut) override;
    [[nodiscard]] QelError GetListLevelStart(uint32_t listId, uint32_t level,
                                             ListLevelRecord* levelOut) override;
    uint32_t GetListDefinition(uint32_t level, ListLevelRecord* record) override;
    [[nodiscard]] QelError StoreSelection(uint32_t count, const CpRange* ranges, uint8_t recordFlag) override;
    DWordState* GetWordState() override;
    DDataMessenger* GetDataMessenger() override;
    IFib* GetFib() override;
    DLvc* GetLvc() override;
    DBkmkMgr* GetBookmarkManager() override;
    [[nodiscard]] QelError InsertHyperlinkField(uint32_t start, uint32_t end, const VString* address,
                                                uint8_t newField) override;
    [[nodiscard]] QelError RemoveHyperlinkField(uint32_t fieldBegin, uint8_t cleanResult,
                                                uint32_t* removedOut) override;
    [[nodiscard]] QelError AddBookmarkEntry(uint32_t start, uint32_t end, const VString* name) override;
    [[nodiscard]] QelError RenameBookmarkEntry(uint32_t index, const VString* name) override;
    [[nodiscard]] QelError RemoveBookmarkEntry(uint32_t index) override;
    [[nodiscard]] QelError WriteDocument(VFile* target, uint32_t flag, uint32_t* checksumOut) override;
    [[nodiscard]] QelError ClearWriteReservation() override;
    [[nodiscard]] QelError PrepareSave() override;
    [[nodiscard]] QelError ResetCachedPositions() override;
    [[nodiscard]] QelError ResetLookupCache() override;
    [[nodiscard]] QelError ReplaceRange(CpRange* globalRange, CpRange* storyRange, const VString* text,
                                        DDataChangeMessage* message, uint32_t flags) override;
    [[nodiscard]] QelError DeleteRange(uint32_t globalStart, uint32_t globalEnd, uint32_t storyStart,
                                       uint32_t storyEnd, DDataChangeMessage* message,
                                       uint32_t flags) override;
    [[nodiscard]] QelError GetRunPropertyData(const CpRange* range, uint8_t* flagOut, uint8_t** bytesOut,
                                              uint32_t* sizeOut) override;
    [[nodiscard]] QelError InsertCharacters(uint32_t position, const uint8_t* bytes, uint32_t size) override;
    [[nodiscard]] QelError GetParagraphPropertyData(const CpRange* range, uint8_t* flagOut,
                                                    uint8_t** firstOut, uint32_t* firstSizeOut,
                                                    uint8_t** secondOut, uint32_t* secondSizeOut) override;
    [[nodiscard]] QelError InsertCharactersWithProperties(uint32_t position, const uint8_t* first,
                                                          uint32_t firstSize, const uint8_t* second,
                                                          uint32_t secondSize, uint8_t* changedOut) override;
    [[nodiscard]] QelError ApplyCharFormatToRange(DCharFormat* format, uint32_t start, uint32_t end) override;
    // The base's answer, with a format chosen at the selected caret laid over it (what typing there gives).
    [[nodiscard]] QelError GetCharacterFormat(uint32_t story, DCharFormat* format) override;
    [[nodiscard]] QelError ApplyParaFormatToRange(DParaFormat* format, uint32_t start, uint32_t end,
                                                  uint32_t wholeParagraph, uint32_t flag) override;
    [[nodiscard]] QelError SetTableRowPropsAt(const TableRowProperties* row, uint32_t position,
                                              uint32_t level) override;
    [[nodiscard]] QelError GetNextParagraphStyle(uint32_t styleIndex, uint32_t* nextStyleOut) override;
    [[nodiscard]] QelError SetParagraphList(uint32_t listId, uint8_t setFlag, uint32_t level,
                                            uint8_t numberFlag, DParaFormat* formatOut) override;
    [[nodiscard]] QelError FindOrAddList(IListFormat* format, uint32_t* listIdOut) override;
    [[nodiscard]] QelError ResetXmlPosition() override;
    [[nodiscard]] QelError GetSubDocumentRange(uint32_t position, uint32_t* startOut,
                                               uint32_t* endOut) override;
    [[nodiscard]] QelError CloseDocumentObjects(uint8_t discard) override;
    [[nodiscard]] QelError GetMainTextLength(uint32_t* lengthOut) override;
    // No bound while the story part keeps the paragraph at the selection whole (a look then costs the
    // same however many came before it); the base's bound otherwise.
    uint32_t GetPasteLookLimit() override;

    // The story part that serves a story type (main document part for every story it does not own).
    DXmlDomainPart* GetStoryPart(uint32_t story) const;
    // The part stream of a part kind's work file, for tests and tools (borrowed, may be null).
    IQelShiftStream* PartStream(uint32_t kind) const;

    // Every other holder of positions told of a deletion the story part made (global and story CPs).
    [[nodiscard]] QelError TellDeleted(uint32_t globalStart, uint32_t globalEnd, uint32_t storyStart,
                                       uint32_t storyEnd, DDataChangeMessage* message);
    // The field codes the index left open (1) for the fields beginning in [start, end] of the active
    // story, read from their XML and stored.
    [[nodiscard]] QelError ResolveFieldCodes(uint32_t start, uint32_t end);
    // Opens or continues a property change and notes the range in the general journal.
    [[nodiscard]] QelError OpenPropertyChange(uint32_t start, uint32_t end);
    // The story plex's list data of the paragraph at cp read again from its XML.
    [[nodiscard]] QelError RefreshParagraphListInfo(uint32_t cp, bool* changedOut);
    // The paragraph ending at mark takes the given w:pPr (its mark's run properties kept).
    [[nodiscard]] QelError ReplaceMarkParagraphProperties(uint32_t mark, const uint8_t* xml, uint32_t size);

    // ---- Fields, in order ----
    unzFile packageReader = nullptr;  // open from OpenSourceFile to CompleteModelBuild, and while saving
    ZipVFileContext packageContext{}; // file: the document's own VFile (borrowed)
    ZipFileFuncs packageFuncs{};
    DXmlFib fib;
    DDataMessenger* messenger = nullptr;   // owned
    DDeleteQueue* deleteQueue = nullptr;   // owned
    std::string partNames[kDocxNameCount]; // entry names as the zip stores them; empty: none
    int16_t footnoteFirst = 1, endnoteFirst = 1;
    int16_t footnoteFormat = 0, endnoteFormat = 2;
    IQelShiftStream* mainStream = nullptr;               // one reference owned: the main part's work file
    IQelShiftStream* partStreams[kDocxStreamCount] = {}; // one reference each owned, or null
    DStream* tableStream = nullptr;                      // owned
    DDataObject* objects[kDocxObjectCount] = {};

    DXmlMainDocPart* mainPart = nullptr;
    DXmlRefDocPart* footnotes = nullptr;
    DXmlRefDocPart* endnotes = nullptr;
    DXmlRefDocPart* comments = nullptr;
    DXmlRelationshipPart* relationships[4] = {}; // main, footnotes, endnotes, comments
    DFndRef* textBoxRefs = nullptr;
    DFndRef* footnoteRefs = nullptr;
    DFndRef* endnoteRefs = nullptr;
    DAndRef* commentRefs = nullptr;
    DRangePlex* textBoxTexts = nullptr;
    DRangePlex* footnoteTexts = nullptr;
    DRangePlex* endnoteTexts = nullptr;
    DRangePlex* commentTexts = nullptr;
    DXmlFontsPart* fonts = nullptr;
    DXmlStylesPart* styles = nullptr;
    DXmlNumbersPart* numbers = nullptr;
    DFld* fields[5] = {}; // main, text boxes, footnotes, endnotes, comments
    DLvc* storyPlex = nullptr;
    DBkmkMgr* bookmarks = nullptr;
    DXmlEditablePlex* editable = nullptr;
    DXmlByteCache* byteCache = nullptr;
    char* largestBookmarkId = nullptr; // C heap
    DWordState* state = nullptr;
    // A character format chosen at a caret waits here for the text next typed exactly there; any
    // other edit drops it.
    uint32_t pendingInsertionCp = kDocxNoPendingInsertion;
    DCharFormat pendingInsertionFormat;

    DXmlStoryLengths storyLengths;
    DataObjectContext openContext{};
    // The parts' change files number their chunks by piece of a step (every start-of-change notice),
    // the other journals by step: a reopened set places the parts after this many pieces.
    uint32_t partChangePieces = 0;
    DataObjectContext partContexts[12]{};
    PartLoadContext partLoads[12]{};

private:
    [[nodiscard]] QelError OpenPackageReader(VFile* over);
    void ClosePackageReader();
    [[nodiscard]] QelError ChooseDocumentId();
    [[nodiscard]] QelError ExtractParts();
    [[nodiscard]] QelError ExtractPart(const std::string& entry, const char* workName, IQelShiftStream** out);
    [[nodiscard]] QelError CopyEntryToStream(const std::string& entry, IQelShiftStream* stream,
                                             std::string* storedName);
    [[nodiscard]] QelError OpenWorkStream(const char* workName, bool create, IQelShiftStream** out);
    [[nodiscard]] QelError OpenTableStream(bool create);
    [[nodiscard]] QelError OpenMainStream(bool create);
    [[nodiscard]] QelError ReopenWorkFiles();
    [[nodiscard]] QelError ReplayFromSource(uint32_t* loadFlags);
    [[nodiscard]] QelError ReadMainRelationships(IQelShiftStream* stream, const std::string& folder);
    [[nodiscard]] QelError StoredEntryName(const std::string& name, std::string* stored);
    [[nodiscard]] QelError ReadSettings();
    [[nodiscard]] QelError ReadThemeFonts(std::string* major, std::string* minor);
    [[nodiscard]] QelError CreateBlankPart(const char* workName, const char* text, IQelShiftStream** out);
    [[nodiscard]] QelError LoadStoryPart(uint32_t slot, const std::string& name, IQelShiftStream* part,
                                         IQelShiftStream* rels, DXmlDomainPart* object, uint32_t kind,
                                         DXmlRelationshipPart* relsObject, uint32_t relsKind);
    [[nodiscard]] QelError WriteStamp(const char* stampName);
    // Removes the stamp an earlier save left (none is fine).
    [[nodiscard]] QelError RemoveSaveStamp();
    [[nodiscard]] QelError StampMatches(const char* stampName, bool* matches, bool* present);
    [[nodiscard]] QelError WritePackage(VFile* target);
    [[nodiscard]] QelError NoteMarkText(uint32_t story, uint32_t position, bool endnote, VString* textOut);
    [[nodiscard]] QelError IndexInPlex(void* plex, bool text, uint32_t globalCp, uint32_t* indexOut);
    void ForgetObjects();
    // The text plex of a note, comment or text-box story (null for the main story).
    DRangePlex* StoryTextPlex(uint32_t story) const;
    [[nodiscard]] QelError ContinueOrSplitChange(uint32_t end);
    // A bookmark id no story part uses yet.
    [[nodiscard]] QelError NextBookmarkId(std::string* id);
    // The story plex and the byte cache hold every story, so an edit in one moves the elements of the
    // others too: what the other story parts remember of places (the element last located, the text
    // window, the typing place) is let go.
    void ForgetOtherPartsPlaces();
    [[nodiscard]] QelError TellInserted(uint32_t global, uint32_t storyStart, uint32_t total,
                                        DDataChangeMessage* message);
    // Whether text beginning with first has a place at start once [start, end) of the active story went.
    [[nodiscard]] QelError CanPlaceAfterDeletion(DXmlDomainPart* part, uint32_t start, uint32_t end,
                                                 char16_t first, bool* placeable);
    // A paragraph mark typed into a link split it in two: the field characters the part added for the
    // halves (found by comparing the total characters at global with the typed text) join the field
    // plex, and the mark between the halves becomes ordinary text in the editable plex.
    [[nodiscard]] QelError NoteSplitLinks(uint32_t global, uint32_t storyCp, const std::u16string& typed,
                                          uint32_t total);
    // The text that deleted anchors owned (a note's or comment's text, a text box's story), posted on
    // the delete queue during an edit, goes after it in the same change.
    [[nodiscard]] QelError ProcessDeleteQueue(DDataChangeMessage* message);
    // A deletion from a paragraph into a table, or from a table into what follows it: the text goes,
    // the table stays with its covered cells emptied (*handled false: the range crosses no table edge).
    [[nodiscard]] QelError DeleteAcrossTableEdge(const CpRange& g, DDataChangeMessage* message,
                                                 uint32_t flags, bool* handled);
    // DeleteRange, telling where the deletion really began (a row end mark takes its whole row).
    [[nodiscard]] QelError DeleteRangeFrom(uint32_t globalStart, uint32_t globalEnd, uint32_t storyStart,
                                           uint32_t storyEnd, DDataChangeMessage* message, uint32_t* fromOut);
    [[nodiscard]] QelError DeleteOwnedText(uint32_t story, uint32_t start, uint32_t end,
                                           DDataChangeMessage* message);
    void UnregisterListeners();
};

}  // namespace scribon
