// The command dispatcher: every menu, toolbar and dialog command reaches the engine here by its
// code. It checks whether the command may run (input mode, document, circular cells, protection,
// locked and merged cells), runs the command's dialog and carries the command out through the
// edit session; the heading menu's commands come through the heading entry.
#include "sheet/edit/SheetController.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartData.h"
#include "workbook/chart/ChartGallery.h"
#include "workbook/engine/charts/ChartModel.h"
#include "sheet/edit/EditSession.h"
#include "sheet/edit/Sort.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellText.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/WorkbookStructure.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/formula/CellRef.h"

namespace {

constexpr uint32_t kAllowFormatCells = 4, kAllowFormatColumns = 8, kAllowFormatRows = 16;
constexpr uint32_t kAllowInsertColumns = 32, kAllowInsertRows = 64, kAllowDeleteColumns = 256;
constexpr uint32_t kAllowDeleteRows = 512, kAllowSort = 2048;

void Reset(SheetController* c) {
    if (c->table) c->table->ResetView();
}

void Refresh(SheetController* c) {
    c->refreshNameBox = 1;
    c->reloadInput = 1;
    SheetControllerRefreshViews(c);
}

// Runs the dialog when there is one; *cancelled when the user backed out.
QelError RunDialog(SheetController* c, IDialogExecution* dialog, bool* cancelled) {
    *cancelled = false;
    if (!dialog) return kQelOk;
    uint32_t result = 0;
    QelError e = dialog->Execute(c, &result);
    if (e == kQelOk && (result == 1 || result == 2)) *cancelled = true;
    return e;
}

// The data record of the dialog, or the caller's defaults when no dialog is given.
template <typename T> T* DataOf(IDialogExecution* dialog, T* fallback) {
    void* data = dialog ? dialog->GetData() : nullptr;
    return data ? static_cast<T*>(data) : fallback;
}

// Ends any typing, then refuses a read-only document or an operation the protection forbids.
QelError Preamble(SheetController* c, uint32_t allowBit) {
    QelError e = SheetControllerSetInputMode(c, kInputModeNavigate);
    if (e != kQelOk) return e;
    if (SheetDocumentHasCircularCells(c->document)) return SheetDocumentReadOnlyError(c->document);
    if (allowBit && !SheetIsOperationAllowed(SheetControllerActiveSheet(c), allowBit))
        return sheetErrProtectedOperation;
    return kQelOk;
}

bool SelectionHasLockedCell(SheetController* c, const CellRange& r) {
    return SheetRangeHasLockedCell(SheetControllerActiveSheet(c), uint32_t(r.firstRow),
                                   uint32_t(r.firstColumn), uint32_t(r.lastRow), uint32_t(r.lastColumn));
}

CellRange Normalised(CellRange r) {
    RangeNormalize(&r.firstColumn, &r.firstRow, &r.lastColumn, &r.lastRow);
    return r;
}

bool Meets(const CellRange& a, const CellRange& b) {
    CellRange meet;
    CellRangeIntersect(&meet, &a, &b);
    return meet.firstRow <= meet.lastRow && meet.firstColumn <= meet.lastColumn;
}

// The search from the active cell (or from the start after a restart); a match becomes the
// active sheet's selection.
QelError FindInDocument(SheetController* c) {
    FindRequest request{c->findScope, c->findText, c->findRestart};
    QelError e = WorkbookFind(c->document, &request);
    c->findRestart = request.restart;
    return e;
}

QelError RunFind(SheetController* c) {
    if (!c->findText) return kQelOk;
    CellRange before;
    (void)SheetControllerGetSelection(c, &before);
    QelError e = FindInDocument(c);
    if (e == generalErrItemNotFound) {
        c->findRestart = 1;
        return e;
    }
    if (e != kQelOk) return e;
    c->findRestart = 0;
    CellRange after;
    if (c->table && SheetControllerGetSelection(c, &after) == kQelOk) c->table->RevealFoundCell(before, after);
    Refresh(c);
    return kQelOk;
}

// ---------------------------------------------------------------------------------------------

QelError InsertFunction(SheetController* c, uint32_t entryMode, IDialogExecution* dialog, bool confirmed) {
    IFormulaBar* input = c->cellInput;
    if (!input) return generalErrUnknownError;
    if (!confirmed) {
        QelError e = SheetControllerSetInputMode(c, kInputModeNavigate);
        if (e != kQelOk) return e;
        if (SheetDocumentHasCircularCells(c->document)) return SheetDocumentReadOnlyError(c->document);
        if (SheetControllerIsActiveCellLocked(c)) return sheetErrCellLocked;
        bool cancelled;
        if ((e = RunDialog(c, dialog, &cancelled)) != kQelOk || cancelled) return e;
    }
    SheetInsertFunctionData none{};
    const SheetInsertFunctionData* data = DataOf(dialog, &none);
    const WCHAR* f = data->text ? data->text : u"";
    const WCHAR* t = input->GetText();
    if (!t) t = u"";
    const uint32_t n = WStrLen(t), fn = WStrLen(f);
    auto* text = static_cast<WCHAR*>(EngineAlloc((size_t(n) + fn + 3) * sizeof(WCHAR)));
    if (!text) return generalErrMemoryError;
    uint32_t k = 0, offset;
    auto append = [&](const WCHAR* p, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) text[k++] = p[i];
    };
    if (entryMode == kInputModeNavigate) {
        if (t[0] != u'=') {
            append(u"=", 1);
            append(f, fn);
            offset = 1;
        } else {
            append(t, n);
            append(u"+", 1);
            append(f, fn);
            offset = n;
        }
    } else {
        uint32_t s = 0, e = 0;
        input->GetSelection(&s, &e);
        if (s > n) s = n;
        if (e > n) e = n;
        if (e < s) e = s;
        if (s == 0) {
            append(u"=", 1);
            append(f, fn);
            append(t + e, n - e);
            offset = 1;
        } else {
            append(t, s);
            static const char16_t kJoiners[] = u" !&(*+,-/:<=>^";
            const bool joined = e > 0 && WStrFindChar(reinterpret_cast<const WCHAR*>(kJoiners), t[e - 1]) >= 0;
            if (!joined) append(u"+", 1);
            append(f, fn);
            offset = s;
        }
    }
    text[k] = 0;
    input->SetText(text);
    const WCHAR separator = SheetControllerListSeparator(c->locale);
    int32_t open = -1, sep = -1, close = -1;
    for (uint32_t i = offset; i < k; ++i) {
        const uint32_t p = i - offset;
        if (open < 0 && text[i] == u'(') open = int32_t(p);
        if (sep < 0 && text[i] == separator) sep = int32_t(p);
        if (close < 0 && text[i] == u')') close = int32_t(p);
    }
    int32_t q = sep >= 0 && close >= 0 ? (sep < close ? sep : close) : (sep >= 0 ? sep : close);
    if (open >= 0 && q >= 0) input->SetSelection(offset + uint32_t(open) + 1, offset + uint32_t(q));
    EngineFree(text);
    QelError e = SheetControllerSetInputMode(c, kInputModeFormula);
    SheetControllerKeepAnchor(c, true);
    return e;
}

// A cell that holds nothing (none stored, or a blank one).
bool CellIsEmpty(Sheet* sheet, uint32_t row, uint32_t column, const EngineLocale* locale) {
    CellInfo info;
    CellInfoInit(&info);
    info.flags = kCellInfoKeepHandle;
    if (SheetLookupCell(sheet, column, row, &info, locale) != kQelOk) return false;
    const bool empty =
        !(info.flags & kCellInfoExists) || !info.handle || info.handle->value.value.type == kValueEmpty;
    CellInfoRelease(&info);
    return empty;
}

// The chart record's source range as the journal carries it.
PackedRange ChartSpecPackedRange(const ChartSpec* spec) {
    return PackedRange{uint16_t(spec->first.row), uint8_t(spec->first.column), uint16_t(spec->last.row),
                       uint8_t(spec->last.column)};
}

QelError InsertChart(SheetController* c, IDialogExecution* dialog, bool confirmed) {
    ChartSpec local{};
    ChartSpec* r = DataOf(dialog, &local);
    Sheet* sheet = SheetControllerActiveSheet(c);
    QelError e = kQelOk;
    if (!confirmed) {
        if ((e = Preamble(c, 0)) != kQelOk) return e;
        CellRange selection;
        if ((e = SheetControllerGetSelection(c, &selection)) != kQelOk) return e;
        selection = Normalised(selection);
        ChartSpecFree(r);
        std::memset(static_cast<void*>(r), 0, sizeof(*r));
        r->first.sheet = r->last.sheet = sheet;
        r->first.row = selection.firstRow;
        r->first.column = selection.firstColumn;
        r->last.row = selection.lastRow;
        r->last.column = selection.lastColumn;
        r->seriesInColumns = 1;
        r->type = kChartBar;
        if ((e = ChartSpecSetSeriesCount(r)) == kQelOk)
            e = DocumentMakeUniqueSheetName(c->document, EngineLocaleChartSheetBaseName(c->locale), &r->title);
        bool cancelled = false;
        if (e == kQelOk) e = RunDialog(c, dialog, &cancelled);
        if (e != kQelOk || cancelled) {
            if (r == &local) ChartSpecFree(&local);
            return e;
        }
    }
    uint32_t count = r->seriesCount;
    auto* dataSheet = static_cast<Sheet*>(r->first.sheet);
    if (r->type != kChartScatter && count >= 2 && dataSheet) {
        const uint32_t fr = uint32_t(r->first.row), fc = uint32_t(r->first.column);
        const uint32_t lr = uint32_t(r->last.row), lc = uint32_t(r->last.column);
        // A first row (column) of texts holds the headings, not data.
        if (ChartRowIsAllText(dataSheet, fc, lc, fr, c->locale)) {
            ++r->first.row;
            if (!r->seriesInColumns) --count;
        } else if (ChartColumnIsAllText(dataSheet, fr, lr, fc, c->locale)) {
            ++r->first.column;
            if (r->seriesInColumns) --count;
        } else if (fr < lr && fc < lc && CellIsEmpty(dataSheet, fr, fc, c->locale)) {
            // The usual table leaves its corner empty: texts right of it are the series' headings
            // and texts below it the categories, so each such row or column is left out.
            const bool headingRow = ChartRowIsAllText(dataSheet, fc + 1, lc, fr, c->locale) != 0;
            const bool headingColumn = ChartColumnIsAllText(dataSheet, fr + 1, lr, fc, c->locale) != 0;
            if (headingRow) {
                ++r->first.row;
                if (!r->seriesInColumns) --count;
            }
            if (headingColumn) {
                ++r->first.column;
                if (r->seriesInColumns) --count;
            }
        }
    }
    const PackedRange range = ChartSpecPackedRange(r);
    e = EditSessionInsertChart(c->session, ChartGalleryFromSpec(r), dataSheet, &range, r->title, r->xTitle, r->yTitle,
                               !r->seriesInColumns, r->seriesTitles, uint16_t(count), c->locale);
    if (r == &local) ChartSpecFree(&local);
    if (e == kQelOk) Refresh(c);
    return e;
}

QelError EditChart(SheetController* c, IDialogExecution* dialog, bool confirmed) {
    ChartSpec local{};
    ChartSpec* r = DataOf(dialog, &local);
    QelError e = kQelOk;
    if (!confirmed) {
        if ((e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk) return e;
        if (c->table) c->table->GetChartInfo(r);
        r->readOnly = SheetDocumentHasCircularCells(c->document) ? 1 : 0;
        bool cancelled = false;
        if ((e = RunDialog(c, dialog, &cancelled)) != kQelOk || cancelled) {
            if (r == &local) ChartSpecFree(&local);
            return e;
        }
    }
    if (!r->readOnly && c->table) {
        const int32_t chart = c->table->GetSelectedChart();
        const PackedRange range = ChartSpecPackedRange(r);
        e = EditSessionEditChart(c->session, ChartGalleryFromSpec(r), uint32_t(chart < 0 ? 0 : chart),
                                 static_cast<Sheet*>(r->first.sheet), &range, r->title, r->xTitle, r->yTitle,
                                 !r->seriesInColumns, r->seriesTitles, r->seriesCount);
        if (e == kQelOk) {
            c->table->ResetView();
            c->table->SetSelectedChart(chart);
            Refresh(c);
        }
    }
    if (r == &local) ChartSpecFree(&local);
    return e;
}

// The hidden run around a single row or column, as command 32 or 34 shows it.
void RunToShow(bool (*hidden)(const Sheet*, uint32_t), const Sheet* sheet, uint32_t limit, uint32_t* f,
               uint32_t* l) {
    if (*f != *l) return;
    const bool wasHidden = hidden(sheet, *f);
    while (*f > 0 && hidden(sheet, *f - 1)) --*f;
    if (wasHidden)
        while (*l < limit && hidden(sheet, *l + 1)) ++*l;
}

bool RowHidden(const Sheet* sheet, uint32_t row) { return SheetIsRowHidden(sheet, row); }
bool ColumnHidden(const Sheet* sheet, uint32_t column) { return SheetIsColumnHidden(sheet, column); }

QelError Execute(SheetController* c, uint32_t code, IDialogExecution* dialog, bool confirmed, uint32_t mode) {
    EditSession* session = c->session;
    Sheet* sheet = SheetControllerActiveSheet(c);
    CellRange selection{};
    QelError e = SheetControllerGetSelection(c, &selection);
    if (e != kQelOk) return e;
    selection = Normalised(selection);
    const bool typing = mode == kInputModeText || mode == kInputModeFormula;
    bool cancelled = false;
    switch (code) {
    case kSheetCmdUndo:
        if ((e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk) return e;
        if ((e = EditSessionUndo(session)) != kQelOk) return e;
        Reset(c);
        Refresh(c);
        return kQelOk;
    case kSheetCmdRedo:
        if ((e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk) return e;
        if ((e = EditSessionRedo(session)) != kQelOk) return e;
        Refresh(c);
        return kQelOk;
    case kSheetCmdCut:
        if (typing) {
            if (c->cellInput) c->cellInput->ClipboardCommand(2);
            return kQelOk;
        }
        if (SheetDocumentHasCircularCells(c->document)) return SheetDocumentReadOnlyError(c->document);
        if (SelectionHasLockedCell(c, selection)) return sheetErrCellLocked;
        if ((e = SheetControllerCheckSelectionMerges(c)) != kQelOk) return e;
        return EditSessionCut(session);
    case kSheetCmdCopy:
        if (typing) {
            if (c->cellInput) c->cellInput->ClipboardCommand(3);
            return kQelOk;
        }
        if (SheetDocumentHasCircularCells(c->document)) return SheetDocumentReadOnlyError(c->document);
        e = SheetControllerCheckSelectionMerges(c);
        if (e == sheetErrMergedOverlap) {
            if (c->errorDisplay) (void)c->errorDisplay->ShowError(e, nullptr);
        } else if (e != kQelOk) {
            return e;
        }
        return EditSessionCopy(session);
    case kSheetCmdPaste:
        if (typing) {
            if (c->cellInput) c->cellInput->ClipboardCommand(4);
            return kQelOk;
        }
        if (SheetDocumentHasCircularCells(c->document)) return SheetDocumentReadOnlyError(c->document);
        if (SelectionHasLockedCell(c, selection)) return sheetErrCellLocked;
        if ((e = EditSessionPaste(session)) != kQelOk) return e;
        Reset(c);
        Refresh(c);
        return kQelOk;
    case kSheetCmdClearContents:
        if (mode != kInputModeNavigate && (e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk)
            return e;
        if (SheetDocumentHasCircularCells(c->document)) return SheetDocumentReadOnlyError(c->document);
        if (SelectionHasLockedCell(c, selection)) return sheetErrCellLocked;
        if ((e = EditSessionClearCells(session)) != kQelOk) return e;
        c->reloadInput = 1;
        SheetControllerRefreshViews(c);
        return kQelOk;
    case kSheetCmdInsertSheet: {
        SheetInsertSheetData local{};
        SheetInsertSheetData* data = DataOf(dialog, &local);
        if (!confirmed) {
            data->position = 0;
            if ((e = Preamble(c, 0)) != kQelOk) return e;
            if ((e = RunDialog(c, dialog, &cancelled)) != kQelOk || cancelled) return e;
        }
        const int32_t active = SheetGetIndex(sheet);
        uint32_t index = 0;
        if (data->position == 0) index = DocumentGetSheetCount(c->document);
        if (data->position == 1) index = uint32_t(active);
        if (data->position == 2) index = uint32_t(active) + 1;
        if ((e = EditSessionInsertSheet(session, index, c->locale)) != kQelOk) return e;
        Reset(c);
        Refresh(c);
        return kQelOk;
    }
    case kSheetCmdInsertRows:
    case kSheetCmdInsertColumns: {
        const bool rows = code == kSheetCmdInsertRows;
        SheetCountData local{1};
        SheetCountData* data = DataOf(dialog, &local);
        if (!confirmed) {
            data->count = 1;
            if ((e = Preamble(c, rows ? kAllowInsertRows : kAllowInsertColumns)) != kQelOk) return e;
            if ((e = RunDialog(c, dialog, &cancelled)) != kQelOk || cancelled) return e;
        }
        if (c->table) c->table->ClearNotePopup();
        e = rows ? EditSessionInsertCells(session, sheet, selection.firstRow, -1, data->count)
                 : EditSessionInsertCells(session, sheet, -1, selection.firstColumn, data->count);
        if (e != kQelOk) return e;
        Reset(c);
        Refresh(c);
        return kQelOk;
    }
    case kSheetCmdInsertFunction:
        return InsertFunction(c, mode, dialog, confirmed);
    case kSheetCmdInsertChart:
        return InsertChart(c, dialog, confirmed);
    case kSheetCmdEditChart:
        return EditChart(c, dialog, confirmed);
    case kSheetCmdDeleteSheet:
        if (!confirmed) {
            if ((e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk) return e;
            if (SheetDocumentHasCircularCells(c->document)) return SheetDocumentReadOnlyError(c->document);
            if (DocumentGetSheetCount(c->document) == 1) return sheetErrOnlySheet;
            if ((e = RunDialog(c, dialog, &cancelled)) != kQelOk || cancelled) return e;
        }
        if ((e = EditSessionDeleteSheet(session, sheet)) != kQelOk) return e;
        Reset(c);
        Refresh(c);
        return kQelOk;
    case kSheetCmdDeleteRows:
    case kSheetCmdDeleteColumns: {
        const bool rows = code == kSheetCmdDeleteRows;
        SheetCountData local{};
        SheetCountData* data = DataOf(dialog, &local);
        if (!confirmed) {
            data->count = rows ? uint32_t(selection.lastRow - selection.firstRow + 1)
                               : uint32_t(selection.lastColumn - selection.firstColumn + 1);
            if ((e = Preamble(c, rows ? kAllowDeleteRows : kAllowDeleteColumns)) != kQelOk) return e;
            if ((e = RunDialog(c, dialog, &cancelled)) != kQelOk || cancelled) return e;
            if (data->count == 0) return kQelOk;
            if (rows) {
                uint64_t last = uint64_t(selection.firstRow) + data->count - 1;
                if (last > 65535) last = 65535;
                if (SheetRangeHasLockedCell(sheet, uint32_t(selection.firstRow), 0, uint32_t(last), 255))
                    return sheetErrCellLocked;
            } else {
                uint64_t last = uint64_t(selection.firstColumn) + data->count - 1;
                if (last > 255) last = 255;
                if (SheetRangeHasLockedCell(sheet, 0, uint32_t(selection.firstColumn), 65535, uint32_t(last)))
                    return sheetErrCellLocked;
            }
        }
        if (c->table) c->table->ClearNotePopup();
        e = rows ? EditSessionDeleteCells(session, sheet, selection.firstRow, -1, data->count)
                 : EditSessionDeleteCells(session, sheet, -1, selection.firstColumn, data->count);
        if (e != kQelOk) return e;
        Reset(c);
        Refresh(c);
        return kQelOk;
    }
    case kSheetCmdFind:
    case kSheetCmdFindGiven: {
        SheetFindData local{};
        SheetFindData* data = DataOf(dialog, &local);
        if (code == kSheetCmdFind) {
            data->scope = c->findScope;
            data->text = c->findText ? WStrDup(c->findText) : nullptr;
            if ((e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk) return e;
            if ((e = RunDialog(c, dialog, &cancelled)) != kQelOk || cancelled) return e;
        } else if ((e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk) {
            return e;
        }
        // The controller keeps the text the dialog hands back. A new text is looked for from the
        // active cell on; only a failed search (or a fresh start) begins again at the first cell.
        c->findScope = data->scope;
        if (data->text) {
            if (c->findText) EngineFree(c->findText);
            c->findText = data->text;
            data->text = nullptr;
        }
        return RunFind(c);
    }
    case kSheetCmdFindNext:
        if ((e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk) return e;
        return RunFind(c);
    case kSheetCmdSheetNameProtection: {
        SheetNameProtectionData local{};
        SheetNameProtectionData* data = DataOf(dialog, &local);
        const WCHAR* name = SheetGetName(sheet);
        if (!confirmed) {
            if ((e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk) return e;
            if (SheetDocumentHasCircularCells(c->document)) return SheetDocumentReadOnlyError(c->document);
            std::memset(data->name, 0, sizeof(data->name));
            for (uint32_t i = 0; name && name[i] && i < 31; ++i) data->name[i] = name[i];
            data->isProtected = SheetIsProtected(sheet) ? 1 : 0;
            if ((e = RunDialog(c, dialog, &cancelled)) != kQelOk || cancelled) return e;
        }
        data->name[31] = 0;
        if (!name || WStrCompare(name, data->name) != 0)
            if ((e = EditSessionRenameSheet(session, sheet, data->name)) != kQelOk) return e;
        if ((data->isProtected != 0) != SheetIsProtected(sheet))
            if ((e = EditSessionProtectSheet(session, data->isProtected != 0)) != kQelOk) return e;
        return kQelOk;
    }
    case kSheetCmdFormatCells: {
        SheetFormatCellsData local{};
        SheetFormatCellsData* data = DataOf(dialog, &local);
        if (!confirmed) {
            if ((e = Preamble(c, kAllowFormatCells)) != kQelOk) return e;
            if (RangeSpansAllRows(&selection)) return sheetErrWholeColumnFormat;
            if ((e = RunDialog(c, dialog, &cancelled)) != kQelOk || cancelled) return e;
        }
        if (data->apply && (e = EditSessionFormatCells(session, &data->options)) != kQelOk) return e;
        Reset(c);
        Refresh(c);
        return kQelOk;
    }
    case kSheetCmdSort: {
        SortRequest local{};
        SortRequest* request = DataOf(dialog, &local);
        if (!confirmed) {
            if ((e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk) return e;
            if ((e = SheetControllerCheckSortRange(c->document)) != kQelOk) return e;
            SheetControllerPrepareSort(c, request);
            if (request->firstRow == request->lastRow) return sheetErrSortSingleRow;
            if ((e = RunDialog(c, dialog, &cancelled)) != kQelOk || cancelled) return e;
        }
        if ((e = EditSessionSort(session, request)) != kQelOk) return e;
        Refresh(c);
        return kQelOk;
    }
    case kSheetCmdSelectAll:
        if (c->table) c->table->SelectHeading(0, 0);
        Refresh(c);
        return kQelOk;
    case kSheetCmdGoTo: {
        SheetGoToData local{selection};
        SheetGoToData* data = DataOf(dialog, &local);
        if (!confirmed && (e = RunDialog(c, dialog, &cancelled)) != kQelOk) return e;
        if (cancelled) return kQelOk;
        if ((e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk) return e;
        // The dialog's range is the user's: keep it on the sheet.
        auto clamp = [](int32_t v, int32_t last) { return v < 0 ? 0 : v > last ? last : v; };
        const CellRange wanted{clamp(data->range.firstRow, 65535), clamp(data->range.firstColumn, 255),
                               clamp(data->range.lastRow, 65535), clamp(data->range.lastColumn, 255)};
        const CellRange r = Normalised(wanted);
        if (c->table) {
            c->table->SetSelection(wanted, 3 | kTableSelectAsNamed, true);
            c->table->ScrollCellIntoView(uint32_t(r.firstRow), uint32_t(r.firstColumn), 3);
        }
        Refresh(c);
        return kQelOk;
    }
    case kSheetCmdFreezePanes:
        if ((e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk) return e;
        if (SheetHasFrozenPanes(sheet))
            SheetUnfreezePanes(sheet);
        else
            SheetFreezePanesAtSelection(sheet);
        return c->table ? c->table->RefreshLayout() : kQelOk;
    case kSheetCmdShowLegend: {
        if (!c->table) return kQelOk;
        ChartLegendList list{};
        e = c->table->GetChartLegendEntries(&list);
        if (e == kQelOk) e = c->chartLegendDisplay->Show(list);
        ChartLegendListFree(&list);
        return e;
    }
    case kSheetCmdDeleteChartSheet:
        if ((e = SheetControllerSetInputMode(c, kInputModeNavigate)) != kQelOk) return e;
        if (SheetGetType(sheet) != 2) return kQelOk;
        if ((e = EditSessionDeleteSheet(session, sheet)) != kQelOk) return e;
        if (c->table) c->table->SetSelectedChart(-1);
        Reset(c);
        Refresh(c);
        return kQelOk;
    case kSheetCmdAdjustRowHeight:
    case kSheetCmdAdjustColumnWidth: {
        const bool rows = code == kSheetCmdAdjustRowHeight;
        if (!SheetIsOperationAllowed(sheet, rows ? kAllowFormatRows : kAllowFormatColumns))
            return sheetErrProtectedOperation;
        if ((e = SheetControllerSetInputMode(c, rows ? kInputModeRowHeight : kInputModeColumnWidth)) != kQelOk)
            return e;
        if (c->table) {
            if (rows)
                c->table->BeginRowResize(uint32_t(selection.firstRow));
            else
                c->table->BeginColumnResize(uint32_t(selection.firstColumn));
        }
        return kQelOk;
    }
    case kSheetCmdFinishAdjustment: {
        if ((mode != kInputModeRowHeight && mode != kInputModeColumnWidth) || !c->table) return kQelOk;
        const int32_t h = c->table->resizePosition;
        SheetPenEvent release{mode == kInputModeRowHeight ? 0 : h, mode == kInputModeRowHeight ? h : 0, kPenUp, 0, 0};
        SheetControllerHandleTap(c, release);
        return SheetControllerSetInputMode(c, kInputModeNavigate);
    }
    case kSheetCmdCancelAdjustment:
        e = SheetControllerSetInputMode(c, kInputModeNavigate);
        if (c->table) c->table->ClearPressedHeading();
        return e;
    case kSheetCmdHideRow:
    case kSheetCmdUnhideRows:
    case kSheetCmdHideColumn:
    case kSheetCmdUnhideColumns: {
        const bool rows = code == kSheetCmdHideRow || code == kSheetCmdUnhideRows;
        const bool hide = code == kSheetCmdHideRow || code == kSheetCmdHideColumn;
        if (!SheetIsOperationAllowed(sheet, rows ? kAllowFormatRows : kAllowFormatColumns))
            return sheetErrCellLocked;
        uint32_t f = uint32_t(rows ? selection.firstRow : selection.firstColumn);
        uint32_t l = uint32_t(rows ? selection.lastRow : selection.lastColumn);
        if (hide) {
            l = f;
        } else {
            RunToShow(rows ? RowHidden : ColumnHidden, sheet, rows ? 65535 : 255, &f, &l);
        }
        e = rows ? EditSessionHideUnhide(session, int32_t(f), int32_t(l), -1, -1, hide)
                 : EditSessionHideUnhide(session, -1, -1, int32_t(f), int32_t(l), hide);
        if (e != kQelOk) return e;
        if (code == kSheetCmdUnhideRows) {
            Reset(c);
            Refresh(c);
        }
        return kQelOk;
    }
    default:
        return kQelOk;
    }
}

} // namespace

QelError SheetControllerCheckSelectionMerges(SheetController* c) {
    CellRange selection;
    QelError e = SheetControllerGetSelection(c, &selection);
    if (e != kQelOk) return e;
    selection = Normalised(selection);
    DynArray merged{};
    e = SheetGetMergedRanges(SheetControllerActiveSheet(c), &merged);
    for (uint32_t i = 0; e == kQelOk && i < merged.count; ++i)
        if (Meets(selection, *static_cast<const CellRange*>(DynArrayAt(&merged, i)))) e = sheetErrMergedOverlap;
    DynArrayFree(&merged);
    return e;
}

QelError SheetControllerCheckSortRange(Document* document) {
    if (!document) return sheetErrNoDocument;
    Sheet* sheet = DocumentGetActiveSheet(document);
    if (SheetDocumentHasCircularCells(document)) return SheetDocumentReadOnlyError(document);
    if (!SheetIsOperationAllowed(sheet, kAllowSort)) return sheetErrProtectedOperation;
    uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
    QelError e = SheetGetSelectedRange(sheet, &fc, &fr, &lc, &lr);
    if (e != kQelOk) return e;
    if (SheetRangeHasLockedCell(sheet, fr, fc, lr, lc)) return sheetErrCellLocked;
    const CellRange selection = Normalised(CellRange{int32_t(fr), int32_t(fc), int32_t(lr), int32_t(lc)});
    DynArray merged{};
    e = SheetGetMergedRanges(sheet, &merged);
    for (uint32_t i = 0; e == kQelOk && i < merged.count; ++i)
        if (Meets(selection, *static_cast<const CellRange*>(DynArrayAt(&merged, i)))) e = sheetErrMergedOverlap;
    DynArrayFree(&merged);
    return e;
}

namespace {

// The four properties that mark a header cell: bold, underlined, filled, a bottom border.
struct HeaderLook {
    uint32_t counts[4];
};

bool AddHeaderLook(SheetController* c, Sheet* sheet, uint32_t column, uint32_t row, HeaderLook* look) {
    CellInfo info;
    CellInfoInit(&info);
    info.flags = kCellInfoFont | kCellInfoXf;
    bool exists = SheetLookupCell(sheet, column, row, &info, c->locale) == kQelOk && (info.flags & kCellInfoExists);
    if (exists) {
        // The in-memory workbook hands back its own font record.
        const auto* font = static_cast<const FontRecord*>(info.font);
        if (font && (font->flags & 1)) ++look->counts[0];
        if (font && font->underline) ++look->counts[1];
        if (info.filled) ++look->counts[2];
        XfInfo xf{};
        if (DocumentGetXfInfo(sheet, info.xf, column, &xf) == kQelOk && ((xf.border[0] >> 12) & 0xF) != 0)
            ++look->counts[3];
    }
    CellInfoRelease(&info);
    return exists;
}

} // namespace

void SheetControllerPrepareSort(SheetController* c, SortRequest* request) {
    CellRange selection{};
    (void)SheetControllerGetSelection(c, &selection);
    selection = Normalised(selection);
    std::memset(static_cast<void*>(request), 0, sizeof(*request));
    request->firstRow = selection.firstRow;
    request->firstColumn = selection.firstColumn;
    request->lastRow = selection.lastRow;
    request->lastColumn = selection.lastColumn;
    request->key1 = 0;
    request->key2 = -1;
    request->key3 = -1;
    request->key1Ascending = request->key2Ascending = request->key3Ascending = 1;
    if (request->firstRow == request->lastRow) return;
    if (c->table && c->table->GetLastFrozenRow() == request->firstRow) {
        ++request->firstRow;
        request->header = 1;
        return;
    }
    Sheet* sheet = SheetControllerActiveSheet(c);
    HeaderLook first{}, second{};
    const uint32_t columns = uint32_t(request->lastColumn - request->firstColumn + 1);
    for (uint32_t i = 0; i < columns; ++i) {
        const uint32_t column = uint32_t(request->firstColumn) + i;
        if (!AddHeaderLook(c, sheet, column, uint32_t(request->firstRow), &first)) return;
        if (!first.counts[0] && !first.counts[1] && !first.counts[2] && !first.counts[3]) return;
        if (!AddHeaderLook(c, sheet, column, uint32_t(request->firstRow) + 1, &second)) return;
    }
    bool whole = false, differs = false;
    for (int k = 0; k < 4; ++k) {
        if (first.counts[k] == columns) whole = true;
        if (first.counts[k] != second.counts[k]) differs = true;
    }
    if (whole && differs) {
        ++request->firstRow;
        request->header = 1;
    }
}

QelError SheetControllerExecuteCommand(SheetController* c, uint32_t code, IDialogExecution* dialog,
                                       bool confirmed) {
    if (!c) return generalErrInvalidParameter;
    if (!c->document || !c->session) return c->errorDisplay ? c->errorDisplay->ShowError(sheetErrNoDocument, nullptr) : kQelOk;
    const uint32_t mode = SheetControllerGetInputMode(c);
    if (code == 12 || code > 34 || (code == kSheetCmdShowLegend && !c->chartLegendDisplay)) return kQelOk;
    QelError e = Execute(c, code, dialog, confirmed, mode);
    if (e == kQelOk) return kQelOk;
    return c->errorDisplay ? c->errorDisplay->ShowError(e, nullptr) : kQelOk;
}

namespace {

QelError SelectCell(SheetController* c, uint32_t row, uint32_t column) {
    QelError e = SheetSetSelection(SheetControllerActiveSheet(c), column, row, column, row);
    if (e == kQelOk) Refresh(c);
    return e;
}

QelError ExecuteHeading(SheetController* c, uint32_t code) {
    Sheet* sheet = SheetControllerActiveSheet(c);
    EditSession* session = c->session;
    const uint32_t kind = c->headingKind, index = c->headingIndex;
    const bool row = kind == 1, column = kind == 0;
    CellRange selection{};
    QelError e = SheetControllerGetSelection(c, &selection);
    if (e != kQelOk) return e;
    selection = Normalised(selection);
    switch (code) {
    case 0: // fit size
        if (row) {
            e = SheetSetSelection(sheet, uint32_t(selection.firstColumn), index, uint32_t(selection.lastColumn), index);
            if (e != kQelOk) return e;
            Refresh(c);
            if (SheetDocumentHasCircularCells(c->document)) return SheetDocumentReadOnlyError(c->document);
            if (SheetRangeHasLockedCell(sheet, index, 0, index, 255)) return sheetErrCellLocked;
            if ((e = EditSessionSetCellSize(session, sheet, index, 0, -1, int32_t(kRowHeightDefaultMark))) != kQelOk)
                return e;
        } else if (column) {
            if ((e = SelectCell(c, uint32_t(selection.firstRow), index)) != kQelOk) return e;
            if (SheetDocumentHasCircularCells(c->document)) return SheetDocumentReadOnlyError(c->document);
            if (SheetRangeHasLockedCell(sheet, 0, index, 65535, index)) return sheetErrCellLocked;
            uint32_t widest = 0;
            const uint32_t used = SheetGetUsedRowCount(sheet);
            for (uint32_t r = 0; c->table && r < used; ++r) {
                uint32_t width = 0, height = 0;
                c->table->MeasureCellWidth(r, index, &width, &height, c->locale);
                if (width > widest) widest = width;
            }
            if (widest == 0 || !c->table) return kQelOk;
            const SheetViewMetrics& m = c->table->metrics;
            const int32_t oldWidth = m.PixelsToTwipsX(int32_t(c->table->GetColumnWidthPixels(index)));
            const int32_t newWidth = m.PixelsToTwipsX(int32_t(widest));
            if ((e = EditSessionSetColumnWidth(session, sheet, index, uint32_t(oldWidth), uint32_t(newWidth))) !=
                kQelOk)
                return e;
        }
        Reset(c);
        return kQelOk;
    case 1: // select
    case 2: // extend
    case 3: { // select or extend
        uint32_t action = code;
        if (code == 3) {
            const bool wholeRows = selection.firstColumn == 0 && selection.lastColumn == 255;
            const bool wholeColumns = selection.firstRow == 0 && selection.lastRow == 65535;
            action = (row && wholeRows) || (column && wholeColumns) ? 2 : 1;
        }
        if (kind == 2 || !c->table) {
            Refresh(c);
            return kQelOk;
        }
        if (action == 1) {
            c->headingAnchor = index;
            c->table->SetSelection(row ? CellRange{int32_t(index), 0, int32_t(index), 255}
                                       : CellRange{0, int32_t(index), 65535, int32_t(index)},
                                   0, false);
        } else {
            const int32_t a = int32_t(c->headingAnchor < index ? c->headingAnchor : index);
            const int32_t b = int32_t(c->headingAnchor < index ? index : c->headingAnchor);
            c->table->SetSelection(row ? CellRange{a, 0, b, 255} : CellRange{0, a, 65535, b}, 0, false);
        }
        Refresh(c);
        return kQelOk;
    }
    case 4:
        if (c->table) {
            if (row) c->table->SelectHeading(0, index + 1);
            else if (column) c->table->SelectHeading(index + 1, 0);
            else c->table->SelectHeading(0, 0);
        }
        Refresh(c);
        return kQelOk;
    case 5:
    case 6:
        if (row || column) {
            if (!SheetIsOperationAllowed(sheet, row ? kAllowFormatRows : kAllowFormatColumns)) return sheetErrCellLocked;
            int32_t first = int32_t(index), last = int32_t(index);
            if (code == 6) {
                // The run of hidden rows or columns directly before the heading's.
                last = int32_t(index) - 1;
                first = int32_t(index);
                while (first > 0 && (row ? SheetIsRowHidden(sheet, uint32_t(first - 1))
                                         : SheetIsColumnHidden(sheet, uint32_t(first - 1))))
                    --first;
            }
            e = row ? EditSessionHideUnhide(session, first, last, -1, -1, code == 5)
                    : EditSessionHideUnhide(session, -1, -1, first, last, code == 5);
            if (e != kQelOk) return e;
        }
        Reset(c);
        Refresh(c);
        return kQelOk;
    case 7:
    case 8:
        if (row) e = EditSessionFreezePanes(session, true, -1, code == 7 ? int32_t(index) + 1 : -1);
        else if (column) e = EditSessionFreezePanes(session, false, code == 7 ? int32_t(index) + 1 : -1, -1);
        if (e != kQelOk) return e;
        return c->table ? c->table->RefreshLayout() : kQelOk;
    case 9:
    case 11:
        return SelectCell(c, uint32_t(selection.firstRow), index);
    case 10:
    case 12:
        return SelectCell(c, index, uint32_t(selection.firstColumn));
    default:
        return kQelOk;
    }
}

} // namespace

QelError SheetControllerExecuteHeadingCommand(SheetController* c, uint32_t code, IDialogExecution* dialog,
                                              bool confirmed) {
    if (!c) return generalErrInvalidParameter;
    if (!c->document || !c->session) return c->errorDisplay ? c->errorDisplay->ShowError(sheetErrNoDocument, nullptr) : kQelOk;
    if (code > 12) return kQelOk;
    QelError e = ExecuteHeading(c, code);
    // Inserting and deleting from a heading select the cell, then run the table's command.
    if (e == kQelOk && code >= 9) {
        static const uint32_t kCommands[] = {kSheetCmdInsertColumns, kSheetCmdInsertRows, kSheetCmdDeleteColumns,
                                             kSheetCmdDeleteRows};
        return SheetControllerExecuteCommand(c, kCommands[code - 9], dialog, confirmed);
    }
    if (e == kQelOk) return kQelOk;
    return c->errorDisplay ? c->errorDisplay->ShowError(e, nullptr) : kQelOk;
}
