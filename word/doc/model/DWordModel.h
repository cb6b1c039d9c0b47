// The model of a Word 97-2003 document (.doc): it opens the compound file, copies its three streams
// into work files (or continues or restores an earlier run from them), loads the 34 data objects that
// hold the document and completes the load; from then on it works on its work files only and answers
// the queries of the views and the model base. Editing and saving come with their own issues.
#pragma once

#include "word/model/records/DDataObject.h"
#include "word/model/records/DFib.h"
#include "word/model/records/PropertyRecords.h"
#include "foundation/crypto/OfficeRc4.h"
#include "word/doc/sprm/ISprmInfoProvider.h"
#include "word/model/lists/IListInfoProvider.h"
#include "word/model/model/DWordModelBase.h"
#include "word/model/interface/StoryCpMapper.h"

#include <cstdint>
#include <string>
#include <vector>

struct OleStorageState;

namespace scribon {

class DAndRef;
class DBkmkMgr;
class DChpx;
class DDataMessenger;
class DDeleteQueue;
class DDop;
class DFld;
class DFndRef;
class DHdd;
class DLfo;
class DLst;
class DLvc;
class DLvcx;
class DLvl;
class DPapx;
class DPointPlex;
class DPieceTable;
class DRangePlex;
class DSed;
class DShapeMgr;
class DStream;
class DStsh;
class DSttbf;
class DSttbfffn;
class DTextObject;
class DMainStreamJournal;
class DWordState;
struct LvcElement;

// The story lengths the story mapper reads, kept in the FIB's ccp counts.
class DWordModelStoryLengths : public IStoryLengths {
public:
    uint32_t GetStoryLength(uint32_t story) const override;
    void AddToStoryLength(int32_t delta, uint32_t story) override;
    IFib* fib = nullptr; // borrowed: the model's own FIB
};

// Slots of the data-object array, in broadcast order.
enum : uint32_t {
    kDocObjectMainFront = 0, // the main stream's byte journal, its redo part that goes first
    kDocObjectPieces,
    kDocObjectChpx,
    kDocObjectPapx,
    kDocObjectLvcx,
    kDocObjectText,
    kDocObjectLvc,
    kDocObjectStsh,
    kDocObjectFields, // seven: main, headers, footnotes, comments, endnotes, text boxes, header text boxes
    kDocObjectFootnoteRefs = kDocObjectFields + 7,
    kDocObjectCommentRefs,
    kDocObjectEndnoteRefs,
    kDocObjectBookmarks,
    kDocObjectShapes,
    kDocObjectSections,
    kDocObjectSpelling,
    kDocObjectGrammar,
    kDocObjectSummary,
    kDocObjectFonts,
    kDocObjectHeaders,
    kDocObjectFootnoteText,
    kDocObjectEndnoteText,
    kDocObjectCommentText,
    kDocObjectLists,
    kDocObjectLevels,
    kDocObjectOverrides,
    kDocObjectDop,
    kDocObjectListNames,
    // The main stream's byte journal itself, after every object that replays: only the undo counters
    // come later, whose flush is the last write of a change (what a restore replays).
    kDocObjectMainBack,
    kDocObjectState,
    kDocObjectCount, // 36
};

// The encryption header of an encrypted document (the RC4 kind, version 1.1).
struct DocEncryptionHeader {
    uint16_t major;
    uint16_t minor;
    uint8_t salt[16];
    uint8_t verifier[16];
    uint8_t verifierHash[16];
};

// The .doc work files in the order DeleteWorkFiles visits them (each behind the document id).
extern const char* const kDocWorkFileNames[50];

// CRC-32 (the zip polynomial) of bytes, continuing from crc (0 to start).
uint32_t DocCrc32(uint32_t crc, const void* bytes, uint32_t size);

class DWordModel;

// What the sprm engine asks of the model: its Data stream (made on first use), the counts that bound
// style and list references, and font lookups.
class DWordModelSprmInfoProvider : public ISprmInfoProvider {
public:
    explicit DWordModelSprmInfoProvider(DWordModel* owner) : model(owner) {}
    DStream* GetOrCreateDataStream() override;
    DStream* GetDataStream() override;
    uint32_t GetListOverrideCount() override;
    uint32_t GetStyleCount() override;
    [[nodiscard]] QelError FindFontIndex(const VString* name, uint16_t* indexOut) override;
    DWordModel* model; // borrowed: the provider lives inside its model
};

// What the list formats ask of the model: level descriptors from sprm lists and back.
class DWordModelListInfoProvider : public IListInfoProvider {
public:
    explicit DWordModelListInfoProvider(DWordModel* owner) : model(owner) {}
    [[nodiscard]] QelError ParaFormatFromSprms(const uint8_t* bytes, uint32_t length, DParaFormat* format) override;
    [[nodiscard]] QelError CharFormatFromSprms(const uint8_t* bytes, uint32_t length, DCharFormat* format) override;
    [[nodiscard]] QelError CharFormatToSprms(DCharFormat* format, uint8_t* buffer, uint32_t* length) override;
    [[nodiscard]] QelError ParaFormatToSprms(DParaFormat* format, uint8_t* buffer, uint32_t* length) override;
    DWordModel* model; // borrowed
};

class DWordModel : public DWordModelBase {
public:
    DWordModel();
    ~DWordModel() override;

    // ---- IModel slots of the .doc model ----
    [[nodiscard]] QelError GetStoryRange(uint32_t story, uint32_t* startOut, uint32_t* endOut) override;
    [[nodiscard]] QelError GetText(uint32_t story, uint32_t position, uint32_t count, VString* textOut) override;
    [[nodiscard]] QelError GetTextRun(uint32_t story, uint32_t position, uint32_t* runStartOut, uint32_t* runEndOut,
                                      uint8_t* isTextOut, uint32_t* runFlagsOut) override;
    [[nodiscard]] QelError GetFieldAt(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                      uint8_t* plainOut) override;
    [[nodiscard]] QelError GetCharClass(uint32_t story, uint32_t position, uint32_t* classOut,
                                        uint32_t* breakKindOut) override;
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
    [[nodiscard]] QelError GetFootnoteReference(uint32_t story, uint32_t position, uint32_t* referenceOut) override;
    [[nodiscard]] QelError GetEndnoteMarkText(uint32_t story, uint32_t position, VString* textOut) override;
    [[nodiscard]] QelError GetEndnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                               uint32_t* endOut) override;
    [[nodiscard]] QelError GetEndnoteReference(uint32_t story, uint32_t position, uint32_t* referenceOut) override;
    [[nodiscard]] QelError GetCommentMarkText(uint32_t story, uint32_t position, VString* textOut) override;
    [[nodiscard]] QelError GetCommentTextRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                               uint32_t* endOut) override;
    [[nodiscard]] QelError GetCommentReference(uint32_t story, uint32_t position, uint32_t* referenceOut) override;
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
    [[nodiscard]] QelError GetTableRowPropsAt(uint32_t position, uint32_t level, uint32_t* startOut, uint32_t* endOut,
                                              TableRowProperties* rowOut) override;
    [[nodiscard]] QelError GetTableCellRangeAt(uint32_t position, uint32_t level, uint32_t* startOut,
                                               uint32_t* endOut) override;
    [[nodiscard]] QelError CreateDataMessenger() override;
    [[nodiscard]] QelError OpenSourceFile(VFile* sourceFile, uint32_t sourceOption) override;
    [[nodiscard]] QelError HasRecoveryData(IPlatformModelExtender* platformObject, uint8_t* hasDataOut) override;
    [[nodiscard]] QelError DeleteWorkFiles(uint8_t keep) override;
    [[nodiscard]] QelError ReadProtectionFlags(uint32_t* flagsOut) override;
    [[nodiscard]] QelError Decrypt(const VString* passwordText, uint8_t* acceptedOut) override;
    [[nodiscard]] QelError ExtractSourceData(uint32_t* dataFlagOut, uint32_t* loadFlags, uint8_t* builtOut) override;
    [[nodiscard]] QelError DeleteExtractedFiles(uint8_t discard) override;
    [[nodiscard]] QelError LoadFib(IStoryLengths** documentInfoOut, uint32_t flag) override;
    [[nodiscard]] QelError BuildModel(uint32_t dataFlag, uint8_t builtFlag) override;
    [[nodiscard]] QelError CreateDeleteQueue(uint32_t dataFlag, uint8_t builtFlag) override;
    [[nodiscard]] QelError CompleteModelBuild(uint32_t dataFlag, uint8_t builtFlag) override;
    [[nodiscard]] QelError SetActiveStory(uint32_t story) override;
    [[nodiscard]] QelError GetCharacter(uint32_t position, uint16_t* characterOut, uint8_t global) override;
    [[nodiscard]] QelError IsInTable(uint32_t position, uint8_t* flagOut) override;
    [[nodiscard]] QelError GetXmlElementRange(uint32_t position, uint8_t** dataInOut, uint32_t* sizeInOut) override;
    [[nodiscard]] QelError SetXmlElementData(uint32_t start, uint32_t end, const uint8_t* data, uint32_t size) override;
    [[nodiscard]] QelError GetListLevelFormat(uint32_t listId, uint32_t level, ListLevelRecord* levelOut,
                                              uint16_t** templateOut, uint32_t* templateLengthOut,
                                              uint32_t* valueOut) override;
    [[nodiscard]] QelError GetListLevelStart(uint32_t listId, uint32_t level, ListLevelRecord* levelOut) override;
    uint32_t GetListDefinition(uint32_t level, ListLevelRecord* record) override;
    [[nodiscard]] QelError StoreSelection(uint32_t count, const CpRange* ranges, uint8_t recordFlag) override;
    DWordState* GetWordState() override;
    DDataMessenger* GetDataMessenger() override;
    IFib* GetFib() override;
    DLvc* GetLvc() override;
    DBkmkMgr* GetBookmarkManager() override;
    [[nodiscard]] QelError InsertHyperlinkField(uint32_t start, uint32_t end, const VString* address,
                                                uint8_t newField) override;
    [[nodiscard]] QelError RemoveHyperlinkField(uint32_t fieldBegin, uint8_t cleanResult, uint32_t* removedOut) override;
    [[nodiscard]] QelError AddBookmarkEntry(uint32_t start, uint32_t end, const VString* name) override;
    [[nodiscard]] QelError RenameBookmarkEntry(uint32_t index, const VString* name) override;
    [[nodiscard]] QelError RemoveBookmarkEntry(uint32_t index) override;
    [[nodiscard]] QelError WriteDocument(VFile* target, uint32_t flag, uint32_t* checksumOut) override;
    // The three streams into the target, which already holds every other stream of the document.
    [[nodiscard]] QelError WriteStreams(VFile* target, uint32_t replace, uint32_t* checksumOut);
    [[nodiscard]] QelError ClearWriteReservation() override;
    [[nodiscard]] QelError PrepareSave() override;
    // Text typed after the last paragraph mark that went in lies past the paragraph runs: each such
    // stretch gets a run with the properties of its paragraph's mark. bins and runs: where the run
    // table ended before; covered: a run went in.
    [[nodiscard]] QelError CoverTextPastParagraphRuns(uint32_t* bins, uint32_t* runs, bool* covered);
    [[nodiscard]] QelError ResetCachedPositions() override;
    [[nodiscard]] QelError ResetLookupCache() override;
    [[nodiscard]] QelError ReplaceRange(CpRange* globalRange, CpRange* storyRange, const VString* text,
                                        DDataChangeMessage* message, uint32_t flags) override;
    [[nodiscard]] QelError DeleteRange(uint32_t globalStart, uint32_t globalEnd, uint32_t storyStart,
                                       uint32_t storyEnd, DDataChangeMessage* message, uint32_t flags) override;
    [[nodiscard]] QelError GetRunPropertyData(const CpRange* range, uint8_t* flagOut, uint8_t** bytesOut,
                                              uint32_t* sizeOut) override;
    [[nodiscard]] QelError InsertCharacters(uint32_t position, const uint8_t* bytes, uint32_t size) override;
    [[nodiscard]] QelError GetParagraphPropertyData(const CpRange* range, uint8_t* flagOut, uint8_t** firstOut,
                                                    uint32_t* firstSizeOut, uint8_t** secondOut,
                                                    uint32_t* secondSizeOut) override;
    [[nodiscard]] QelError InsertCharactersWithProperties(uint32_t position, const uint8_t* first, uint32_t firstSize,
                                                          const uint8_t* second, uint32_t secondSize,
                                                          uint8_t* changedOut) override;
    [[nodiscard]] QelError ApplyCharFormatToRange(DCharFormat* format, uint32_t start, uint32_t end) override;
    [[nodiscard]] QelError ApplyParaFormatToRange(DParaFormat* format, uint32_t start, uint32_t end,
                                                  uint32_t wholeParagraph, uint32_t flag) override;
    [[nodiscard]] QelError SetTableRowPropsAt(const TableRowProperties* row, uint32_t position,
                                              uint32_t level) override;
    [[nodiscard]] QelError GetNextParagraphStyle(uint32_t styleIndex, uint32_t* nextStyleOut) override;
    [[nodiscard]] QelError SetParagraphList(uint32_t listId, uint8_t setFlag, uint32_t level, uint8_t numberFlag,
                                            DParaFormat* formatOut) override;
    [[nodiscard]] QelError FindOrAddList(IListFormat* format, uint32_t* listIdOut) override;
    [[nodiscard]] QelError ResetXmlPosition() override;
    [[nodiscard]] QelError GetSubDocumentRange(uint32_t position, uint32_t* startOut, uint32_t* endOut) override;
    [[nodiscard]] QelError CloseDocumentObjects(uint8_t discard) override;
    [[nodiscard]] QelError GetMainTextLength(uint32_t* lengthOut) override;

    // ---- The .doc model's own parts, in order ----
    OleStorageState* storage = nullptr; // owned: the source, between OpenSourceFile and CompleteModelBuild
    uint8_t tableStreamOne = 0;         // 1: the table stream is "1Table"
    uint8_t hasDataStream = 0;          // the source holds a "Data" stream
    DStream* mainStream = nullptr;      // "WdDoc.qel" (one reference each)
    DStream* tableStream = nullptr;     // "Table.qel"
    DStream* dataStream = nullptr;      // "Data.qel"; null while the document has none
    DFib fib;
    DDataObject* objects[kDocObjectCount] = {};

    // Typed views of the array (borrowed from it).
    DPieceTable* pieces = nullptr;
    DChpx* characterRuns = nullptr;
    DPapx* paragraphRuns = nullptr;
    DLvcx* listLevelRuns = nullptr;
    DTextObject* text = nullptr;
    DMainStreamJournal* mainJournal = nullptr;
    DLvc* paragraphLevels = nullptr;
    DStsh* styles = nullptr;
    DFld* fields[7] = {};
    DFndRef* footnoteRefs = nullptr;
    DAndRef* commentRefs = nullptr;
    DFndRef* endnoteRefs = nullptr;
    DBkmkMgr* bookmarks = nullptr;
    DShapeMgr* shapes = nullptr;
    DSed* sections = nullptr;
    DRangePlex* spelling = nullptr;
    DRangePlex* grammar = nullptr;
    DRangePlex* summary = nullptr;
    DSttbfffn* fonts = nullptr;
    DHdd* headers = nullptr;
    DRangePlex* footnoteText = nullptr;
    DRangePlex* endnoteText = nullptr;
    DRangePlex* commentText = nullptr;
    DLst* lists = nullptr;
    DLvl* levels = nullptr;
    DLfo* overrides = nullptr;
    DDop* dop = nullptr;
    DSttbf* listNames = nullptr;
    DWordState* state = nullptr;

    // Scratch buffers (C heap).
    uint8_t* textCacheBuffer = nullptr;           // 1024 bytes
    CharacterProperties* characterScratch = nullptr;
    ParagraphProperties* papScratch = nullptr;
    uint8_t* sprmScratch = nullptr;               // 255 bytes
    uint8_t* papxScratch = nullptr;               // 488 bytes
    CharacterProperties* defaultCharacter = nullptr;
    CharacterProperties* runCharacter = nullptr;

    DWordModelSprmInfoProvider sprmProvider{this};
    DWordModelListInfoProvider listProvider{this};
    DDataMessenger* messenger = nullptr;          // owned
    DDeleteQueue* deleteQueue = nullptr;          // owned
    DWordModelStoryLengths storyLengths;
    DataObjectContext loadContext{};              // what every object's load was given

    // Cached ranges of story or global CPs: [first, limit), kRangeEmpty when empty.
    uint32_t textCacheStart, textCacheEnd;
    uint32_t runCacheStart, runCacheEnd;
    uint8_t runCachePlain = 1;
    uint32_t runCacheKind = 0;
    uint32_t charCacheStart, charCacheEnd;
    uint32_t paraCacheStart, paraCacheEnd;

    DocEncryptionHeader encryption{};             // version 0 unless the document is encrypted
    OfficeRc4Key encryptionKey{};                 // from the accepted password
    std::vector<uint8_t> upxPapx, upxChpx;        // style exceptions being applied

private:
    [[nodiscard]] QelError ReadWordDocumentHead(uint8_t* head, uint32_t size);
    [[nodiscard]] QelError SourceChecksum(uint32_t* checksumOut);
    [[nodiscard]] QelError ChooseDocumentId();
    [[nodiscard]] QelError CopySourceStream(const char* streamName, const char* workName, DStream** out,
                                            uint32_t* crcOut);
    [[nodiscard]] QelError CopyFreshStreams(uint32_t* checksumOut);
    [[nodiscard]] QelError OpenWorkStream(const char* workName, bool mustExist, DStream** out);
    [[nodiscard]] QelError ReopenWorkStreams();
    [[nodiscard]] QelError RestoreSession(const RecoveryDecision& decision, uint32_t* loadFlags);
    [[nodiscard]] QelError CheckSupportedDocument();
    [[nodiscard]] QelError RepairMainTextLength();
    [[nodiscard]] QelError FoldPieceModifiers();
    [[nodiscard]] QelError CopySharedPieceText(uint32_t index);
    [[nodiscard]] QelError ApplyPieceModifier(uint32_t index, const std::vector<uint8_t>& paragraph,
                                              const std::vector<uint8_t>& character);
    [[nodiscard]] QelError BuildParagraphPlex();
    [[nodiscard]] QelError FillParagraphLevels();
    [[nodiscard]] QelError UpdateListMembership(uint32_t position, bool afterShift);
    [[nodiscard]] QelError DeleteTableAwareRange(const CpRange& global, const CpRange& story,
                                                 DDataChangeMessage* message, uint32_t flags);
    [[nodiscard]] QelError ParagraphMarkAt(uint32_t position, uint32_t* startOut, uint32_t* endOut, uint32_t* fcOut,
                                           uint8_t* chpx, uint32_t* chpxLength);
    [[nodiscard]] QelError MergeCharacterSprms(uint32_t first, uint32_t end, const uint8_t* additions,
                                               uint32_t additionLength, const uint16_t* removals,
                                               uint32_t removalCount);
    [[nodiscard]] QelError ReadParagraphPapx(uint32_t fc, uint16_t* istd, uint8_t* grpprl, uint32_t* length,
                                             uint32_t capacity, bool* huge, uint32_t* dataOffset);
    [[nodiscard]] QelError ComputeListMembership(const ParagraphProperties& pap, uint32_t start, uint32_t end,
                                                 LvcElement* out);
    [[nodiscard]] QelError EnsureUpxBuffers();
    uint32_t StyleChain(uint32_t istd, uint32_t* chain);
    [[nodiscard]] QelError ResolveStyle(uint32_t istd, ParagraphProperties* pap, CharacterProperties* chp);
    uint32_t KnownStyle(uint32_t istd) const;
    [[nodiscard]] QelError ApplyListLevelParagraph(const uint8_t* grpprl, uint32_t length, ParagraphProperties* pap);
    [[nodiscard]] QelError ApplyCharacterStyle(uint32_t istd, CharacterProperties* chp);
    [[nodiscard]] QelError FcOfCp(uint32_t cp, uint32_t* fcOut, uint32_t* widthOut, uint32_t* pieceStart,
                                  uint32_t* pieceEnd);
    [[nodiscard]] QelError CharacterRunAt(uint32_t cp, uint32_t* firstOut, uint32_t* limitOut, uint8_t* chpx,
                                          uint32_t* chpxLength);
    [[nodiscard]] QelError NoteMarkText(uint32_t story, uint32_t position, bool endnote, VString* textOut);
    [[nodiscard]] QelError NoteTextRange(uint32_t story, uint32_t position, DPointPlex* refs, DRangePlex* texts,
                                         uint32_t* startOut, uint32_t* endOut);
    [[nodiscard]] QelError NoteReference(uint32_t story, uint32_t position, DPointPlex* refs, DRangePlex* texts,
                                         uint32_t* referenceOut);
    [[nodiscard]] QelError CharacterAtGlobal(uint32_t cp, uint16_t* out);
    [[nodiscard]] QelError ParagraphEndsCell(uint32_t index, uint32_t depth, bool* ends, uint32_t* levelOut);
    std::u16string EmbeddedHyperlinkTarget(uint32_t offset);
    // Editing: the pending change continued or split before an edit ending at `end` (global) of the
    // active story; the text inserted at a global CP in chunks; the anchored text removed after an edit.
    [[nodiscard]] QelError ContinueOrSplitChange(uint32_t end, bool insertion);
    [[nodiscard]] QelError InsertTextAt(uint32_t global, const VString* text, uint32_t markFc,
                                        uint32_t sourceFc, DDataChangeMessage* message);
    [[nodiscard]] QelError ProcessDeleteQueue();
    void CloseSource();
    void ForgetObjects();
    void UnregisterListeners();
    void ClearCaches();
};

}  // namespace scribon
