// A small concrete word model for the model base's own tests. Its document format is a tiny one of its
// own ("TWF1": a flags word, a UTF-16 unit count, the units); its text lives in an append-only work
// stream, and a point plex in a table stream maps each piece of the story to its place in that stream,
// so that its edits journal through the general journal, a plex journal and a text journal as the real
// models' do. It supplies the slots the base needs and answers generalErrNotImplemented elsewhere.
#pragma once

#include "word/model/records/DDataObject.h"
#include "word/model/records/DFib.h"
#include "word/model/model/DWordModelBase.h"
#include "word/model/interface/StoryCpMapper.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scribon {

class DDataMessenger;
class DPointPlex;
class DStream;
class DWordState;

// Source flags of the tiny format.
enum : uint32_t {
    kTestSourceEncrypted = 1,
    kTestSourceWriteReservation = 2,
    // The saved form: the text stream as it stands and the piece table over it, so that a copy made
    // from a saved document is the very work files the save came from.
    kTestSourcePieces = 4,
};

// Makes the bytes of a source document in the plain form (the text, without the final mark).
std::string MakeTestSource(const std::u16string& text, uint32_t flags = 0);
// The text of a document in either form (without its final mark); false for bytes that are not one.
bool TestDocumentText(const std::string& bytes, std::u16string* textOut);
// The checksum the test model gives a document: CRC-32 of its bytes.
uint32_t TestSourceChecksum(const std::string& bytes);

// The text store: the append-only text stream with a journal of what each step appended, so undo gives
// the stream back its old length and redo appends the same bytes again.
class DWorkText : public DDataObject {
public:
    DWorkText() = default;
    ~DWorkText() override;

    // Opens prefix + "TextChange.qel" (created anew with create) and stands at the first group numbered
    // savedUndoPosition or later. textFile is the text stream (owned from here on).
    [[nodiscard]] QelError Open(VFile* textStream, GChangeJournal* journal, IPlatformModelExtender* platformObject,
                                const char* prefix, uint32_t savedUndoPosition, bool create);
    [[nodiscard]] QelError Append(const void* bytes, uint32_t count, uint32_t* offsetOut);
    [[nodiscard]] QelError ReadUnits(uint32_t offset, uint32_t units, char16_t* out);
    uint32_t Length() const { return length; }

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

    VFile* textFile = nullptr;    // owned
    VFile* journalFile = nullptr; // owned
    GChangeJournal* changeJournal = nullptr;
    IPlatformModelExtender* platform = nullptr;
    uint32_t length = 0;          // bytes in the text stream
    uint32_t groupStart = 0;      // the stream's length when the open group began

private:
    uint32_t UndoPosition() const;
    uint32_t ChangeCount() const;
    [[nodiscard]] QelError SeekToChange(uint32_t savedUndoPosition);
};

// The story lengths the mapper reads, kept in the FIB's ccp counts.
class TestFibStoryLengths : public IStoryLengths {
public:
    uint32_t GetStoryLength(uint32_t story) const override;
    void AddToStoryLength(int32_t delta, uint32_t story) override;
    IFib* fib = nullptr;
};

class WorkFileTestModel : public DWordModelBase {
public:
    WorkFileTestModel();
    ~WorkFileTestModel() override;

    // ---- Test commands: each a step of its own, as an editing command of the base would make it ----
    // Replaces story positions [start, end) of the main text by text (deletion and insertion are two
    // records of one step when both happen).
    [[nodiscard]] QelError TestEdit(uint32_t start, uint32_t end, const std::u16string& text);
    // A property change over [start, end): a range record without text change.
    [[nodiscard]] QelError TestFormat(uint32_t start, uint32_t end);
    // The main story's text (without its final paragraph mark).
    [[nodiscard]] QelError TestText(std::u16string* out);

    // What the password check accepts and what it was asked.
    std::u16string password = u"secret";
    std::vector<std::u16string> passwordsTried;

    // ---- IModel slots each model supplies ----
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

    // ---- Slots 100-157 each model supplies ----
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
    [[nodiscard]] QelError ClearWriteReservation() override;
    [[nodiscard]] QelError PrepareSave() override;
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

    // ---- The model's own parts ----
    DFib fib;
    TestFibStoryLengths storyLengths;
    DStream* infoStream = nullptr;  // "Info.qel": the FIB
    DStream* tableStream = nullptr; // "Table.qel": the piece plex's stored form
    DPointPlex* pieces = nullptr;   // entry i: first CP of a piece, element: its byte offset in the text
    DWorkText* text = nullptr;
    DWordState* state = nullptr;
    DDataMessenger* messenger = nullptr;
    DDataObject* objects[3] = {};   // pieces, text, state: the state goes last
    uint32_t sourceFlags = 0;
    std::string sourceBytes;        // the source document as read by OpenSourceFile

private:
    [[nodiscard]] QelError MakeFreshWorkFiles(bool newId);
    [[nodiscard]] QelError OpenWorkStreams(bool create);
    [[nodiscard]] QelError InsertPrimitive(uint32_t position, const char16_t* units, uint32_t count,
                                           DDataChangeMessage* message, bool mayExtend);
    [[nodiscard]] QelError DeletePrimitive(uint32_t start, uint32_t end, DDataChangeMessage* message);
    [[nodiscard]] QelError ReadStory(uint32_t start, uint32_t count, std::u16string* out);
    [[nodiscard]] QelError ReplayJournals();
    void ForgetObjects();
};

}  // namespace scribon
