// The in-memory workbook: its sheets, shared strings, format tables, palette, named colours and
// defined names, and the cell store with its swap file that the sheets' cells live in.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/Bitmap.h"
#include "workbook/engine/CellStore.h"
#include "workbook/base/ChunkArray.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/EngineHost.h"
#include "workbook/base/SheetAppServices.h"
#include "workbook/engine/formula/FormulaNode.h"

struct Document;
struct EngineLocale;
struct MemSheet;
struct Sheet;

constexpr uint32_t kWorkbookMaxColumns = 16384;
constexpr uint32_t kWorkbookMaxRows = 1048576;
constexpr uint32_t kDefaultCellXf = 15;

struct WorkbookLoadContext;

// What the package reader hands WorkbookCreate: its own data, the grid's bounds and its functions.
struct WorkbookLoaderRecord {
    void* user;
    uint32_t maxColumns;
    uint32_t maxRows;
    QelError (*load)(void* user, Document* document, WorkbookLoadContext* context);
    QelError (*save)(void* user, Document* document, void* arguments);
    void* extra;
};

struct SheetCallbacks {
    void* words[10];
};

struct XfRecord {
    uint32_t numberFormatId;
    uint32_t fontIndex;
    uint32_t fillIndex;
    uint32_t borderIndex;
    uint32_t parentStyle;
    uint8_t alignOptions; // 1 wrap, 2 justify last line, 4 shrink to fit, kXfVerticalStated
    uint32_t horizontal;
    uint32_t vertical; // 0 top, 1 center, 2 bottom (the default), 3 justify, 4 distributed
    uint32_t rotation;
    uint32_t indent;
    uint32_t relativeIndent;
    uint32_t readingOrder;
    uint8_t flags;  // 1 locked, 2 hidden, 4 quote prefix, 8 font, 0x10 fill, 0x20 border, 0x40 alignment, 0x80 protection
    uint8_t flags2; // 1 number format, 2 pivot button
};

enum : uint8_t {
    kXfLocked = 0x01,
    kXfHidden = 0x02,
    kXfQuotePrefix = 0x04,
    kXfApplyFont = 0x08,
    kXfApplyFill = 0x10,
    kXfApplyBorder = 0x20,
    kXfApplyAlignment = 0x40,
    kXfApplyProtection = 0x80,
    kXfApplyNumberFormat = 0x01, // in flags2
    // In alignOptions: the file named the vertical alignment, so a bottom one is written back as
    // it stood rather than left to the default.
    kXfVerticalStated = 0x08,
    // In alignOptions: wrap, justify last line and shrink to fit.
    kXfAlignOptionsShown = 0x07,
};
constexpr uint32_t kXfVerticalBottom = 2;

struct XfInfo {
    uint16_t fontIndex;
    uint16_t numberFormatId;
    uint16_t flags;    // bit 0 locked, bit 1 hidden, bit 3 quote prefix
    uint8_t alignment; // bits 0-2 horizontal, bit 3 wrap, bits 4-6 vertical
    uint8_t rotation;
    uint8_t spare;
    uint8_t attributes;
    uint32_t border[2];
    uint16_t pattern;
};

// FontRecord flag: the font names no size of its own (its size holds the reader's stand-in); it is drawn
// and measured at the workbook's default font size.
constexpr uint8_t kFontSizeUnstated = 0x80;

struct FontRecord {
    uint8_t flags; // 1 bold, 2 condense, 4 extend, 8 italic, 0x10 shadow, 0x20 outline, 0x40 strike, 0x80 no size
    uint32_t family;
    WCHAR* faceName; // owned
    uint32_t scheme;
    uint8_t charSet;
    uint32_t size;
    uint32_t underline;
    uint32_t verticalAlign;
    CellColor color;
};

struct FillRecord {
    uint32_t pattern; // 0 none, 1 solid, 17 gray125
    CellColor foreground;
    CellColor background;
};

struct CustomNumberFormat {
    uint32_t id;
    WCHAR* code; // owned
};

struct NamedColor {
    CellColor color;
    char* name; // owned
};

struct DefinedNameEntry {
    uint32_t inUse;
    void* loader[2];
    DefinedName name;
};

struct CircularCell {
    MemSheet* sheet;
    uint32_t row;
    uint32_t column;
};

// The document's calculation chain: where it starts, and a scratch list of ChainCells (sorted,
// pinned) that the chain operations share and empty before they return.
class ChainIndex;

struct CalcChain {
    Sheet* headSheet;     // null: the chain is empty
    int32_t headPosition; // index position of the first chained cell in its sheet
    DynArray scratch;     // ChainCell
    uint32_t evaluated;   // formula cells evaluated by the latest recalculation
    ChainIndex* index;    // owned; the chain's order and readers beside the links, null when none
    uint8_t loaded;       // kChainLoad*: what the reader saw before the first build
};

// A reader marks the chain plain when it starts on the first sheet and settled at the first formula
// it meets; the first build or reset settles it for good. A plain chain has every link still clear
// and no formula to chain, so its first build walks no cell.
enum : uint8_t {
    kChainLoadUnknown = 0,
    kChainLoadPlain = 1,
    kChainLoadSettled = 2,
    kChainLoadDeferred = 3, // read with every result stored: built when first needed (CalcChainDefer)
};

struct Workbook {
    EngineHost host;
    WorkbookLoaderRecord loader;
    SheetCallbacks sheetCallbacks;
    CellSwap* swap;
    EngineAllocHook allocHook;
    CellBlockStore* store;
    ChunkArray sheets; // MemSheet*
    MemSheet* activeSheet;
    uint32_t stringCapacity;
    uint32_t stringUsed;
    WCHAR* strings;
    ChunkArray stringOffsets; // uint32_t
    ChunkArray xfs;           // XfRecord
    ChunkArray styleXfs;      // XfRecord
    ChunkArray fonts;         // FontRecord
    ChunkArray numberFormats; // CustomNumberFormat
    ChunkArray fills;         // FillRecord
    ChunkArray names;         // DefinedNameEntry
    CalcChain calcChain;
    uint32_t lastSheetChainId; // the chain id given to the newest sheet
    ChunkArray namedColors; // NamedColor
    CellColor* palette;
    uint32_t paletteCapacity;
    uint32_t paletteCount;
    CircularCell* circular;
    uint32_t circularCapacity;
    uint32_t circularCount;
    uint8_t date1904;
    uint32_t firstSheetTab;
    uint8_t writeProtected;
    const EngineLocale* locale;
    Document* document; // the document the workbook is attached to (not owned)
};

// What the loader fills while a workbook is read: the tables, the palette, and the calls that add
// sheets and shared strings.
struct WorkbookLoadContext {
    ChunkArray* xfs;
    ChunkArray* styleXfs;
    ChunkArray* fonts;
    ChunkArray* numberFormats;
    ChunkArray* fills;
    ChunkArray* names;
    void* reserved; // null
    ChunkArray* namedColors;
    CellColor** palette; // a block of the engine's memory; the workbook frees it
    uint32_t* paletteCapacity;
    uint32_t* paletteCount;
    uint32_t* activeSheet; // index into the sheets
    QelError (*addSheet)(Document* document, void* partInfo, MemSheet** out);
    QelError (*setSheetProperties)(MemSheet* sheet, uint32_t which, uint32_t type, const WCHAR* name,
                                   uint32_t visibility);
    QelError (*addSharedString)(Workbook* book, int kind, const char* utf8);
    QelError (*load)(void* user, Document* document, WorkbookLoadContext* context);
    uint8_t* date1904;
    uint8_t* writeProtected;
};

// Which sheet properties a loader sets.
enum : uint32_t {
    kSheetPropertyType = 0x01,
    kSheetPropertyName = 0x02,
    kSheetPropertyVisibility = 0x04,
};

// The loader's add-sheet call: a new empty worksheet with the part information, appended.
[[nodiscard]] QelError WorkbookLoaderAddSheet(Document* document, void* partInfo, MemSheet** out);
// The loader's set-sheet-properties call (names cut to 31 characters).
[[nodiscard]] QelError WorkbookLoaderSetSheetProperties(MemSheet* sheet, uint32_t which, uint32_t type,
                                                        const WCHAR* name, uint32_t visibility);

enum WorkbookCreateMode { kWorkbookLoad = 0, kWorkbookNew = 1 };

// Builds a workbook (three empty sheets for mode 1, the loader's content for mode 0) and attaches
// it to the document when one is given; on failure nothing stays attached.
[[nodiscard]] QelError WorkbookCreate(const EngineHost* host, const EngineLocale* locale, Document* document,
                                      int mode, const WorkbookLoaderRecord* loader,
                                      const SheetCallbacks* callbacks, Workbook** out);
// Releases everything the workbook owns and removes the allocation hook; clears the reference.
void WorkbookFree(Workbook** book);
void CalcChainInit(CalcChain* chain);
[[nodiscard]] QelError WorkbookSave(Workbook* book, void* arguments);
uint8_t WorkbookGetDate1904(const Workbook* book);
uint8_t WorkbookIsWriteProtected(const Workbook* book);
uint32_t WorkbookGetFirstSheetTab(const Workbook* book);
// Whether circular cells (or cells the loader could not read) keep the workbook from edits; a chain
// the open left to be built is built first, since only the build finds circular cells.
bool WorkbookHasCircularCells(Workbook* book);
CalcChain* WorkbookGetCalcChain(Workbook* book);

uint32_t WorkbookGetSheetCount(const Workbook* book);
MemSheet* WorkbookGetSheet(const Workbook* book, uint32_t index);
int32_t WorkbookGetSheetIndex(const MemSheet* sheet);
MemSheet* WorkbookFindSheet(const Workbook* book, const WCHAR* name, int32_t length);
int32_t WorkbookFindSheetIndex(const Workbook* book, const WCHAR* name, int32_t length);
MemSheet* WorkbookGetActiveSheet(const Workbook* book);
[[nodiscard]] QelError WorkbookSetActiveSheet(Workbook* book, MemSheet* sheet);

[[nodiscard]] QelError WorkbookAddSharedString(Workbook* book, int kind, const char* utf8);
[[nodiscard]] QelError WorkbookGetSharedString(const Workbook* book, uint32_t index, const WCHAR** out);
bool WorkbookIsSharedString(const Workbook* book, const WCHAR* text);
uint32_t WorkbookGetSharedStringCount(const Workbook* book);

[[nodiscard]] QelError WorkbookAddNumberFormat(Workbook* book, uint32_t* outId, const WCHAR* code);
const WCHAR* WorkbookGetNumberFormatCode(const Workbook* book, uint32_t id, const EngineLocale* locale);
[[nodiscard]] QelError WorkbookAddFont(Workbook* book, uint32_t* outIndex, const FontRecord* font);
[[nodiscard]] QelError WorkbookAddFill(Workbook* book, uint32_t* outIndex, const FillRecord* fill);
[[nodiscard]] QelError WorkbookAddXf(Workbook* book, const XfInfo* info, uint32_t* outIndex);
struct XfDisplayInfo {
    const WCHAR* numberFormatCode;
    uint8_t alignment;
    uint16_t flags;
};
[[nodiscard]] QelError WorkbookGetXfDisplayInfo(const Workbook* book, uint32_t index, XfDisplayInfo* out,
                                                const EngineLocale* locale);
// The format of a cell of the sheet (XF 15: the column's own), completed from its parent style.
[[nodiscard]] QelError WorkbookGetXfInfo(const MemSheet* sheet, uint32_t index, uint32_t column, XfInfo* out);
void XfToInfo(const XfRecord* xf, XfInfo* out);
void XfFromInfo(const XfInfo* info, XfRecord* out);
bool XfEquals(const XfRecord* a, const XfRecord* b);
void XfInheritStyle(XfRecord* xf, const XfRecord* style);

bool ColorEqualsRgb(CellColor a, CellColor b);
double ColorDistance(CellColor a, CellColor b);
uint32_t WorkbookFindPaletteIndex(const Workbook* book, CellColor color);
void WorkbookGetPaletteColor(const Workbook* book, uint32_t index, CellColor* out);
// The colour of a palette index with a custom palette of paletteCount entries (0: the built-in
// table of 64): 64 is black and 65 white (the system colours), an index beyond the palette gives
// 0, 0, 0, 0.
void PaletteColorAt(const CellColor* palette, uint32_t paletteCount, uint32_t index, CellColor* out);
// The custom palette, or the 56 default colours; *count receives the number of entries.
const CellColor* WorkbookGetPalette(const Workbook* book, uint32_t* count);
void WorkbookFindNamedColor(CellColor* out, const Workbook* book, const char* name);

DefinedName* WorkbookGetName(const Workbook* book, uint32_t index);
DefinedName* WorkbookFindName(const Workbook* book, const WCHAR* name, uint32_t* outIndex);
[[nodiscard]] QelError WorkbookAddCircularCell(Workbook* book, const CircularCell* cell);
const CircularCell* WorkbookGetCircularCells(const Workbook* book, uint32_t* count);

// The tables themselves, for the package reader and writer.
ChunkArray* WorkbookGetNumberFormats(Workbook* book);
ChunkArray* WorkbookGetFonts(Workbook* book);
ChunkArray* WorkbookGetFills(Workbook* book);
ChunkArray* WorkbookGetXfs(Workbook* book);
ChunkArray* WorkbookGetNames(Workbook* book);
// The shared-string buffer and its offset table.
void WorkbookGetSharedStrings(Workbook* book, const WCHAR** buffer, ChunkArray** offsets);
