// Cell operations of an in-memory sheet. Storing and clearing keep the calculation chain in step
// and recalculate what depends on the cell.
#include "workbook/engine/MemSheetCell.h"

#include <cstring>

#include "workbook/engine/CalcChain.h"
#include "workbook/engine/CellEdit.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/formula/Formula.h"
#include "workbook/engine/formula/FormulaAdjust.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

// Stands for both fill colours in a lookup until a fill record replaces them.
constexpr CellColor kAutomatic{{255, 255, 255, 255}};

// The array holds untyped elements, so T must be the type that array was filled with. The format
// lookups test the result for null before using it.
template <typename T> T* CellChunkAt(const ChunkArray* a, uint32_t i) { return static_cast<T*>(ChunkArrayAt(a, i)); }

// The shared or array formula the cell at (column, row) uses; null when none (or on a failure).
const SharedFormula* SharedFormulaOfCell(MemSheet* sheet, uint32_t column, uint32_t row, QelError* code) {
    CellHandle h = CellIndexLookup(&sheet->cells, column, row, code);
    if (!h) return nullptr;
    const SharedFormula* shared = CellGetSharedFormula(h);
    // The shared formula pointer outlives this pin. Its one caller compares the address with table
    // entries and does not read through it.
    CellHandleRelease(&h);
    return shared;
}

// The range only grows: with a last column of 4, a cell at column 2 changes nothing and one at
// column 7 raises it to 7. Row auto-fit uses the last column as its loop bound.
void RaiseUsedRange(MemSheet* sheet, uint32_t column, uint32_t row) {
    if (row > sheet->usedLastRow) sheet->usedLastRow = row;
    if (column > sheet->usedLastColumn) sheet->usedLastColumn = column;
}

// The cell at (column, row), created empty with the XF given when there is none.
QelError FindOrCreate(MemSheet* sheet, uint32_t column, uint32_t row, uint16_t xf, CellHandle* out,
                      bool* created, uint32_t* at = nullptr) {
    *out = nullptr;
    if (created) *created = false;
    QelError e = kQelOk;
    // One position serves both outcomes: it is where the cell sits if it exists, and where it has
    // to be inserted if it does not.
    uint32_t position = CellIndexFind(&sheet->cells, column, row, &e);
    if (at) *at = position;
    if (e != kQelOk) return e;
    CellHandle h = CellIndexGetAt(&sheet->cells, position, &e);
    if (e != kQelOk) return e;
    // Finding something at the position is not enough, because it may be a different cell that the
    // new one has to go in front of. Only equal coordinates count as a match.
    if (h && h->column == column && h->row == row) {
        *out = h;
        return kQelOk;
    }
    // Whatever was pinned here is another cell, so its pin is dropped before the insertion.
    CellHandleRelease(&h);
    Cell cell{};
    cell.column = column;
    cell.row = row;
    cell.xf = xf;
    CellValueInitEmpty(&cell.value);
    e = CellIndexInsert(&sheet->cells, position, &cell);
    if (e != kQelOk) return e;
    // Widened only after the insertion succeeded, so a failed one leaves the range as it was.
    RaiseUsedRange(sheet, column, row);
    if (created) *created = true;
    *out = CellIndexGetAt(&sheet->cells, position, &e);
    return e;
}

// Works on a copy, so what the parent style lends reaches the caller without altering the shared
// table entry. A missing XF is an error, but a missing parent style just leaves the record as it
// is.
QelError XfAt(const Workbook* book, uint32_t index, XfRecord* out) {
    const XfRecord* xf = CellChunkAt<XfRecord>(&book->xfs, index);
    if (!xf) return generalErrUnknownError;
    *out = *xf;
    const XfRecord* style = CellChunkAt<XfRecord>(&book->styleXfs, out->parentStyle);
    if (style) XfInheritStyle(out, style);
    return kQelOk;
}

// Reuses the first equal record, so cells with the same format share one index and the table grows
// only for new formats. With 3 records and no match, the new one goes in at 3 and index 3 is
// returned.
QelError FindOrAddXf(Workbook* book, const XfRecord* xf, uint32_t* index) {
    for (uint32_t i = 0; i < book->xfs.count; ++i)
        if (XfEquals(CellChunkAt<XfRecord>(&book->xfs, i), xf)) {
            *index = i;
            return kQelOk;
        }
    if (QelError e = ChunkArrayInsertAt(&book->xfs, book->xfs.count, xf); e != kQelOk) return e;
    *index = book->xfs.count - 1;
    return kQelOk;
}

// The document whose chain the sheet's cells are in; null for a workbook not attached to one, which
// has no chain to keep.
Document* ChainDocument(const MemSheet* sheet) { return sheet->book ? sheet->book->document : nullptr; }

// A cell new in the index moves the chain positions after it, and may be read by a chained formula.
QelError AnnounceNewCell(MemSheet* sheet, uint32_t position, CellHandle cell) {
    Document* document = ChainDocument(sheet);
    if (!document) return kQelOk;
    // The insertion at this position pushed later cells up by one, so the chain's positions are
    // moved by 1 before the new cell is linked. If the shift fails, the cell is not linked.
    if (QelError e = CalcChainShiftPositions(document, SheetFromMemSheet(sheet), position, 1); e != kQelOk) return e;
    ChainCell c{SheetFromMemSheet(sheet), cell};
    return CalcChainLinkPrecedent(document, &c);
}

// A cell made by a store: empty, XF 0, the used range widened.
QelError MemSheetCreateCell(void* user, uint32_t column, uint32_t row, uint32_t position, CellHandle* out) {
    // The pointer is the sheet that MemSheetSetCell and MemSheetClearCell put last in their
    // CellEditTarget, next to this function.
    auto* sheet = static_cast<MemSheet*>(user);
    Cell cell{};
    cell.column = column;
    cell.row = row;
    CellValueInitEmpty(&cell.value);
    QelError e = CellIndexInsert(&sheet->cells, position, &cell);
    if (e != kQelOk) return e;
    RaiseUsedRange(sheet, column, row);
    *out = CellIndexGetAt(&sheet->cells, position, &e);
    // A null handle without an error code is turned into a failure, so success here means there is
    // a cell to use.
    return *out ? e : (e != kQelOk ? e : generalErrUnknownError);
}

// Codes 33 and 34 fold into the same styles as 1 and 2, and any other code means no underline, so
// 34 gives 2 and 5 gives 0.
uint32_t UnderlineStyle(uint8_t code) {
    if (code == 1 || code == 33) return 1;
    if (code == 2 || code == 34) return 2;
    return 0;
}

// The number format of the cell's own record, before its style lends anything; -1 without a cell.
int64_t OwnXfNumberFormat(MemSheet* sheet, uint32_t column, uint32_t row) {
    QelError e = kQelOk;
    CellHandle h = CellIndexLookup(&sheet->cells, column, row, &e);
    if (e != kQelOk || !h) return -1;
    // Reads the table entry directly instead of through XfAt, which would mix in the parent
    // style's format.
    const XfRecord* xf = CellChunkAt<XfRecord>(&sheet->book->xfs, h->xf);
    CellHandleRelease(&h);
    // The result is 64 bits wide so that -1 cannot equal any 32-bit format id it is compared with.
    return xf ? int64_t(xf->numberFormatId) : -1;
}

} // namespace

QelError MemSheetGetCellXf(MemSheet* sheet, uint32_t column, uint32_t row, XfRecord* out) {
    if (!sheet || !out) return generalErrInvalidParameter;
    QelError e = kQelOk;
    // A null handle without an error means there is no such cell, which is a normal case answered
    // from the column record below.
    CellHandle h = CellIndexLookup(&sheet->cells, column, row, &e);
    if (e != kQelOk) return e;
    uint32_t xf;
    if (h) {
        xf = h->xf;
        CellHandleRelease(&h);
    } else {
        ColumnRecord record;
        MemSheetGetColumnInfo(sheet, column, &record);
        xf = record.xf;
    }
    return XfAt(sheet->book, xf, out);
}

QelError MemSheetSetCellValue(MemSheet* sheet, uint32_t column, uint32_t row, CellValue* value,
                              uint32_t* position, CellHandle* handle) {
    if (!sheet) return generalErrInvalidParameter;
    CellHandle h;
    // A cell created here starts with XF 0, not with its column's XF. If this step fails, value
    // has not been touched and still belongs to the caller.
    QelError e = FindOrCreate(sheet, column, row, 0, &h, nullptr);
    if (e != kQelOk) return e;
    if (value) {
        CellSetValue(h, value);
        CellValueInitEmpty(value); // the cell owns what it held now
    } else {
        CellClearValue(h);
    }
    if (position) *position = CellIndexFind(&sheet->cells, column, row, &e);
    // A handle passed out stays pinned and the caller has to release it; otherwise the pin ends
    // here.
    if (handle) *handle = h;
    else CellHandleRelease(&h);
    return e;
}

QelError MemSheetSetCellXf(MemSheet* sheet, uint32_t column, uint32_t row, uint32_t xf) {
    if (!sheet) return generalErrInvalidParameter;
    // The cell keeps its XF index in 16 bits, so 0x10000 would be cut down to 0 and silently
    // select another format.
    if (xf > 0xFFFF) return generalErrUnknownError;
    CellHandle h;
    bool created;
    QelError e = FindOrCreate(sheet, column, row, uint16_t(xf), &h, &created);
    if (e != kQelOk) return e;
    // A created cell already received the index at insertion, so only an existing one has to be
    // updated and marked as changed.
    if (!created) {
        h->xf = uint16_t(xf);
        CellMarkChanged(h);
    }
    CellHandleRelease(&h);
    return kQelOk;
}

QelError MemSheetSetCellXfRecord(MemSheet* sheet, uint32_t column, uint32_t row, const XfRecord* xf) {
    if (!sheet || !xf) return generalErrInvalidParameter;
    uint32_t index;
    QelError e = FindOrAddXf(sheet->book, xf, &index);
    if (e != kQelOk) return e;
    CellHandle h;
    bool created;
    uint32_t position;
    if (index > 0xFFFF) return generalErrUnknownError;
    if ((e = FindOrCreate(sheet, column, row, uint16_t(index), &h, &created, &position)) != kQelOk) return e;
    // Only an insertion moves index positions, so only a created cell is announced to the chain.
    // An existing cell keeps its place and just gets the new index.
    if (created) {
        e = AnnounceNewCell(sheet, position, h);
    } else {
        h->xf = uint16_t(index);
        CellMarkChanged(h);
    }
    CellHandleRelease(&h);
    return e;
}

QelError MemSheetLookupCell(MemSheet* sheet, uint32_t column, uint32_t row, CellInfo* info,
                            const EngineLocale* locale) {
    if (!sheet || !info) return generalErrInvalidParameter;
    // The flags work in both directions: the caller's bits say what to fetch, and the exists bit
    // comes back as an answer. It is cleared first so that a stale bit from an earlier lookup
    // cannot survive.
    info->flags &= ~kCellInfoExists;
    info->displayFlags = 0;
    info->filled = 0;
    info->fillForeground = kAutomatic;
    info->fillBackground = kAutomatic;
    const Workbook* book = sheet->book;
    QelError e = kQelOk;
    CellHandle h = CellIndexLookup(&sheet->cells, column, row, &e);
    if (e != kQelOk) return e;
    uint32_t xfIndex;
    if (h) {
        info->flags |= kCellInfoExists;
        if (info->flags & kCellInfoKeepHandle) {
            // The handle already in info is released before being replaced, so a caller that sets
            // kCellInfoKeepHandle must pass an initialised one. The copy holds its own pin, which
            // lets the local handle go below.
            CellHandleRelease(&info->handle);
            if (!CellHandleCopy(h, &info->handle)) e = generalErrUnknownError;
        }
        xfIndex = h->xf;
        if (h->flags & kCellTypedApostrophe) info->displayFlags |= 0x0008;
        CellHandleRelease(&h);
    } else {
        // An absent cell is shown with its column's format.
        ColumnRecord record;
        MemSheetGetColumnInfo(sheet, column, &record);
        xfIndex = record.xf;
    }
    const uint32_t wanted = kCellInfoNumberFormat | kCellInfoFont | kCellInfoXf | kCellInfoFill;
    // A failed handle copy is reported only here, after the local handle was released. A caller
    // that asked for no format part is also done and skips resolving the XF.
    if (e != kQelOk || !(info->flags & wanted)) return e;
    XfRecord xf;
    if ((e = XfAt(book, xfIndex, &xf)) != kQelOk) return e;
    if (info->flags & kCellInfoNumberFormat) {
        const WCHAR* code = WorkbookGetNumberFormatCode(book, xf.numberFormatId, locale);
        if (!code) return generalErrUnknownError;
        info->numberFormatCode = code;
        info->numberFormatIndex = uint16_t(xf.numberFormatId);
    }
    if (info->flags & kCellInfoFont) {
        // Font 0 is the default and applies unless the XF says that its own font index counts.
        const FontRecord* font = CellChunkAt<FontRecord>(&book->fonts, (xf.flags & kXfApplyFont) ? xf.fontIndex : 0);
        if (!font) return generalErrUnknownError;
        info->font = font;
        info->fontColor = font->color;
    }
    // The XF part needs the fill record too, because the filled answer depends on its pattern.
    if (info->flags & (kCellInfoXf | kCellInfoFill)) {
        const FillRecord* fill = CellChunkAt<FillRecord>(&book->fills, xf.fillIndex);
        if (!fill) return generalErrUnknownError;
        if (info->flags & kCellInfoFill) {
            // A solid fill's colour is its foreground; the view paints the background field.
            info->fillForeground = fill->pattern == 1 ? fill->background : fill->foreground;
            info->fillBackground = fill->pattern == 1 ? fill->foreground : fill->background;
        }
        if (info->flags & kCellInfoXf) {
            // Reports 0 when there is no cell, even though the colours, font and alignment come
            // from the column's XF.
            info->xf = uint16_t(info->flags & kCellInfoExists ? xfIndex : 0);
            info->horizontal = uint8_t(xf.horizontal);
            // Tells only that the XF is locked. Whether that blocks editing also depends on the
            // sheet's protection, which MemSheetIsCellLocked takes into account.
            if (xf.flags & kXfLocked) info->displayFlags |= 0x0001;
            info->filled = fill->pattern >= 1 && fill->pattern <= 18;
        }
    }
    return kQelOk;
}

QelError MemSheetUnshareFormula(MemSheet* sheet, uint32_t column, uint32_t row) {
    if (!sheet) return generalErrInvalidParameter;
    return CellIndexUnshareFormula(&sheet->cells, column, row);
}

QelError MemSheetSetCell(MemSheet* sheet, uint32_t column, uint32_t row, CellSetRequest* request,
                         const EngineLocale* locale) {
    if (!sheet || !request) return generalErrInvalidParameter;
    Workbook* book = sheet->book;
    CellEditTarget target{ChainDocument(sheet), SheetFromMemSheet(sheet), &sheet->cells, MemSheetCreateCell, sheet};
    uint32_t rebuild = 0;
    // The formula check comes before anything is stored and yields the rebuild value that the
    // store needs. Its failure ends the call before the store and format steps.
    QelError e = CellEditCheckFormula(&target, column, row, request, &rebuild);
    if (e != kQelOk) return e;
    CellEditResult stored;
    e = CellEditStoreValue(&target, column, row, request, rebuild, locale, &stored);
    const WCHAR* resultFormat = stored.resultFormat;
    if (e != kQelOk) return e;
    // The XF goes in before the number format, because the step below reads the cell's XF back and
    // changes only the format in it. In the other order this index would overwrite the number
    // format.
    if (request->formatFlags & kCellSetFormatXf) {
        if ((e = MemSheetSetCellXf(sheet, column, row, request->xf)) != kQelOk) return e;
    }
    if ((request->formatFlags & kCellSetFormatNumber) || resultFormat) {
        uint32_t id = request->numberFormatIndex;
        // A format that results from the store outranks the requested one. With neither code
        // present, the requested index is used as it stands.
        const WCHAR* code = resultFormat ? resultFormat : request->numberFormatCode;
        if (code && (e = WorkbookAddNumberFormat(book, &id, code)) != kQelOk) return e;
        XfRecord xf;
        if ((e = MemSheetGetCellXf(sheet, column, row, &xf)) != kQelOk) return e;
        // A cell that already shows the format keeps its own: the record read above carries what its
        // style lends, and storing it would add a format that differs from the cell's only in that,
        // one for every typed cell (a peer that reads the styles from elsewhere then meets an index
        // beyond its table).
        if (xf.numberFormatId == id && OwnXfNumberFormat(sheet, column, row) == id) return kQelOk;
        xf.numberFormatId = id;
        // Marks the number format as the cell's own choice rather than one lent by its style.
        xf.flags2 |= kXfApplyNumberFormat;
        return MemSheetSetCellXfRecord(sheet, column, row, &xf);
    }
    return kQelOk;
}

QelError MemSheetIsCellLocked(MemSheet* sheet, uint32_t column, uint32_t row, uint32_t* out) {
    if (!sheet || !out) return generalErrInvalidParameter;
    *out = 0;
    // On an unprotected sheet the answer is 0 whatever the XF says, so the XF is not even read.
    if (!sheet->protectedFlag) return kQelOk;
    XfRecord xf;
    QelError e = MemSheetGetCellXf(sheet, column, row, &xf);
    if (e == kQelOk) *out = (xf.flags & kXfLocked) ? 1 : 0;
    return e;
}

QelError MemSheetClearCell(MemSheet* sheet, uint32_t column, uint32_t row, const EngineLocale* locale,
                           uint32_t clearFormat, uint32_t recalculate) {
    if (!sheet) return generalErrInvalidParameter;
    // The refusals come before the lookup, so a locked position on a protected sheet reports
    // sheetErrCellLocked even when it holds no cell.
    if (WorkbookHasCircularCells(sheet->book)) return sheetErrCircularReadOnly;
    uint32_t locked = 0;
    QelError e = MemSheetIsCellLocked(sheet, column, row, &locked);
    if (e != kQelOk) return e;
    if (locked) return sheetErrCellLocked;
    CellHandle h = CellIndexLookup(&sheet->cells, column, row, &e);
    // Clearing a position without a cell succeeds and changes nothing.
    if (e != kQelOk || !h) return e;
    CellEditTarget target{ChainDocument(sheet), SheetFromMemSheet(sheet), &sheet->cells, MemSheetCreateCell, sheet};
    // 0x10000 lies outside the 16-bit XF range, so it cannot be mistaken for the index 0 passed
    // when the format is cleared too.
    e = CellEditClearValue(&target, h, clearFormat ? 0 : 0x10000, recalculate, locale);
    CellHandleRelease(&h);
    return e;
}

QelError WorkbookApplyCellFormat(Workbook* book, const CellName* cell, const CellFormatChange* change) {
    if (!book || !cell || !change) return generalErrInvalidParameter;
    MemSheet* sheet = WorkbookGetSheet(book, cell->sheetIndex);
    if (!sheet) return generalErrUnknownError;
    XfRecord xf;
    // The changes are layered on the completed XF and stored once at the end. A step that fails
    // returns before the cell is touched, though fonts, formats or fills already added stay in the
    // workbook's tables.
    QelError e = MemSheetGetCellXf(sheet, cell->column, cell->row, &xf);
    if (e != kQelOk) return e;
    // Only weights 400 and 700 count as a change; a weight of 600, for example, does not by itself
    // lead to a new font.
    const bool fontChange = change->fontName || change->fontHeight || change->weight == 400 ||
                            change->weight == 700 || change->colorGiven || (change->fontFlags & 0x07);
    if (fontChange) {
        const FontRecord* base = CellChunkAt<FontRecord>(&book->fonts, (xf.flags & kXfApplyFont) ? xf.fontIndex : 0);
        if (!base) return generalErrUnknownError;
        // Edits a copy, because other cells may use the same font record.
        FontRecord font = *base;
        if (change->fontName) font.faceName = const_cast<WCHAR*>(change->fontName);
        if (change->fontHeight) {
            // Twips become whole points: 240 gives 12, and 230 gives 11 because the remainder is
            // dropped.
            font.size = change->fontHeight / 20;
            font.flags = uint8_t(font.flags & ~kFontSizeUnstated);
        }
        if (change->colorGiven) WorkbookGetPaletteColor(book, change->colorIndex, &font.color);
        // Depends on the given bit and not on the code, so that code 0 can remove an underline.
        if (change->fontFlags & 0x04) font.underline = UnderlineStyle(change->underline);
        if (change->fontFlags & 0x01) font.flags |= 0x08;
        // Tested after the italic-on bit, so off wins when both are set.
        if (change->fontFlags & 0x02) font.flags &= uint8_t(~0x08);
        if (change->weight == 400) font.flags &= uint8_t(~0x01);
        if (change->weight == 700) font.flags |= 0x01;
        uint32_t index;
        // The table keeps its own copy of the face name.
        if ((e = WorkbookAddFont(book, &index, &font)) != kQelOk) return e;
        xf.fontIndex = index;
        xf.flags |= kXfApplyFont;
    }
    if (change->numberFormatCode) {
        uint32_t id;
        if ((e = WorkbookAddNumberFormat(book, &id, change->numberFormatCode)) != kQelOk) return e;
        xf.numberFormatId = id;
        xf.flags2 |= kXfApplyNumberFormat;
    }
    if (change->fillGiven & 1) {
        // Pattern 1 is a solid fill whose colour sits in the foreground. MemSheetLookupCell hands
        // that colour back as fillBackground.
        FillRecord fill{1, {}, kAutomatic};
        WorkbookGetPaletteColor(book, change->fillIndex, &fill.foreground);
        uint32_t index;
        if ((e = WorkbookAddFill(book, &index, &fill)) != kQelOk) return e;
        xf.fillIndex = index;
        xf.flags |= kXfApplyFill;
    }
    // An alignment above 7 is ignored without an error, and the cell keeps the one it had.
    if ((change->alignmentGiven & 1) && change->horizontal <= 7) {
        xf.horizontal = change->horizontal;
        xf.flags |= kXfApplyAlignment;
    }
    if (change->protection & 0x01) xf.flags |= kXfLocked | kXfApplyProtection;
    // Runs after the lock test, so a change with both bits ends up unlocked. Either bit marks the
    // protection as the cell's own.
    if (change->protection & 0x02) xf.flags = uint8_t((xf.flags & ~kXfLocked) | kXfApplyProtection);
    return MemSheetSetCellXfRecord(sheet, cell->column, cell->row, &xf);
}

QelError MemSheetAutoFitRow(MemSheet* sheet, uint32_t row, uint32_t* changed) {
    if (!sheet || !changed) return generalErrInvalidParameter;
    *changed = 0;
    uint8_t mark = 0;
    MemSheetRowHeightIsDefaultMark(sheet, row, &mark);
    if (mark) return kQelOk;
    const Workbook* book = sheet->book;
    uint32_t tallest = 0;
    // Columns without a cell in this row count as well, through their column's XF, so an empty
    // column with a large font can decide the height.
    for (uint32_t column = 0; column <= sheet->usedLastColumn; ++column) {
        XfRecord xf;
        QelError e = MemSheetGetCellXf(sheet, column, row, &xf);
        if (e != kQelOk) return e;
        const FontRecord* font = CellChunkAt<FontRecord>(&book->fonts, (xf.flags & kXfApplyFont) ? xf.fontIndex : 0);
        if (!font) return generalErrUnknownError;
        const uint32_t twips = font->size * 20; // font sizes are kept in points
        if (twips > tallest) tallest = twips;
    }
    if (tallest == 0) return kQelOk;
    // A tallest font of 15 points gives 300 twips and so a height of 349.
    const uint32_t height = tallest + 49;
    uint32_t current = 0;
    MemSheetGetRowExtent(sheet, row, nullptr, &current, nullptr);
    // Nothing is written when the height already fits. The mark value is avoided because, once
    // stored, it would be read as the default height rather than as a measure.
    if (height == current || height == kRowHeightDefaultMark) return kQelOk;
    if (QelError e = MemSheetSetRowInfo(sheet, row, true, height, false, 0); e != kQelOk) return e;
    // A fitted height is told apart from one the user set.
    for (uint32_t i = 0; i < sheet->rows.count; ++i) {
        auto* r = CellChunkAt<RowRecord>(&sheet->rows, i);
        if (r->row == row) {
            // MemSheetSetRowInfo has just flagged the height as set by the user, so that flag is
            // swapped for the fitted one.
            r->flags = (r->flags & ~kRowUserHeight) | kRowFittedHeight;
            break;
        }
    }
    *changed = 1;
    return kQelOk;
}

QelError MemSheetGetSharedFormulaIndex(MemSheet* sheet, uint32_t column, uint32_t row, uint32_t* out) {
    if (!sheet || !out) return generalErrInvalidParameter;
    *out = 0;
    QelError e = kQelOk;
    const SharedFormula* shared = SharedFormulaOfCell(sheet, column, row, &e);
    // Entries are matched by address, not by content, so two equal formulas stay distinct. A match
    // at entry 2 gives 3, and a formula not in this table leaves 0.
    for (uint32_t i = 0; shared && i < sheet->formulas.count; ++i)
        if (CellChunkAt<SharedFormula>(&sheet->formulas, i) == shared) {
            *out = i + 1;
            break;
        }
    return e;
}
