// The undo journal: one UTF-16LE text line (LF, no byte-order mark) per edit of the open workbook,
// kept in a host file behind a one-page paged store. This header holds the command record a line
// is parsed into and written from, the line walking that undo, redo and replay use, and the
// parser and writer of the lines.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/CellRange.h"
#include "workbook/base/ChunkArray.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/EngineHost.h"
#include "wince/WinTypes.h"

struct PagedStore;

// The journal record: copies of the host's file and memory callbacks and the store over them.
struct Journal {
    EngineFileIo file;
    EngineAllocator allocator;
    PagedStore* store;
};

// Command types, in line-keyword order.
enum : uint32_t {
    kJournalOpenFile = 0,
    kJournalUndo = 1,
    kJournalRedoUndo = 2,
    kJournalClearCells = 3,
    kJournalEditCell = 4,
    kJournalRenameSheet = 5,
    kJournalInsertSheet = 6,
    kJournalDeleteSheet = 7,
    kJournalInsertCells = 8,
    kJournalDeleteCells = 9,
    kJournalFitCol = 10,
    kJournalChangeCellSize = 11,
    kJournalCut = 12,
    kJournalCopy = 13,
    kJournalPasteCopy = 14,
    kJournalPasteCut = 15,
    kJournalFormatCells = 16,
    kJournalHideUnhide = 17,
    kJournalFreezeUnfreeze = 18,
    kJournalProtection = 19,
    kJournalSort = 20,
    kJournalInsertChart = 21,
    kJournalEditChart = 22,
    kJournalCommandTypeCount = 23,
};

// Items of the command lists. Every text of a command (fields and items) is a block of the
// process's engine pool (WStrDup and friends); the list data are SmallVec blocks of the same pool.
struct JournalCellText {
    int32_t index; // row-major offset of the cell in the command's range
    WCHAR* text;   // the cell's edit text
};

struct JournalCellEntry {
    int32_t index;
    WCHAR* text;
    uint16_t xf;
};

// A cell outside a cut's source and target whose formula refers into one of them.
struct JournalSavedCell {
    uint8_t column;
    uint16_t row;
    WCHAR* sheet;
    WCHAR* text;
};

struct JournalCellTextList {
    SmallVec vec;
    JournalCellText* data;
};
struct JournalCellEntryList {
    SmallVec vec;
    JournalCellEntry* data;
};
struct JournalSavedCellList {
    SmallVec vec;
    JournalSavedCell* data;
};

// A colour of a format option: a flag byte (0 from the journal), then red, green, blue.
struct JournalColor {
    uint8_t flag;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// The changes of one format_cells command; zero everywhere means "change nothing".
struct FormatOptions {
    WCHAR* numberFormat; // null: unchanged
    WCHAR* fontName;     // null: unchanged
    int32_t fontSize;    // 0: unchanged
    uint8_t bold;
    uint8_t noBold;
    uint8_t italic;
    uint8_t noItalic;
    uint8_t underline;
    uint8_t noUnderline;
    uint8_t cellColorGiven;
    JournalColor cellColor;
    uint8_t textColorGiven;
    JournalColor textColor;
    uint8_t locked;
    uint8_t unlocked;
    uint8_t alignGeneral;
    uint8_t alignLeft;
    uint8_t alignCenter;
    uint8_t alignRight;
};

struct JournalOpenFileCmd {
    WCHAR* fileName;
    WCHAR* stamp; // null for none
};
struct JournalMarkerCmd {
    int32_t count;
};
struct JournalClearCellsCmd {
    WCHAR* sheet;
    PackedRange range;
    JournalCellTextList cells;
};
struct JournalEditCellCmd {
    WCHAR* sheet;
    int32_t column;
    int32_t row;
    WCHAR* oldText; // null when the cell did not exist
    int32_t oldFormat;
    WCHAR* newText;
    int32_t newLength; // characters of newText
};
struct JournalRenameSheetCmd {
    WCHAR* oldName;
    WCHAR* newName;
};
struct JournalInsertSheetCmd {
    WCHAR* before; // null or empty: at the end
};
struct JournalDeleteSheetCmd {
    WCHAR* sheet;
};
struct JournalInsertCellsCmd {
    WCHAR* sheet;
    int32_t row;    // -1 when columns are inserted
    int16_t column; // -1 when rows are inserted
    int32_t count;
};
struct JournalDeleteCellsCmd {
    WCHAR* sheet;
    int32_t row;
    int16_t column;
    int32_t count;
    int32_t countLen;
    // The single size when count is 1 (or 0); else a pool block of count sizes.
    union {
        int32_t size;
        int32_t* sizes;
    };
    JournalCellEntryList cells;
};
struct JournalFitColCmd {
    WCHAR* sheet;
    int32_t column;
    int32_t oldWidth;
    int32_t newWidth;
};
struct JournalChangeCellSizeCmd {
    WCHAR* sheet;
    int32_t isColumn; // 1 a column, 0 a row
    int32_t index;
    int32_t oldSize;
    int32_t newSize;
};
struct JournalClipCmd { // cut2, copy2
    WCHAR* sheet;
    PackedRange range;
};
struct JournalPasteCmd { // paste_copy, paste_cut
    WCHAR* sourceSheet;
    PackedRange sourceRange;
    JournalCellEntryList sourceCells;
    WCHAR* destSheet;
    PackedRange destRange;
    JournalCellEntryList destCells;
    JournalSavedCellList saved; // paste_cut only
};
struct JournalFormatCellsCmd {
    WCHAR* sheet;
    PackedRange range; // corners as written (not ordered)
    ChunkArray oldXfs; // int32_t per cell of the range, row-major; -1 where no cell existed
    FormatOptions options;
};
enum : int32_t { kJournalHide = 0x01, kJournalRows = 0x02 };
struct JournalHideUnhideCmd {
    WCHAR* sheet;
    int32_t flags; // kJournalHide, kJournalRows
    int32_t first;
    int32_t last;
};
struct JournalFreezeCmd {
    WCHAR* sheet;
    int32_t flags; // bit 0 rows
    int32_t newSplit; // -1 removes the freeze
    int32_t oldSplit;
};
struct JournalProtectionCmd {
    WCHAR* sheet;
    int32_t protect;
};
struct JournalSortCmd {
    WCHAR* sheet;
    PackedRange range;
    JournalCellEntryList cells;
    uint16_t* order; // pool block: per visible row, the row offset that goes there
    uint32_t orderCount;
};
struct JournalChartCmd { // insert_chart, edit_chart
    WCHAR* holderSheet; // edit_chart only
    int32_t chartIndex; // edit_chart only
    int32_t gallery;
    WCHAR* dataSheet;
    PackedRange dataRange;
    WCHAR* chartTitle;
    WCHAR* xTitle;
    WCHAR* yTitle;
    uint8_t seriesInRows;
    WCHAR** seriesTitles; // pool block of titleCount texts
    uint16_t titleCount;
};

struct JournalCommand {
    uint32_t type;
    union {
        JournalOpenFileCmd openFile;
        JournalMarkerCmd marker;
        JournalClearCellsCmd clearCells;
        JournalEditCellCmd editCell;
        JournalRenameSheetCmd renameSheet;
        JournalInsertSheetCmd insertSheet;
        JournalDeleteSheetCmd deleteSheet;
        JournalInsertCellsCmd insertCells;
        JournalDeleteCellsCmd deleteCells;
        JournalFitColCmd fitCol;
        JournalChangeCellSizeCmd changeCellSize;
        JournalClipCmd clip;
        JournalPasteCmd paste;
        JournalFormatCellsCmd formatCells;
        JournalHideUnhideCmd hideUnhide;
        JournalFreezeCmd freeze;
        JournalProtectionCmd protection;
        JournalSortCmd sort;
        JournalChartCmd chart;
    };
};

// Sets every field of the command to zero or null and gives its lists their element sizes (and
// the format_cells XF list its allocator); every command is made through it before it is filled.
void JournalCommandInit(JournalCommand* command, uint32_t type);
// Frees what the command owns (texts, list items and data, size and order arrays, options'
// texts, series titles) and leaves it empty.
void JournalCommandFree(Journal* journal, JournalCommand* command);

// Journal access. All answer 0 or an error code.
[[nodiscard]] QelError JournalOpen(const EngineFileIo* file, const EngineAllocator* allocator, Journal** out);
void JournalClose(Journal* journal);
uint32_t JournalGetSize(const Journal* journal);
// Cuts the file to size and flushes.
[[nodiscard]] QelError JournalTruncate(Journal* journal, uint32_t size);
// Moves *position behind the next line feed; on a read failure (end of file included) the
// error is returned and *position is left as it was.
[[nodiscard]] QelError JournalSkipLine(Journal* journal, uint32_t* position);
// Moves a line start to the start of the line before it; 0x073700FF when there is none.
[[nodiscard]] QelError JournalBackLine(Journal* journal, uint32_t* position);
[[nodiscard]] QelError JournalReadMarker(Journal* journal, uint32_t position, bool* isUndo, bool* isRedo,
                                         int32_t* count);
// The previous effective command before position; *result stays position when there is none.
[[nodiscard]] QelError JournalFindPrevious(Journal* journal, uint32_t position, uint32_t* result);
// The next effective (not undone) command from position; *result is the file size when none is
// left, *candidate then the command that redo would take (or the size).
[[nodiscard]] QelError JournalFindNext(Journal* journal, uint32_t position, uint32_t* result, uint32_t* candidate);

// Whether the journal's first line is an open_file line for fileName (exact comparison) whose
// stamp matches: with a stamp given, the line's stamp must be present and equal (a line written
// without one could belong to any file of that name); without one, the name alone decides.
// *next (optional) receives the start of the second line. False for an empty or unreadable
// journal.
bool JournalBelongsTo(Journal* journal, const WCHAR* fileName, const WCHAR* stamp, uint32_t* next);

// The scanner's tokens.
enum : int32_t {
    kJournalTokEnd = 0,
    kJournalTokKeyword = 1,
    kJournalTokString = 2,
    kJournalTokNumber = 3,
    kJournalTokOpen = 4,
    kJournalTokClose = 5,
    kJournalTokComma = 6,
    kJournalTokError = 7, // a character or keyword that cannot start a token
};

struct JournalLexState {
    Journal* journal;
    uint32_t position;
    uint32_t size;
};

struct JournalToken {
    int32_t keyword; // index into the vocabulary for kJournalTokKeyword
    int32_t number;
    WCHAR* text;     // a new pool text for kJournalTokString (the caller owns it)
    QelError error;  // a read or allocation failure that ended the input
};

// The vocabulary as the scanner numbers it; -1 when the text is none of it.
int32_t JournalKeywordIndex(const char* text);
const char* JournalKeywordText(int32_t index);

int32_t JournalLex(JournalLexState* state, JournalToken* token);
// 0 accepted (command filled), 1 the line does not parse, 2 out of parser memory.
int JournalParse(Journal* journal, uint32_t position, JournalCommand* command, uint32_t* next);
// JournalParse with any failure as 0x073700FF; *next (optional) is the start of the next line.
[[nodiscard]] QelError JournalParseLine(Journal* journal, uint32_t position, JournalCommand* command,
                                        uint32_t* next);
// Writes the command's line at offset, cuts the journal behind it and flushes. When any piece
// cannot be written, the journal is cut back to offset, so that no partial line stays behind
// for the next line to join; the write's error is returned.
[[nodiscard]] QelError JournalWriteLine(Journal* journal, uint32_t offset, const JournalCommand* command);
