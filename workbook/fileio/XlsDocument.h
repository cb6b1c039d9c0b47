// The .xls back-end's document and sheet records: the workbook globals read at open (sheets,
// fonts, formats, XFs, styles, palette, external sheets, names), the I/O stack over the file's
// "Workbook" stream, each sheet's settings and cell index, and the calls that open, read and
// release them. Cells live in the engine's cell store; shared strings, notes and ROW records stay
// in the stream and are read when asked for.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/Bitmap.h"
#include "workbook/engine/CellStore.h"
#include "workbook/base/ChunkArray.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/EngineHost.h"
#include "workbook/engine/FontClass.h"
#include "workbook/base/SheetAppServices.h"
#include "workbook/engine/Workbook.h"
#include "workbook/fileio/BiffRecord.h"
#include "foundation/crypto/OfficeRc4.h"
#include "workbook/fileio/ExtentStream.h"
#include "workbook/engine/formula/FormulaBiff.h"
#include "wince/WinTypes.h"

struct SheetChange;

struct CfbFile;
struct CfbStorage;
struct CfbStream;
struct CellInfo;
struct Document;
struct EngineLocale;
struct XlsSheet;

constexpr uint32_t kXlsSstCheckpoints = 5001;

// A FONT record; it begins with the engine's font record, so that lookups hand it out as is.
struct XlsFont {
    CellFont cell; // faceName: engine pool, owned, never null
    uint8_t reserved;
    uint32_t nameSize;     // bytes of the face-name string in the file
    uint32_t namePosition; // stream position of that string
};

struct XlsNumberFormat {
    uint16_t index;
    WCHAR* code; // engine pool, null for an empty code
};

struct XlsXf {
    uint16_t font;
    uint16_t format;
    uint16_t protection; // bit 0 locked, bit 1 hidden, bit 2 style, bits 4-15 parent
    uint8_t alignment;
    uint8_t rotation;
    uint8_t indent;
    uint8_t used; // attribute-used bits (0x08 font, 0x20 border, 0x40 fill ...)
    uint32_t border[2];
    uint16_t fillColour;
};

struct XlsStyle {
    uint32_t flags; // bit 0 built-in
    uint16_t xf;
    uint8_t builtin;
    uint8_t level;
    WCHAR* name; // engine pool, user-defined styles only
};

struct XlsExternSheet {
    uint16_t supportingBook;
    // Own book: XlsSheet pointers, or kExternSheetDeleted / kExternSheetWorkbook. Another book:
    // first (low 16 bits) and last (high 16 bits) sheet numbers in `first`.
    void* first;
    void* last;
};

// A SUPBOOK record as read: another workbook's number as formulas show it ([1], [2] ... in file
// order; 0 for the workbook itself and add-ins) and its sheet names (engine pool; a name the
// record does not hold is null).
struct XlsSupBook {
    uint16_t book;
    uint16_t sheetCount;
    WCHAR** sheetNames;
};

struct XlsName {
    uint32_t parsed;   // 1: the formula was read
    uintptr_t scope;   // parsed: the XlsSheet or 0; unparsed: the NAME record's position; 1 deleted
    uint16_t options;  // 0x0020 built-in
    DefinedName name;  // text (host allocator for a parsed user name) and formula
};

struct XlsSelection {
    uint8_t pane;
    uint16_t activeRow;
    uint16_t activeColumn;
    uint16_t activeRange;
    uint16_t rangeCount;
    uint8_t* ranges; // 6 bytes each (first row, last row, first column, last column); host allocator
};

struct XlsColumn {
    uint16_t width;
    uint16_t xf;
    uint16_t options; // bit 0 hidden
    uint8_t present;
};

struct XlsBof {
    uint16_t version;
    uint16_t type;
    uint16_t build;
    uint16_t year;
    uint32_t history;
    uint32_t lowest;
};

// What the index check reads of a DBCELL record: its length and the first six bytes after its
// header (the offset back to its block and the first entry).
struct XlsDbCellSeen {
    uint32_t position;
    uint32_t back;
    uint16_t length;
    uint16_t first;
};
// The DBCELL records a walk of a sheet passed, by ascending position (engine pool), as they stood
// while the extent stamp was stamp.
struct XlsDbCellsSeen {
    XlsDbCellSeen* items;
    uint32_t count;
    uint32_t capacity;
    uint64_t stamp;
};
void XlsDbCellsSeenFree(XlsDbCellsSeen* seen);

// A formula this engine does not read, kept as the file gave it: its FORMULA record, the SHRFMLA or
// ARRAY record it brings and its STRING record. The cell shows the stored result; while nobody
// changes the cell, a save writes these records back with only the cell's format brought up to date.
struct XlsKeptFormula {
    uint32_t row;
    uint32_t column;
    uint32_t size;     // bytes of records, headers included
    uint8_t* records;  // host allocator
};

struct XlsSheet {
    uint32_t backEnd; // 0
    struct XlsDocument* document;
    uint32_t bofPosition;
    uint32_t savedBofPosition;
    uint32_t savedPlyPosition;
    uint8_t visibility;
    uint8_t type;
    uint32_t nameSize;
    uint32_t namePosition;
    uint32_t savedNamePosition;
    WCHAR* name; // engine pool
    uint32_t boundSheetPosition;
    uint32_t savedBoundSheetPosition;
    uint32_t indexPosition;
    uint32_t savedIndexPosition;
    uint32_t window2Position;
    uint32_t savedWindow2Position;
    uint32_t notePosition;
    uint32_t savedNotePosition;
    XlsBof bof;
    uint8_t window[kWindowSettingsSize];
    uint16_t pane[5];
    XlsSelection selections[4];
    uint32_t firstRow; // 0xFFFFFFFF: nothing used
    uint32_t endRow;
    uint16_t firstColumn; // 0xFFFF: nothing used
    uint16_t endColumn;
    uint16_t defaultColumnWidth;
    XlsColumn columns[256];
    uint16_t defaultRowHeight;
    uint16_t defaultRowOptions;
    CellIndex cells;
    ChunkArray sharedFormulas; // SharedFormula
    uint32_t protect;
    uint32_t scenarioProtect;
    uint32_t objectProtect;
    uint16_t protectionMask;
    uint8_t protectionMaskGiven;
    ChunkArray charts;      // uint32_t stream positions of embedded chart substreams
    ChunkArray savedCharts; // the same in the stream a save writes
    uint32_t chainId;       // stable id of the sheet in the calculation chain's links
    // Row geometry, read on demand from the ROW records: the running height totals of the 256
    // groups of 256 rows (entry k: rows 0 .. 256k + 255), and a window of 256 row positions from
    // rowWindowStart (kXlsRowPositionUnknown: not computed yet).
    uint32_t rowBlockSums[256];
    uint32_t rowWindowStart;
    uint32_t rowWindow[256];
    // Where the merged ranges' records begin (0: the sheet has none), kept while the stream's stamp
    // and the sheet's start stay as they were: the table draws on every paint and a large sheet's
    // records are not walked again for them.
    uint64_t mergedStamp;
    uint32_t mergedBof;
    uint32_t mergedFrom;
    // The DBCELL records the open's walk passed, for the index check that follows it.
    XlsDbCellsSeen dbCellsSeen;
    // Formula records kept as read, in row-major order (host allocator).
    XlsKeptFormula* kept;
    uint32_t keptCount;
    uint32_t keptCapacity;
};

constexpr uint32_t kXlsRowPositionUnknown = 0xFFFFFFFF;

struct XlsDocument {
    uint32_t backEnd; // 0
    uint8_t writeProtected;
    EngineHost host;
    EngineAllocator allocator;
    WCHAR* password; // engine pool, wiped at close
    uint8_t encrypted;
    CfbFile* file;
    // The file the document reads (no write entry); a save's new file replaces it when adopted.
    BiffStream fileStream;
    CfbStorage* root;
    CfbStream* workbookStream;
    BiffStream* stream; // the top of the I/O stack
    CellSwap* swap;
    EngineAllocHook allocHook;
    CellBlockStore* store;
    uint32_t window1Position;
    uint32_t savedWindow1Position;
    uint8_t record[kBiffRecordBufferSize];
    uint8_t record2[kBiffRecordBufferSize];
    FormulaBiffScratch formulaScratch;
    XlsBof bof;
    uint8_t date1904;
    SmallVec fontVec;
    XlsFont* fonts;
    SmallVec formatVec;
    XlsNumberFormat* formats;
    SmallVec xfVec;
    XlsXf* xfs;
    SmallVec styleVec;
    XlsStyle* styles;
    uint32_t defaultCharWidth;
    CellColor* palette; // host allocator
    uint32_t paletteCount;
    uint32_t sstCount;
    uint32_t savedSstCount;
    uint32_t sstPosition; // 0: no SST
    uint32_t savedSstPosition;
    uint32_t sstCheckpointPosition[kXlsSstCheckpoints];
    uint16_t sstCheckpointLeft[kXlsSstCheckpoints];
    uint32_t sstCheckpointCount;
    uint32_t sstStep;
    // Where the string after the last one read starts: cells mostly ask for strings in order.
    uint32_t sstNextIndex;
    BiffStringCursor sstNext;
    uint8_t sstNextValid;
    SmallVec sheetVec;
    XlsSheet** sheets;
    uint16_t ownSupBook; // 0xFFFF: none
    uint16_t supBookCount;
    uint16_t otherBookCount; // SUPBOOKs naming another workbook
    SmallVec supBookVec;     // one per SUPBOOK in file order
    XlsSupBook* supBooks;
    uint32_t flags; // bit 0: the EXTERNSHEET table changed
    SmallVec externVec;
    XlsExternSheet* externs;
    SmallVec nameVec;
    XlsName* names;
    // The formula cells that cannot be calculated here: first those the open listed (constructs the
    // engine does not compute, which keep their stored results and which a save cannot write back),
    // then the cells of circular references the chain found, which keep the workbook read-only.
    SmallVec unevaluableVec;
    CircularCell* unevaluable; // sheet holds the XlsSheet as a sheet handle
    uint32_t unevaluableRead;  // how many of them the open listed
    CalcChain chain;
    uint32_t formulaCellsRead; // by the open: without any, the chain starts empty
    uint8_t formulasNotKept;   // a formula the open could neither read nor keep as read (older records)
    XlsSheet* activeSheetCache;
    uint8_t activeSheetFlags; // bit 0: the cache is on
    uint32_t lastChainId;
    // The one-row cache of repaints: the last ROW record read (a row without one as its defaults).
    XlsRowInfo rowCache;
    XlsSheet* rowCacheSheet;
    uint8_t rowCacheFlags; // kXlsRowCacheOn, kXlsRowCacheValid
    // The sheet whose INDEX record the edit in progress rewrites itself: the position shift leaves
    // that record's DBCELL positions to it.
    XlsSheet* positionOwner;
    // Set by every change since the open or the last save.
    uint8_t modified;
};

enum : uint8_t {
    kXlsRowCacheOn = 0x01,
    kXlsRowCacheValid = 0x02,
};

enum : uint32_t {
    kXlsDocExternChanged = 0x01,
};

inline XlsDocument* DocumentAsXls(const Document* document) {
    return document && *reinterpret_cast<const uint32_t*>(document) == 0
               ? reinterpret_cast<XlsDocument*>(const_cast<Document*>(document))
               : nullptr;
}
inline XlsSheet* SheetAsXls(const Sheet* sheet) {
    return sheet && *reinterpret_cast<const uint32_t*>(sheet) == 0
               ? reinterpret_cast<XlsSheet*>(const_cast<Sheet*>(sheet))
               : nullptr;
}
inline Sheet* SheetFromXls(XlsSheet* sheet) { return reinterpret_cast<Sheet*>(sheet); }
inline Document* DocumentFromXls(XlsDocument* document) { return reinterpret_cast<Document*>(document); }

// The decrypting layer (workbook/fileio/XlsCrypt.cpp); engine pool.
struct XlsCryptLayer {
    BiffStream lower;  // the paged store
    uint32_t active;   // 1 once a key is in force
    uint8_t rawRead;   // reads pass through as stored
    uint8_t rawWrite;  // writes pass through as given
    int64_t currentBlock; // the block the RC4 state was keyed for; -1 none
    uint64_t statePosition; // the stream position the key stream stands at
    Rc4State rc4;
    OfficeRc4Key key;
    uint8_t discard[1024];
    uint32_t firstEnciphered; // the first byte after the FILEPASS record
};
[[nodiscard]] QelError XlsCryptCreate(const BiffStream* lower, XlsCryptLayer** out);
void XlsCryptFree(XlsCryptLayer** layer);
// Checks the password against the FILEPASS data; on success the layer deciphers from the byte
// after the record on. 0x07371732 for a wrong password, the layer unchanged.
[[nodiscard]] QelError XlsCryptVerifyPassword(XlsCryptLayer* layer, const WCHAR* password, const uint8_t salt[16],
                                              const uint8_t verifier[16], const uint8_t verifierHash[16],
                                              uint32_t recordPosition, uint32_t recordLength);
void XlsCryptActivate(XlsCryptLayer* layer, const OfficeRc4Key* key, uint32_t firstEnciphered);
uint32_t XlsCryptRead(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error);
uint32_t XlsCryptWrite(void* user, const void* data, uint32_t count, uint64_t position, QelError* error);
uint64_t XlsCryptGetSize(void* user);
QelError XlsCryptSetSize(void* user, uint64_t size);
BiffStream* XlsCryptQueryLayer(BiffStream* self, uint32_t kind);
BiffStream XlsCryptMakeStream(XlsCryptLayer* layer);
void XlsCryptSetRawRead(XlsCryptLayer* layer, uint32_t flag);
void XlsCryptSetRawWrite(XlsCryptLayer* layer, uint32_t flag);
// The format's password of workbooks protected only against changes: peers encrypt with it.
constexpr char16_t kXlsDefaultPassword[] = u"VelvetSweatshop";

// The I/O stack: a paged store over the compound-file stream, then the extent-mapped stream.
[[nodiscard]] QelError BiffStreamOpen(const EngineHost* host, CfbStream* workbook, uint64_t sizeHint,
                                      BiffStream* older, BiffStream** out);
// A stack over an extent stream with no base: empty and held in memory.
[[nodiscard]] QelError BiffStreamCreateEmpty(const EngineHost* host, BiffStream** out);
void BiffStreamClose(BiffStream** stream);

// Opening an .xls file: the host's source file is the workbook.
[[nodiscard]] QelError XlsDocumentOpen(const EngineHost* host, Document** out, uint32_t loadCells,
                                       const EngineLocale* locale, const WCHAR* password);
void XlsDocumentClose(XlsDocument* document);
// Whether cells the engine found circular keep the workbook from edits; a chain the open left to
// be built is built first, since only the build finds them.
bool XlsDocHasCircularCells(XlsDocument* document);
// Finds the workbook stream among the root's children: "Workbook" in any letter case, else a
// "Book" that holds BIFF8 records; 0x07371701 when none.
[[nodiscard]] QelError XlsDocOpenWorkbookStream(CfbStorage* root, CfbStream** out);
[[nodiscard]] QelError XlsSheetInit(XlsDocument* document, XlsSheet* sheet);
void XlsSheetRelease(XlsDocument* document, XlsSheet* sheet);

// Formula records kept as read (XlsKeptFormula). Keeping replaces an entry of the same cell.
[[nodiscard]] QelError XlsKeepFormula(XlsDocument* document, XlsSheet* sheet, uint32_t row, uint32_t column,
                                      const uint8_t* records, uint32_t size);
const XlsKeptFormula* XlsFindKeptFormula(const XlsSheet* sheet, uint32_t row, uint32_t column);
void XlsForgetKeptFormula(XlsDocument* document, XlsSheet* sheet, uint32_t row, uint32_t column);
void XlsKeptFormulasFree(XlsDocument* document, XlsSheet* sheet);
// Whether any sheet keeps one: their tokens name sheets by their place, so sheets cannot move.
bool XlsDocKeepsFormulas(const XlsDocument* document);
// Moves the kept formulas' references, range records and cells with a change of rows or columns
// (with apply; without it, only checks). 0x07371750 when one cannot follow: a shared formula's
// body whose members and the cells they name would move apart, a shared, array or table range
// the change splits, or a token the walk does not know. Checked, it cannot fail when applied.
[[nodiscard]] QelError XlsMoveKeptFormulas(XlsDocument* document, const SheetChange* change, bool apply);
// Whether a kept formula belongs to a shared or array formula, whose records the other cells of the
// range point at: such a cell cannot be overwritten alone.
bool XlsKeptFormulaIsGrouped(const XlsKeptFormula* kept);

// Reading at open.
[[nodiscard]] QelError XlsDocReadGlobals(XlsDocument* document);
[[nodiscard]] QelError BiffParseFilePass(const uint8_t* record, uint16_t* minor, uint8_t salt[16],
                                         uint8_t verifier[16], uint8_t verifierHash[16]);
[[nodiscard]] QelError XlsSheetReadCells(XlsDocument* document, uint32_t sheetNumber);
void RkDecode(uint32_t rk, CellValue* out);
[[nodiscard]] QelError XlsParseSelection(const EngineHost* host, XlsSelection* selection, const uint8_t* record);
// Adds a cell in row-major order and widens the used range; *handle (optional) gets it pinned.
[[nodiscard]] QelError XlsSheetInsertCell(XlsSheet* sheet, const Cell* cell, CellHandle* handle, uint32_t* position);

struct XlsNote {
    uint16_t row;
    uint16_t column;
    uint16_t objectId;
    WCHAR* text; // engine pool; null when the text box was not found
};
// *out (engine pool, free with XlsNoteFree) stays null when the cell has no note.
[[nodiscard]] QelError XlsFindNote(BiffStream* stream, uint32_t start, uint16_t column, uint16_t row, XlsNote** out);
[[nodiscard]] QelError XlsReadNoteText(BiffStream* stream, uint32_t start, uint16_t objectId, WCHAR** out);
void XlsNoteFree(XlsNote* note);
// Calls visit for each NOTE record from start up to WINDOW2 or EOF (embedded substreams skipped);
// the visitor ends the walk by setting *stop.
using XlsNoteVisitor = QelError (*)(void* user, uint32_t position, uint16_t row, uint16_t column, bool* stop);
[[nodiscard]] QelError XlsWalkNotes(BiffStream* stream, uint32_t start, XlsNoteVisitor visit, void* user);
// *found 1 when a NOTE of the cell lies between start and WINDOW2 or EOF; *position (optional) its place.
[[nodiscard]] QelError XlsFindCellNote(BiffStream* stream, uint32_t start, uint16_t column, uint16_t row,
                                       uint8_t* found, uint32_t* position);
// Where note scans start: the sheet's last DBCELL, or its INDEX when it has no row blocks.
[[nodiscard]] QelError XlsNotesStart(BiffStream* stream, uint8_t* indexBuffer, uint32_t indexPosition,
                                     uint32_t* out);
struct PackedRange;
// After a sort of range's rows (oldRows[j]: the old row now at range.firstRow + j), each NOTE in
// the range moves to its row's new place, written in place.
[[nodiscard]] QelError XlsRemapNotesAfterSort(BiffStream* stream, uint8_t* indexBuffer, uint32_t indexPosition,
                                              const PackedRange* range, const uint16_t* oldRows);
struct CellNote;
[[nodiscard]] QelError XlsSheetHasCellNote(XlsSheet* sheet, uint32_t column, uint32_t row, uint8_t* flag);
[[nodiscard]] QelError XlsSheetGetCellNote(XlsSheet* sheet, uint32_t column, uint32_t row, CellNote** out);
[[nodiscard]] QelError XlsSheetSortNotes(XlsSheet* sheet, const PackedRange* range, const uint16_t* order);
// The used range: from A1 to the last used row (the INDEX's) and column, widened to the selection.
[[nodiscard]] QelError XlsSheetGetUsedRange(XlsSheet* sheet, PackedRange* out);
// 0 when a protected sheet forbids selecting some cell of the range.
uint32_t XlsSheetCanSelectRange(XlsSheet* sheet, const CellRange* range);
// The MERGEDCELLS ranges of the sheet (DynArray of CellRange, the caller frees it).
constexpr uint16_t kXlsRecMergedCells = 0x00E5;
[[nodiscard]] QelError XlsSheetGetMergedRanges(XlsSheet* sheet, DynArray* out);
// Fits the row's height to its tallest font plus 49 twips, unless the row has a height of its own.
[[nodiscard]] QelError XlsSheetFitRowHeight(XlsSheet* sheet, uint32_t row, uint32_t* changed);

// Lookups and formats.
[[nodiscard]] QelError XlsSheetLookupCell(XlsSheet* sheet, uint32_t column, uint32_t row, CellInfo* info,
                                          const EngineLocale* locale);
[[nodiscard]] QelError XlsDocFillCellFormat(XlsDocument* document, CellInfo* info, const XlsXf* xf, uint16_t index,
                                            const EngineLocale* locale);
void XlsDocResolveColor(const CellColor* palette, uint32_t count, uint32_t index, CellColor* out);
// String i of the SST (reader flags as BiffReadContinuedString's keep bits).
[[nodiscard]] QelError XlsDocGetSharedString(XlsDocument* document, uint32_t index, BiffStringParts* out,
                                             uint32_t flags);
// The same read through stream, a view of the document's stream (the open's window over it).
[[nodiscard]] QelError XlsDocReadSharedString(XlsDocument* document, BiffStream* stream, uint32_t index,
                                              BiffStringParts* out, uint32_t flags);
// The XF of a missing cell: the row's (ghost-dirty ROW), the column's, else 15.
uint16_t XlsSheetDefaultXf(XlsSheet* sheet, uint32_t column, uint32_t row);
const WCHAR* XlsDocGetNumberFormatCode(const XlsDocument* document, uint32_t id, const EngineLocale* locale);
// The XF as the engine's XfInfo; 0x073700FF past the table.
[[nodiscard]] QelError XlsDocGetXfInfo(const XlsDocument* document, uint32_t index, XfInfo* out);
int32_t XlsDocSheetIndex(const XlsDocument* document, const XlsSheet* sheet);

// ---- Setting, formatting and clearing cells ----------------------------------------------------
// A cell's XF 0xFFFF: the cell has no format of its own and shows its row's or column's (a cell
// cleared with its format); such an empty cell is saved without a record.
constexpr uint16_t kXlsCellDefaultXf = 0xFFFF;
// The one rule between an XF's font index and the FONT table: index 4 does not exist in the file,
// so index f above 3 is table entry f - 1.
uint32_t XlsFontTablePosition(uint16_t fontIndex);
uint16_t XlsFontIndexOf(uint32_t tablePosition);
struct CellSetRequest;
struct CellFormatChange;
struct CellName;
// Find-or-append on the document's tables (entries are never changed or removed).
[[nodiscard]] QelError XlsDocAddXf(XlsDocument* document, const XlsXf* xf, uint16_t* index);
[[nodiscard]] QelError XlsDocAddFont(XlsDocument* document, const CellFont* font, uint32_t* position);
[[nodiscard]] QelError XlsDocAddNumberFormat(XlsDocument* document, const WCHAR* code, uint16_t* index,
                                             const EngineLocale* locale);
// Stores a value and format; a failure leaves the cell, the tables and the stream as they were.
[[nodiscard]] QelError XlsSheetSetCell(XlsSheet* sheet, uint32_t column, uint32_t row, CellSetRequest* request,
                                       const EngineLocale* locale);
[[nodiscard]] QelError XlsDocSetCellFormat(XlsDocument* document, const CellName* cell,
                                           const CellFormatChange* change, const EngineLocale* locale);
[[nodiscard]] QelError XlsSheetClearCell(XlsSheet* sheet, uint32_t column, uint32_t row, const EngineLocale* locale,
                                         uint32_t clearFormat, uint32_t recalculate);
// 1 when the sheet is protected and the cell is locked (a missing cell counts as locked).
uint32_t XlsSheetIsCellProtected(XlsSheet* sheet, uint32_t column, uint32_t row);

// ---- Stored stream positions -------------------------------------------------------------------
// Moves every stream position the document keeps, in memory and in the stream (each BOUNDSHEET's
// lbPlyPos, the DBCELL positions of every INDEX but the one document->positionOwner rewrites), by
// delta when it lies at or after position. position is in the stream's coordinates before the
// change: where bytes were inserted, or the end of the bytes removed.
[[nodiscard]] QelError XlsDocShiftPositions(XlsDocument* document, uint32_t position, int32_t delta);
using XlsShiftCallback = QelError (*)(XlsDocument* document, uint32_t position, int32_t delta);

// What a stored position must point at: a record of that type, or somewhere inside a record.
constexpr uint32_t kXlsPositionInside = 0xFFFFFFFF;
// Calls visit for every stream position the document keeps, in a fixed order (a position of 0 is
// "none" and is not visited).
void XlsDocVisitPositions(XlsDocument* document, void (*visit)(void* user, uint32_t* slot, uint32_t kind),
                          void* user);

// An edit of the working stream is all or nothing: the snapshot holds the extent list and every
// stored position and row cache, and a failed edit puts them back.
struct XlsSheetRowState;
struct XlsDocSnapshot {
    ExtentSnapshot extent;
    uint32_t* positions; // host allocator
    uint32_t positionCount;
    XlsSheetRowState* rows; // host allocator, one per sheet
    XlsRowInfo rowCache;
    XlsSheet* rowCacheSheet;
    uint8_t rowCacheFlags;
    // The shared-string read state: strings read during the edit (a save reads the old table)
    // add checkpoints, which would move every slot behind them.
    uint32_t sstCheckpointCount;
    uint32_t sstStep;
    uint32_t sstNextIndex;
    BiffStringCursor sstNext;
    uint8_t sstNextValid;
};
// Takes the snapshot and makes owner the sheet whose INDEX the edit rewrites (null: none).
[[nodiscard]] QelError XlsDocEditBegin(XlsDocument* document, XlsSheet* owner, XlsDocSnapshot* snapshot);
// Ends the edit: with result not 0 everything is restored; result is handed back.
QelError XlsDocEditEnd(XlsDocument* document, XlsDocSnapshot* snapshot, QelError result);

// ---- Sheet substreams and chart records -----------------------------------------------------------
// Removes the BOUNDSHEET at boundSheetPosition and the BOF..EOF substream it points at (embedded
// substreams included). The document's sheet with that BOUNDSHEET keeps no stream positions.
[[nodiscard]] QelError XlsRemoveSheetSubstream(BiffStream* stream, uint32_t boundSheetPosition,
                                               XlsShiftCallback shift, XlsDocument* document);
// Inserts a BOUNDSHEET (visible, the given type and name) at boundSheetPosition and a new substream
// (XlsWriteNewSheetStream) at substreamPosition, both in the coordinates before the call; the out
// positions (optional) are those afterwards: the new BOF, and for a worksheet its INDEX and WINDOW2.
[[nodiscard]] QelError XlsCreateSheetSubstream(BiffStream* stream, uint8_t* buffer, uint32_t boundSheetPosition,
                                               uint32_t substreamPosition, uint32_t* bofPosition,
                                               uint32_t* indexPosition, uint32_t* tailPosition, const WCHAR* name,
                                               uint32_t nameLength, XlsShiftCallback shift, XlsDocument* document,
                                               uint32_t sheetType);
// A BRAI record (series link); formula points into the buffer it was read into (rt 2 only).
struct XlsBraiRecord {
    uint8_t id; // 0 name, 1 values, 2 categories
    uint8_t rt; // 2: a formula
    uint16_t grbit;
    uint16_t ifmt;
    uint16_t cce;
    const uint8_t* formula;
};
[[nodiscard]] QelError XlsReadBraiRecord(BiffStream* stream, uint8_t* buffer, uint32_t position, XlsBraiRecord* out);
// Rewrites the BRAI at position from brai (built in buffer), reporting a change of length.
[[nodiscard]] QelError XlsWriteBraiRecord(const XlsBraiRecord* brai, uint8_t* buffer, BiffStream* stream,
                                          uint32_t position, XlsShiftCallback shift, XlsDocument* document);
// The double at position; with powerOfTen, 10 raised to it (logarithmic axes).
[[nodiscard]] QelError XlsReadAxisValue(BiffStream* stream, uint32_t position, double* out, uint32_t powerOfTen);
struct XlsFillProperties {
    uint32_t kind; // 2 solid, 0 other
    uint8_t red, green, blue, mode;
};
// The fill type and colour of the drawing property tables in the GELFRAME at position (body length
// given); a drawing record whose length passes the body is refused.
[[nodiscard]] QelError XlsReadFillProperties(BiffStream* stream, uint32_t position, uint32_t length,
                                             XlsFillProperties* out);
// *flag 1 when the chart substream at position holds a kind the chart engine does not draw.
[[nodiscard]] QelError XlsChartHasUnsupportedType(BiffStream* stream, uint32_t position, uint8_t* flag);

// ---- Saving -------------------------------------------------------------------------------------
// What a written stream holds that the document takes over when it adopts the new file.
struct XlsSaveResult {
    uint32_t* fontPositions; // per font, its face name's position in the new stream (host allocator)
    uint32_t* fontSizes;     // and its size
    uint32_t* namePositions; // per unparsed name, its NAME record's new position (host allocator)
    uint32_t sstPosition;
    uint32_t sstCount;
    uint16_t ownSupBook;
};
// Writes the document's workbook stream into out, reading the working stream old (whose cell
// tables it rewrites from the cell indexes; callers bracket it with XlsDocEditBegin/End).
[[nodiscard]] QelError XlsDocWriteStream(XlsDocument* document, BiffStream* old, BiffStream* out,
                                         XlsSaveResult* result);
void XlsSaveResultFree(XlsDocument* document, XlsSaveResult* result);
// Makes the positions of the stream a save wrote the document's current ones.
[[nodiscard]] QelError XlsDocCommitSave(XlsDocument* document, const XlsSaveResult* result);
[[nodiscard]] QelError BiffWriteBof(const XlsBof* bof, uint8_t* record, BiffStream* stream, uint32_t* position);
[[nodiscard]] QelError BiffWriteFormat(const XlsNumberFormat* format, uint8_t* record, BiffStream* stream,
                                       uint32_t* position);
[[nodiscard]] QelError BiffWriteColInfo(uint16_t first, uint16_t last, const XlsColumn* column, uint8_t* record,
                                        BiffStream* stream, uint32_t* position);
// Writes the EXTSST that indexes the SST at sstPosition of the stream at *position.
[[nodiscard]] QelError XlsWriteExtSst(const EngineHost* host, BiffStream* stream, uint8_t* record,
                                      uint32_t sstPosition, uint32_t* position);
// Moves a stack onto another file's workbook stream holding the same bytes (a copy of the old
// file): the working stream keeps its changes, the lower store is the new file's.
[[nodiscard]] QelError BiffStreamMoveToFile(const EngineHost* host, BiffStream* stack, CfbStream* workbook);

// A new workbook: globals and three empty worksheets written into an empty stream.
[[nodiscard]] QelError XlsWriteNewWorkbookStream(const EngineHost* host, const EngineLocale* locale, uint8_t* record,
                                                 BiffStream* stream);
// One new sheet's substream at position (kind 0 worksheet, 2 chart sheet; any other writes
// nothing): *size gets the bytes written, the out positions (worksheets only) its INDEX and WINDOW2.
[[nodiscard]] QelError XlsWriteNewSheetStream(const EngineHost* host, BiffStream* stream, uint8_t* record,
                                              uint32_t position, uint16_t windowOptions, uint32_t* size,
                                              uint32_t* indexPosition, uint32_t* window2Position, uint32_t kind);

// ---- Row blocks, INDEX and DBCELL records --------------------------------------------------------
// The ROW buffer holds ROW records of 20 bytes each; kXlsRowBufferSize bytes at least.
constexpr uint32_t kXlsRowBufferSize = kBiffRecordBufferSize;
constexpr uint32_t kXlsMaxRowBlocks = 2048; // 65,536 rows of 32
// Checks the worksheet's INDEX at open and builds it (with the row blocks) when it is missing or
// does not lead to DBCELL records as this program writes them. *indexPosition: 0 when the sheet has
// none; the new INDEX's position afterwards.
// seen (optional): the DBCELL records a walk of the sheet passed; those it holds, while the stream is
// as it was then, are not read again.
[[nodiscard]] QelError XlsCheckSheetIndex(BiffStream* stream, uint8_t* buffer, uint8_t* rowBuffer,
                                          uint32_t bofPosition, uint32_t* indexPosition, XlsShiftCallback shift,
                                          XlsDocument* document, const XlsDbCellsSeen* seen = nullptr);
// Rebuilds the row blocks of the cell table from position (first block row firstRow) up to the
// table's end marker. dbcells gets kXlsMaxRowBlocks positions at most; *delta gets the bytes added;
// *endMarker the end marker's position afterwards.
[[nodiscard]] QelError XlsRebuildRowBlocks(uint8_t* rowBuffer, BiffStream* stream, uint32_t position,
                                           uint32_t firstRow, uint32_t* dbcells, uint32_t* dbcellCount,
                                           uint32_t* rowMac, int32_t* delta, uint32_t* endMarker);
// Extends the INDEX at indexPosition to cover row; *delta gets the bytes added.
[[nodiscard]] QelError XlsIndexCoverRow(uint8_t* indexBuffer, uint8_t* workBuffer, BiffStream* stream,
                                        uint32_t indexPosition, uint32_t row, int32_t* delta, uint32_t* rowMic,
                                        uint32_t* rowMac, XlsShiftCallback shift, XlsDocument* document);
// Writes row's ROW record (inserting one when the row has none): with info its fields, without it
// the defaults. Not all or nothing by itself: callers bracket it with XlsDocEditBegin/End.
[[nodiscard]] QelError XlsWriteRowInfo(uint8_t* indexBuffer, uint8_t* rowBuffer, BiffStream* stream,
                                       uint32_t indexPosition, uint32_t row, const XlsRowInfo* info,
                                       XlsShiftCallback shift, XlsDocument* document);
// The running height totals of the 256 groups of 256 rows.
[[nodiscard]] QelError XlsComputeRowHeights(BiffStream* stream, uint8_t* buffer, uint8_t* rowBuffer,
                                            uint32_t indexPosition, uint16_t defaultHeight, uint32_t table[256]);

// ---- Sheet rows and columns ----------------------------------------------------------------------
[[nodiscard]] QelError XlsSheetResetRowCache(XlsDocument* document, XlsSheet* sheet);
// The row's ROW record through the one-row cache; *found 0 for a row without one.
[[nodiscard]] QelError XlsSheetReadRow(XlsSheet* sheet, uint32_t row, XlsRowInfo* out, uint8_t* found);
[[nodiscard]] QelError XlsSheetGetRowFormat(XlsSheet* sheet, uint32_t row, uint16_t* xf, uint8_t* found);
uint32_t XlsSheetGetRowHeight(XlsSheet* sheet, uint32_t row);
void XlsSheetShiftRowPositions(XlsSheet* sheet, uint32_t row, int32_t delta);
// The row's height and (optional) the total height of the rows above it.
uint32_t XlsSheetGetRowPosition(XlsSheet* sheet, uint32_t row, uint32_t* position);
// The row holding a vertical offset in twips; 0xFFFF past the last row.
uint32_t XlsSheetRowAtOffset(XlsSheet* sheet, uint32_t offset);
[[nodiscard]] QelError XlsSheetSetRowHeight(XlsSheet* sheet, uint32_t row, uint32_t height);
// As XlsSheetSetRowHeight, without touching the custom-height option (a height fitted to the text).
[[nodiscard]] QelError XlsSheetStoreRowHeight(XlsSheet* sheet, uint32_t row, uint32_t height);
[[nodiscard]] QelError XlsSheetSetRowHidden(XlsSheet* sheet, uint32_t row, uint32_t flag);
// Rows inserted (insert) or deleted at first in the sheet's cell table: the ROW and cell records
// of deleted rows go, those behind them are renumbered (with the row ranges of SHRFMLA, ARRAY and
// TABLE), records pushed past row 65,535 go, and the row blocks and the INDEX are built again. A
// STRING behind a deleted FORMULA stays until the next save. Callers bracket it.
[[nodiscard]] QelError XlsShiftRowsInBlocks(XlsSheet* sheet, bool insert, uint32_t first, uint32_t count);
// Structural edits of a worksheet's stream (callers bracket the Shift calls). The fit checks answer
// sheetErrInsertPushesCells when inserting count rows (columns) at first pushes a merged range or
// a note past the last row (column).
struct SheetChange;
[[nodiscard]] QelError XlsCheckMergedRangesFit(XlsSheet* sheet, bool rows, uint32_t first, uint32_t count);
// Every MERGEDCELLS range follows the change; a range that is gone or shrunk to one cell is
// dropped, and a record left without ranges goes.
[[nodiscard]] QelError XlsShiftMergedRanges(XlsSheet* sheet, const SheetChange* change);
[[nodiscard]] QelError XlsCheckNotesFit(XlsSheet* sheet, bool rows, uint32_t first, uint32_t count);
// NOTE records follow inserted or deleted rows or columns (kind as SheetChange's); those of
// deleted ones go.
[[nodiscard]] QelError XlsShiftNotes(XlsSheet* sheet, uint32_t kind, uint32_t first, uint32_t count);
// Takes the NOTE record out (its drawing object goes with XlsDeleteNoteObject first).
[[nodiscard]] QelError XlsDeleteNoteRecord(XlsSheet* sheet, uint32_t notePosition);
// Removes the drawing object of the note with the object id, searched in [from, to): its shape
// container, OBJ, text box, TXO and the TXO's CONTINUE records. The drawing and group containers
// lose the OfficeArt bytes removed; 0x073700FF when their lengths would not stay above that. An
// object not laid out so (no drawing container, OBJ without shape or text box) stays, found 0.
[[nodiscard]] QelError XlsDeleteNoteObject(BiffStream* stream, uint32_t from, uint32_t to, uint16_t objectId,
                                           int32_t* delta, uint8_t* found, XlsShiftCallback shift,
                                           XlsDocument* document);
// Inserts or deletes count rows or columns at first (kind as SheetChange's): every check first,
// then the stream inside one edit bracket, then the cells, names and formulas of every sheet, the
// column settings, the frozen panes and the used range; the chain is built again and
// recalculated. A column edit passing column 255 is cut to the columns left.
[[nodiscard]] QelError XlsSheetChangeLines(XlsSheet* sheet, uint32_t kind, uint32_t first, uint32_t count,
                                           const EngineLocale* locale);
// Deletes the sheet: its substream and BOUNDSHEET, references to it (#REF!, spans lose it), names
// scoped to it, its external-sheet entries; the active tab stays on a shown worksheet. The last
// shown sheet is refused with sheetErrLastVisibleSheet, the only sheet with sheetErrOnlySheet.
[[nodiscard]] QelError XlsDocDeleteSheet(XlsDocument* document, XlsSheet* sheet, const EngineLocale* locale);
// A new empty worksheet (type 0) or chart sheet (type 2) named from the locale, before `before`
// (null: at the end).
[[nodiscard]] QelError XlsDocInsertSheet(XlsDocument* document, XlsSheet* before, uint32_t type,
                                         const EngineLocale* locale, XlsSheet** out);
// Every chart's series links follow a structural edit of the cells, all or nothing.
[[nodiscard]] QelError XlsChartAdjustForEdit(XlsDocument* document, const SheetChange* change);
// Writes the row's ROW record with XlsWriteRowInfo, all or nothing.
[[nodiscard]] QelError XlsSheetWriteRowInfo(XlsSheet* sheet, uint32_t row, const XlsRowInfo* info);
[[nodiscard]] QelError XlsSheetSetColumnWidth(XlsSheet* sheet, uint32_t column, uint32_t width);
[[nodiscard]] QelError XlsSheetSetColumnHidden(XlsSheet* sheet, uint32_t column, uint32_t flag);
struct SheetPaneSettings;
[[nodiscard]] QelError XlsSheetSetPane(XlsSheet* sheet, SheetPaneSettings* pane);
[[nodiscard]] QelError XlsSheetSetSelection(XlsSheet* sheet, uint32_t firstColumn, uint32_t firstRow,
                                            uint32_t lastColumn, uint32_t lastRow);
[[nodiscard]] QelError XlsSheetRename(XlsSheet* sheet, const WCHAR* name);

// The code 0-13 of a built-in name's text (compared case-sensitively) in out[0], 0 in out[1].
[[nodiscard]] QelError BiffBuiltinNameCode(const WCHAR* text, uint8_t out[2]);
uint32_t U16ArrayContains(const uint16_t* values, uint16_t value, uint32_t first, uint32_t last);
