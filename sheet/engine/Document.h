// The document and sheet handles that the rest of the program holds instead of a workbook. A
// handle's first word names its back-end: 1 for the in-memory workbook, 0 for a workbook read
// record by record from its .xls file. Every operation tests that word and forwards (in sheet/document,
// above both back-ends).
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "sheet/base/Bitmap.h"
#include "sheet/base/CellRange.h"
#include "sheet/base/EngineHost.h"
#include "wince/WinTypes.h"

struct DynArray;
struct EngineLocale;
struct MemSheet;
struct Workbook;
struct XfInfo;
struct XfDisplayInfo;
struct SheetPaneSettings;

enum : uint32_t {
    kBackEndXls = 0,
    kBackEndInMemory = 1,
};

// The in-memory form of a document. An .xls-backed document is its own record whose first word
// is 0: through a Document pointer to it only backEnd may be read.
struct Document {
    uint32_t backEnd; // 1
    uint8_t flags;
    EngineHost host;
    void* packageStore;  // the package the workbook was read from (owned by the package reader)
    Workbook* workbook;  // owned; set by WorkbookCreate through DocumentSetWorkbook
    WCHAR* password;     // owned; the text the document was opened with, wiped when closed
};

// A sheet handle: a MemSheet (first word 1) or an .xls-backed sheet (first word 0).
struct Sheet {
    uint32_t backEnd;
};

constexpr uint32_t kWindowSettingsSize = 20;
constexpr uint32_t kRowHeightDefaultMark = 0x8000;

inline Sheet* SheetFromMemSheet(MemSheet* sheet) { return reinterpret_cast<Sheet*>(sheet); }
// The MemSheet behind an in-memory handle; null for null or an .xls-backed sheet.
inline MemSheet* SheetAsMemSheet(const Sheet* sheet) {
    return sheet && sheet->backEnd == kBackEndInMemory ? reinterpret_cast<MemSheet*>(const_cast<Sheet*>(sheet))
                                                       : nullptr;
}

// Handles and whole document. The .xls-backed branches that are not built yet answer
// generalErrNotImplemented (or the empty result).
bool DocumentIsInMemory(const Document* document);
Workbook* DocumentGetWorkbook(const Document* document);
void DocumentSetWorkbook(Document* document, Workbook* workbook);
// The host copy of the document (inside the workbook for the in-memory back-end).
const EngineHost* DocumentGetHost(const Document* document);
void DocumentBeginRowCache(Document* document);
void DocumentEndRowCache(Document* document);
uint32_t DocumentGetSheetCount(const Document* document);
Sheet* DocumentGetSheet(const Document* document, uint32_t index);
// In memory: case-sensitive; length -1 means the whole name.
Sheet* DocumentFindSheet(const Document* document, const WCHAR* name, int32_t length);
int32_t DocumentFindSheetIndex(const Document* document, const WCHAR* name, int32_t length);
// Borrowed from the workbook or the built-in table; null when the id is unknown.
const WCHAR* DocumentGetNumberFormatCode(const Document* document, uint32_t id, const EngineLocale* locale);
[[nodiscard]] QelError DocumentGetXfDisplayInfo(const Document* document, uint32_t xf, XfDisplayInfo* out,
                                                const EngineLocale* locale);
// XF 15 stands for the column's own format.
[[nodiscard]] QelError DocumentGetXfInfo(const Sheet* sheet, uint32_t xf, uint32_t column, XfInfo* out);
uint16_t DocumentFindPaletteIndex(const Document* document, CellColor color);
// The .xls format's inheritance: the groups the target does not set yet come from its parent
// when the parent's used-attribute bit says so (set for a cell format, clear for a style).
void XfInfoInheritStyle(XfInfo* target, const XfInfo* parent);

// Sheet identity.
Document* SheetGetDocument(const Sheet* sheet);
int32_t SheetGetIndex(const Sheet* sheet);
uint32_t SheetGetType(const Sheet* sheet);
uint32_t SheetGetVisibility(const Sheet* sheet);
const WCHAR* SheetGetName(const Sheet* sheet);
bool SheetIsProtected(const Sheet* sheet);
[[nodiscard]] QelError SheetRename(Sheet* sheet, const WCHAR* name);
[[nodiscard]] QelError SheetSetProtected(Sheet* sheet, uint32_t flag);

// Sheet view state.
[[nodiscard]] QelError SheetGetWindowSettings(const Sheet* sheet, uint8_t out[kWindowSettingsSize]);
[[nodiscard]] QelError SheetSetWindowSettings(Sheet* sheet, const uint8_t settings[kWindowSettingsSize]);
[[nodiscard]] QelError SheetGetPane(const Sheet* sheet, SheetPaneSettings* out);
// Stores the pane and hands it back with the active pane chosen.
[[nodiscard]] QelError SheetSetPane(Sheet* sheet, SheetPaneSettings* pane);
// The active cell and the far corner of the selection; each out-argument may be null.
[[nodiscard]] QelError SheetGetSelection(const Sheet* sheet, uint32_t* firstColumn, uint32_t* firstRow,
                                         uint32_t* lastColumn, uint32_t* lastRow);
[[nodiscard]] QelError SheetGetSelectedRange(const Sheet* sheet, uint32_t* firstColumn, uint32_t* firstRow,
                                             uint32_t* lastColumn, uint32_t* lastRow);
[[nodiscard]] QelError SheetSetSelection(Sheet* sheet, uint32_t firstColumn, uint32_t firstRow,
                                         uint32_t lastColumn, uint32_t lastRow);
uint32_t SheetGetUsedRowCount(const Sheet* sheet);
uint32_t SheetGetUsedColumnCount(const Sheet* sheet);
// Fills out (set up for CellRange elements) with a copy of every merged range.
[[nodiscard]] QelError SheetGetMergedRanges(const Sheet* sheet, DynArray* out);

// Sheet layout: positions and widths of columns in the sheet's position unit, of rows in twips.
uint32_t SheetGetColumnPosition(const Sheet* sheet, uint32_t column, uint32_t* position);
[[nodiscard]] QelError SheetSetColumnWidth(Sheet* sheet, uint32_t column, uint32_t width);
bool SheetIsColumnHidden(const Sheet* sheet, uint32_t column);
[[nodiscard]] QelError SheetSetColumnHidden(Sheet* sheet, uint32_t column, uint32_t flag);
uint32_t SheetGetDefaultRowHeight(const Sheet* sheet);
// The row's displayed height; *position (optional) receives its top.
uint32_t SheetGetRowPosition(const Sheet* sheet, uint32_t row, uint32_t* position);
// kRowHeightDefaultMark gives the row the default height again.
[[nodiscard]] QelError SheetSetRowHeight(Sheet* sheet, uint32_t row, uint32_t height);
bool SheetIsRowHidden(const Sheet* sheet, uint32_t row);
[[nodiscard]] QelError SheetSetRowHidden(Sheet* sheet, uint32_t row, uint32_t flag);
// The row's own format (.xls rows only; in-memory rows carry none: *hasXf 0).
[[nodiscard]] QelError SheetGetRowXf(const Sheet* sheet, uint32_t row, uint16_t* xf, uint8_t* hasXf);
