// Pen events and keys on the table view: selecting cells and ranges, picking references into a
// formula, heading presses, the cell context menu, notes and chart details, the key-driven
// resizing of rows and columns, moving the selection and starting to type into a cell.
#include "sheet/edit/SheetController.h"

#include <cwctype>

#include "sheet/edit/EditSession.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/formula/CellRef.h"
#include "workbook/engine/formula/FormulaAdjust.h"

namespace {

void ShowInputError(SheetController* c, QelError e, const void* detail = nullptr) {
    if (e != kQelOk && c->errorDisplay) (void)c->errorDisplay->ShowError(e, detail);
}

// Stores the heading that was pressed and hands the event to the heading handler.
void HeadingPress(SheetController* c, const SheetHitResult& hit, const SheetPenEvent& event) {
    if (hit.column == -1 && hit.row >= 1) {
        c->headingKind = 1;
        c->headingIndex = uint32_t(hit.row - 1);
    } else if (hit.row == -1 && hit.column >= 1) {
        c->headingKind = 0;
        c->headingIndex = uint32_t(hit.column - 1);
    } else {
        c->headingKind = 2;
    }
    if (event.kind == kPenDown && c->table) c->table->headingPressed = true;
    if (c->heading) c->heading->OnPenEvent(c->headingKind, event);
}

bool IsHeadingHit(bool wasHit, const SheetHitResult& hit) { return wasHit && hit.what == kTableHitHeading; }

// The note or chart details under a press or release.
QelError ShowDetails(SheetController* c, const SheetHitResult& hit, const SheetPenEvent& event, bool notes) {
    if (notes && hit.what == kTableHitCell && c->table->HitNoteIndicator(hit, event.x, event.y)) {
        Sheet* sheet = SheetControllerActiveSheet(c);
        uint8_t has = 0;
        QelError e = SheetHasCellNote(sheet, uint32_t(hit.column), uint32_t(hit.row), &has);
        if (e != kQelOk || !has) return e;
        CellNote* note = nullptr;
        if ((e = SheetGetCellNote(sheet, uint32_t(hit.column), uint32_t(hit.row), &note)) != kQelOk) return e;
        c->table->SetNotePopup(note, event.x, event.y);
        CellNoteFree(note);
        return kQelOk;
    }
    if (hit.what == kTableHitChartItem) return SheetControllerShowChartItemInfo(c);
    if (hit.what == kTableHitChartAxis) return SheetControllerShowChartAxisInfo(c);
    return kQelOk;
}

// A release on the resize handle applies the new height or width (or hides a row or column
// dragged to almost nothing).
QelError ApplyResize(SheetController* c, const SheetHitResult& hit) {
    ITlyTable* table = c->table;
    Sheet* sheet = SheetControllerActiveSheet(c);
    if (table->resizePosition < 0) return kQelOk;
    QelError e = kQelOk;
    if (hit.column == -1 && hit.row >= 0) {
        const uint32_t row = uint32_t(hit.row);
        const int32_t pixels = table->resizePosition - table->resizeStart;
        e = pixels < 2 ? EditSessionHideUnhide(c->session, int32_t(row), int32_t(row), -1, -1, true)
                       : EditSessionSetCellSize(c->session, sheet, row, 0, -1, table->metrics.PixelsToTwipsY(pixels));
    } else if (hit.column >= 0) {
        const uint32_t column = uint32_t(hit.column);
        const int32_t pixels = table->resizePosition - table->resizeStart;
        e = pixels < 2 ? EditSessionHideUnhide(c->session, -1, -1, int32_t(column), int32_t(column), true)
                       : EditSessionSetCellSize(c->session, sheet, 0, column, table->metrics.PixelsToTwipsX(pixels),
                                                -1);
    }
    table->ResetView();
    return e;
}

bool InSelection(CellRange r, int32_t row, int32_t column) {
    RangeNormalize(&r.firstColumn, &r.firstRow, &r.lastColumn, &r.lastRow);
    return CellRangeContains(&r, column, row);
}

int TapInFormula(SheetController* c, const SheetPenEvent& event) {
    ITlyTable* table = c->table;
    SheetHitResult hit{};
    bool wasHit = false;
    switch (event.kind) {
    case kPenDown:
    case kPenSecondButton:
        table->OnPenDown(event.x, event.y, &hit, &wasHit);
        break;
    case kPenUp:
    case kPenHold:
        table->OnPenUp(event.x, event.y, &hit, &wasHit);
        if (!IsHeadingHit(wasHit, hit)) {
            if (wasHit && hit.what == kTableHitCell && SheetControllerIsActiveCellLocked(c)) {
                ShowInputError(c, sheetErrCellLocked);
                SheetControllerCancelEdit(c);
                return 1;
            }
            c->reloadInput = 1;
            if (c->cellInput) c->cellInput->SetInCellEditing(true);
        }
        break;
    case kPenOther5:
    case kPenOther6:
    case kPenTimerDrag:
        table->OnPenOther(event.x, event.y, &hit, &wasHit);
        break;
    default:
        return 0;
    }
    c->refreshNameBox = 1;
    SheetControllerRefreshViews(c);
    return 1;
}

// Modes 3 to 6; errors are returned for the caller to show.
QelError TapInNavigation(SheetController* c, const SheetPenEvent& event, bool* used) {
    ITlyTable* table = c->table;
    SheetHitResult hit{};
    bool wasHit = false;
    QelError e = kQelOk;
    *used = true;
    switch (event.kind) {
    case kPenDown:
    case kPenSecondButton: {
        if (!SheetDocumentHasCircularCells(c->document)) {
            EditParseReport detail{};
            e = SheetControllerStoreEntry(c, &detail);
            if (e != kQelOk) {
                ShowInputError(c, e, detail.status ? &detail : nullptr);
                return kQelOk;
            }
        }
        table->OnPenDown(event.x, event.y, &hit, &wasHit);
        if (event.kind == kPenDown && c->heading) {
            if (!wasHit) break;
            if (hit.what == kTableHitHeading) HeadingPress(c, hit, event);
        }
        if (wasHit) {
            table->SetNotePopup(nullptr, 0, 0);
            e = ShowDetails(c, hit, event, true);
        }
        break;
    }
    case kPenUp:
        table->OnPenUp(event.x, event.y, &hit, &wasHit);
        if (wasHit && hit.what == kTableHitResizeHandle) e = ApplyResize(c, hit);
        if (e == kQelOk && wasHit) e = ShowDetails(c, hit, event, false);
        if (e == kQelOk && event.clickCount == 2 && c->cellInput) {
            const WCHAR* t = c->cellInput->GetText();
            const bool formula = t && t[0] == u'=' && t[1] != 0 && t[1] != u'=';
            e = SheetControllerSetInputMode(c, formula ? kInputModeFormula : kInputModeText);
            c->reloadAfterDoubleTap = 1;
        }
        break;
    case kPenHold:
        table->OnPenUp(event.x, event.y, &hit, &wasHit);
        if (c->heading && IsHeadingHit(wasHit, hit)) {
            HeadingPress(c, hit, event);
        } else if (c->cellContextMenu && wasHit && hit.what == kTableHitCell) {
            CellRange selection{};
            if (SheetControllerGetSelection(c, &selection) == kQelOk && !InSelection(selection, hit.row, hit.column))
                table->SetSelection(CellRange{hit.row, hit.column, hit.row, hit.column}, 3, true);
            c->cellContextMenu->Show(event.x, event.y);
        }
        break;
    case kPenOther5:
    case kPenOther6:
        table->OnPenOther(event.x, event.y, &hit, &wasHit);
        break;
    case kPenTimerDrag:
        table->OnPenDown(event.x, event.y, &hit, &wasHit);
        if (c->heading && IsHeadingHit(wasHit, hit)) HeadingPress(c, hit, event);
        break;
    default:
        *used = false;
        return kQelOk;
    }
    return e;
}

} // namespace

int SheetControllerHandleTap(SheetController* c, const SheetPenEvent& event) {
    uint32_t mode = SheetControllerGetInputMode(c);
    if (mode == kInputModeText || mode > kInputModeColumnWidth) return 0;
    if (!c->table || !c->document) return 0;
    if (mode == kInputModeFormula) return TapInFormula(c, event);
    if (mode == kInputModeValueView) SheetControllerEndFormulaValue(c);
    bool used = false;
    QelError e = TapInNavigation(c, event, &used);
    if (e != kQelOk) {
        ShowInputError(c, e);
        return 1;
    }
    if (!used) return 0;
    c->reloadInput = 1;
    c->refreshNameBox = 1;
    SheetControllerRefreshViews(c);
    return 1;
}

namespace {

bool IsArrow(uint32_t kind) { return kind >= kKeyLeft && kind <= kKeyDown; }
bool IsPageKey(uint32_t kind) { return kind >= kKeyPageUp && kind <= kKeyPageRight; }

// left, right, up, down as the table's directions.
uint32_t ArrowDirection(uint32_t kind) {
    static const uint32_t kDirections[] = {2, 3, 0, 1};
    return kDirections[kind - kKeyLeft];
}

bool IsTypingCharacter(WCHAR ch) {
    if (ch == 0) return false;
    switch (ch) {
    case u'=': case u'\u00A3': case u'\u00A5': case u'\u20AC': case u'^': case u'~': case u'$': case u'<':
    case u'>': case u'\u00A7': case u'+':
        return true;
    default:
        break;
    }
    const wint_t w = wint_t(ch);
    return std::iswalnum(w) || std::iswpunct(w) || std::iswblank(w) || (ch >= 0x20 && ch < 0x7F) ||
           (ch >= 0xA0 && !(ch >= 0xD800 && ch <= 0xDFFF) && ch != 0xFFFF && ch != 0xFFFE);
}

// Enter or an arrow while typing: store the entry and move on.
bool FinishAndMove(SheetController* c, const SheetKeyEvent& key, bool formula) {
    if (SheetControllerIsActiveCellLocked(c)) {
        SheetControllerCancelEdit(c);
        ShowInputError(c, sheetErrCellLocked);
        return true;
    }
    EditParseReport detail{};
    QelError e = SheetControllerFinishEntry(c, formula, &detail);
    if (e != kQelOk) {
        ShowInputError(c, e, detail.status ? &detail : nullptr);
        return true;
    }
    if (c->table) {
        if (key.kind == kKeyEnter)
            c->table->StepSelection(key.extend ? 0 : 1);
        else if (IsArrow(key.kind))
            c->table->MoveSelection(ArrowDirection(key.kind), key.extend != 0, key.page != 0);
        else
            c->table->MoveSelection(key.kind - kKeyPageUp, key.extend != 0, true);
    }
    c->reloadInput = 1;
    c->refreshNameBox = 1;
    SheetControllerRefreshViews(c);
    return true;
}

bool HandleKeyInMode(SheetController* c, const SheetKeyEvent& key, int depth);

// A printable character in navigation starts typing into the cell.
bool CharacterTest(SheetController* c, const SheetKeyEvent& key, bool startEdit, int depth) {
    if (key.kind != kKeyCharacter || !IsTypingCharacter(key.character)) return false;
    if (startEdit && SheetDocumentHasCircularCells(c->document)) {
        ShowInputError(c, SheetDocumentReadOnlyError(c->document));
        return true;
    }
    if (SheetControllerIsActiveCellLocked(c)) {
        if (!startEdit) SheetControllerCancelEdit(c);
        ShowInputError(c, sheetErrCellLocked);
        return true;
    }
    if (!startEdit) return false;
    QelError e = SheetControllerSetInputMode(c, kInputModeText);
    if (e != kQelOk || !c->cellInput) {
        ShowInputError(c, e);
        return true;
    }
    const WCHAR text[2] = {key.character, 0};
    c->cellInput->SetText(text);
    c->cellInput->SetSelection(1, 1);
    c->cellInput->SetInCellEditing(true);
    if (c->cellInput->IsInCellEditing() && depth == 0) (void)HandleKeyInMode(c, key, depth + 1);
    return true;
}

bool HandleKeyInMode(SheetController* c, const SheetKeyEvent& key, int depth) {
    uint32_t mode = SheetControllerGetInputMode(c);
    if (mode == kInputModeText || mode == kInputModeFormula) {
        QelError e = SheetControllerCheckActiveCellMerge(c);
        if (e != kQelOk) {
            ShowInputError(c, e);
            return true;
        }
        const bool formula = mode == kInputModeFormula;
        if (key.kind == kKeyEnter || IsArrow(key.kind) || IsPageKey(key.kind)) return FinishAndMove(c, key, formula);
        if (!formula && c->cellInput) {
            const WCHAR* t = c->cellInput->GetText();
            if (t && t[0] == u'=') {
                e = SheetControllerSetInputMode(c, kInputModeFormula);
                SheetControllerKeepAnchor(c, true);
                ShowInputError(c, e);
                return false;
            }
        }
        return CharacterTest(c, key, false, depth);
    }
    if (mode == kInputModeValueView) {
        SheetControllerEndFormulaValue(c);
        c->valueView = 0;
        mode = SheetControllerGetInputMode(c);
    }
    // Leaving the value view goes back to formula entry, but this key is still a navigation key.
    if (mode == kInputModeNavigate || mode == kInputModePick || mode == kInputModeFormula) {
        bool moved = false;
        if (c->table && IsArrow(key.kind)) {
            c->table->MoveSelection(ArrowDirection(key.kind), key.extend != 0, key.page != 0);
            moved = true;
        } else if (c->table && IsPageKey(key.kind)) {
            c->table->MoveSelection(key.kind - kKeyPageUp, key.extend != 0, true);
            moved = true;
        } else if (c->table && key.kind == kKeyEnter) {
            c->table->StepSelection(key.extend ? 0 : 1);
            moved = true;
        } else if (key.kind == kKeyBackspace) {
            if (SheetDocumentHasCircularCells(c->document))
                ShowInputError(c, SheetDocumentReadOnlyError(c->document));
            else if (SheetControllerIsActiveCellLocked(c))
                ShowInputError(c, sheetErrCellLocked);
            else
                (void)SheetControllerExecuteCommand(c, kSheetCmdClearContents, nullptr, false);
            return true;
        }
        if (moved) {
            c->reloadInput = 1;
            c->refreshNameBox = 1;
            SheetControllerRefreshViews(c);
            return true;
        }
        return CharacterTest(c, key, true, depth);
    }
    if ((mode == kInputModeRowHeight || mode == kInputModeColumnWidth) && c->table) {
        const bool rows = mode == kInputModeRowHeight;
        ITlyTable* table = c->table;
        const int32_t h = table->resizePosition, s = table->resizeStart;
        const bool shrink = rows ? (key.kind == kKeyUp || key.kind == kKeyPageUp)
                                 : (key.kind == kKeyLeft || key.kind == kKeyPageLeft);
        const bool grow = rows ? (key.kind == kKeyDown || key.kind == kKeyPageDown)
                               : (key.kind == kKeyRight || key.kind == kKeyPageRight);
        if (shrink) {
            table->MoveResizeHandle(h - s < 6 ? s + 1 : h - 5);
            return true;
        }
        if (grow) {
            table->MoveResizeHandle(h + 5);
            return true;
        }
        if (key.kind == kKeyEnter) {
            SheetPenEvent release{rows ? 0 : h, rows ? h : 0, kPenUp, 0, 0};
            (void)SheetControllerHandleTap(c, release);
            ShowInputError(c, SheetControllerSetInputMode(c, kInputModeNavigate));
            return false;
        }
    }
    return false;
}

} // namespace

bool SheetControllerHandleKey(SheetController* c, const SheetKeyEvent& key) {
    if (!c->document) {
        ShowInputError(c, sheetErrNoDocument);
        return true;
    }
    return HandleKeyInMode(c, key, 0);
}
