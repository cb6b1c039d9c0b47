// The sheet document controller: creation and attachment, input modes, the commit and cancel of a
// typed entry, reference picking and insertion, opening and closing the document, and the
// refresh of the name box and the cell input after every change.
#include "sheet/edit/SheetController.h"

#include <cstring>

#include "workbook/chart/ChartHitTest.h"
#include "sheet/edit/EditSession.h"
#include "workbook/engine/CalcChain.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellText.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/ChunkArray.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/WStr.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"

namespace {

// The input's selection, clamped to its text: the entry may report positions past the end.
void ClampedSelection(IFormulaBar* input, uint32_t length, uint32_t* start, uint32_t* end) {
    uint32_t s = 0, e = 0;
    input->GetSelection(&s, &e);
    if (s > length) s = length;
    if (e > length) e = length;
    // A reversed pair collapses to a caret at its start, so start 5 with end 3 becomes 5 and 5.
    // Callers can then rely on start <= end <= length when they slice the text.
    if (e < s) e = s;
    *start = s;
    *end = e;
}

// Without an attached error display the code is dropped and kQelOk comes back. The result
// therefore tells nothing about the original error, and callers that must report failure keep
// their own copy of it.
QelError ShowError(SheetController* c, QelError code, const void* detail = nullptr) {
    return c->errorDisplay ? c->errorDisplay->ShowError(code, detail) : kQelOk;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Helpers shared with the dispatcher and the pen and key handling.

WCHAR SheetControllerListSeparator(const EngineLocale* locale) {
    // A locale that writes 1,5 for one and a half needs another sign between arguments, so it gets
    // the semicolon. A null locale falls back to the comma.
    return locale && locale->decimalSeparator == u',' ? u';' : u',';
}

// Returns null while no document is open, which is what most callers test for. The controller
// itself must not be null here.
Sheet* SheetControllerActiveSheet(const SheetController* c) {
    return c->document ? DocumentGetActiveSheet(c->document) : nullptr;
}

// Only the count is wanted, so the three output pointers stay null.
bool SheetDocumentHasOffGridParts(const Document* document) {
    return document && DocumentGetOffGridParts(document, nullptr, nullptr, nullptr) > 0;
}

// Off-grid parts also answer true, and they are tested first. SheetDocumentReadOnlyError uses the
// same order to choose the matching error code.
bool SheetDocumentHasCircularCells(const Document* document) {
    uint32_t count = 0;
    if (SheetDocumentHasOffGridParts(document)) return true;
    return document && DocumentGetCircularCells(document, &count) && count > 0;
}

// Meant for a document already found to be read-only: off-grid parts win when both causes hold,
// and the circular code is the answer in every other case, even when neither cause is present.
QelError SheetDocumentReadOnlyError(const Document* document) {
    return SheetDocumentHasOffGridParts(document) ? sheetErrUsedRangeOffSheet : sheetErrCircularReadOnly;
}

// On failure the output is a zeroed range, so test the result before using it. The sheet reports
// column before row while CellRange lists row before column, hence the swapped order in the
// assignment below.
QelError SheetControllerGetSelection(const SheetController* c, CellRange* out) {
    *out = CellRange{};
    Sheet* sheet = SheetControllerActiveSheet(c);
    if (!sheet) return sheetErrNoDocument;
    uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
    QelError e = SheetGetSelectedRange(sheet, &fc, &fr, &lc, &lr);
    if (e != kQelOk) return e;
    *out = CellRange{int32_t(fr), int32_t(fc), int32_t(lr), int32_t(lc)};
    return kQelOk;
}

// The caller owns the returned text and frees it with EngineFree. A position with no cell is a
// success with exists false and text null, and in that case numberFormat and xf are not written,
// so callers must set their own defaults.
QelError SheetGetCellEditText(Document* document, Sheet* sheet, uint32_t column, uint32_t row,
                              const EngineLocale* locale, bool* exists, WCHAR** text, uint16_t* numberFormat,
                              uint16_t* xf) {
    *exists = false;
    *text = nullptr;
    CellInfo info;
    CellInfoInit(&info);
    // The flags field works in both directions: it names what the lookup should deliver, and
    // afterwards it also carries kCellInfoExists.
    info.flags = kCellInfoKeepHandle | kCellInfoNumberFormat | kCellInfoXf;
    QelError e = SheetLookupCell(sheet, column, row, &info, locale);
    if (e == kQelOk && (info.flags & kCellInfoExists)) {
        *exists = true;
        if (numberFormat) *numberFormat = info.numberFormatIndex;
        if (xf) *xf = info.xf;
        CellEditRequest request{};
        request.sheet = sheet;
        request.column = int32_t(column);
        request.row = int32_t(row);
        request.value = &info.handle->value;
        request.formatCode = info.numberFormatCode;
        request.locale = locale;
        // A date is stored as a day count, so the same number reads as another date under the 1904
        // system. The edit text must follow the document's setting or a date would change when it
        // is committed again.
        request.flags = (DocumentUses1904Dates(document) ? uint32_t(kEditDate1904) : 0u) |
                        ((info.displayFlags & 0x0008) ? uint32_t(kEditQuoteText) : 0u);
        e = CellValueGetEditText(&request);
        if (e == kQelOk) *text = request.text;
    }
    // request.value points into the cell handle held by info, so the release has to wait until the
    // edit text has been built. It runs on the failure paths too.
    CellInfoRelease(&info);
    return e;
}

// The corners come as row, column, row, column and may be given in either order: 5, 3, 2, 1 covers
// rows 2 to 5 and columns 1 to 3. The scan tests cell by cell and stops at the first locked one,
// so a large range without locked cells costs the full walk.
bool SheetRangeHasLockedCell(Sheet* sheet, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (!sheet || !SheetIsProtected(sheet)) return false; // nothing is locked on an open sheet
    uint32_t firstColumn = b < d ? b : d, lastColumn = b < d ? d : b;
    uint32_t firstRow = a < c ? a : c, lastRow = a < c ? c : a;
    for (uint32_t column = firstColumn; column <= lastColumn; ++column)
        for (uint32_t row = firstRow; row <= lastRow; ++row)
            if (SheetIsCellProtected(sheet, column, row)) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Creation and attachment.

QelError SheetControllerCreate(SheetController** holder, const EngineLocale* locale, const EditHost* host,
                               void* user) {
    (void)user;
    // An allocator without alloc is refused, while free is optional: SheetControllerDestroy tests
    // for it before calling.
    if (!holder || !host || !host->allocator.alloc) return generalErrInvalidParameter;
    *holder = nullptr;
    auto* c = static_cast<SheetController*>(host->allocator.alloc(host->allocator.user, sizeof(SheetController)));
    if (!c) return generalErrMemoryError;
    // The memory comes from the host's allocator and no constructor runs, so this clearing is what
    // gives every pointer its null and every mode flag its zero. A new field whose start value is
    // not zero must be set after it.
    std::memset(static_cast<void*>(c), 0, sizeof(SheetController));
    // The host structure is copied, but the locale is kept as a pointer and must outlive the
    // controller.
    c->host = *host;
    c->locale = locale;
    c->findRestart = 1;
    *holder = c;
    return kQelOk;
}

// Accepts a null holder or an already emptied one, and empties the holder itself, so a second call
// does nothing. The document is closed first because that step still uses the table and the
// session.
QelError SheetControllerDestroy(SheetController** holder) {
    if (!holder || !*holder) return kQelOk;
    SheetController* c = *holder;
    SheetControllerCloseDocument(c);
    if (c->savedInput) EngineFree(c->savedInput);
    if (c->findText) EngineFree(c->findText);
    // The allocator lives inside the block about to be freed, so it is copied out before the free
    // call needs it.
    EngineAllocator allocator = c->host.allocator;
    *holder = nullptr;
    if (allocator.free) allocator.free(allocator.user, c);
    return kQelOk;
}

// This and the following setters store a borrowed pointer: the controller does not free the
// attached views. Setting a table does not hand it a document that is already open;
// SheetControllerBindDocument does that.
SheetController* SheetControllerSetTableView(SheetController* c, ITlyTable* table) {
    c->table = table;
    return c;
}
void SheetControllerSetCellInput(SheetController* c, IFormulaBar* input) { c->cellInput = input; }
void SheetControllerSetNameBox(SheetController* c, INameBox* box) { c->nameBox = box; }
void SheetControllerSetErrorDisplay(SheetController* c, IErrorDisplay* display) { c->errorDisplay = display; }
void SheetControllerSetPasswordDisplay(SheetController* c, IPasswordDisplay* display) {
    c->passwordDisplay = display;
}
void SheetControllerSetHeadingHandler(SheetController* c, IHeading* heading) { c->heading = heading; }
void SheetControllerSetCellContextMenu(SheetController* c, ICellContextMenu* menu) { c->cellContextMenu = menu; }
void SheetControllerSetChartItemInfoDisplay(SheetController* c, IChartItemInfoDisplay* display) {
    c->chartItemDisplay = display;
}
void SheetControllerSetChartAxisInfoDisplay(SheetController* c, IChartCategoryAxisInfoDisplay* display) {
    c->chartAxisDisplay = display;
}
void SheetControllerSetChartLegendDisplay(SheetController* c, IChartLegendDisplay* display) {
    c->chartLegendDisplay = display;
}
// SheetControllerSetInputMode calls this at its end and returns the callback's result as its own,
// so an error from the callback reaches the user as a failed mode change.
void SheetControllerSetModeCallback(SheetController* c, void* user, SheetModeChangeFn callback) {
    c->modeChangeUser = user;
    c->modeChange = callback;
}

// ---------------------------------------------------------------------------------------------
// Queries.

Document* SheetControllerGetDocument(const SheetController* c) { return c ? c->document : nullptr; }
EditSession* SheetControllerGetEditSession(const SheetController* c) { return c ? c->session : nullptr; }
IFormulaBar* SheetControllerGetCellInput(const SheetController* c) { return c->cellInput; }
const EngineLocale* SheetControllerGetLocale(const SheetController* c) { return c->locale; }
uint32_t SheetControllerGetHeadingIndex(const SheetController* c) { return c->headingIndex; }

// The mode is not stored but derived from the flags, and the order of the tests is the priority.
// With referencePick and formulaEntry both set the answer is pick; once referencePick is cleared,
// the formula entry beneath it shows again. Text mode has no flag and rests on the input's own
// in-cell editing state.
uint32_t SheetControllerGetInputMode(const SheetController* c) {
    if (c->rowHeight) return kInputModeRowHeight;
    if (c->columnWidth) return kInputModeColumnWidth;
    if (c->valueView) return kInputModeValueView;
    if (c->referencePick) return kInputModePick;
    if (!c->cellInput) return kInputModeNavigate;
    if (c->formulaEntry) return kInputModeFormula;
    if (c->cellInput->IsInCellEditing()) return kInputModeText;
    return kInputModeNavigate;
}

bool SheetControllerHasFindText(const SheetController* c) { return c->findText != nullptr; }
// This query and the undo and redo ones below answer true without a session, so commands can be
// disabled without a separate test for an open document.
bool SheetControllerHasNothingToPaste(const SheetController* c) {
    return !c->session || EditSessionHasNothingToPaste(c->session);
}
bool SheetControllerHasNothingToUndo(const SheetController* c) {
    return !c->session || EditSessionHasNothingToUndo(c->session);
}
bool SheetControllerHasNothingToRedo(const SheetController* c) {
    return !c->session || EditSessionHasNothingToRedo(c->session);
}
// A negative index from the table means that no chart is selected.
bool SheetControllerIsChartSelected(const SheetController* c) {
    return c->table && c->table->GetSelectedChart() >= 0;
}
bool SheetControllerIsChartActive(const SheetController* c) { return c->table && c->table->IsChartActive(); }
// Without a table the output is left as the caller passed it, so it should be initialised
// beforehand.
void SheetControllerGetChartInfo(const SheetController* c, ChartSpec* out) {
    if (c->table) c->table->GetChartInfo(out);
}
bool SheetControllerIsSharedStringText(const SheetController* c, const WCHAR* text) {
    return c->document && DocumentIsSharedStringText(c->document, text);
}

QelError SheetControllerGetChartNames(const SheetController* c, SheetStringList* out) {
    *out = SheetStringList{};
    Sheet* sheet = c->document ? DocumentGetActiveSheet(c->document) : nullptr;
    // No active sheet is not an error here: the caller gets an empty list and kQelOk.
    if (!sheet) return kQelOk;
    ChunkArray names{};
    QelError e = SheetListChartNames(c->document, sheet, &names);
    if (e == kQelOk && names.count > 0) {
        // The array has room for all the names, so the loop below can append without a bounds
        // check. The caller releases array and names with SheetStringListFree.
        out->items = static_cast<WCHAR**>(EngineAlloc(sizeof(WCHAR*) * names.count));
        if (!out->items) e = generalErrMemoryError;
    }
    // The loop also runs after a failure, because each name is a separate allocation that must
    // either move into the list or be freed. Freeing the chunk array alone would lose them.
    for (uint32_t i = 0; i < names.count; ++i) {
        WCHAR* name = *static_cast<WCHAR**>(ChunkArrayAt(&names, i));
        if (e == kQelOk)
            out->items[out->count++] = name; // the list takes the name over
        else if (name)
            EngineFree(name);
    }
    ChunkArrayFree(&names);
    return e;
}

void SheetControllerSelectChart(SheetController* c, int32_t index) {
    if (c->table) c->table->SetSelectedChart(index);
    // The two flags only ask for an update; SheetControllerRefreshViews carries it out and clears
    // them. Setting a flag without that call leaves the views stale until the next refresh.
    c->refreshNameBox = 1;
    c->reloadInput = 1;
    SheetControllerRefreshViews(c);
}

// ---------------------------------------------------------------------------------------------
// Input modes.

QelError SheetControllerSetInputMode(SheetController* c, uint32_t mode) {
    // This has to be read before the flags below are cleared, since the mode is derived from those
    // very flags.
    const uint32_t previous = SheetControllerGetInputMode(c);
    if ((c->rowHeight || c->columnWidth) && c->table) c->table->ClearPressedHeading();
    // Four flags are cleared for every target mode, but formulaEntry is left to the cases. Value
    // view and pick do not touch it, so the controller still knows about the formula underneath
    // them.
    c->valueView = 0;
    c->referencePick = 0;
    c->rowHeight = 0;
    c->columnWidth = 0;
    switch (mode) {
    case kInputModeText:
        if (!c->cellInput) return sheetErrNoCellInput;
        c->formulaEntry = 0;
        if (previous == kInputModeNavigate) c->cellInput->SetInCellEditing(true);
        break;
    case kInputModeFormula:
        if (!c->cellInput) return sheetErrNoCellInput;
        c->formulaEntry = 1;
        if (previous == kInputModeNavigate || previous == kInputModePick) c->cellInput->SetInCellEditing(true);
        // In value view the input holds a result and in pick mode a provisional reference, so both
        // need a reload on the way back. That refresh can itself change the mode: if the input's
        // text is no formula, it loads the cell and moves on to navigate mode.
        if (previous == kInputModeValueView || previous == kInputModePick) {
            c->reloadInput = 1;
            SheetControllerRefreshViews(c);
        }
        break;
    case kInputModeValueView:
        c->valueView = 1;
        break;
    case kInputModePick:
        // The flag must be set before the refresh, which chooses its work by the current mode.
        // With it set, the refresh puts the table's selection into the formula as a reference;
        // without it, another branch would run.
        c->referencePick = 1;
        c->reloadInput = 1;
        SheetControllerRefreshViews(c);
        if (c->cellInput) c->cellInput->SetInCellEditing(false);
        break;
    case kInputModeNavigate:
    case kInputModeRowHeight:
    case kInputModeColumnWidth:
        if (mode == kInputModeRowHeight) c->rowHeight = 1;
        if (mode == kInputModeColumnWidth) c->columnWidth = 1;
        c->formulaEntry = 0;
        // Leaving an entry or the value view needs an input, whereas switching between navigation
        // and the heading modes works without one.
        if (previous == kInputModeText || previous == kInputModeFormula || previous == kInputModeValueView) {
            if (!c->cellInput) return sheetErrNoCellInput;
            if (c->table) c->table->SetOutsideCell(true);
        }
        break;
    default:
        break;
    }
    // The mode is read again instead of passing on the argument, because a refresh in the formula
    // case may already have fallen back to navigate. In that case the callback runs twice, first
    // from the inner call and then from here.
    if (c->modeChange) return c->modeChange(c, c->modeChangeUser, SheetControllerGetInputMode(c));
    return kQelOk;
}

// While a formula is typed, the table's selection moves about to pick references, and the anchor
// remembers the cell being edited. With keep true the first cell of the selection is recorded;
// with false the selection shrinks back to the recorded cell.
void SheetControllerKeepAnchor(SheetController* c, bool keep) {
    Sheet* sheet = SheetControllerActiveSheet(c);
    if (!sheet) return;
    if (keep) {
        CellRange selection;
        if (SheetControllerGetSelection(c, &selection) != kQelOk) return;
        // The narrow types hold columns up to 255 and rows up to 65535, so the grid's positions
        // must stay within those limits.
        c->anchorColumn = uint8_t(selection.firstColumn);
        c->anchorRow = uint16_t(selection.firstRow);
    } else {
        (void)SheetSetSelection(sheet, c->anchorColumn, c->anchorRow, c->anchorColumn, c->anchorRow);
    }
}

void SheetControllerUpdateFormulaMode(SheetController* c) {
    // Once formula mode is on, nothing is done. Recording the anchor again on a later keystroke
    // could replace the edited cell with one that was merely referenced.
    if (SheetControllerGetInputMode(c) == kInputModeFormula || !c->cellInput) return;
    const WCHAR* text = c->cellInput->GetText();
    if (text && text[0] == u'=') {
        // The flag is set directly and not through SheetControllerSetInputMode, so the mode
        // callback does not run for this change.
        c->formulaEntry = 1;
        SheetControllerKeepAnchor(c, true);
    } else {
        c->formulaEntry = 0;
    }
}

// The closing parenthesis and the space count as operators too, and callers that need to tell them
// apart test for them separately. The zero returned for a position past the end of a text is not
// an operator.
bool SheetControllerIsOperatorChar(WCHAR ch) {
    switch (ch) {
    case u' ': case u'!': case u'&': case u'(': case u')': case u'*': case u'+': case u',': case u'-':
    case u'/': case u':': case u';': case u'<': case u'=': case u'>': case u'^':
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Cell text and entries.

void SheetControllerLoadCellText(SheetController* c, IFormulaBar* input, const WCHAR* fallback) {
    if (!input) return;
    WCHAR* own = nullptr;
    Sheet* sheet = SheetControllerActiveSheet(c);
    CellRange selection;
    if (sheet && SheetControllerGetSelection(c, &selection) == kQelOk) {
        bool exists = false;
        if (SheetGetCellEditText(c->document, sheet, uint32_t(selection.firstColumn), uint32_t(selection.firstRow),
                                 c->locale, &exists, &own, nullptr, nullptr) != kQelOk) {
            own = nullptr;
        }
        // An existing cell without text has an empty edit text.
        if (exists && !own) own = WStrDup(u"");
    }
    // The cell's own text wins, even when it is empty. The fallback serves a position where no
    // cell is found, and with neither of them the input is cleared.
    const WCHAR* text = own ? own : fallback;
    if (text) {
        const WCHAR* current = input->GetText();
        // An unchanged text is not set again; only the caret is placed, at the end or at the start
        // as the input asks.
        if (!current || WStrCompare(current, text) != 0) input->SetText(text);
        const uint32_t n = WStrLen(text);
        if (input->CaretAtEnd())
            input->SetSelection(n, n);
        else
            input->SetSelection(0, 0);
    } else {
        input->SetText(nullptr);
    }
    if (own) EngineFree(own);
}

QelError SheetControllerInputDiffersFromCell(SheetController* c, bool* differs) {
    *differs = false;
    Sheet* sheet = SheetControllerActiveSheet(c);
    // With no sheet or no input there is nothing to compare, which counts as no difference, so
    // SheetControllerStoreEntry then stores nothing.
    if (!sheet || !c->cellInput) return kQelOk;
    CellRange selection;
    QelError e = SheetControllerGetSelection(c, &selection);
    if (e != kQelOk) return e;
    bool exists = false;
    WCHAR* text = nullptr;
    e = SheetGetCellEditText(c->document, sheet, uint32_t(selection.firstColumn), uint32_t(selection.firstRow),
                             c->locale, &exists, &text, nullptr, nullptr);
    if (e != kQelOk) return e;
    const WCHAR* input = c->cellInput->GetText();
    if (!input) input = u"";
    // An existing cell is compared text with text, so emptying a cell that held abc is a change.
    // Where no cell exists, only a non-empty entry counts, so committing an untouched blank cell
    // edits nothing.
    if (exists)
        *differs = WStrCompare(text ? text : u"", input) != 0;
    else
        *differs = input[0] != 0;
    if (text) EngineFree(text);
    return kQelOk;
}

QelError SheetControllerStoreEntry(SheetController* c, EditParseReport* detail) {
    if (detail) *detail = EditParseReport{};
    if (!c->cellInput || !c->session) return kQelOk;
    // The input's text is only valid until its next call (the comparison below makes one): the entry
    // is taken as a copy first.
    const WCHAR* input = c->cellInput->GetText();
    const uint32_t n = WStrLen(input);
    WCHAR* text = WStrDupN(input ? input : u"", n);
    if (!text) return generalErrMemoryError;
    bool differs = false;
    QelError e = SheetControllerInputDiffersFromCell(c, &differs);
    // Only a changed entry goes to the session, so walking through cells and committing each one
    // causes no edits.
    if (e == kQelOk && differs) {
        EditParseReport report{};
        e = EditSessionEditCell(c->session, text, n, &report);
        // Freed before the result is examined, so that none of the returns below has to do it. The
        // null then keeps the shared free further down from releasing it twice.
        EngineFree(text);
        text = nullptr;
        // This error is shown here and then turned into success, so the caller treats the entry as
        // finished and does not show a second message.
        if (e == sheetErrFormulaInCustomFormat) {
            ShowError(c, e);
            e = kQelOk;
        }
        if (e != kQelOk) return e;
        if (report.status != 0) {
            // Both report positions move on by one and are then held to the text's length. In a
            // ten-character entry, 4 and 6 select from 5 to 7, while an end of 10 becomes 11 and
            // is cut back to 10.
            uint32_t start = uint32_t(report.start) + 1, end = uint32_t(report.end) + 1;
            if (start > n) start = n;
            if (end > n) end = n;
            c->cellInput->SetSelection(start, end);
            if (detail) *detail = report;
            return sheetErrEntryRefused;
        }
    }
    if (text) EngineFree(text);
    if (e != kQelOk) return e;
    SheetControllerRefreshViews(c);
    return kQelOk;
}

QelError SheetControllerFinishEntry(SheetController* c, bool restoreAnchor, EditParseReport* detail) {
    // Storing compares the input with the cell at the table's selection, so after a formula entry
    // the selection must be back on the edited cell before the next step.
    if (restoreAnchor) SheetControllerKeepAnchor(c, false);
    QelError first = SheetControllerStoreEntry(c, detail);
    QelError e = SheetControllerSetInputMode(c, kInputModeNavigate);
    // The first error is the one returned, but the remaining steps run regardless: a failed store
    // still leaves the entry mode and reloads the input from the cell.
    if (first == kQelOk) first = e;
    if (c->table) c->table->ResetView();
    c->reloadInput = 1;
    c->refreshNameBox = 1;
    SheetControllerRefreshViews(c);
    return first;
}

bool SheetControllerIsActiveCellLocked(SheetController* c) {
    Sheet* sheet = SheetControllerActiveSheet(c);
    if (!sheet) return false;
    uint32_t column, row;
    // In formula mode the selection may rest on a referenced cell, so the lock is looked up at the
    // anchor, which is the cell being edited.
    if (SheetControllerGetInputMode(c) == kInputModeFormula) {
        column = c->anchorColumn;
        row = c->anchorRow;
    } else {
        CellRange selection;
        if (SheetControllerGetSelection(c, &selection) != kQelOk) return false;
        column = uint32_t(selection.firstColumn);
        row = uint32_t(selection.firstRow);
    }
    return SheetIsCellProtected(sheet, column, row) != 0;
}

static void ScrollActiveCellIntoView(SheetController* c) {
    CellRange selection;
    if (c->table && SheetControllerGetSelection(c, &selection) == kQelOk)
        c->table->ScrollCellIntoView(uint32_t(selection.firstRow), uint32_t(selection.firstColumn), 3);
}

// Returns 1 when the caller may go on and 0 when the commit failed; in that case the error has
// already been passed to the display and the caller need not report it.
int SheetControllerCommitEdit(SheetController* c) {
    const uint32_t mode = SheetControllerGetInputMode(c);
    if (mode == kInputModeValueView) return 1;
    // The typed text is dropped before the message appears, so the views already show the cell's
    // stored content when the user reads it.
    if (SheetControllerIsActiveCellLocked(c)) {
        SheetControllerCancelEdit(c);
        ShowError(c, sheetErrCellLocked);
        return 0;
    }
    if (mode == kInputModePick) {
        // The mode change must come before the return to the anchor. Its refresh writes the
        // table's current selection into the formula, and after the return that would be the
        // edited cell itself instead of the picked one.
        QelError e = SheetControllerSetInputMode(c, kInputModeFormula);
        SheetControllerKeepAnchor(c, false);
        c->refreshNameBox = 1;
        SheetControllerRefreshViews(c);
        if (e != kQelOk) {
            ShowError(c, e);
            return 0;
        }
        return 1;
    }
    EditParseReport detail{};
    // Only a formula entry moves the selection away from the edited cell, so only then is the
    // anchor restored.
    QelError e = SheetControllerFinishEntry(c, mode == kInputModeFormula, &detail);
    ScrollActiveCellIntoView(c);
    if (e == kQelOk) return 1;
    // The parse report goes along only when it holds a status, since other errors have no position
    // in the text to describe.
    ShowError(c, e, detail.status ? &detail : nullptr);
    return 0;
}

// Cancelling works one level at a time: from pick mode it returns to the formula as it was before
// picking, and from the other modes it ends in navigation with the cell's stored text reloaded.
void SheetControllerCancelEdit(SheetController* c) {
    const uint32_t mode = SheetControllerGetInputMode(c);
    QelError e = kQelOk;
    if (mode == kInputModeFormula) SheetControllerKeepAnchor(c, false);
    if (mode == kInputModePick) {
        SheetControllerKeepAnchor(c, false);
        e = SheetControllerSetInputMode(c, kInputModeFormula);
        // The saved text goes in after the mode change, because the refresh inside that change
        // inserts a reference into the input. In the opposite order the restored formula would be
        // altered again.
        if (c->cellInput) {
            c->cellInput->SetText(c->savedInput);
            c->cellInput->SetSelection(c->savedStart, c->savedEnd);
        }
        if (c->savedInput) {
            EngineFree(c->savedInput);
            c->savedInput = nullptr;
        }
        c->refreshNameBox = 1;
        SheetControllerRefreshViews(c);
    } else {
        e = SheetControllerSetInputMode(c, kInputModeNavigate);
        c->reloadInput = 1;
        SheetControllerRefreshViews(c);
        ScrollActiveCellIntoView(c);
    }
    if (e != kQelOk) ShowError(c, e);
}

QelError SheetControllerBeginReferencePick(SheetController* c) {
    // Picking starts only from formula mode. In any other mode the call does nothing and still
    // reports success, so the result alone does not prove that a pick has begun.
    if (SheetControllerGetInputMode(c) != kInputModeFormula) return kQelOk;
    SheetControllerKeepAnchor(c, true);
    QelError e = kQelOk;
    const WCHAR* text = c->cellInput ? c->cellInput->GetText() : nullptr;
    if (c->savedInput) {
        EngineFree(c->savedInput);
        c->savedInput = nullptr;
    }
    if (text) {
        const uint32_t n = WStrLen(text);
        // The copy and the selection stored with it are what SheetControllerCancelEdit puts back.
        // If the copy cannot be made, the controller stays in formula mode, because a pick without
        // it could not be undone.
        c->savedInput = WStrDupN(text, n);
        if (!c->savedInput) e = generalErrMemoryError;
        ClampedSelection(c->cellInput, n, &c->savedStart, &c->savedEnd);
    }
    if (e == kQelOk) e = SheetControllerSetInputMode(c, kInputModePick);
    if (e != kQelOk) ShowError(c, e);
    return e;
}

void SheetControllerShowFormulaValue(SheetController* c) {
    if (!c->cellInput) return;
    const WCHAR* text = c->cellInput->GetText();
    if (!text || text[0] != u'=') return;
    QelError e = SheetControllerSetInputMode(c, kInputModeValueView);
    // The input is about to show a result instead of the formula, so typing is blocked until
    // SheetControllerEndFormulaValue allows it again.
    c->cellInput->SetEditable(false);
    Sheet* sheet = SheetControllerActiveSheet(c);
    CellRange selection;
    if (e == kQelOk && sheet && SheetControllerGetSelection(c, &selection) == kQelOk) {
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoKeepHandle | kCellInfoNumberFormat;
        // The value is that of the cell as stored, so changes typed into the formula since the
        // last commit have no effect on what is shown.
        e = SheetLookupCell(sheet, uint32_t(selection.firstColumn), uint32_t(selection.firstRow), &info, c->locale);
        if (e == kQelOk && (info.flags & kCellInfoExists)) {
            CellDisplayRequest request{};
            request.value = &info.handle->value;
            request.formatCode = info.numberFormatCode;
            request.flags = DocumentUses1904Dates(c->document) ? 1 : 0;
            request.locale = c->locale;
            e = CellFormatForDisplay(&request);
            if (e == kQelOk) {
                c->cellInput->SetText(request.text);
                EngineFree(request.text);
            }
        }
        CellInfoRelease(&info);
    }
    if (e != kQelOk) ShowError(c, e);
}

// The input still holds the result, for example 42, when formula mode is asked for. Unless a
// double-tap reload is pending, the refresh finds no leading equals sign, loads the cell's formula
// text and ends in navigate mode.
void SheetControllerEndFormulaValue(SheetController* c) {
    if (SheetControllerGetInputMode(c) != kInputModeValueView) return;
    if (c->cellInput) c->cellInput->SetEditable(true);
    QelError e = SheetControllerSetInputMode(c, kInputModeFormula);
    if (e != kQelOk) ShowError(c, e);
}

const WCHAR* SheetControllerGetCellClipboardText(SheetController* c) {
    Sheet* sheet = SheetControllerActiveSheet(c);
    CellRange selection;
    if (!sheet || !c->cellInput || SheetControllerGetSelection(c, &selection) != kQelOk) return nullptr;
    CellInfo info;
    CellInfoInit(&info);
    info.flags = kCellInfoKeepHandle | kCellInfoNumberFormat;
    QelError e = SheetLookupCell(sheet, uint32_t(selection.firstColumn), uint32_t(selection.firstRow), &info, c->locale);
    if (e != kQelOk) {
        CellInfoRelease(&info);
        ShowError(c, e);
        return nullptr;
    }
    if (info.flags & kCellInfoExists) {
        // The number formatter may write its full 511 characters: one more holds the terminator.
        WCHAR buffer[kNumberFormatOutChars + 1];
        std::memset(buffer, 0, sizeof(buffer));
        NumberFormatInfo format;
        NumberFormatInfoInit(&format);
        NumberFormatClassify(&format, info.numberFormatCode, c->locale);
        const WCHAR* code = NumberFormatInfoGetCode(&format);
        const Value* result = nullptr;
        uint8_t color[4];
        // Numbers go through the cell's number format, so a formula counts by its result's type.
        // Everything else, including a value whose result cannot be had, is turned into text first
        // and then passes through the format's text handling.
        if (CellValueGetResult(&info.handle->value, &result) == kQelOk && result &&
            (result->type == kValueInt || result->type == kValueNumber)) {
            NumberFormatFormatForWidth(ValueToDouble(result), DocumentUses1904Dates(c->document), 0, nullptr,
                                       c->locale, code, buffer, color);
        } else {
            WCHAR* text = CellValueToText(&info.handle->value, c->locale);
            if (text && text[0])
                NumberFormatFormatText(text, WStrLen(text), buffer, kNumberFormatOutChars, color);
            if (text) EngineFree(text);
        }
        buffer[kNumberFormatOutChars] = 0;
        // The buffer ends with this call, so the text is handed to the input and the caller gets
        // the input's stored text in return.
        c->cellInput->SetStoredText(buffer);
    }
    CellInfoRelease(&info);
    return c->cellInput->GetStoredText();
}

// ---------------------------------------------------------------------------------------------
// Reference insertion and the refresh of the views.

namespace {

// The reference text of the table's selection ("A1", "A1:B2", "1:5", "A:C").
bool SelectionReferenceText(SheetController* c, WCHAR out[40]) {
    CellRange selection;
    if (SheetControllerGetSelection(c, &selection) != kQelOk) return false;
    // The packed form keeps rows in 16 bits and columns in 8, the same limits as the anchor
    // fields.
    PackedRange range{uint16_t(selection.firstRow), uint8_t(selection.firstColumn), uint16_t(selection.lastRow),
                      uint8_t(selection.lastColumn)};
    RangeToText(out, &range);
    return true;
}

// Builds prefix + middle + reference + suffix into a new pool string.
WCHAR* Splice(const WCHAR* text, uint32_t prefix, const WCHAR* joiner, const WCHAR* reference, uint32_t from,
              uint32_t length, uint32_t* caret) {
    const uint32_t referenceLength = WStrLen(reference);
    // The two extra characters are one joiner and the terminator, so a joiner longer than one
    // character would overrun. The text kept from the source fits in length because from is not
    // less than prefix. Replacing 8 to 10 of =SUM(A1,B2) with C3 gives 11 characters and a caret
    // of 10. The caller frees the result.
    auto* out = static_cast<WCHAR*>(EngineAlloc((size_t(length) + referenceLength + 2) * sizeof(WCHAR)));
    if (!out) return nullptr;
    uint32_t k = 0;
    for (uint32_t i = 0; i < prefix; ++i) out[k++] = text[i];
    for (const WCHAR* j = joiner; *j; ++j) out[k++] = *j;
    for (uint32_t i = 0; i < referenceLength; ++i) out[k++] = reference[i];
    *caret = k;
    for (uint32_t i = from; i < length; ++i) out[k++] = text[i];
    out[k] = 0;
    return out;
}

// The cell input's text with its clamped selection and the reference of the table's selection.
struct ReferenceEdit {
    IFormulaBar* input;
    // The text is borrowed from the input and not freed here.
    const WCHAR* t;
    // These are the text's length and the selection's start and end, with s <= e <= n.
    uint32_t n, s, e;
    WCHAR reference[40];
};

bool BeginReferenceEdit(SheetController* c, ReferenceEdit* r) {
    r->input = c->cellInput;
    if (!r->input || !SelectionReferenceText(c, r->reference)) return false;
    r->t = r->input->GetText();
    if (!r->t) r->t = u"";
    r->n = WStrLen(r->t);
    ClampedSelection(r->input, r->n, &r->s, &r->e);
    return true;
}

void InsertPickedReference(SheetController* c) {
    ReferenceEdit r;
    if (!BeginReferenceEdit(c, &r)) return;
    IFormulaBar* input = r.input;
    const WCHAR* t = r.t;
    const WCHAR* reference = r.reference;
    const uint32_t n = r.n;
    uint32_t s = r.s, e = r.e;
    // A non-empty selection is replaced as it stands. Since the inserted reference is left
    // selected below, the next pick replaces the previous one instead of adding to it.
    if (s == e) {
        const WCHAR separator = SheetControllerListSeparator(c->locale);
        uint32_t i = s;
        // A caret just before a closing parenthesis belongs to the argument on its left, so the
        // search starts one character earlier.
        if (i < n && t[i] == u')' && i > 0) --i;
        // The walk goes left to the nearest operator and stops before index 0, where the formula's
        // equals sign stands. Spaces are passed over.
        for (; i >= 1; --i) {
            const WCHAR ch = i < n ? t[i] : 0;
            if (ch == u' ' || !SheetControllerIsOperatorChar(ch)) continue;
            // An opening parenthesis or separator marks the start of an argument, and the whole
            // argument up to the next separator or closing parenthesis is replaced. In =SUM(A1,B2)
            // with the caret at 10, the comma at 7 gives the span 8 to 10, so picking C3 yields
            // =SUM(A1,C3). Any other operator ends the walk, and the reference goes in at the
            // caret.
            if ((ch == u'(' || ch == separator) && i != s) {
                s = i + 1;
                e = s;
                while (e < n && t[e] != separator && t[e] != u')') ++e;
            }
            break;
        }
    }
    uint32_t caret = 0;
    WCHAR* text = Splice(t, s, u"", reference, e, n, &caret);
    if (!text) return;
    input->SetText(text);
    // Keeping the new reference selected is what lets the following pick overwrite it.
    input->SetSelection(s, caret);
    EngineFree(text);
}

void InsertFormulaReference(SheetController* c) {
    ReferenceEdit r;
    if (!BeginReferenceEdit(c, &r)) return;
    IFormulaBar* input = r.input;
    const WCHAR* t = r.t;
    const WCHAR* reference = r.reference;
    const uint32_t n = r.n;
    uint32_t s = r.s, e = r.e;
    // Nothing may go before the "=": a caret at the very start inserts right after it.
    if (s == 0 && n > 0) {
        s = 1;
        if (e < s) e = s;
    }
    const WCHAR before = s > 0 ? t[s - 1] : u'=';
    WCHAR joiner[2] = {0, 0};
    // After an operand or a closing parenthesis a bare reference would run into it. At the end of
    // =A1 a plus gives =A1+B2, and after =SUM(A1) it gives =SUM(A1)+B2. Inside =SUM(A1) just
    // before the parenthesis, the list separator gives =SUM(A1,B2). After an open operator, as in
    // =A1+, nothing is needed.
    if (!SheetControllerIsOperatorChar(before) || before == u')')
        joiner[0] = (s == n || before == u')') ? u'+' : SheetControllerListSeparator(c->locale);
    uint32_t k = 0;
    WCHAR* text = Splice(t, s, joiner, reference, e, n, &k);
    if (!text) return;
    input->SetText(text);
    const uint32_t length = WStrLen(text);
    // With no operator right after the new reference, there is no following argument to move to
    // and the caret stays behind the reference.
    if (k == s || k >= length || !SheetControllerIsOperatorChar(text[k])) {
        input->SetSelection(k, k);
    } else {
        // The operators are skipped so that the next operand becomes the selection: after A1 in
        // =SUM(A1,B2) is replaced with C3, k is 7 and B2 at 8 to 10 is selected, ready for the
        // next reference.
        uint32_t first = k;
        while (first < length && SheetControllerIsOperatorChar(text[first])) ++first;
        // Only operators remain, as in =SUM(A1,B2) with k at 10, so the caret goes back to just
        // before the closing parenthesis.
        if (first == length) first = k;
        uint32_t last = first;
        while (last < length && !SheetControllerIsOperatorChar(text[last])) ++last;
        if (last == length) last = k;
        input->SetSelection(first, last);
    }
    EngineFree(text);
}

} // namespace

void SheetControllerRefreshViews(SheetController* c) {
    if (c->refreshNameBox) {
        // Requests are cleared as they are taken up, so a refresh reached again from within this
        // work does not repeat it.
        c->refreshNameBox = 0;
        if (c->nameBox) {
            CellRange selection;
            if (c->document && SheetControllerGetSelection(c, &selection) == kQelOk) {
                WCHAR address[16];
                // The name box shows only the first cell of the selection, so B2:D5 appears as B2.
                CellAddressToText(address, uint16_t(selection.firstRow), uint8_t(selection.firstColumn));
                c->nameBox->SetText(address);
            } else {
                c->nameBox->SetText(nullptr);
            }
        }
    }
    if (!c->reloadInput) return;
    IFormulaBar* input = c->cellInput;
    // With no input to fill the request is dropped, so it does not fire later when an input is
    // attached.
    if (!input) {
        c->reloadInput = 0;
        return;
    }
    if (!c->document) {
        c->reloadInput = 0;
        input->SetText(nullptr);
        input->SetSelection(0, 0);
        return;
    }
    const uint32_t mode = SheetControllerGetInputMode(c);
    if (mode == kInputModePick) {
        c->reloadInput = 0;
        InsertPickedReference(c);
    } else if (mode == kInputModeFormula && c->reloadAfterDoubleTap) {
        // A double tap starts editing at the newly selected cell, so the cell's own text is loaded
        // and the cell becomes the anchor, where otherwise its reference would be inserted.
        CellRange selection;
        if (SheetControllerGetSelection(c, &selection) != kQelOk) return; // the reload stays asked for
        c->reloadInput = 0;
        SheetControllerLoadCellText(c, input, nullptr);
        c->anchorColumn = uint8_t(selection.firstColumn);
        c->anchorRow = uint16_t(selection.firstRow);
        c->reloadAfterDoubleTap = 0;
    } else if (mode == kInputModeFormula) {
        c->reloadInput = 0;
        const WCHAR* t = input->GetText();
        // A single leading equals sign means a formula is being built, and the selected cell is
        // added to it. A text such as 12 or ==A1 takes the other path, which loads the selected
        // cell and leaves formula mode.
        if (t && t[0] == u'=' && t[1] != u'=') {
            InsertFormulaReference(c);
        } else {
            // The input's text may change under the load: keep a copy as the fallback.
            WCHAR* fallback = t ? WStrDup(t) : nullptr;
            SheetControllerLoadCellText(c, input, fallback);
            if (fallback) EngineFree(fallback);
            QelError e = SheetControllerSetInputMode(c, kInputModeNavigate);
            if (e != kQelOk) ShowError(c, e);
        }
    } else {
        c->reloadInput = 0;
        SheetControllerLoadCellText(c, input, nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Opening, closing, sheets and charts.

void SheetControllerBindDocument(SheetController* c) {
    // All three parts are needed, so the call does nothing until session, table and document are
    // present. It can be made again after a table has been attached late.
    if (!c->session || !c->table || !c->document) return;
    EditSessionSetDocument(c->session, c->document);
    c->table->SetDocument(c->document);
}

QelError SheetControllerLoadDocument(SheetController* c, const EngineHost* host, Document** out,
                                     uint32_t fileWord, uint32_t openMode) {
    (void)fileWord;
    WCHAR* password = nullptr;
    bool first = true;
    QelError e;
    // The first attempt goes without a password. Only the password error leads to another round;
    // success and every other error leave the loop at once.
    for (;;) {
        e = DocumentOpen(host, &c->document, 1, c->locale, openMode, password);
        if (e != sheetErrPassword) break;
        if (!c->passwordDisplay) {
            e = generalErrUnknownError;
            break;
        }
        // The first refusal merely shows that the document needs a password, so the message waits
        // until one that was entered has failed.
        if (!first) ShowError(c, sheetErrPassword);
        e = c->passwordDisplay->AskPassword(&password);
        if (e != kQelOk) break;
        // Success with a null password means that the user gave up, which gets its own code so
        // callers can tell it from a failed open.
        if (!password) {
            e = sheetErrPasswordCancelled;
            break;
        }
        first = false;
    }
    // A successful open keeps its own copy of the password; ours is wiped and freed either way.
    if (password) {
        // The volatile pointer keeps the compiler from dropping these writes as useless just
        // before the memory is freed.
        for (volatile WCHAR* p = password; *p; ++p) *p = 0;
        EngineFree(password);
    }
    if (e != kQelOk) return e;
    if (out) *out = c->document;
    SheetControllerBindDocument(c);
    if (c->table) {
        c->table->SetNotePopup(nullptr, 0, 0);
        c->table->ResetView();
    }
    // Write protection is only announced here; the document stays open and the load still
    // succeeds.
    if (DocumentIsWriteProtected(c->document)) ShowError(c, sheetErrWriteProtected);
    return kQelOk;
}

QelError SheetControllerOpenFile(SheetController* c, const WCHAR* path, const WCHAR* stamp) {
    // One document at a time: whatever is still open goes first, so nothing is leaked.
    if (c->session || c->document) SheetControllerCloseDocument(c);
    // The session must be in place before the document is bound, because
    // SheetControllerBindDocument does nothing without one.
    QelError e = EditSessionCreate(&c->host, c->locale, &c->session);
    if (e != kQelOk) return e;
    e = EditSessionOpenDocument(c->session, path, stamp);
    // A session without a document serves nothing; a failed replay keeps the opened document.
    if (e != kQelOk && !c->document) {
        EditSessionDestroy(c->session);
        c->session = nullptr;
    }
    // The refresh also follows a failed open: with no document it clears the name box and the
    // input, so nothing of the earlier workbook stays visible.
    c->reloadInput = 1;
    c->refreshNameBox = 1;
    SheetControllerRefreshViews(c);
    if (c->cellInput) {
        c->cellInput->SetInCellEditing(false);
        // A workbook opened with its stored results builds its chain at the first edit, which
        // finds any circular cells then and refuses itself; the first screen does not wait for it.
        c->cellInput->SetEditable(!SheetDocumentHasOffGridParts(c->document) &&
                                  ((c->document && CalcChainIsDeferred(c->document)) ||
                                   !SheetDocumentHasCircularCells(c->document)));
    }
    return e;
}

void SheetControllerCloseDocument(SheetController* c) {
    // The table lets go of the document before it is closed, so it does not keep a pointer to a
    // closed one. Both fields are set to null afterwards, which lets SheetControllerOpenFile and
    // SheetControllerDestroy see that nothing is open.
    if (c->table) c->table->SetDocument(nullptr);
    DocumentClose(c->document);
    c->document = nullptr;
    EditSessionDestroy(c->session);
    c->session = nullptr;
}

void SheetControllerActivateSheet(SheetController* c, const WCHAR* name) {
    if (!name || !name[0]) return;
    if (!c->document) {
        ShowError(c, sheetErrNoDocument);
        return;
    }
    // Any entry in progress is left before the sheet changes, since the modes and the anchor refer
    // to the sheet that was active until now.
    QelError e = SheetControllerSetInputMode(c, kInputModeNavigate);
    if (e != kQelOk) ShowError(c, e);
    const uint32_t count = DocumentGetSheetCount(c->document);
    for (uint32_t i = 0; i < count; ++i) {
        Sheet* sheet = DocumentGetSheet(c->document, i);
        const uint32_t type = SheetGetType(sheet);
        const WCHAR* sheetName = SheetGetName(sheet);
        // Only a visible sheet of type 0 or 2 with a matching name is activated. If none matches,
        // the loop runs out silently and the active sheet stays, though the mode has already
        // changed.
        if ((type != 0 && type != 2) || SheetGetVisibility(sheet) != 0 || !sheetName ||
            WStrCompare(sheetName, name) != 0)
            continue;
        if (c->table) c->table->SetNotePopup(nullptr, 0, 0);
        DocumentSetActiveSheet(c->document, sheet);
        if (c->table) {
            c->table->ResetView();
            c->table->SetOutsideCell(true);
        }
        // The new sheet has its own selection, so both the name box and the input must be filled
        // again.
        c->reloadInput = 1;
        c->refreshNameBox = 1;
        SheetControllerRefreshViews(c);
        return;
    }
}

QelError SheetControllerCheckActiveCellMerge(SheetController* c) {
    if ((c->table && c->table->IsChartActive()) || !c->cellInput || !c->document) return kQelOk;
    Sheet* sheet = SheetControllerActiveSheet(c);
    CellRange selection;
    QelError e = SheetControllerGetSelection(c, &selection);
    if (e != kQelOk) return e;
    DynArray merged{};
    e = SheetGetMergedRanges(sheet, &merged);
    if (e == kQelOk) {
        for (uint32_t i = 0; i < merged.count; ++i) {
            const auto* r = static_cast<const CellRange*>(DynArrayAt(&merged, i));
            const int32_t row = selection.firstRow, column = selection.firstColumn;
            // The top-left cell of a merged range passes and the cells it covers do not: with
            // B2:C3 merged, B2 is accepted while C2, B3 and C3 give the overlap error.
            if (row >= r->firstRow && row <= r->lastRow && column >= r->firstColumn && column <= r->lastColumn &&
                (row != r->firstRow || column != r->firstColumn)) {
                e = sheetErrMergedOverlap;
                break;
            }
        }
    }
    // Reached after a match, after a full scan and after a failed query alike, so the list is
    // released in each case.
    DynArrayFree(&merged);
    return e;
}

QelError SheetControllerShowChartItemInfo(SheetController* c) {
    if (!c->chartItemDisplay || !c->table) return kQelOk;
    // The structure starts out zeroed because it is freed below even when the table could not fill
    // it.
    ChartItemInfo info{};
    QelError e = c->table->GetChartItemInfo(&info);
    if (e == kQelOk) e = c->chartItemDisplay->Show(info);
    ChartItemInfoFree(&info);
    return e;
}

QelError SheetControllerShowChartAxisInfo(SheetController* c) {
    if (!c->chartAxisDisplay || !c->table) return kQelOk;
    ChartAxisInfo info{};
    QelError e = c->table->GetChartAxisInfo(&info);
    // An axis without entries shows nothing and still counts as success.
    if (e == kQelOk && info.entries.count > 0) e = c->chartAxisDisplay->Show(info);
    WStrListFree(&info.entries);
    return e;
}

// Releases what SheetControllerGetChartNames hands out, skipping null names. The list is left
// empty, so freeing it a second time does nothing and it can be filled again.
void SheetStringListFree(SheetStringList* list) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->items[i]) EngineFree(list->items[i]);
    if (list->items) EngineFree(list->items);
    list->items = nullptr;
    list->count = 0;
}

