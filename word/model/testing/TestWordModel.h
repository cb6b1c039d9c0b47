// An in-memory document model for the layout's tests: stories of paragraphs and runs read from a small
// text format, answering the queries the views make (text, runs, character classes, properties, lists,
// tabs, pictures, objects, notes, symbols, fonts, the selection) and counting every call. Slots the views
// do not use answer generalErrNotImplemented. Later layout issues add edits, text boxes and tables.
//
// The format, one item a line ('#' starts a comment):
//   font <index> <family: roman|swiss|modern|script|decorative|other> <face name>
//   story <n>                      the paragraphs that follow belong to story n (0 at first)
//   para key=value ...             starts a paragraph; its mark is added after its runs
//        align=0..4 left= right= first= before= after= (twips) line= mult=0|1 pagebefore=1
//        tabs=<pos><L|C|R|D|B>[.<leader 0-5>],...  tabcount=<n> (raw, for hostile counts)
//        list=<override> level=<n> number=<text> numalign=0..2 follow=0..2 numfont=<index>
//   run key=value ... : text       a run of text with its character properties
//        font= size=(half-points) b i caps smallcaps strike dstrike super sub outline shadow emboss
//        engrave color=<index> rgb=<RRGGBB> hl=<index> shade=<word> under=<kind> hidden tag=<n>
//   select <story> <start> <end> [<start> <end> ...]
//   bookmark <story> <start> <end>  the next bookmark (numbered from 0)
// Stories 5 and 6 hold text boxes, one a paragraph: a box's index is its paragraph's.
//   table <story> <start> <end> [<level>]
//                                  a table over [start, end) that a container at nesting level <level> (0 at
//                                  first) finds there; deeper tables give higher levels
//   row key=value ...              opens a table row in the current story, one table deeper than the row
//                                  it lies in (rows that follow each other at one depth form one table)
//        bounds=<twips>,...  jc=0..2  tc=<cell flags word>,...  itc=<raw cell count, for hostile counts>
//        shd=<cell shading word>,...  hidden (the row's end mark is not shown)
//   cell                           ends the open cell: its last paragraph ends with a cell mark (an empty
//                                  cell is one cell mark)
//   endrow                         closes the row with its end-of-row mark, a paragraph of its own
//   field <story> <start> <resultStart> <resultEnd> <end> <address|bookmark|page|toc|none> [<value>] [nested]
//                                  a field (begin mark, result, one past the end mark) and its value; the
//                                  runs that show it are given as usual (the code hidden, the result tag=2)
// Notes and text boxes: the n-th {fn} of story 0 refers to the n-th {fn} of story 1, which begins the
// note's text (its paragraph); likewise {en} with story 4 and {cm} with story 3; the n-th {obj:1} anchors
// the n-th paragraph of story 5.
// Edits (InsertText, DeleteText) change the story in place and answer the change record a view takes.
// Escapes in run text: {tab} {br} {cell} {page} {col} {opt} {nbh} {nbsp} {mdash} {ndash} {fn} {en} {cm}
// {special} {pic:<key>:<w>:<h>} (twips, no data) {obj:<anchor kind>} {sym:<hex unit>:<font>}
// {ptab:<align>:<leader>} {u:<hex unit>} {lb} (a literal brace).
#pragma once

#include "foundation/text/VString.h"
#include "word/model/interface/IModel.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

struct ListenerMap;

namespace scribon {

struct TestWordRun {
    uint32_t start, end;
    CharacterProperties chp;
    uint8_t shown;
    uint32_t tag;
};

struct TestWordParagraph {
    uint32_t start, end; // end: after the paragraph mark
    ParagraphProperties pap;
    std::u16string number;
    uint32_t numberAlignment, numberFollow;
    CharacterProperties numberChp;
};

// What an object character carries.
struct TestWordObject {
    uint32_t anchorKind = kAnchorOther;
    PictureRecord picture{};
    WCHAR symbol = 0;
    uint32_t symbolFont = 0;
    uint32_t tabAlignment = 0, tabLeader = 0;
    std::u16string mark;
};

struct TestWordField {
    uint32_t start, resultStart, resultEnd, end;
    uint32_t kind; // a DFieldValue kind
    std::u16string address;
    uint32_t number;
    uint8_t nested;
};

struct TestWordTable {
    uint32_t start, end, level;
};

// One table row: its range (its last character is the end-of-row mark), the depth of its table (1 for a
// table in the body), its properties and the end of every cell.
struct TestWordRow {
    uint32_t start, end, level;
    TableRowProperties properties;
    std::vector<uint32_t> cellEnds;
};

struct TestWordStory {
    std::vector<TestWordTable> tables;
    std::vector<TestWordRow> rows;
    std::u16string text;
    std::vector<uint8_t> classes;
    std::vector<TestWordRun> runs;
    std::vector<TestWordParagraph> paragraphs;
    std::map<uint32_t, TestWordObject> objects;
    std::vector<TestWordField> fields;
};

struct TestWordBookmark {
    uint32_t story, start, end;
};

struct DDataChangeEntry;

// Calls the views made, by operation.
struct TestWordCounters {
    uint64_t getText = 0, getTextUnits = 0, getCharClass = 0, getTextRun = 0, getCharacterProperties = 0,
             getParagraphProperties = 0, getFontName = 0, getSelection = 0, getListNumberText = 0,
             getTableRange = 0, getTableRow = 0, getTableCell = 0;
};

class TestWordModel : public IModel {
public:
    TestWordModel() = default;
    ~TestWordModel() override = default;

    // Reads the format above; answers false (with the line in parseError) for a line it cannot read.
    bool Load(const std::string& source);
    std::string parseError;

    // Builds a story straight from text with default properties: '\n' ends a paragraph.
    bool LoadPlain(const std::u16string& text, uint32_t story = 0);

    TestWordStory& Story(uint32_t story) { return stories[story]; }
    void SetSelection(uint32_t story, std::vector<CpRange> ranges) {
        selectionStory = story;
        selection = std::move(ranges);
    }

    // Edits: text goes into the run before the position ('\r' ends a paragraph, which keeps the properties
    // of the paragraph it splits); deleting a paragraph mark joins two paragraphs (the joined one takes the
    // properties of the later mark). Both fill the change record of the story.
    bool InsertText(uint32_t story, uint32_t position, const std::u16string& text, DDataChangeEntry* changeOut);
    bool DeleteText(uint32_t story, uint32_t from, uint32_t to, DDataChangeEntry* changeOut);
    // Empties a story altogether (its last mark too), as deleting the last note does.
    bool ClearStory(uint32_t story, DDataChangeEntry* changeOut);
    // When set, every edit above posts its change on key 2005 as the model does (a data change notice with
    // the story's entry and the change kind); the post's answer is kept in lastNoticeError.
    ListenerMap* noticeMap = nullptr;
    QelError lastNoticeError = kQelOk;

    // Test hooks that make the model answer badly, for the engine's fault table.
    uint32_t badRunAt = kQelUnknown;  // GetTextRun at this position ...
    uint32_t badRunEnd = 0;           // ... answers this end
    uint32_t badFieldAt = kQelUnknown; // GetFieldAt at this position answers the stretch [badFieldStart, badFieldEnd)
    uint32_t badFieldStart = 0, badFieldEnd = 0;
    QelError failAll = kQelOk;        // every served query answers this when set
    // GetTableRangeAtLevel at or after badTableFrom answers [badTableStart, badTableEnd) with badTableFlag,
    // or tableError when that is set.
    uint32_t badTableFrom = kQelUnknown;
    uint32_t badTableStart = 0, badTableEnd = 0;
    uint8_t badTableFlag = 0;
    QelError tableError = kQelOk;
    // The row and cell queries answer rowError once the countdown (calls still served) reaches 0.
    uint32_t rowCallsLeft = kQelUnknown;
    QelError rowError = generalErrIndexOutOfRange;

    // The change kind the last edit reports (3 when it added or removed a paragraph mark).
    uint32_t lastChangeKind = 0;

    TestWordCounters counters;
    uint64_t unserved = 0;

    // The served slots.
    QelError GetStoryRange(uint32_t story, uint32_t* startOut, uint32_t* endOut) override;
    QelError GetText(uint32_t story, uint32_t position, uint32_t count, VString* textOut) override;
    QelError GetCharacterProperties(uint32_t story, uint32_t position, uint32_t* runStartOut, uint32_t* runEndOut,
                                    CharacterProperties* propertiesOut) override;
    QelError GetParagraphProperties(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                    ParagraphProperties* propertiesOut) override;
    QelError GetTextRun(uint32_t story, uint32_t position, uint32_t* runStartOut, uint32_t* runEndOut,
                        uint8_t* isTextOut, uint32_t* runFlagsOut) override;
    QelError GetFieldAt(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut,
                        uint8_t* plainOut) override;
    QelError GetParagraphBounds(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) override;
    QelError GetCharClass(uint32_t story, uint32_t position, uint32_t* classOut, uint32_t* breakKindOut) override;
    QelError GetFontCount(uint32_t* countOut) override;
    QelError GetFontName(uint32_t index, FontDesc* fontOut) override;
    QelError GetSelection(uint32_t story, uint32_t* countOut, const CpRange** rangesOut) override;
    QelError GetSelectionStory(uint32_t* storyOut) override;
    QelError GetListNumberText(uint32_t story, uint32_t position, VString* textOut, uint32_t* alignmentOut,
                               uint32_t* followerOut) override;
    QelError GetListInfoAt(uint32_t story, uint32_t position, uint32_t listId, uint32_t level,
                           CharacterProperties* propertiesOut) override;
    QelError GetFootnoteMarkText(uint32_t story, uint32_t position, VString* textOut) override;
    QelError GetEndnoteMarkText(uint32_t story, uint32_t position, VString* textOut) override;
    QelError GetCommentMarkText(uint32_t story, uint32_t position, VString* textOut) override;
    QelError GetSymbolCharacter(uint32_t story, uint32_t position, VString* characterOut,
                                uint32_t* fontIndexOut) override;
    QelError GetPositionalTab(uint32_t story, uint32_t position, uint32_t* alignmentOut, uint32_t* leaderOut) override;
    QelError GetPictureData(uint32_t story, uint32_t position, uint8_t fromShape, PictureRecord* pictureOut) override;
    QelError GetAnchorKind(uint32_t story, uint32_t position, uint32_t* kindOut) override;
    QelError GetWordBounds(uint32_t story, uint32_t position, uint8_t takeTrailingSpaces, uint32_t* startOut,
                           uint32_t* endOut) override;
    QelError GetFieldValue(uint32_t story, uint32_t position, DFieldValue* valueOut) override;
    QelError FindField(uint32_t story, uint32_t from, uint32_t to, uint32_t kind, uint32_t* beginOut) override;
    QelError GetTextBoxStoryRange(uint32_t story, uint32_t anchorPosition, uint32_t* startOut,
                                  uint32_t* endOut) override;
    QelError GetFootnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) override;
    QelError GetFootnoteReference(uint32_t story, uint32_t position, uint32_t* referenceOut) override;
    QelError GetEndnoteTextRange(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) override;
    QelError GetEndnoteReference(uint32_t story, uint32_t position, uint32_t* referenceOut) override;
    QelError GetCommentTextRange(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) override;
    QelError GetCommentReference(uint32_t story, uint32_t position, uint32_t* referenceOut) override;

    // Everything else.
    QelError GetTableRangeAtLevel(uint32_t story, uint32_t position, uint32_t level, uint32_t* startOut,
                                  uint32_t* endOut, uint8_t* inTableOut) override;
    // A row's end-of-row mark counts as a cell after the last one (index itcMac).
    QelError GetTableRowRange(uint32_t story, uint32_t position, uint32_t level, uint32_t* startOut,
                              uint32_t* endOut, TableRowProperties* rowOut) override;
    QelError GetTableCellRange(uint32_t story, uint32_t position, uint32_t level, uint32_t* startOut,
                               uint32_t* endOut) override;
    QelError GetTableCellIndex(uint32_t story, uint32_t position, uint32_t level,
                               uint32_t* indexOut) override;
    QelError GetBookmarkRange(uint32_t index, uint32_t* storyOut, uint32_t* startOut, uint32_t* endOut) override;
    QelError GetTextBoxCount(uint32_t story, uint32_t* countOut) override;
    QelError GetTextBoxAnchorRange(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut) override { return Unserved(); }
    QelError GetTextBoxIndex(uint32_t story, uint32_t position, uint32_t* idOut) override;
    QelError GetTextBoxRangeAt(uint32_t story, uint32_t id, uint32_t* startOut, uint32_t* endOut) override;
    QelError HasTextBoxText(uint32_t story, uint32_t id, uint8_t* flagOut) override;
    QelError CreateListManager(IListManager** managerOut) override { return Unserved(); }
    QelError GetSelectionListId(IListFormat* format, IListManager* manager, uint32_t* listIdOut) override { return Unserved(); }
    QelError LoadDocument(VFile* file, IPlatformModelExtender* platform, uint32_t unused, uint32_t noReservationNotice, const CpRange* selectionRecord, uint32_t* loadFlags, uint32_t sourceOption) override { return Unserved(); }
    QelError CloseDocument() override { return Unserved(); }
    QelError SaveRecoveryState(DWordViewState* viewState) override { return Unserved(); }
    QelError OpenDocument(VFile* file, IPlatformModelExtender* platform, const DocumentId* documentId, DWordViewState* viewState, uint32_t openMode) override { return Unserved(); }
    QelError CleanUpDocumentFiles(IPlatformModelExtender* platform, const uint32_t* documentId, uint8_t keep) override { return Unserved(); }
    QelError IsModified(uint8_t* modifiedOut) override { return Unserved(); }
    QelError GetDocumentId(DocumentId* idOut) override { return Unserved(); }
    VFile* GetFile() override { ++unserved; return nullptr; }
    QelError CopyFileTo(VFile* file) override { return Unserved(); }
    QelError GetSelectedText(VString* textOut) override { return Unserved(); }
    QelError GetCharacterFormat(uint32_t story, DCharFormat* formatOut) override { return Unserved(); }
    QelError GetParagraphFormat(uint32_t story, DParaFormat* formatOut) override { return Unserved(); }
    QelError GetListFormat(IListFormat** formatOut, uint8_t* mixedListsOut, uint8_t* restartOut) override { return Unserved(); }
    QelError GetSelectionListLevels(uint8_t* levelFlagsOut) override { return Unserved(); }
    QelError GetBookmarkCount(uint32_t* countOut) override;
    QelError GetBookmarkName(uint32_t index, VString* nameOut, uint32_t* flagsOut) override { return Unserved(); }
    QelError GetWordCount(uint32_t* countsOut) override { return Unserved(); }
    QelError CopySelection(ExchangeFileList* files) override { return Unserved(); }
    ISelectionChanger* GetSelectionChanger() override { ++unserved; return nullptr; }
    QelError Save() override { return Unserved(); }
    QelError SaveAs(VFile* target, uint8_t deleteOld) override { return Unserved(); }
    QelError SaveCopyAs(VFile* target) override { return Unserved(); }
    QelError InsertText(const VString* text, uint32_t flags) override { return Unserved(); }
    QelError InsertTable(uint32_t columns, uint32_t rows) override { return Unserved(); }
    QelError DeleteTable() override { return Unserved(); }
    QelError InsertTableRow(uint32_t placement) override { return Unserved(); }
    QelError DeleteTableRow() override { return Unserved(); }
    QelError ShowFeatureUnavailable(uint32_t argument) override { return Unserved(); }
    QelError ShowFeatureUnavailable2(uint32_t argument) override { return Unserved(); }
    QelError ApplyCharacterFormat(DCharFormat* format) override { return Unserved(); }
    QelError ApplyParagraphFormat(DParaFormat* format) override { return Unserved(); }
    QelError ApplyListFormat(IListFormat* format, IListManager* manager, uint8_t continueList) override { return Unserved(); }
    QelError IncreaseIndent() override { return Unserved(); }
    QelError DecreaseIndent() override { return Unserved(); }
    QelError ValidateBookmarkName(const VString* name, uint8_t* validOut, uint8_t* existsOut) override { return Unserved(); }
    QelError InsertBookmark(const VString* name) override { return Unserved(); }
    QelError RenameBookmark(uint32_t index, const VString* name) override { return Unserved(); }
    QelError DeleteBookmark(uint32_t index) override { return Unserved(); }
    QelError GetHyperlink(VString* addressOut, VString* displayTextOut, uint32_t* selectionFlagsOut) override { return Unserved(); }
    QelError InsertHyperlink(const VString* address, const VString* displayText) override { return Unserved(); }
    QelError RemoveHyperlink() override { return Unserved(); }
    QelError CutSelection(ExchangeFileList* files) override { return Unserved(); }
    QelError Paste(ExchangeFileEntry* file) override { return Unserved(); }
    QelError Undo() override { return Unserved(); }
    QelError Redo() override { return Unserved(); }
    QelError IsCommandEnabled(uint32_t command, uint8_t* enabledOut) override { return Unserved(); }
    QelError SelectWordForLookup(IWordLookupCallback* callback, uint32_t* resultOut) override { return Unserved(); }
    QelError RepeatWordLookup(IWordLookupCallback* callback, uint32_t* resultOut) override { return Unserved(); }
    QelError ResetWordLookup() override { return Unserved(); }
    QelError GetSelectionAsFindText(VString* textOut) override { return Unserved(); }
    QelError Find(const VString* text, uint32_t options, IFindProgressCallback* callback, uint32_t* resultOut) override { return Unserved(); }
    QelError FindAgain(uint32_t options, IFindProgressCallback* callback, uint32_t* resultOut) override { return Unserved(); }
    QelError Replace(const VString* search, const VString* replacement, uint32_t options, IFindProgressCallback* callback, uint32_t* resultOut) override { return Unserved(); }
    QelError ReplaceAll(const VString* search, const VString* replacement, uint32_t options, IFindProgressCallback* callback, uint32_t* countOut, uint32_t* resultOut) override { return Unserved(); }
    QelError EndFind() override { return Unserved(); }
    QelError SetImeActive(uint8_t active) override { return Unserved(); }
    QelError RefreshDataObjects() override { return Unserved(); }

private:
    void PostChange(const DDataChangeEntry& entry);
    QelError Unserved() {
        ++unserved;
        return generalErrNotImplemented;
    }
    const TestWordStory* Find(uint32_t story) const;
    const TestWordRow* RowAt(uint32_t story, uint32_t position, uint32_t level, QelError* errorOut);
    QelError CellAt(uint32_t story, uint32_t position, uint32_t level, uint32_t* startOut, uint32_t* endOut,
                    uint32_t* indexOut);
    const TestWordObject* Object(uint32_t story, uint32_t position) const;
    // The n-th character of a class in a story (kQelUnknown when none), and the count of such characters
    // before a position.
    uint32_t NthOfClass(uint32_t story, uint8_t cls, uint32_t n) const;
    uint32_t CountOfClassBefore(uint32_t story, uint8_t cls, uint32_t position) const;
    // The deepest and the shallowest table nesting of the positions [from, to].
    void TableLevels(const TestWordStory& s, uint32_t from, uint32_t to, int32_t* lowestOut, int32_t* highestOut) const;
    QelError NoteTextRange(uint32_t story, uint32_t position, uint8_t cls, uint32_t noteStory, uint32_t* startOut,
                           uint32_t* endOut);
    QelError NoteReference(uint32_t story, uint32_t position, uint8_t cls, uint32_t* referenceOut);

    struct Font {
        uint32_t family;
        std::u16string name;
    };
    std::map<uint32_t, TestWordStory> stories;
    std::map<uint32_t, Font> fonts;
    std::vector<TestWordBookmark> bookmarks;
    uint32_t selectionStory = 7;
    std::vector<CpRange> selection;
};

// The model's selection changer as a document has it: it sets the selection and, when the model has a notice
// map, posts the key-2004 notices a view redraws from (the spans of the old and of the new ranges, then the
// caret when the new selection is one).
class TestWordSelectionChanger : public ISelectionChanger {
public:
    explicit TestWordSelectionChanger(TestWordModel* m) : model(m) {}
    QelError SetSelection(uint32_t story, uint32_t count, const CpRange* ranges, uint32_t caretArgument,
                          uint32_t windowStart, uint32_t windowEnd) override;
    TestWordModel* model;
};

#pragma GCC diagnostic pop

}  // namespace scribon
