// The reader of one WordprocessingML story part: the document body, the notes and the comments. The
// story's text is never held in memory: the story plex gives each paragraph and row end mark its CP
// range, the byte cache the offset of its start tag in the part, and a question about a CP re-reads
// that one paragraph's XML. A 1000-character text window and small property caches keep repeated
// questions cheap.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/containers/ValueArray.h"
#include "word/model/records/PropertyRecords.h"
#include "word/docx/DXmlDataObject.h"
#include "word/docx/XmlElementCollector.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class VString;
struct XmlToken;
struct XmlTokenizer;

namespace scribon {

class DAndRef;
class DBkmkMgr;
class DCharFormat;
class DParaFormat;
class DFld;
class DFndRef;
class DRangePlex;
class DXmlByteCache;
class DXmlEditablePlex;
class DXmlFontsPart;
class DXmlNumbersPart;
class DXmlRelationshipPart;
class DXmlStylesPart;
class StoryCpMapper;
struct LvcElement;
struct ParsedCheckpoint;

// Story character codes that stand for elements.
enum : uint16_t {
    kStoryCharPicture = 1,
    kStoryCharRowEnd = 7,
    kStoryCharTextBox = 8,
    kStoryCharTab = 9,
    kStoryCharLineBreak = 11,
    kStoryCharPageBreak = 12,
    kStoryCharParagraph = 13,
    kStoryCharSpecial = 15,
    kStoryCharFootnoteRef = 16,
    kStoryCharEndnoteRef = 17,
    kStoryCharCommentRef = 18,
    kStoryCharFieldBegin = 19,
    kStoryCharFieldSeparator = 20,
    kStoryCharFieldEnd = 21,
    kStoryCharSymbol = 24,
    kStoryCharPositionalTab = 25,
    kStoryCharNoBreakHyphen = 30,
    kStoryCharSoftHyphen = 31,
};

// Story plex flags of a paragraph's element (the list level sits in bits 4-7).
constexpr uint8_t kStoryElementRowEnd = 0x01;
constexpr uint8_t kStoryElementListHead = 0x02;
constexpr uint8_t kStoryElementCellEnd = 0x08;

// Limits of what one story part reads: nested tables (the row table has this many slots), elements
// open inside one paragraph, the build batch, the text window.
constexpr uint32_t kStoryMaxTableDepth = 50;
constexpr uint32_t kStoryMaxParagraphNesting = 256;
constexpr uint32_t kStoryBuildBatch = 1000;
constexpr uint32_t kStoryTextCacheSize = 1000;
constexpr uint32_t kStoryParseEndCp = 0x7fff7fff;
constexpr uint32_t kStoryRunCacheSize = 15;
constexpr uint32_t kStoryRunsPerParse = 14;
constexpr uint32_t kStoryParagraphCacheSize = 5;
constexpr uint32_t kStoryNoStyle = 0x7fff;

// Request flags of a paragraph parse.
constexpr uint32_t kStoryParseText = 0x1;
constexpr uint32_t kStoryParseFormats = 0x2;

// What the model hands the index build: the plexes and lists it fills. Every pointer is borrowed and
// may be null (that structure is then not filled). The id lists hold C-heap copies of the w:id values
// (owned by the context: StoryBuildContextFree).
struct StoryBuildContext {
    DRangePlex* storyPlex;
    DXmlByteCache* byteCache;
    StoryCpMapper* storyMapper;
    DXmlEditablePlex* editablePlex;
    DBkmkMgr* bookmarks;
    DFndRef* textBoxRefs;
    DFndRef* footnoteRefs;
    DFndRef* endnoteRefs;
    DAndRef* commentRefs;
    DFld* fieldPlex; // of the story being built
    DRangePlex* textBoxTexts;
    DRangePlex* footnoteTexts;
    DRangePlex* endnoteTexts;
    DRangePlex* commentTexts;
    ValueArray usedAbstractIds;
    ValueArray footnoteIds;
    ValueArray endnoteIds;
    ValueArray commentIds;
    ValueArray commentRangeIds;
    ValueArray bookmarkIds;
};

// Frees the copied ids of the lists (the plexes stay).
void StoryBuildContextFree(StoryBuildContext* context);

struct StoryParseRequest {
    uint32_t tokenKind;  // kXmlTokenStartTag or kXmlTokenEmptyElement of the w:p
    uint32_t tokenStart; // part offset of the w:p
    uint32_t tokenEnd;   // part offset just after its start tag (or empty element)
    uint32_t paragraphCp;
    uint32_t paragraphEndCp;
    uint32_t cacheFromCp;
    uint32_t flags;
    StoryBuildContext* build;
    uint32_t* countOut;
    LvcElement* plexDataOut;
    uint32_t targetCp;
    uint32_t* targetOffsetOut; // relative to tokenStart
    XmlElementCollector* collector;
    bool record; // the part's parsed paragraph is filled (the first token already recorded)
    const ParsedCheckpoint* resume; // reading starts again at this place of the parsed paragraph
};

constexpr uint32_t kStoryGridColumns = 64;
constexpr uint32_t kStoryGridCacheSize = 5;
// Merge flags of a cell in the row record's first cell word.
constexpr uint16_t kCellVerticalMerge = 0x20;
constexpr uint16_t kCellVerticalRestart = 0x40;

struct TableGridEntry {
    uint32_t start;
    uint32_t end;
    int16_t widths[kStoryGridColumns];
    int16_t indent;
    uint32_t borders[6]; // the table's (CellBorders.h), its own over its style's
};

struct RunFormatEntry {
    uint32_t start;
    uint32_t end;
    CharacterProperties chp;
};

struct ParagraphFormatEntry {
    uint32_t start;
    ParagraphProperties pap;
};

// Paragraphs longer than this many characters are read again for each question instead of being kept.
constexpr uint32_t kStoryParsedParagraphLimit = 256u * 1024u;
// Besides the paragraph in use, up to this many paragraphs read before stay kept while the part's bytes
// stay as they were (views read the paragraph before the caret's, the caret's and those after it on the
// screen in turn), of kStoryKeptCharacters characters in all.
constexpr size_t kStoryKeptParagraphs = 7;
constexpr size_t kStoryKeptCharacters = 32u * 1024u;

// A character of the paragraph read whole: where its XML lies and the w:p, w:r and w:t on its path, as
// the element collector gives them (indexes into the paragraph's spans, -1 for none).
struct ParsedCharacter {
    uint32_t offset;
    uint32_t length;
    int32_t paragraph;
    int32_t run;
    int32_t text;
    uint16_t code;
};

// A run of the paragraph read whole; its properties are read and resolved when asked.
struct ParsedRun {
    uint32_t start;
    uint32_t end;
    uint32_t properties; // part offset of its w:rPr start tag, 0 for none
    bool deleted;
    bool mark; // the paragraph mark, whose properties sit in the w:pPr
};

// A place between two elements directly inside the paragraph: reading can start again there once the
// bytes after it changed, keeping what came before.
struct ParsedCheckpoint {
    uint32_t offset; // the next element's start tag
    uint32_t count;  // characters before it
    uint32_t spans;
    uint32_t runs;
};

// The last paragraph read whole. Questions about it are answered from here, without reading the XML,
// until the part's bytes change or the caches are emptied: the cost of a question no longer grows with
// the paragraph.
struct ParsedParagraph {
    bool valid = false;
    bool usable = true; // false when the paragraph holds something the record does not follow
    uint32_t index = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t offset = 0;
    uint64_t edits = 0;
    uint16_t paragraphStyle = 0;
    std::vector<ParsedCharacter> characters;
    std::vector<ElementSpan> spans;
    std::vector<ParsedRun> runs; // in CP order, the paragraph mark's last
    std::vector<ParsedCheckpoint> checkpoints;
    // The paragraph's own properties as its w:pPr gives them.
    bool papRead = false;
    ParagraphProperties pap{};
    ParagraphProperties papValid{};
    CharacterProperties markChp{};
    CharacterProperties markValid{};
    // While reading: the span of each open element (-1 another element) and the last one closed at
    // each depth (-2 while one is open there).
    std::vector<int32_t> open;
    std::vector<int32_t> closed;
    uint32_t depth = 0;
    uint32_t currentCp = 0;
};

// Field kinds of a field or hyperlink.
enum : uint32_t {
    kFieldKindHyperlink = 0,
    kFieldKindBookmarkLink = 1,
    kFieldKindPageRef = 2,
    kFieldKindToc = 3,
    kFieldKindOther = 4,
};

// What a graphic tells of its picture: the size kind is 8 when a size was found; sizes in twips.
struct GraphicInfo {
    uint32_t reserved0;
    uint32_t sizeKind;
    uint32_t width;
    uint32_t height;
    uint32_t reserved1;
};

// A CSS-like length ("72pt", "1in", "1.5in": the number's whole part) in twips; 0 for other units and
// texts of two characters or fewer.
uint32_t ParseStyleLength(const char* text, uint32_t length);
// "a:b;c:d" into parallel lists of C-heap copies (nothing trimmed); the caller frees the copies.
[[nodiscard]] QelError SplitStyleDeclarations(const char* style, ValueArray* names, ValueArray* values);
// The kind and first argument of a field instruction (decoded text); argument may be null.
void ParseFieldInstruction(const std::string& instruction, uint32_t* kind, std::string* argument);

// The class of a story character code (what editing and word breaks go by).
uint32_t StoryCharClass(uint16_t code);

constexpr uint32_t kXmlFromStoryStart = 0x7fff7fff;

class DXmlDomainPart : public DXmlDataObject {
public:
    DXmlDomainPart();
    ~DXmlDomainPart() override;

    [[nodiscard]] QelError Flush() override;
    void OnBytesReplaced(uint32_t position, uint32_t removed, uint32_t inserted,
                         uint64_t editsBefore) override;

    // Binds the part to its story structures and the formatting parts (any may be null) and starts
    // the text window.
    [[nodiscard]] QelError Init(const PartLoadContext* load, uint32_t kind, DXmlStylesPart* styles,
                                DXmlFontsPart* fonts, DXmlNumbersPart* numbers,
                                DXmlRelationshipPart* relationships, DXmlByteCache* byteCache);
    using DXmlDataObject::Init;

    // Indexes the story from the tokenizer's place (started at containerOffset) up to the end tag
    // named endTag. budget (0: none) stops the build at the first top-level paragraph that starts at
    // least that many bytes after the first token; *endReached tells which happened and *resumeOffset
    // (may be null) gets the part offset to go on from.
    [[nodiscard]] QelError BuildStoryIndex(uint32_t storyType, uint32_t containerOffset, uint32_t budget,
                                           const char* endTag, StoryBuildContext* context, bool* endReached,
                                           uint32_t* resumeOffset);
    // The tokenizer stands just after the request's paragraph token.
    [[nodiscard]] QelError ParseParagraph(StoryParseRequest* request);
    void ClearCaches();

    // Queries; CPs are document CPs.
    [[nodiscard]] QelError GetText(uint32_t cp, uint32_t count, VString* out);
    // The story characters of [cp, cp + count) as UTF-16 units.
    [[nodiscard]] QelError GetTextUnits(uint32_t cp, uint32_t count, uint16_t* out);
    // Character class (1 when the text cannot be read) and the word-break class.
    void GetCharacterClass(uint32_t cp, uint32_t* characterClass, uint32_t* breakClass);
    static uint32_t GetCharClass(uint16_t code) { return StoryCharClass(code); }
    [[nodiscard]] QelError GetCpOffset(uint32_t cp, uint32_t* offset);
    [[nodiscard]] QelError CollectElementPath(uint32_t cp, XmlElementCollector* collector);
    [[nodiscard]] QelError GetElementInfo(uint32_t cp, ElementInfo* info);

    // Formats. A run's format: the style sheet's default character properties, the paragraph style's
    // and the run style's, then the run's own; a deleted run has the deleted flag. fieldPlex (story CPs,
    // may be null) answers for the field characters of hyperlinks and simple fields, which stand
    // outside every run; anything else outside a run is wordErrNoRunAtCp.
    [[nodiscard]] QelError GetRunFormatAt(uint32_t cp, DFld* fieldPlex, uint32_t* start, uint32_t* end,
                                          CharacterProperties* out);
    [[nodiscard]] QelError GetParagraphFormat(uint32_t paragraphCp, ParagraphProperties* out);
    [[nodiscard]] QelError ReadParagraphProperties(uint32_t cp, ParagraphProperties* pap,
                                                   ParagraphProperties* valid, CharacterProperties* markChp,
                                                   CharacterProperties* markValid);
    // paragraphStyle kStoryNoStyle: the style sheet's default paragraph style. direct and valid may be null.
    [[nodiscard]] QelError ResolveCharacterFormat(uint16_t paragraphStyle, const CharacterProperties* direct,
                                                  const CharacterProperties* valid, CharacterProperties* out);
    // The list and level a paragraph belongs to: its own numbering properties over its style's.
    [[nodiscard]] QelError ResolveListMembership(const ParagraphProperties* direct, const ParagraphProperties* valid,
                                                 int16_t* numIdOut, uint8_t* levelOut);
    // The defaults, the paragraph style, the list level of its w:numId and w:ilvl, then its own properties.
    [[nodiscard]] QelError ResolveParagraphFormat(const ParagraphProperties* direct,
                                                  const ParagraphProperties* valid, ParagraphProperties* out);

    // Tables. Widths are twips; a "pct" width is its share of 8640 twips (w:w / 5000), clamped to 16
    // bits. At most 64 grid columns and 64 cells are read; a span is clamped to the columns left.
    // borders (may be null): the table's six borders (CellBorders.h).
    [[nodiscard]] QelError GetTableGrid(uint32_t cp, int16_t* indent, int16_t* widths, uint32_t* borders = nullptr);
    [[nodiscard]] QelError ReadTableGrid(uint32_t offset, int16_t* indent, int16_t* widths, uint32_t* borders);
    // cp: a row end mark. Cell i's merge flags go to cells[i].words[0].
    [[nodiscard]] QelError GetTableRowProperties(uint32_t cp, TableRowProperties* row);
    // The tokenizer stands inside w:trPr / w:tcPr; both read up to its end tag.
    [[nodiscard]] QelError ReadRowProperties(int16_t* alignment, bool* deleted);
    // fill: the cell's w:shd reduced to one colour (kShadingNoFill when none).
    // borders: the cell's own, top, left, bottom, right (CellBorders.h).
    [[nodiscard]] QelError ReadCellProperties(int16_t* width, uint16_t* mergeFlags, uint32_t* span, uint32_t* fill,
                                              uint32_t* borders);
    // The offset of cell index's w:tc start tag in the row of the row end mark at cp, or of its w:tcPr
    // start tag (hasProperties set); found false when there is no such cell.
    [[nodiscard]] QelError FindCellElement(uint32_t cp, uint32_t index, uint32_t* offset, bool* hasProperties,
                                           bool* found);
    static int16_t ReadWidthAttribute(const XmlToken* token);

    // Writing. New story text as run content: tabs, line and page breaks and field marks become their
    // elements, paragraph marks (13) are left out, other characters are escaped UTF-8 (a surrogate pair
    // as its one 4-byte sequence, a lone surrogate as U+FFFD). With wrap clear, text with no element
    // stays bare (it goes inside an existing w:t); otherwise every stretch of text is a whole
    // preserved w:t, or w:instrText between a field begin and its separator. *buffer (malloc'ed, may
    // be null when empty) and *length get the bytes, *hasElements whether an element was written.
    // Byte edits of the part, recorded as changes (the part's change must be open). cp is the document
    // CP of the edited place (kXmlFromStoryStart: the active story's first). The elements of the active
    // story from cp's element on whose offsets lie at or after the edit move with it; the main story and
    // the text-box story share the part, so an edit in one moves the other's elements too.
    [[nodiscard]] QelError InsertXml(uint32_t cp, uint32_t offset, const void* bytes, uint32_t length);
    [[nodiscard]] QelError DeleteXml(uint32_t cp, uint32_t offset, uint32_t length);
    // delta > 0: entries at or after offset move; delta < 0: entries at or after offset - delta.
    [[nodiscard]] QelError ShiftElementOffsets(uint32_t cp, uint32_t offset, int32_t delta);
    [[nodiscard]] static QelError EncodeRunText(const uint16_t* characters, uint32_t count, bool wrap,
                                                uint8_t** buffer, uint32_t* length, bool* hasElements);

    // Editing (the part's change must be open). CPs are document CPs of the active story. Every byte
    // edit goes through InsertXml / DeleteXml; the story plex, the byte cache and the story length follow.
    // Characters (no 13 or 7) typed at cp, placed by the classes of the characters around it; where no
    // place exists (after a field begin, before a row end mark or a field separator at a paragraph's
    // start) wpdmErrSelectionRange and nothing changes.
    // interior (may be null): the text went between two characters of one w:t.
    [[nodiscard]] QelError InsertCharacters(uint32_t cp, const uint16_t* characters, uint32_t count,
                                            bool* interior = nullptr);
    // Range markers beside n characters inserted at cp are moved out of the new text: starts of ranges
    // other than bookmarks after it, every other marker before it. Markers are never dropped.
    [[nodiscard]] QelError RepositionInsertedMarkers(uint32_t cp, uint32_t n);
    // Text with paragraph marks (a 7 becomes a paragraph mark).
    [[nodiscard]] QelError InsertText(uint32_t cp, const uint16_t* characters, uint32_t count);
    [[nodiscard]] QelError InsertParagraphMark(uint32_t cp);
    // An empty table of rows x columns at nesting depth in front of the paragraph that starts at cp:
    // rows x (columns + 1) new characters (a cell mark per cell, a row end mark per row).
    [[nodiscard]] QelError InsertTable(uint32_t cp, uint32_t columns, uint32_t rows, uint32_t depth);
    // A copy of the row whose end mark is at rowEndCp, above or below it: the row's and each cell's
    // properties (no vertical merge of its own), an empty paragraph per cell.
    [[nodiscard]] QelError InsertRowCopy(uint32_t rowEndCp, bool below);
    // xml goes in at offset in front of the element that starts at cp; elements (place in xml, element)
    // are the story elements it holds, one character each, in story order.
    [[nodiscard]] QelError InsertStructure(uint32_t cp, uint32_t offset, const std::string& xml,
                                           const std::vector<std::pair<uint32_t, LvcElement>>& elements);
    // Deletes [a, b). A row end mark in the range takes its whole row; *deletedStart (may be null) gets
    // where the deletion really began.
    [[nodiscard]] QelError DeleteRange(uint32_t a, uint32_t b, uint32_t* deletedStart = nullptr);
    // [p, d) inside one paragraph, mark excluded; the story plex is left to the caller. Without apply
    // only the walk is made: the refusal the deletion would meet, before anything changes.
    [[nodiscard]] QelError DeleteWithinParagraph(uint32_t p, uint32_t d, uint32_t depth, bool apply);
    // Deletes the paragraph mark at mark: the paragraph and the next become one.
    [[nodiscard]] QelError JoinParagraphs(uint32_t mark);
    // Adds xml:space="preserve" to the w:t holding cp, first making its white space read the same.
    [[nodiscard]] QelError PreserveTextSpaces(uint32_t cp, bool flag);
    // A new run with the same run properties starts at cp.
    [[nodiscard]] QelError SplitRun(uint32_t cp);
    // The caches after n characters went in bare at cp.
    void ShiftCaches(uint32_t cp, const uint16_t* characters, uint32_t n);

    // Properties. An offset of 0: no place. Copies are whole elements (empty when nothing is left);
    // with filter, reference and hyperlink character styles and w:vanish are left out; revision records
    // and (in a w:pPr) run and section properties never are copied.
    [[nodiscard]] QelError FindRunPropertiesOffset(uint32_t cp, uint32_t* offset, bool* present);
    [[nodiscard]] QelError FindParagraphPropertiesOffset(uint32_t cp, uint32_t* offset, bool* present);
    [[nodiscard]] QelError FindSectionProperties(uint32_t cp, uint32_t* offset, uint32_t* length);
    [[nodiscard]] QelError CopyPropertyXml(uint32_t offset, bool filter, std::string* out);
    [[nodiscard]] QelError GetRunPropertiesXml(uint32_t cp, std::string* out);
    // The paragraph's w:pPr with the run properties of the character at cp inside it.
    [[nodiscard]] QelError GetParagraphPropertiesXml(uint32_t cp, std::string* out);
    [[nodiscard]] QelError EnsureParagraphProperties(uint32_t cp);
    // The mark of the paragraph at markCp takes the run properties of the character at sourceCp.
    [[nodiscard]] QelError CopyRunPropertiesToMark(uint32_t sourceCp, uint32_t markCp);
    [[nodiscard]] QelError ReadPartBytes(uint32_t offset, uint32_t length, std::string* out);
    // The format merged into the w:rPr at offset (present false: one is made there first). cp is the
    // run's character, for the byte edits.
    [[nodiscard]] QelError RewriteRunProperties(uint32_t cp, uint32_t offset, const DCharFormat* format,
                                                bool present);
    // The format merged into the w:pPr at offset (present false: one is made there first).
    [[nodiscard]] QelError RewriteParagraphProperties(uint32_t cp, uint32_t offset, const DParaFormat* format,
                                                      bool present);
    // The w:numPr for the format into out (empty when nothing is left); reading: a tokenizer just past
    // an existing w:numPr start tag over source, whose children are rewritten. styleNumbered: the
    // paragraph's style puts it in a list, so taking it out of lists takes a w:numId of 0.
    [[nodiscard]] static QelError WriteNumberingProperties(const DParaFormat* format, XmlTokenizer* reading,
                                                           const std::string* source, bool styleNumbered,
                                                           std::string* out);
    // Whether the paragraph at cp, with the style the format gives it, is in a list by its style alone.
    [[nodiscard]] QelError StyleNumbersParagraph(uint32_t cp, const DParaFormat* format, bool* numberedOut);
    // Every paragraph from start up to end gets the format merged into its w:pPr (row ends passed over).
    [[nodiscard]] QelError ApplyParagraphFormat(uint32_t start, uint32_t end, const DParaFormat* format);
    // Every run in [start, end) gets exactly the given w:rPr (empty: none); runs at the ends are split.
    [[nodiscard]] QelError ReplaceRunProperties(uint32_t start, uint32_t end, const char* xml,
                                                uint32_t length);
    // Splits the runs at both ends of [start, end) so the range is whole runs, then calls visit once per
    // run (and per paragraph mark, whose properties are made first) with the place of its run
    // properties: the offset where they stand or belong (0: none can go there) and whether present.
    [[nodiscard]] QelError
    VisitRunProperties(uint32_t start, uint32_t end,
                       const std::function<QelError(uint32_t cp, uint32_t offset, bool present)>& visit);
    // Every paragraph from start up to end gets the given w:pPr; its mark's run properties and its
    // section properties stay.
    [[nodiscard]] QelError ReplaceParagraphProperties(uint32_t start, uint32_t end, const char* xml,
                                                      uint32_t length);
    [[nodiscard]] QelError RemoveRunProperties(uint32_t cp);
    // The paragraph's w:pPr goes, all but its section properties.
    [[nodiscard]] QelError RemoveParagraphProperties(uint32_t cp);
    // A w:hyperlink or w:fldSimple whose start tag the field begin at begin stands for loses its start
    // and end tags, the runs inside kept (wrapper true); a complex field is left to the caller (its marks
    // are run content a deletion takes). Only the XML changes.
    [[nodiscard]] QelError RemoveFieldMarkup(uint32_t begin, uint32_t separator, uint32_t end, bool* wrapper);
    // count characters at cp leave the story index and length; the XML is not touched.
    [[nodiscard]] QelError ForgetCharacters(uint32_t cp, uint32_t count);
    // [a, b) of the active story leaves the index: the story plex, the byte-cache entries of the
    // elements wholly inside and the story length. The XML is not touched (it already went with the
    // element that held it, as a text box's with its anchor).
    [[nodiscard]] QelError ForgetRange(uint32_t a, uint32_t b);
    // The w:vMerge of every cell of the row whose end mark is at cp, from the row record's merge flags
    // (0x40 restart, 0x20 continue, neither: none); cells the row does not have are left alone.
    [[nodiscard]] QelError WriteVerticalMerge(uint32_t cp, const TableRowProperties* row);
    // Bookmarks: their empty elements stand between runs. A name is matched case-sensitively; elements
    // not where the CPs say are left alone.
    struct BookmarkElements {
        uint32_t startOffset = 0, startLength = 0, endOffset = 0, endLength = 0;
        std::string id;
    };
    // Where range markers go for cp (0: no place); a run holding cp from its middle is split there.
    [[nodiscard]] QelError GetMarkerInsertOffset(uint32_t cp, uint32_t* place);
    [[nodiscard]] QelError InsertBookmark(uint32_t start, uint32_t end, const std::u16string& name,
                                          const std::string& id);
    [[nodiscard]] QelError FindBookmarkElements(uint32_t start, uint32_t end, const std::u16string& name,
                                                BookmarkElements* found);
    [[nodiscard]] QelError RenameBookmark(uint32_t start, uint32_t end, const std::u16string& oldName,
                                          const std::u16string& newName);
    [[nodiscard]] QelError RemoveBookmark(uint32_t start, uint32_t end, const std::u16string& name);
    // The w:commentRangeStart and w:commentRangeEnd elements of the comments with these ids leave the
    // part (the active story must be the one the part holds).
    [[nodiscard]] QelError RemoveCommentRangeMarkers(const std::vector<std::string>& ids);
    // The largest all-digit w:id of a w:bookmarkStart in the part (unchanged when none is larger).
    [[nodiscard]] QelError LargestBookmarkId(uint64_t* largest);
    // Every run of [start, end) takes the format; the runs at the ends are split first.
    [[nodiscard]] QelError ApplyCharacterFormat(uint32_t start, uint32_t end, const DCharFormat* format);

    // The run of text at cp as the views draw it: [start, end) within one run format and one field part,
    // plain or not, attributes bits 0-1 field part (1 instruction, 2 result), bit 2 deleted, bit 3 hidden.
    // fields (story CPs) and comments may be null.
    [[nodiscard]] QelError GetTextRun(uint32_t cp, DFld* fields, DAndRef* comments, uint32_t* start,
                                      uint32_t* end, bool* plain, uint32_t* attributes);
    // Where the XML of the character before cp ends and where that of the character at cp begins.
    [[nodiscard]] QelError GetByteGapBefore(uint32_t cp, uint32_t* gapStart, uint32_t* gapEnd);

    // Fields, graphics, symbols and positional tabs, read from the element of their character. An
    // element that is not the one expected answers the empty result (kind 4, nothing) without error.
    [[nodiscard]] QelError GetFieldValue(uint32_t storyCp, uint32_t* kind, VString* out);
    // token: the w:fldChar, w:fldSimple or w:hyperlink just read. Texts handed out are decoded.
    [[nodiscard]] QelError ReadFieldInfo(const XmlToken* token, uint32_t* kind, std::string* out);
    // start: the w:drawing, w:pict or w:object start tag just read; target (may be null) gets the
    // picture's part name (none for an external link).
    [[nodiscard]] QelError ReadGraphic(const XmlToken* start, uint16_t* code, GraphicInfo* info,
                                       std::string* target);
    [[nodiscard]] QelError GetPictureData(uint32_t cp, GraphicInfo* info, std::string* target);
    // A code in F000-F0FF keeps its low byte (symbol-font characters); any other stays whole.
    [[nodiscard]] QelError GetSymbolCharacter(uint32_t cp, VString* out, uint32_t* font);
    [[nodiscard]] QelError GetPositionalTab(uint32_t cp, uint32_t* alignment, uint32_t* leader);

    // The element (paragraph or row end mark) holding cp: its index, CP range, byte offset and data.
    [[nodiscard]] QelError LocateElement(uint32_t cp, uint32_t* index, uint32_t* start, uint32_t* end,
                                         uint32_t* offset, LvcElement* element);
    // The first element of the row that element rowEnd (a row end mark at level) ends.
    [[nodiscard]] QelError RowFirstElement(uint32_t rowEnd, uint8_t level, uint32_t* first);
    // Seeks the part to offset and restarts the tokenizer there.
    [[nodiscard]] QelError StartTokenizerAt(uint32_t offset);
    // The next token (absolute offsets are tokenBase + the token's).
    [[nodiscard]] QelError NextToken(XmlToken* token);

    DRangePlex* storyPlex = nullptr;               // borrowed
    StoryCpMapper* storyMapper = nullptr;          // borrowed
    DXmlStylesPart* styles = nullptr;              // borrowed
    DXmlFontsPart* fonts = nullptr;                // borrowed
    DXmlNumbersPart* numbers = nullptr;            // borrowed
    DXmlRelationshipPart* relationships = nullptr; // borrowed
    DXmlByteCache* byteCache = nullptr;            // borrowed
    DPlex* textBoxRefPlex = nullptr;               // borrowed
    DRangePlex* textBoxTextPlex = nullptr;         // borrowed
    uint32_t fieldDepth = 0;
    uint32_t resumeOffset = 0;
    uint32_t tokenBase = 0;  // part offset where the tokenizer was started
    uint32_t buildStory = 0; // story type of the build under way

    uint16_t* textCache = nullptr; // owned, kStoryTextCacheSize units
    uint32_t textCacheStart = 0;
    uint32_t textCacheEnd = 0;
    // The last element of the main or text-box story as last found; checked against the index before use.
    struct StoryEndEntry {
        bool valid = false;
        uint32_t story = 0;
        uint32_t index = 0;
    };
    StoryEndEntry storyEnds[2] = {};
    bool locatedValid = false; // the last element located (one of the caches)
    uint32_t locatedIndex = 0;
    uint32_t locatedStart = 0;
    uint32_t locatedEnd = 0;
    TableGridEntry gridCache[kStoryGridCacheSize] = {};
    uint32_t gridCacheCount = 0;
    RunFormatEntry runCache[kStoryRunCacheSize] = {};
    uint32_t runCacheCount = 0;
    ParagraphFormatEntry paragraphCache[kStoryParagraphCacheSize] = {};
    uint32_t paragraphCacheCount = 0;
    uint64_t paragraphParses = 0; // paragraphs parsed so far, for the benchmarks
    ParsedParagraph parsed;
    // Paragraphs read whole before the one in use, the most recently used first.
    std::vector<ParsedParagraph> keptParagraphs;
    bool keepParsedParagraphs = true; // off: every question reads the XML again (tests compare both)
    // Where the next key typed at typingCp goes, known from the last key: typing into one w:t parses
    // nothing. Emptied with the other caches.
    bool typingValid = false;
    uint32_t typingCp = 0;
    ElementInfo typingBefore{};
    ElementInfo typingHere{};

private:
    struct ParseState;
    [[nodiscard]] QelError EmitCharacter(ParseState* state, uint16_t code, uint32_t offset, uint32_t length);
    [[nodiscard]] QelError ParseRun(ParseState* state);
    [[nodiscard]] QelError ParseText(ParseState* state, const XmlToken* start);
    // The text of a w:ruby's base, read into the run holding it; called after the w:ruby start tag.
    [[nodiscard]] QelError ParseRubyBase(ParseState* state);
    [[nodiscard]] QelError DecodeTextToken(ParseState* state, const XmlToken* token, bool preserve);
    [[nodiscard]] QelError FlushPendingSpaces(ParseState* state);
    [[nodiscard]] QelError SkipElement(ParseState* state);
    [[nodiscard]] QelError RecordMarker(StoryBuildContext* context, const XmlToken* token, uint32_t cp);
    [[nodiscard]] QelError RecordReference(ParseState* state, const XmlToken* token, uint16_t code);
    [[nodiscard]] QelError AddFieldCharacter(StoryBuildContext* context, uint16_t code, uint32_t cp);
    [[nodiscard]] QelError ReadGraphicKind(ParseState* state, const XmlToken* start, uint16_t* code,
                                           uint32_t* endOffset);
    [[nodiscard]] QelError FillTextCache(uint32_t cp, uint32_t count);
    // The paragraph element at index (CPs [start, end), start tag at offset) read whole into parsed;
    // *ready false when it cannot be kept (the caller reads the XML as before).
    [[nodiscard]] QelError EnsureParsedParagraph(uint32_t index, uint32_t start, uint32_t end,
                                                 uint32_t offset, bool* ready);
    // The record of the character at cp when its paragraph can be kept (null otherwise, or on *error).
    const ParsedCharacter* ParsedCharacterAt(uint32_t cp, QelError* error);
    // The kept paragraph holding the one character (code) that went in at cp as length bytes at offset
    // at, right after the character before it in its w:t, as the part's only byte change since
    // editsBefore, takes the character (the others followed the bytes already).
    void FollowTypedCharacter(uint32_t cp, uint16_t code, uint32_t at, uint32_t length, uint64_t editsBefore);
    void RecordToken(const XmlToken* token);
    void RecordPop();
    void RecordCharacter(uint16_t code, uint32_t offset, uint32_t length);
    [[nodiscard]] QelError ObserveToken(StoryParseRequest* request, const XmlToken* token);
    void ObservePop(StoryParseRequest* request);
    [[nodiscard]] QelError GetStoryBounds(uint32_t* start, uint32_t* end) const;
    [[nodiscard]] QelError ElementEnd(uint32_t offset, uint32_t* end);
    [[nodiscard]] QelError RemovePropertiesAt(uint32_t cp, uint32_t offset);
    [[nodiscard]] QelError NoteInsertedCharacters(uint32_t cp, uint32_t count);
    [[nodiscard]] QelError DeleteInsideParagraph(uint32_t a, uint32_t b);
    [[nodiscard]] QelError InsideFieldWrapper(uint32_t cp, bool* inside);
    [[nodiscard]] QelError DeleteRangeCore(uint32_t a, uint32_t b, uint32_t* deletedStart);
    // The w:tbl holding the table whose first element is at index first: its start tag and its end.
    [[nodiscard]] QelError FindTableElement(uint32_t first, uint32_t* tableOffset, uint32_t* tableEnd);
    // wpdmErrSelectionRange when deleting [a, b) would have to join two paragraphs that cannot be joined.
    [[nodiscard]] QelError CheckJoinAhead(uint32_t a, uint32_t b, uint32_t storyEnd);
    // Whether cp is the first CP of the active story, or of a text box in the text-box story.
    [[nodiscard]] QelError FirstCpOfStoryOrTextBox(uint32_t cp, bool* first);
    // The range markers (empty elements with a w:id) standing in [from, to), in order.
    [[nodiscard]] QelError CollectMarkers(uint32_t from, uint32_t to, void* markersOut);
    // The bytes from the end of the character before cp to the start of the character at cp + n.
    [[nodiscard]] QelError MarkerSpanAround(uint32_t cp, uint32_t n, uint32_t* from, uint32_t* to);
    uint16_t ParagraphStyleOf(const ParseState* state);
    int32_t FindRunFormat(uint32_t cp) const;
    void PromoteRunFormat(uint32_t index);
    void PushRunFormat(const RunFormatEntry& entry);
    int32_t FindParagraphFormat(uint32_t cp) const;
    void PushParagraphFormat(const ParagraphFormatEntry& entry);
};

}  // namespace scribon
