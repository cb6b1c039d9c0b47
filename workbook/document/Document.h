// The rest of the document and sheet interface: formats, sheet identity, view state and layout. Every
// operation reads the handle's back-end word and forwards to the in-memory workbook or to the .xls
// back-end; it sits above both. The operations the engine and the file formats ask of a handle are
// workbook/engine/DocumentCalls.h, answered by this folder's table.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/Bitmap.h"
#include "workbook/base/CellRange.h"
#include "workbook/base/EngineHost.h"
#include "workbook/engine/DocumentCalls.h"
#include "wince/WinTypes.h"

struct DynArray;
struct EngineLocale;
struct XfInfo;
struct XfDisplayInfo;
struct SheetPaneSettings;

// Makes the document layer's table the one the engine's handle operations go through; DocumentOpen
// and DocumentCreateInMemory call it, and so may a program or test that makes handles otherwise.
void DocumentInstallForwarding();

// Handles and whole document. The .xls-backed branches that are not built yet answer
// generalErrNotImplemented (or the empty result).
void DocumentBeginRowCache(Document* document);
void DocumentEndRowCache(Document* document);
[[nodiscard]] QelError DocumentGetXfDisplayInfo(const Document* document, uint32_t xf, XfDisplayInfo* out,
                                                const EngineLocale* locale);
// XF 15 stands for the column's own format.
[[nodiscard]] QelError DocumentGetXfInfo(const Sheet* sheet, uint32_t xf, uint32_t column, XfInfo* out);
uint16_t DocumentFindPaletteIndex(const Document* document, CellColor color);
// The .xls format's inheritance: the groups the target does not set yet come from its parent
// when the parent's used-attribute bit says so (set for a cell format, clear for a style).
void XfInfoInheritStyle(XfInfo* target, const XfInfo* parent);

// Sheet identity.
uint32_t SheetGetType(const Sheet* sheet);
uint32_t SheetGetVisibility(const Sheet* sheet);
bool SheetIsProtected(const Sheet* sheet);
[[nodiscard]] QelError SheetRename(Sheet* sheet, const WCHAR* name);
[[nodiscard]] QelError SheetSetProtected(Sheet* sheet, uint32_t flag);

// Sheet view state.
[[nodiscard]] QelError SheetGetWindowSettings(const Sheet* sheet, uint8_t out[kWindowSettingsSize]);
[[nodiscard]] QelError SheetSetWindowSettings(Sheet* sheet, const uint8_t settings[kWindowSettingsSize]);
[[nodiscard]] QelError SheetGetPane(const Sheet* sheet, SheetPaneSettings* out);
// Stores the pane and hands it back with the active pane chosen.
[[nodiscard]] QelError SheetSetPane(Sheet* sheet, SheetPaneSettings* pane);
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
