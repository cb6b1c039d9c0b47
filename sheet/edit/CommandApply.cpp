// The command applier. Everything a command needs is in its record: sheets are found by name and
// cells are re-entered from their recorded edit text, so the same routine serves new edits, redo,
// the replay of a journal and the undo of commands that are undone by an inverted record.
#include "sheet/edit/CommandApply.h"

#include <cstring>

#include "sheet/edit/Sort.h"
#include "workbook/engine/CellParse.h"
#include "workbook/engine/CellText.h"
#include "workbook/document/Document.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

// Carries out one journal record on the document. EditApplyCommand picks a routine by the record's
// type; sheets are found by name and cells changed through the sheet calls. Cell contents go from
// recorded text through EditParseRecordedText to StoreValue, and the paste recording routines make
// such text from live cells. Cut and copy just note a source in the shared EditApplyState, which a
// successful cell edit, clear, format or sort marks as no longer pending. A cut also repairs
// formulas elsewhere that refer to the moved block, and a sort works from a snapshot so that a
// failure can be rolled back.
constexpr uint16_t kWindowFrozenFlag = 0x0008;
constexpr uint8_t kXfBorderAttribute = 0x20;
constexpr uint32_t kBorderLowMask = 0x03FFFFFF;
constexpr uint16_t kDefaultCellXf = 15;

Sheet* FindSheet(Document* document, const WCHAR* name) {
    return document && name ? DocumentFindSheet(document, name, -1) : nullptr;
}

// Drops the pending cut and copy but leaves sourceSheet and sourceRange as they are, so the flags
// must be looked at before the source is used.
void ClearPending(EditApplyState* state) {
    state->cutPending = 0;
    state->copyPending = 0;
}

QelError Activate(Document* document, Sheet* sheet, const PackedRange& range) {
    DocumentSetActiveSheet(document, sheet);
    return SheetSetSelection(sheet, range.firstColumn, range.firstRow, range.lastColumn, range.lastRow);
}

// Both bounds are inclusive, so columns 2 to 4 count as 3. The range must be in order: with last 0
// and first 2 the unsigned result wraps to a huge number.
uint32_t Columns(const PackedRange& r) { return uint32_t(r.lastColumn) - r.firstColumn + 1; }
uint32_t Rows(const PackedRange& r) { return uint32_t(r.lastRow) - r.firstRow + 1; }

// Stores a parsed value (taken over on success, freed on failure) with the XF given (-1: keep).
QelError StoreValue(Sheet* sheet, uint32_t column, uint32_t row, CellValue* value, uint32_t inputFlags,
                    int32_t xf, const EngineLocale* locale) {
    CellEdit edit{};
    edit.flags = kCellSetValue | ((inputFlags & kCellInputApostrophe) ? uint32_t(kCellSetForcedText) : 0u);
    edit.value = value;
    if (xf >= 0) {
        edit.formatFlags = kCellSetFormatXf;
        edit.xf = uint16_t(xf);
    }
    QelError e = SheetSetCell(sheet, column, row, &edit, locale);
    if (e) CellValueFree(value);
    return e;
}

// The entry searched forward from the previous hit; the list is in row-major order.
int32_t FindEntry(const JournalCellEntryList& list, int32_t* hint, int32_t index) {
    // The first pass starts at the last hit and the second at the top, so a stale hint costs time
    // but not the answer. With entries for cells 0, 3 and 7 and the hint on 3, a search for 7
    // succeeds on the second element looked at. A cell without an entry is looked for in both
    // passes before -1 comes back.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        for (uint32_t i = pass == 0 ? uint32_t(*hint) : 0; i < list.vec.count; ++i)
            if (list.data[i].index == index) {
                *hint = int32_t(i);
                return int32_t(i);
            }
    }
    return -1;
}

// Whether a text, typed as it stands into a cell of this format, would come back as something else
// (a number, a date, a formula), so that it needs its apostrophe to stay a text.
bool TextNeedsQuote(Sheet* sheet, uint32_t column, uint32_t row, const CellValue* value, const WCHAR* formatCode) {
    const Value* v = nullptr;
    if (value->cls != kCellConstant || CellValueGetResult(value, &v) != kQelOk || !v || v->type != kValueText)
        return false;
    const WCHAR* text = v->text ? v->text : u"";
    CellInputResult result;
    if (CellParseInput(sheet, int32_t(column), int32_t(row), formatCode, text, WStrLen(text), nullptr, &result,
                       nullptr) != kQelOk)
        return true;
    const Value* back = nullptr;
    // The text survives only if the parse gives no syntax error and a constant text with the same
    // characters. A text 12 that is read back as a number fails the type test and so gets its
    // quote.
    bool same = result.error.kind == 0 && result.value.cls == kCellConstant &&
                CellValueGetResult(&result.value, &back) == kQelOk && back && back->type == kValueText &&
                WStrCompare(back->text ? back->text : u"", text) == 0;
    CellInputResultFree(&result, nullptr);
    return !same;
}

// The text that, read back under the cell's own format, gives the same value: the formula bar's
// text, with a percentage written with its sign (a bare fraction would be scaled again) and a
// text quoted where it would otherwise turn into a number. As a new pool text ("" for an empty
// value).
QelError EditTextOf(Document* document, Sheet* sheet, uint32_t column, uint32_t row, const CellValue* value,
                    const WCHAR* formatCode, bool typedQuote, WCHAR** out) {
    CellEditRequest request{};
    request.sheet = sheet;
    request.column = int32_t(column);
    request.row = int32_t(row);
    request.value = value;
    request.formatCode = formatCode;
    // The date base has to go with the request, because the same serial number names different
    // days in the 1900 and 1904 systems.
    request.flags = DocumentUses1904Dates(document) ? uint32_t(kEditDate1904) : 0u;
    if (typedQuote || TextNeedsQuote(sheet, column, row, value, formatCode)) request.flags |= kEditQuoteText;
    QelError e = CellValueGetEditText(&request);
    // No text from a successful call becomes an owned empty string, so that a null result can only
    // mean failure.
    if (!e && !request.text) request.text = WStrDup(u"");
    if (!e && !request.text) e = generalErrMemoryError;
    if (e && request.text) {
        EngineFree(request.text);
        request.text = nullptr;
    }
    *out = request.text;
    return e;
}

bool XfHasBorders(const XfInfo& xf) { return xf.border[0] != 0 || (xf.border[1] & kBorderLowMask) != 0; }

} // namespace

// Shared by restore and paste: turns recorded text back into a value the caller owns, with the
// input flags for StoreValue. The number format decides how the text reads, so it is looked up
// first, from xf if that is not negative and otherwise from the cell now at the position. Unlike
// in ApplyEditCell, a syntax error here is returned as a failure.
QelError EditParseRecordedText(Sheet* sheet, uint32_t column, uint32_t row, const WCHAR* text, int32_t xf,
                               const EngineLocale* sessionLocale, CellValue* value, uint32_t* inputFlags) {
    // Recorded texts are written without a locale (decimal point, month first, "," between
    // arguments) and are read back the same way, whatever locale the session runs in: a decimal
    // comma would otherwise read 0.125 as 125 and 3/4/2024 as the 3rd of April.
    (void)sessionLocale;
    const EngineLocale* locale = nullptr;
    CellValueInitEmpty(value);
    *inputFlags = 0;
    Document* document = SheetGetDocument(sheet);
    const WCHAR* code = nullptr;
    CellInfo info;
    CellInfoInit(&info);
    // The recorded XF is preferred because the cell may no longer have its old format; a cut, for
    // one, empties its source before the texts are read.
    if (xf >= 0) {
        XfDisplayInfo display{};
        QelError e = DocumentGetXfDisplayInfo(document, uint32_t(xf), &display, locale);
        if (e) return e;
        code = display.numberFormatCode;
    } else {
        info.flags = kCellInfoNumberFormat;
        QelError e = SheetLookupCell(sheet, column, row, &info, locale);
        if (e) return e;
        if (info.flags & kCellInfoExists) code = info.numberFormatCode;
    }
    CellInputResult result;
    const WCHAR* source = text ? text : u"";
    QelError e = CellParseInput(sheet, int32_t(column), int32_t(row), code, source, WStrLen(source), locale,
                                &result, nullptr);
    CellInfoRelease(&info);
    if (e) return e;
    if (result.error.kind != 0) {
        CellInputResultFree(&result, nullptr);
        return generalErrUnknownError;
    }
    *value = result.value;
    // The value now belongs to the caller; emptying the parser's copy keeps the release below from
    // freeing what *value points to.
    CellValueInitEmpty(&result.value);
    *inputFlags = result.flags;
    CellInputResultFree(&result, nullptr);
    return kQelOk;
}

// ---- Ranges, paste and formulas ----

bool RangesIntersect(const PackedRange* a, const PackedRange* b) {
    // Bounds are inclusive, so one shared row is enough: rows 1 to 3 meet rows 3 to 5 but not rows
    // 4 to 6. Sheets are not compared; that is up to the caller.
    return a->firstRow <= b->lastRow && b->firstRow <= a->lastRow && a->firstColumn <= b->lastColumn &&
           b->firstColumn <= a->lastColumn;
}

// Ranges that do not overlap give an inverted result instead of an error: rows 1 to 3 with rows 5
// to 7 give first 5 and last 3, so the caller has to test for that. out may be the same object as
// a or b, since each field is written after its last read.
void CellRangeIntersect(CellRange* out, const CellRange* a, const CellRange* b) {
    out->firstRow = a->firstRow > b->firstRow ? a->firstRow : b->firstRow;
    out->firstColumn = a->firstColumn > b->firstColumn ? a->firstColumn : b->firstColumn;
    out->lastRow = a->lastRow < b->lastRow ? a->lastRow : b->lastRow;
    out->lastColumn = a->lastColumn < b->lastColumn ? a->lastColumn : b->lastColumn;
}

// Sizes the area a paste covers, starting at the top left of destRange. A copy is repeated when
// the destination is a whole multiple of the source both ways: a block of 2 rows by 3 columns
// pasted on 4 by 6 gives down 2 and across 2. Otherwise, and for a cut, there is one copy; on 3 by
// 3 the same block covers 2 by 3.
QelError PasteComputeTarget(bool isCut, const JournalPasteCmd* paste, PackedRange* target) {
    const PackedRange& src = paste->sourceRange;
    const PackedRange& dst = paste->destRange;
    if (src.lastRow < src.firstRow || src.lastColumn < src.firstColumn) return generalErrUnknownError;
    uint32_t rows = Rows(src), columns = Columns(src);
    // The check covers one copy of the source: 3 columns from column 254 would end at 256 and are
    // refused. Repeats need no check of their own, since they fill destRange exactly and that
    // already fits its packed fields.
    if (dst.firstColumn + columns - 1 > 255 || dst.firstRow + rows - 1 > 65535) return sheetErrPasteOffSheet;
    uint32_t across = 1, down = 1;
    if (!isCut && dst.lastRow >= dst.firstRow && dst.lastColumn >= dst.firstColumn &&
        Rows(dst) % rows == 0 && Columns(dst) % columns == 0) {
        across = Columns(dst) / columns;
        down = Rows(dst) / rows;
    }
    target->firstRow = dst.firstRow;
    target->firstColumn = dst.firstColumn;
    target->lastRow = uint16_t(dst.firstRow + rows * down - 1);
    target->lastColumn = uint8_t(dst.firstColumn + columns * across - 1);
    return kQelOk;
}

// Records the cells of a range as text and XF, so that they can be entered again later. What out
// held before is freed first; on failure the entries gathered so far stay in out, and the caller
// still has to free them.
QelError PasteRecordCells(Document* document, Sheet* sheet, const PackedRange* range, JournalCellEntryList* out) {
    JournalFreeCellEntries(out);
    const EngineLocale* locale = nullptr;
    uint32_t columns = Columns(*range);
    // The counters are 32 bits wide so that the loops end: a 16-bit row would wrap from 65535 to 0
    // and stay inside a range that reaches the last row.
    for (uint32_t row = range->firstRow; row <= range->lastRow; ++row) {
        for (uint32_t column = range->firstColumn; column <= range->lastColumn; ++column) {
            CellInfo info;
            CellInfoInit(&info);
            info.flags = kCellInfoKeepHandle | kCellInfoXf | kCellInfoNumberFormat;
            QelError e = SheetLookupCell(sheet, column, row, &info, locale);
            if (e) return e;
            // Empty cells leave no entry. The gap is itself information: restore and paste clear a
            // cell whose index is missing.
            if (!(info.flags & kCellInfoExists) || !info.handle) {
                CellInfoRelease(&info);
                continue;
            }
            JournalCellEntry entry{};
            e = EditTextOf(document, sheet, column, row, &info.handle->value, info.numberFormatCode,
                           (info.displayFlags & 0x0008) != 0, &entry.text);
            // The index counts row by row from the range's corner: with 3 columns, the third cell
            // of the second row is 1 * 3 + 2 = 5. It does not depend on where the range lies.
            entry.index = int32_t((row - range->firstRow) * columns + (column - range->firstColumn));
            entry.xf = info.xf;
            CellInfoRelease(&info);
            if (e || !entry.text) {
                if (entry.text) EngineFree(entry.text);
                return e ? e : generalErrMemoryError;
            }
            e = SmallVecPush(&out->vec, reinterpret_cast<void**>(&out->data), &entry);
            if (e) {
                EngineFree(entry.text);
                return e;
            }
        }
    }
    return kQelOk;
}

// Puts a range back to what PasteRecordCells saw. The range must be as wide as the recorded one,
// because its width turns a position into an entry's index. Cells with an entry are parsed and
// stored, the others are cleared, and the first failure stops the walk.
QelError PasteRestoreCells(Document* document, const JournalCellEntryList* cells, const WCHAR* sheetName,
                           const PackedRange* range, const EngineLocale* locale) {
    Sheet* sheet = FindSheet(document, sheetName);
    if (!sheet) return generalErrUnknownError;
    uint32_t columns = Columns(*range);
    int32_t hint = 0;
    for (uint32_t row = range->firstRow; row <= range->lastRow; ++row) {
        for (uint32_t column = range->firstColumn; column <= range->lastColumn; ++column) {
            int32_t index = int32_t((row - range->firstRow) * columns + (column - range->firstColumn));
            int32_t found = FindEntry(*cells, &hint, index);
            QelError e;
            if (found >= 0) {
                const JournalCellEntry& entry = cells->data[found];
                CellValue value;
                uint32_t flags = 0;
                e = EditParseRecordedText(sheet, column, row, entry.text, entry.xf, locale, &value, &flags);
                if (!e) e = StoreValue(sheet, column, row, &value, flags, entry.xf, locale);
            } else {
                e = SheetClearCell(sheet, column, row, locale, 1, 1);
            }
            if (e) return e;
        }
    }
    return kQelOk;
}

namespace {

// Every cell and area reference of a parsed formula, with its node, visited in tree order.
template <typename Visit> void VisitReferences(Formula* f, FormulaNode* node, Visit& visit, int depth = 0) {
    // The limit bounds the recursion on deeply nested formulas; references below level 200 are not
    // visited.
    if (!node || depth > 200) return;
    switch (node->type) {
    case kNodeEqual: case kNodeGreater: case kNodeLess: case kNodeGreaterEqual: case kNodeLessEqual:
    case kNodeNotEqual: case kNodeAdd: case kNodeSubtract: case kNodeMultiply: case kNodeDivide: case kNodePower:
    case kNodeConcat: case kNodeRange: case kNodeIntersect:
        VisitReferences(f, FormulaNodeGetLeft(f, node), visit, depth + 1);
        VisitReferences(f, FormulaNodeGetRight(f, node), visit, depth + 1);
        break;
    case kNodeNegate: case kNodeUnaryPlus: case kNodePercent:
        VisitReferences(f, FormulaGetNode(f, node->operand), visit, depth + 1);
        break;
    case kNodeFunction:
        for (int32_t i = 0; i < node->call.argCount; ++i)
            VisitReferences(f, FormulaNodeGetArgument(f, node, i), visit, depth + 1);
        break;
    // An embedded formula has nodes of its own, so its children must be looked up in inner and not
    // in f.
    case kNodeEmbedded: {
        Formula* inner = FormulaNodeGetEmbeddedFormula(node);
        if (inner) VisitReferences(inner, FormulaGetRootNode(inner), visit, depth + 1);
        break;
    }
    // A single cell is passed with a null last corner, which the visitors treat as an area of one
    // cell.
    case kNodeCellRef:
        visit(node, &node->ref, nullptr);
        break;
    case kNodeConstant:
        if (node->constant.cls == kCellRange && node->constant.range)
            visit(node, &node->constant.range->first, &node->constant.range->last);
        break;
    default:
        break;
    }
}

bool Inside(int32_t row, int32_t column, const PackedRange& r) {
    return row >= r.firstRow && row <= r.lastRow && column >= r.firstColumn && column <= r.lastColumn;
}

} // namespace

// Adjusts a formula that moves with a cut block, before it is stored in its new cell. column and
// row are the cell's old position, against which relative references resolve, and the offsets say
// how far it goes. An unparsed formula is left alone.
void FormulaShiftPastedReferences(Formula* formula, int32_t column, int32_t row, void* sourceSheet,
                                  const PackedRange* source, int32_t columnOffset, int32_t rowOffset,
                                  void* destSheet) {
    if (!formula || !FormulaIsParsed(formula)) return;
    auto visit = [&](FormulaNode*, CellRef* first, CellRef* last) {
        CellRef* corners[2] = {first, last};
        bool ownSheet = !first->sheet || first->sheet == sourceSheet;
        int32_t r1, c1, r2, c2;
        CellRefResolve(&r1, &c1, first, row, column);
        if (last) CellRefResolve(&r2, &c2, last, row, column);
        else r2 = r1, c2 = c1;
        // Both corners must lie in the block for an area to move with it; an area that sticks out
        // keeps pointing at its old cells. A reference without a sheet counts as one to the source
        // sheet, where the formula was written.
        bool inside = ownSheet && Inside(r1, c1, *source) && Inside(r2, c2, *source);
        for (CellRef* ref : corners) {
            if (!ref) continue;
            // With a move down of 3, an absolute row 4 inside the block becomes 7, while a
            // relative +1 stays +1. For a target outside it, a cell in row 5 that refers to row 15
            // by +10 is stored in row 8 with +7, which is still row 15.
            if (inside) {
                // Moves with the block. Relative parts are offsets from the cell, which moves by
                // the same amount; absolute parts move here. A reference that names the source
                // sheet follows its cell to the destination sheet.
                if (!ref->rowRelative) ref->row += rowOffset;
                if (!ref->columnRelative) ref->column += columnOffset;
                if (ref->sheet == sourceSheet && sourceSheet != destSheet) ref->sheet = destSheet;
            } else {
                // Keeps its cell: relative parts lose the move, and on another sheet a reference
                // that named none now names the source sheet.
                if (ref->rowRelative) ref->row -= rowOffset;
                if (ref->columnRelative) ref->column -= columnOffset;
                if (!ref->sheet && sourceSheet != destSheet) ref->sheet = sourceSheet;
            }
        }
    };
    VisitReferences(formula, FormulaGetRootNode(formula), visit);
}

// Repairs one formula outside the cut block. The result tells whether the tree changed; ApplyPaste
// stores its copy only in that case.
bool FormulaMoveCutReferences(Formula* formula, void* formulaSheet, int32_t column, int32_t row, void* destSheet,
                              const PackedRange* target, const PackedRange* source) {
    if (!formula || !FormulaIsParsed(formula)) return false;
    bool changed = false;
    int32_t dr = int32_t(target->firstRow) - source->firstRow;
    int32_t dc = int32_t(target->firstColumn) - source->firstColumn;
    auto visit = [&](FormulaNode* node, CellRef* first, CellRef* last) {
        void* refSheet = first->sheet ? first->sheet : formulaSheet;
        if (refSheet != destSheet) return;
        int32_t r1, c1, r2, c2;
        CellRefResolve(&r1, &c1, first, row, column);
        if (last) CellRefResolve(&r2, &c2, last, row, column);
        else r2 = r1, c2 = c1;
        // The corners of an area can resolve in either order, for instance when one is relative
        // and the other absolute, so they are sorted before the range tests.
        PackedRange area{uint16_t(r1 < r2 ? r1 : r2), uint8_t(c1 < c2 ? c1 : c2), uint16_t(r1 < r2 ? r2 : r1),
                         uint8_t(c1 < c2 ? c2 : c1)};
        if (last ? RangesIntersect(&area, target) : Inside(r1, c1, *target)) {
            // What the pasted block covers is gone: the reference becomes #REF!.
            CellValue error;
            CellValueSetError(&error, kErrorRef);
            FormulaNodeSetValue(node, &error);
            changed = true;
            // Nothing may touch first and last after this, since they point into the node whose
            // content was just replaced.
            return;
        }
        if (last ? (RangesIntersect(&area, source)) : Inside(r1, c1, *source)) {
            // The formula's own cell stays where it is, so absolute and relative parts both shift
            // by the full offset, unlike in FormulaShiftPastedReferences.
            first->row += dr;
            first->column += dc;
            if (last) {
                last->row += dr;
                last->column += dc;
            }
            changed = true;
        }
    };
    VisitReferences(formula, FormulaGetRootNode(formula), visit);
    return changed;
}

// Finds the formulas a cut may have to repair and notes their sheet, position and text for
// ApplyPaste to walk later. It has to run before the paste, because it resolves references against
// the cells as they now stand. On failure the entries made so far stay in out.
QelError PasteRecordReferringCells(Document* document, JournalSavedCellList* out, Sheet* sourceSheet,
                                   const PackedRange* source, const PackedRange* target) {
    JournalFreeSavedCells(out);
    // Every formula of the workbook outside both ranges whose references to the source sheet
    // lie wholly inside one of them.
    uint32_t sheets = DocumentGetSheetCount(document);
    for (uint32_t s = 0; s < sheets; ++s) {
        Sheet* sheet = DocumentGetSheet(document, s);
        PackedRange used;
        if (SheetGetUsedRange(sheet, &used) != kQelOk || used.lastRow < used.firstRow) continue;
        for (uint32_t row = used.firstRow; row <= used.lastRow; ++row) {
            for (uint32_t column = used.firstColumn; column <= used.lastColumn; ++column) {
                // Cells inside the two ranges are left out because the paste itself clears or
                // rewrites them.
                if (sheet == sourceSheet && (Inside(int32_t(row), int32_t(column), *source) ||
                                             Inside(int32_t(row), int32_t(column), *target)))
                    continue;
                CellInfo info;
                CellInfoInit(&info);
                info.flags = kCellInfoKeepHandle;
                QelError e = SheetLookupCell(sheet, column, row, &info, nullptr);
                if (e) return e;
                bool refers = false;
                if ((info.flags & kCellInfoExists) && info.handle && info.handle->value.cls == kCellFormula) {
                    Formula* f = &info.handle->value.formula;
                    auto visit = [&](FormulaNode*, CellRef* first, CellRef* last) {
                        void* refSheet = first->sheet ? first->sheet : sheet;
                        if (refSheet != sourceSheet) return;
                        int32_t r1, c1, r2, c2;
                        CellRefResolve(&r1, &c1, first, int32_t(row), int32_t(column));
                        if (last) CellRefResolve(&r2, &c2, last, int32_t(row), int32_t(column));
                        else r2 = r1, c2 = c1;
                        if ((Inside(r1, c1, *source) && Inside(r2, c2, *source)) ||
                            (Inside(r1, c1, *target) && Inside(r2, c2, *target)))
                            refers = true;
                    };
                    if (FormulaIsParsed(f)) VisitReferences(f, FormulaGetRootNode(f), visit);
                }
                if (!refers) {
                    CellInfoRelease(&info);
                    continue;
                }
                WCHAR* text = nullptr;
                e = EditTextOf(document, sheet, column, row, &info.handle->value, nullptr, false, &text);
                CellInfoRelease(&info);
                // The name and the text are separate allocations, and either may be null. They
                // pass to the list together if the push succeeds; otherwise both are freed here.
                JournalSavedCell saved{uint8_t(column), uint16_t(row), WStrDup(SheetGetName(sheet)), text};
                if (e || !saved.sheet || !saved.text) {
                    if (saved.sheet) EngineFree(saved.sheet);
                    if (saved.text) EngineFree(saved.text);
                    return e ? e : generalErrMemoryError;
                }
                e = SmallVecPush(&out->vec, reinterpret_cast<void**>(&out->data), &saved);
                if (e) {
                    EngineFree(saved.sheet);
                    EngineFree(saved.text);
                    return e;
                }
            }
        }
    }
    return kQelOk;
}

// Works out the format of a value moved to another position: the source's format with the
// position's borders. A null dest is a position that had no cell. A false result means that the
// source XF can be used as it is, which saves looking up another one.
bool SortMoveBorders(const XfInfo* source, uint16_t sourceXf, const XfInfo* dest, uint16_t destXf, XfInfo* out) {
    *out = *source;
    if (!dest) {
        if (!XfHasBorders(*source)) return false;
        out->border[0] = out->border[1] = 0;
        return true;
    }
    if (destXf == sourceXf || (!XfHasBorders(*source) && !XfHasBorders(*dest))) return false;
    if (XfHasBorders(*dest)) {
        out->border[0] = dest->border[0];
        // Just the low 26 bits come from the position, the top six stay with the value's format: a
        // source word 0x04000001 and a dest word 0x00000002 give 0x04000002.
        out->border[1] = (source->border[1] & ~kBorderLowMask) | (dest->border[1] & kBorderLowMask);
        out->attributes = uint8_t(out->attributes | (dest->attributes & kXfBorderAttribute));
    } else {
        out->border[0] = out->border[1] = 0;
    }
    return true;
}

// ---- The commands ----

namespace {

// Clears the cells listed in the record, not the whole range. Their indexes count row by row
// within c.range: with 4 columns, index 6 is the third column of the second row.
QelError ApplyClearCells(EditApplyState* state, const JournalClearCellsCmd& c, const EngineLocale* locale) {
    Sheet* sheet = FindSheet(state->document, c.sheet);
    if (!sheet) return generalErrUnknownError;
    QelError e = Activate(state->document, sheet, c.range);
    if (e) return e;
    uint32_t columns = Columns(c.range);
    uint32_t cellCount = columns * Rows(c.range);
    for (uint32_t i = 0; i < c.cells.vec.count; ++i) {
        int32_t index = c.cells.data[i].index;
        if (index < 0 || uint32_t(index) >= cellCount) return generalErrUnknownError;
        e = SheetClearCell(sheet, c.range.firstColumn + uint32_t(index) % columns,
                           c.range.firstRow + uint32_t(index) / columns, locale, 0, 1);
        if (e) return e;
    }
    ClearPending(state);
    return kQelOk;
}

// Enters typed text into a cell. A syntax error is not a failed command: it fills the report,
// leaves the cell's content as it was and returns kQelOk, so the caller must look at the report
// too. Typed text is read in the given locale, while recorded texts are read without one.
QelError ApplyEditCell(EditApplyState* state, const JournalEditCellCmd& c, EditParseReport* report,
                       const EngineLocale* locale) {
    Sheet* sheet = FindSheet(state->document, c.sheet);
    if (!sheet) return generalErrUnknownError;
    // The check comes before the casts, because the packed fields would cut off the higher bits
    // and turn column 256 into 0.
    if (c.column < 0 || c.column > 255 || c.row < 0 || c.row > 65535) return generalErrUnknownError;
    uint32_t column = uint32_t(c.column), row = uint32_t(c.row);
    QelError e = Activate(state->document, sheet, PackedRange{uint16_t(row), uint8_t(column), uint16_t(row),
                                                              uint8_t(column)});
    if (e) return e;
    CellInfo info;
    CellInfoInit(&info);
    info.flags = kCellInfoNumberFormat;
    e = SheetLookupCell(sheet, column, row, &info, locale);
    if (e) return e;
    const WCHAR* code = (info.flags & kCellInfoExists) ? info.numberFormatCode : nullptr;
    uint32_t length = c.newText && c.newLength > 0 ? uint32_t(c.newLength) : 0;
    // CellParseTextForFormat takes no length, so it needs a copy that ends after exactly the
    // recorded number of characters.
    WCHAR* text = WStrDupN(c.newText ? c.newText : u"", length);
    if (!text) {
        CellInfoRelease(&info);
        return generalErrMemoryError;
    }
    CellInputResult result;
    e = CellParseInput(sheet, int32_t(column), int32_t(row), code, text, length, locale, &result, nullptr);
    if (e) {
        EngineFree(text);
        CellInfoRelease(&info);
        return e;
    }
    if (result.error.kind != 0) {
        if (report) *report = EditParseReport{int32_t(result.error.kind), int32_t(result.error.start),
                                              int32_t(result.error.end)};
        CellInputResultFree(&result, nullptr);
        EngineFree(text);
        CellInfoRelease(&info);
        return kQelOk;
    }
    NumberFormatInfo classified{};
    uint32_t category = kFormatGeneral;
    if (code) {
        NumberFormatClassify(&classified, code, locale);
        category = classified.read.category;
    }
    bool isFormula = result.value.cls == kCellFormula;
    CellEdit edit{};
    edit.flags = kCellSetValue | ((result.flags & kCellInputApostrophe) ? uint32_t(kCellSetForcedText) : 0u);
    CellValue reread;
    CellValueInitEmpty(&reread);
    // Under a General format, or for a formula, the parser's value is stored along with the number
    // format it found in the input. Otherwise the cell keeps its own format and the text is read
    // again by that format.
    if (category == kFormatGeneral || isFormula || !code) {
        edit.value = &result.value;
        edit.formatFlags = kCellSetFormatNumber;
        edit.numberFormatCode = result.formatCode;
        edit.numberFormatIndex = 0;
    } else {
        // The re-read replaces the parsed value only where the format gives the text a meaning
        // of its own.
        reread = result.value;
        CellValueInitEmpty(&result.value);
        e = CellParseTextForFormat(sheet, locale, text, code, &reread);
        edit.value = &reread;
    }
    if (!e) {
        e = SheetSetCell(sheet, column, row, &edit, locale);
        if (!e) {
            // The cell took the value over.
            if (edit.value == &result.value) CellValueInitEmpty(&result.value);
            else CellValueInitEmpty(&reread);
        }
    }
    // After a successful store both holders are empty and this releases just the leftovers of the
    // parse; after a failure it frees the value.
    CellValueFree(&reread);
    CellInputResultFree(&result, nullptr);
    EngineFree(text);
    CellInfoRelease(&info);
    if (e) return e;
    ClearPending(state);
    // This error comes after the formula has been stored and the pending clip dropped, so it does
    // not mean that the edit was rejected.
    return isFormula && code && category == kFormatCustom ? sheetErrFormulaInCustomFormat : kQelOk;
}

// Inserts or deletes whole rows or columns. A column of -1 selects rows and a row of -1 selects
// columns: row 5, column -1 and count 2 act on two rows starting at index 5. Both at -1, or
// neither, is refused.
QelError ApplyCells(EditApplyState* state, const JournalCommand& c, const EngineLocale* locale) {
    const bool insert = c.type == kJournalInsertCells;
    const WCHAR* name = insert ? c.insertCells.sheet : c.deleteCells.sheet;
    int32_t row = insert ? c.insertCells.row : c.deleteCells.row;
    int32_t column = insert ? c.insertCells.column : c.deleteCells.column;
    int32_t count = insert ? c.insertCells.count : c.deleteCells.count;
    Sheet* sheet = FindSheet(state->document, name);
    if (!sheet || count < 0) return generalErrUnknownError;
    DocumentSetActiveSheet(state->document, sheet);
    QelError e;
    if (column == -1 && row >= 0)
        e = insert ? SheetInsertRows(sheet, uint32_t(row), uint32_t(count), locale)
                   : SheetDeleteRows(sheet, uint32_t(row), uint32_t(count), locale);
    else if (row == -1 && column >= 0)
        e = insert ? SheetInsertColumns(sheet, uint32_t(column), uint32_t(count), locale)
                   : SheetDeleteColumns(sheet, uint32_t(column), uint32_t(count), locale);
    else
        return generalErrUnknownError;
    if (!e) ClearPending(state);
    return e;
}

// Pastes from the texts in the record, so a source changed since the copy does not alter what is
// pasted. The order is: size the target, check the indexes, empty the source of a cut, fill the
// target, refit rows, then repair formulas elsewhere that referred to a cut block.
QelError ApplyPaste(EditApplyState* state, const JournalPasteCmd& p, bool isCut, const EngineLocale* locale) {
    Document* document = state->document;
    Sheet* source = FindSheet(document, p.sourceSheet);
    Sheet* dest = FindSheet(document, p.destSheet);
    if (!source || !dest) return generalErrUnknownError;
    PackedRange target;
    QelError e = PasteComputeTarget(isCut, &p, &target);
    if (e) return e;
    e = Activate(document, dest, p.destRange);
    if (e) return e;
    const uint32_t rows = Rows(p.sourceRange), columns = Columns(p.sourceRange);
    const uint32_t cellCount = rows * columns;
    // The indexes are checked before a cell is changed, so a damaged record is refused with the
    // contents of both sheets untouched.
    for (uint32_t i = 0; i < p.sourceCells.vec.count; ++i)
        if (p.sourceCells.data[i].index < 0 || uint32_t(p.sourceCells.data[i].index) >= cellCount)
            return generalErrUnknownError;
    // The source is emptied before the target is filled. With overlapping ranges the reverse order
    // would wipe cells that had just been pasted.
    if (isCut) {
        for (uint32_t i = 0; i < p.sourceCells.vec.count; ++i) {
            uint32_t index = uint32_t(p.sourceCells.data[i].index);
            e = SheetClearCell(source, p.sourceRange.firstColumn + index % columns,
                               p.sourceRange.firstRow + index / columns, locale, 1, 1);
            if (e) return e;
        }
    }
    const uint32_t across = Columns(target) / columns, down = Rows(target) / rows;
    for (uint32_t tileRow = 0; tileRow < down; ++tileRow) {
        for (uint32_t tileColumn = 0; tileColumn < across; ++tileColumn) {
            int32_t hint = 0;
            for (uint32_t r = 0; r < rows; ++r) {
                for (uint32_t col = 0; col < columns; ++col) {
                    // With a target starting at row 10 and a block of 2 rows, the second row of
                    // the second copy lands on 10 + 1 * 2 + 1 = 13.
                    uint32_t dr = target.firstRow + tileRow * rows + r;
                    uint32_t dc = target.firstColumn + tileColumn * columns + col;
                    int32_t found = FindEntry(p.sourceCells, &hint, int32_t(r * columns + col));
                    if (found < 0) {
                        e = SheetClearCell(dest, dc, dr, locale, 1, 1);
                        if (e) return e;
                        continue;
                    }
                    const JournalCellEntry& entry = p.sourceCells.data[found];
                    uint32_t sr = p.sourceRange.firstRow + r, sc = p.sourceRange.firstColumn + col;
                    CellValue value;
                    uint32_t flags = 0;
                    if (isCut) {
                        // Read the text where it was, so that its references mean what they meant,
                        // then move those into the source by the paste's offset.
                        e = EditParseRecordedText(source, sc, sr, entry.text, entry.xf, locale, &value, &flags);
                        if (e) return e;
                        if (value.cls == kCellFormula)
                            FormulaShiftPastedReferences(&value.formula, int32_t(sc), int32_t(sr), source,
                                                         &p.sourceRange, int32_t(dc) - int32_t(sc),
                                                         int32_t(dr) - int32_t(sr), dest);
                        e = StoreValue(dest, dc, dr, &value, flags, entry.xf, locale);
                    } else {
                        // Read where it was written: relative parts are offsets from the cell, so
                        // stored at the destination they move by the paste's offset, and absolute
                        // ones stay.
                        e = EditParseRecordedText(source, sc, sr, entry.text, entry.xf, locale, &value, &flags);
                        if (e) return e;
                        e = StoreValue(dest, dc, dr, &value, flags, entry.xf, locale);
                    }
                    if (e) return e;
                }
            }
        }
    }
    // Row heights follow the pasted fonts.
    uint32_t lastOffset = p.sourceCells.vec.count ? uint32_t(p.sourceCells.data[p.sourceCells.vec.count - 1].index) / columns : 0;
    for (uint32_t row = target.firstRow; row <= uint32_t(target.firstRow) + lastOffset && row <= 65535; ++row) {
        uint32_t changed = 0;
        e = SheetFitRowHeight(dest, row, &changed);
        if (e) return e;
    }
    // A cut can be pasted once. A copy stays pending for more pastes unless this one overwrote
    // part of its own source.
    if (isCut) {
        state->cutPending = 0;
    } else if (source == dest && RangesIntersect(&target, &p.sourceRange)) {
        state->copyPending = 0;
    }
    if (!isCut) return kQelOk;
    // The saved list tells where the affected formulas are; their current trees are read from the
    // sheets, and saved.text is not used here.
    for (uint32_t i = 0; i < p.saved.vec.count; ++i) {
        const JournalSavedCell& saved = p.saved.data[i];
        Sheet* sheet = FindSheet(document, saved.sheet);
        if (!sheet) return generalErrUnknownError;
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoKeepHandle;
        e = SheetLookupCell(sheet, saved.column, saved.row, &info, locale);
        if (e) return e;
        bool plain = (info.flags & kCellInfoExists) && info.handle && info.handle->value.cls == kCellFormula &&
                     !FormulaValueUsesSharedFormula(&info.handle->value);
        // The references are changed in a copy that goes back through SheetSetCell, so the tree
        // held by the sheet is not altered directly.
        CellValue copy;
        CellValueInitEmpty(&copy);
        if (plain) e = CellValueCopy(&copy, &info.handle->value);
        CellInfoRelease(&info);
        if (!plain) return generalErrUnknownError;
        if (e) return e;
        // A changed copy goes to the sheet, or is freed if the store fails; an unchanged one is
        // freed and its cell left alone.
        if (FormulaMoveCutReferences(&copy.formula, sheet, saved.column, saved.row, dest, &target, &p.sourceRange)) {
            CellEdit edit{};
            edit.flags = kCellSetValue;
            edit.value = &copy;
            e = SheetSetCell(sheet, saved.column, saved.row, &edit, locale);
            if (e) {
                CellValueFree(&copy);
                return e;
            }
        } else {
            CellValueFree(&copy);
        }
    }
    return kQelOk;
}

// Turns the recorded options into one CellFormatChange and applies it cell by cell. Options that
// were not given leave their part of the change at zero or null.
QelError ApplyFormatCells(EditApplyState* state, const JournalFormatCellsCmd& f, const EngineLocale* locale) {
    Document* document = state->document;
    int32_t sheetIndex = f.sheet ? DocumentFindSheetIndex(document, f.sheet, -1) : -1;
    if (sheetIndex < 0) return generalErrUnknownError;
    Sheet* sheet = DocumentGetSheet(document, uint32_t(sheetIndex));
    const FormatOptions& o = f.options;
    CellFormatChange change{};
    if (o.numberFormat) {
        change.numberFormatCode = o.numberFormat;
        change.locale = locale;
    }
    change.fontName = o.fontName;
    // Sizes come in points; the cell formats keep font heights in twips.
    if (o.fontSize > 0 && o.fontSize <= 409) change.fontHeight = uint16_t(o.fontSize * 20);
    change.weight = o.bold ? 700 : o.noBold ? 400 : 0;
    // Italic has one bit for on and one for off. Underline has a single bit that says it was
    // given, and the next line carries the value: noUnderline alone gives bit 4 with value 0.
    change.fontFlags = uint8_t((o.italic ? 1 : 0) | (o.noItalic ? 2 : 0) | ((o.underline || o.noUnderline) ? 4 : 0));
    change.underline = o.underline ? 1 : 0;
    if (o.textColorGiven) {
        CellColor color;
        memcpy(color.bytes, &o.textColor, 4);
        change.colorGiven = 1;
        change.colorIndex = DocumentFindPaletteIndex(document, color);
    }
    if (o.cellColorGiven) {
        CellColor color;
        memcpy(color.bytes, &o.cellColor, 4);
        change.fillGiven = 1;
        change.fillIndex = uint8_t(DocumentFindPaletteIndex(document, color));
    }
    change.protection = uint8_t((o.locked ? 1 : 0) | (o.unlocked ? 2 : 0));
    // General alignment has the value 0, the same as an untouched field, so alignmentGiven is what
    // tells the two apart.
    if (o.alignGeneral || o.alignLeft || o.alignCenter || o.alignRight) {
        change.alignmentGiven = 1;
        change.horizontal = o.alignRight ? 3 : o.alignCenter ? 2 : o.alignLeft ? 1 : 0;
    }
    uint32_t r1 = f.range.firstRow < f.range.lastRow ? f.range.firstRow : f.range.lastRow;
    uint32_t r2 = f.range.firstRow < f.range.lastRow ? f.range.lastRow : f.range.firstRow;
    uint32_t c1 = f.range.firstColumn < f.range.lastColumn ? f.range.firstColumn : f.range.lastColumn;
    uint32_t c2 = f.range.firstColumn < f.range.lastColumn ? f.range.lastColumn : f.range.firstColumn;
    bool refit = o.fontName || change.fontHeight;
    for (uint32_t row = r1; row <= r2; ++row) {
        for (uint32_t column = c1; column <= c2; ++column) {
            CellName cell{uint32_t(sheetIndex), uint16_t(row), uint8_t(column)};
            QelError e = DocumentFormatCell(document, &cell, &change);
            if (e) return e;
        }
        // The fit waits until the row is done, because a later cell in it could still change the
        // height.
        if (refit) {
            uint32_t changed = 0;
            QelError e = SheetFitRowHeight(sheet, row, &changed);
            if (e) return e;
        }
    }
    ClearPending(state);
    return kQelOk;
}

// Changes one direction per command: bit 0 of flags selects rows, otherwise columns, and a
// negative newSplit unfreezes. The other direction's split is read from the sheet and written back
// as it was, so rows and columns can be frozen by separate commands.
QelError ApplyFreeze(Sheet* sheet, const JournalFreezeCmd& z) {
    uint8_t window[kWindowSettingsSize];
    SheetPaneSettings pane;
    QelError e = SheetGetWindowSettings(sheet, window);
    if (!e) e = SheetGetPane(sheet, &pane);
    if (e) return kQelOk;
    // The options word lies low byte first: bytes 0x08 and 0x02 make 0x0208, which has the frozen
    // flag set. It is written back in the same order.
    uint16_t options = uint16_t(window[0] | window[1] << 8);
    bool rows = (z.flags & 1) != 0;
    uint16_t split = z.newSplit < 0 ? 0 : uint16_t(z.newSplit);
    // The vertical split counts frozen rows, the horizontal one frozen columns.
    if (rows) {
        pane.verticalSplit = split;
        pane.topRow = split;
        window[2] = window[3] = 0;
    } else {
        pane.horizontalSplit = split;
        pane.leftColumn = split;
        window[4] = window[5] = 0;
    }
    // Unfreezing one direction clears the flag only when the other has no split: with 2 frozen
    // columns left, releasing the rows must keep the sheet frozen.
    if (z.newSplit >= 0) options |= kWindowFrozenFlag;
    else if ((rows ? pane.horizontalSplit : pane.verticalSplit) == 0) options &= uint16_t(~kWindowFrozenFlag);
    window[0] = uint8_t(options & 0xFF);
    window[1] = uint8_t(options >> 8);
    (void)SheetSetPane(sheet, &pane);
    (void)SheetSetWindowSettings(sheet, window);
    return kQelOk;
}

// The XF a moved value takes: formats travel with the value, borders stay with the position.
QelError SortChooseXf(Document* document, Sheet* sheet, uint32_t column, const SortStateEntry* src,
                      const SortStateEntry* dst, uint16_t* out) {
    *out = src->xf;
    XfInfo s{}, d{};
    QelError e = DocumentGetXfInfo(sheet, src->xf, column, &s);
    if (!e && dst) e = DocumentGetXfInfo(sheet, dst->xf, column, &d);
    if (e) return e;
    XfInfo chosen{};
    // Without dst there is no XF number to compare, and SortMoveBorders does not read the 0 passed
    // for it. A false result keeps the source's XF, already set in *out.
    if (!SortMoveBorders(&s, src->xf, dst ? &d : nullptr, dst ? dst->xf : 0, &chosen)) return kQelOk;
    uint32_t index = 0;
    e = DocumentFindOrAddXf(document, &chosen, &index);
    if (!e) *out = uint16_t(index);
    return e;
}

// Rewrites the range from the snapshot in sortState, because the first pass empties the cells on
// the sheet before a value is moved. Hidden rows take no part: they are neither cleared nor
// filled.
QelError SortMoveCells(EditApplyState* state, Sheet* sheet, const JournalSortCmd& s, SortState* sortState,
                       const EngineLocale* locale) {
    const PackedRange& range = s.range;
    const uint32_t columns = Columns(range), rows = Rows(range);
    for (uint32_t row = range.firstRow; row <= range.lastRow; ++row) {
        if (SheetIsRowHidden(sheet, row)) continue;
        for (uint32_t column = range.firstColumn; column <= range.lastColumn; ++column) {
            QelError e = SheetClearCell(sheet, column, row, locale, 0, 0);
            if (e) return e;
        }
    }
    // k counts visible rows and i counts rows of the range. With order 3, 0 and the second row
    // hidden, the first row takes old row 3, the hidden one uses up no order entry, and the third
    // takes old row 0.
    uint32_t k = 0;
    for (uint32_t i = 0; i < rows; ++i) {
        uint32_t row = range.firstRow + i;
        if (SheetIsRowHidden(sheet, row)) continue;
        // Too few order entries or a row outside the range ends the move; ApplySort then asks for
        // the cells to be restored.
        if (k >= s.orderCount || s.order[k] >= rows) return generalErrUnknownError;
        uint32_t from = s.order[k++];
        // Two search positions are kept because the source row and the destination row lie in
        // different parts of the entry list.
        int32_t sourceHit = 0, destHit = 0;
        for (uint32_t j = 0; j < columns; ++j) {
            uint32_t column = range.firstColumn + j;
            int32_t si = SortStateFind(sortState, sourceHit, int32_t(from * columns + j));
            int32_t di = SortStateFind(sortState, destHit, int32_t(i * columns + j));
            if (si >= 0) sourceHit = si;
            if (di >= 0) destHit = di;
            const SortStateEntry* src = si >= 0 ? &sortState->entries[si] : nullptr;
            const SortStateEntry* dst = di >= 0 ? &sortState->entries[di] : nullptr;
            QelError e = kQelOk;
            if (src) {
                uint16_t xf = src->xf;
                e = SortChooseXf(state->document, sheet, column, src, dst, &xf);
                if (e) return e;
                CellValue copy;
                e = CellValueCopy(&copy, &src->value);
                if (e) return e;
                // The last argument is how far away the value came from: old row 3 of a range
                // starting at row 10, moved to row 10, gives 13 - 10 = 3.
                SortAdjustMovedFormula(sheet, &copy, int32_t(column), int32_t(row), &range,
                                       int32_t(range.firstRow + from) - int32_t(row));
                e = StoreValue(sheet, column, row, &copy, 0, xf, locale);
            } else if (dst) {
                // No value moves here, but the position used to hold a cell. Its borders, if it
                // had some, stay behind on an empty cell built from the default XF; otherwise the
                // cell is cleared.
                XfInfo d{};
                e = DocumentGetXfInfo(sheet, dst->xf, column, &d);
                if (e) return e;
                if (XfHasBorders(d)) {
                    XfInfo plain{};
                    e = DocumentGetXfInfo(sheet, kDefaultCellXf, column, &plain);
                    if (e) return e;
                    plain.border[0] = d.border[0];
                    plain.border[1] = (plain.border[1] & ~kBorderLowMask) | (d.border[1] & kBorderLowMask);
                    plain.attributes = uint8_t(plain.attributes | (d.attributes & kXfBorderAttribute));
                    uint32_t index = 0;
                    e = DocumentFindOrAddXf(state->document, &plain, &index);
                    if (e) return e;
                    CellValue empty;
                    CellValueInitEmpty(&empty);
                    e = StoreValue(sheet, column, row, &empty, 0, int32_t(index), locale);
                } else {
                    e = SheetClearCell(sheet, column, row, locale, 1, 1);
                }
            }
            if (e) return e;
        }
    }
    // The row order follows once the cells are in place; an error from it makes ApplySort restore
    // the cells as well.
    return SortApplyRowOrder(sheet, &s, false);
}

// Wraps the move in a snapshot: SortStateLoad takes the cells in, SortMoveCells rewrites the
// range, and a failed move is followed by a restore. The bounds are checked first because the row
// and column counts rest on them.
QelError ApplySort(EditApplyState* state, const JournalSortCmd& s, const EngineLocale* locale) {
    Sheet* sheet = FindSheet(state->document, s.sheet);
    if (!sheet) return generalErrUnknownError;
    if (s.range.lastRow < s.range.firstRow || s.range.lastColumn < s.range.firstColumn) return generalErrUnknownError;
    SortState sortState;
    SortStateInit(&sortState, locale);
    QelError e = SortStateLoad(&sortState, sheet, &s.range, &s.cells);
    if (!e) {
        e = SortMoveCells(state, sheet, s, &sortState, locale);
        if (e) {
            // Whatever was moved goes back where it was.
            (void)SortRestoreCells(&sortState);
            // The error of the move is the one reported, and the outcome of the restore is
            // dropped. A circular reference gets a code of its own for sorts.
            if (e == sheetErrCircularReference) e = sheetErrSortCircular;
        }
    }
    SortStateClear(&sortState);
    if (!e) ClearPending(state);
    return e;
}

} // namespace

// Checks the arguments, resets the report and hands the record to the code for its type, which
// also decides which member of the record is read. A null locale falls back to the one in state.
QelError EditApplyCommand(EditApplyState* state, const JournalCommand* command, EditParseReport* report,
                          const EngineLocale* locale) {
    if (!state || !command) return generalErrNULLPointer;
    if (report) *report = EditParseReport{};
    if (!locale) locale = state->locale;
    Document* document = state->document;
    const JournalCommand& c = *command;
    if (c.type != kJournalOpenFile && !document) return sheetErrNoDocument;
    switch (c.type) {
    case kJournalOpenFile: {
        if (!state->openDocument) return generalErrNotImplemented;
        // The callback writes the new document into state. The local pointer still holds the old
        // one, so nothing after this call may use it.
        QelError e = state->openDocument(state->openUser, c.openFile.fileName, &state->document, locale);
        if (!e) ClearPending(state);
        return e;
    }
    // Both are refused outright; letting them reach the default case would report success for
    // something that was not done.
    case kJournalUndo:
    case kJournalRedoUndo:
        return generalErrUnknownError;
    case kJournalClearCells:
        return ApplyClearCells(state, c.clearCells, locale);
    case kJournalEditCell:
        return ApplyEditCell(state, c.editCell, report, locale);
    case kJournalRenameSheet: {
        Sheet* sheet = FindSheet(document, c.renameSheet.oldName);
        return sheet ? SheetRename(sheet, c.renameSheet.newName) : generalErrUnknownError;
    }
    case kJournalInsertSheet: {
        Sheet* before = nullptr;
        if (c.insertSheet.before && *c.insertSheet.before) before = FindSheet(document, c.insertSheet.before);
        Sheet* added = nullptr;
        QelError e = DocumentInsertSheet(document, before, &added, locale);
        if (!e && added) DocumentSetActiveSheet(document, added);
        return e;
    }
    case kJournalDeleteSheet: {
        Sheet* sheet = FindSheet(document, c.deleteSheet.sheet);
        if (!sheet) return generalErrUnknownError;
        // The comparison is made before the delete, while the sheet still exists. Without the
        // reset below, state would keep a pointer to a deleted sheet.
        bool wasSource = sheet == state->sourceSheet;
        QelError e = DocumentDeleteSheet(document, sheet, locale);
        if (!e && wasSource) {
            ClearPending(state);
            state->sourceSheet = nullptr;
        }
        return e;
    }
    case kJournalInsertCells:
    case kJournalDeleteCells:
        return ApplyCells(state, c, locale);
    case kJournalFitCol: {
        Sheet* sheet = FindSheet(document, c.fitCol.sheet);
        if (!sheet) return generalErrUnknownError;
        return SheetSetColumnWidth(sheet, uint32_t(c.fitCol.column) & 0xFF, uint32_t(c.fitCol.newWidth));
    }
    case kJournalChangeCellSize: {
        const JournalChangeCellSizeCmd& s = c.changeCellSize;
        Sheet* sheet = FindSheet(document, s.sheet);
        if (!sheet) return generalErrUnknownError;
        return s.isColumn ? SheetSetColumnWidth(sheet, uint32_t(s.index) & 0xFF, uint32_t(s.newSize))
                          : SheetSetRowHeight(sheet, uint32_t(s.index) & 0xFFFF, uint32_t(s.newSize));
    }
    case kJournalCut:
    case kJournalCopy:
        // Nothing moves yet: the sheet and range are noted, and the two flags exclude each other,
        // so a new copy replaces a pending cut. The contents travel in the later paste record.
        state->sourceSheet = FindSheet(document, c.clip.sheet);
        state->sourceRange = c.clip.range;
        state->cutPending = c.type == kJournalCut;
        state->copyPending = c.type == kJournalCopy;
        return kQelOk;
    case kJournalPasteCopy:
    case kJournalPasteCut:
        return ApplyPaste(state, c.paste, c.type == kJournalPasteCut, locale);
    case kJournalFormatCells:
        return ApplyFormatCells(state, c.formatCells, locale);
    case kJournalHideUnhide: {
        const JournalHideUnhideCmd& h = c.hideUnhide;
        Sheet* sheet = FindSheet(document, h.sheet);
        if (!sheet) return generalErrUnknownError;
        uint32_t hide = (h.flags & kJournalHide) ? 1 : 0;
        int32_t limit = (h.flags & kJournalRows) ? 65535 : 255;
        if (h.first < 0 || h.last > limit) return generalErrUnknownError;
        for (int32_t i = h.first; i <= h.last; ++i) {
            QelError e = (h.flags & kJournalRows) ? SheetSetRowHidden(sheet, uint32_t(i), hide)
                                                  : SheetSetColumnHidden(sheet, uint32_t(i), hide);
            if (e) return e;
        }
        return kQelOk;
    }
    case kJournalFreezeUnfreeze: {
        Sheet* sheet = FindSheet(document, c.freeze.sheet);
        return sheet ? ApplyFreeze(sheet, c.freeze) : generalErrUnknownError;
    }
    case kJournalProtection: {
        Sheet* sheet = FindSheet(document, c.protection.sheet);
        if (!sheet) return generalErrUnknownError;
        QelError e = SheetSetProtected(sheet, c.protection.protect ? 1 : 0);
        if (!e) ClearPending(state);
        return e;
    }
    case kJournalSort:
        return ApplySort(state, c.sort, locale);
    case kJournalInsertChart:
    case kJournalEditChart: {
        // SheetEditChart gets a chart index but no sheet, so the sheet that holds the chart is
        // made the active one first.
        if (c.type == kJournalEditChart) {
            Sheet* holder = FindSheet(document, c.chart.holderSheet);
            if (!holder) return generalErrUnknownError;
            DocumentSetActiveSheet(document, holder);
        }
        Sheet* data = FindSheet(document, c.chart.dataSheet);
        if (!data) return generalErrUnknownError;
        // The chart record borrows the command's texts; nothing of it is freed here.
        ChartSpec spec{};
        ChartGalleryFillSpec(c.chart.gallery, &spec);
        spec.first = CellRef{data, c.chart.dataRange.firstRow, c.chart.dataRange.firstColumn, 0, 0};
        spec.last = CellRef{data, c.chart.dataRange.lastRow, c.chart.dataRange.lastColumn, 0, 0};
        spec.title = c.chart.chartTitle;
        spec.xTitle = c.chart.xTitle;
        spec.yTitle = c.chart.yTitle;
        spec.seriesInColumns = c.chart.seriesInRows ? 0 : 1;
        spec.seriesTitles = c.chart.seriesTitles;
        spec.seriesCount = c.chart.titleCount;
        if (c.type == kJournalInsertChart) return DocumentInsertChartSheet(document, &spec, locale);
        return SheetEditChart(document, &spec, c.chart.chartIndex);
    }
    // A type without a case changes nothing and counts as success.
    default:
        return kQelOk;
    }
}
