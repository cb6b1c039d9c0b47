// The document and sheet interface: every operation reads the handle's back-end word and forwards
// to the in-memory workbook and sheet, or reads the .xls back-end's records. Operations the .xls
// back-end does not offer yet answer generalErrNotImplemented, or the empty result where an
// operation has no code.
#include "workbook/document/Document.h"
#include "workbook/document/DocumentForwarding.h"

#include <cstring>

#include "foundation/base/ByteOrder.h"

#include "workbook/base/DynArray.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/Workbook.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

// Gives the workbook only for a non-null handle whose back-end word is kBackEndInMemory, and null
// otherwise, .xls documents included. An in-memory document can also lack a workbook, so null does
// not tell which back-end the handle has; callers test DocumentAsXls first and turn a null book
// into their empty answer.
Workbook* Book(const Document* document) {
    return document && document->backEnd == kBackEndInMemory ? document->workbook : nullptr;
}

// The answers the engine's handle operations reach once DocumentInstallForwarding has run.
const DocumentCalls kForwarding = {
    .DocumentGetHost = ForwardDocumentGetHost,
    .DocumentGetSheetCount = ForwardDocumentGetSheetCount,
    .DocumentGetSheet = ForwardDocumentGetSheet,
    .DocumentFindSheet = ForwardDocumentFindSheet,
    .DocumentFindSheetIndex = ForwardDocumentFindSheetIndex,
    .DocumentGetNumberFormatCode = ForwardDocumentGetNumberFormatCode,
    .SheetGetDocument = ForwardSheetGetDocument,
    .SheetGetIndex = ForwardSheetGetIndex,
    .SheetGetName = ForwardSheetGetName,
    .SheetGetSelection = ForwardSheetGetSelection,
    .SheetGetSelectedRange = ForwardSheetGetSelectedRange,
    .SheetSetSelection = ForwardSheetSetSelection,
    .DocumentUses1904Dates = ForwardDocumentUses1904Dates,
    .DocumentGetUnevaluableCells = ForwardDocumentGetUnevaluableCells,
    .DocumentAddUnevaluableCell = ForwardDocumentAddUnevaluableCell,
    .DocumentGetCircularCells = ForwardDocumentGetCircularCells,
    .DocumentGetFormulaChain = ForwardDocumentGetFormulaChain,
    .DocumentGetThemeColor = ForwardDocumentGetThemeColor,
    .DocumentGetPaletteColor = ForwardDocumentGetPaletteColor,
    .DocumentGetActiveSheet = ForwardDocumentGetActiveSheet,
    .DocumentSetActiveSheet = ForwardDocumentSetActiveSheet,
    .DocumentMakeUniqueSheetName = ForwardDocumentMakeUniqueSheetName,
    .SheetGetCellStore = ForwardSheetGetCellStore,
    .SheetGetChainId = ForwardSheetGetChainId,
    .SheetIsOperationAllowed = ForwardSheetIsOperationAllowed,
    .SheetLookupCell = ForwardSheetLookupCell,
    .SheetGetCellRecord = ForwardSheetGetCellRecord,
    .SheetSetCell = ForwardSheetSetCell,
    .XlsDocGetExternSheetRange = ForwardXlsDocGetExternSheetRange,
    .XlsDocFindExternSheet = ForwardXlsDocFindExternSheet,
    .XlsDocDescribeOtherBookSheet = ForwardXlsDocDescribeOtherBookSheet,
    .XlsDocAddExternSheet = ForwardXlsDocAddExternSheet,
    .DocumentGetName = ForwardDocumentGetName,
    .DocumentFindName = ForwardDocumentFindName,
    .SheetFindSharedFormulaAt = ForwardSheetFindSharedFormulaAt,
    .SheetGetUsedRange = ForwardSheetGetUsedRange,
};

} // namespace

// The table has static storage, so the pointer handed over stays valid for the whole run and
// installing twice does no more than pass the same table again. A new handle operation needs its
// member in DocumentCalls, a Forward function and an entry in kForwarding; designated initialisers
// must keep the order of the members, and leaving one out still compiles.
void DocumentInstallForwarding() { DocumentInstallCalls(&kForwarding); }

// An .xls document carries its own host. An in-memory document answers with the workbook's host
// once it has a workbook and with the host in the document itself until then, so the pointer
// returned can change when a workbook is attached. It points into the document or workbook and
// must not outlive it.
const EngineHost* ForwardDocumentGetHost(const Document* document) {
    if (const XlsDocument* xls = DocumentAsXls(document)) return &xls->host;
    if (!DocumentIsInMemory(document)) return nullptr;
    return document->workbook ? &document->workbook->host : &document->host;
}

// The one-row cache serves the .xls back-end's ROW records; in-memory rows need none.
void DocumentBeginRowCache(Document* document) {
    // Only the flag word changes here, and nothing is read. Assigning rather than combining drops
    // whatever other bits the word held.
    if (XlsDocument* xls = DocumentAsXls(document)) xls->rowCacheFlags = kXlsRowCacheOn;
}

// Clears the whole flag word. Calls do not nest: after two begins, a single end already turns the
// cache off.
void DocumentEndRowCache(Document* document) {
    if (XlsDocument* xls = DocumentAsXls(document)) xls->rowCacheFlags = 0;
}

uint32_t ForwardDocumentGetSheetCount(const Document* document) {
    if (const XlsDocument* xls = DocumentAsXls(document)) return xls->sheetVec.count;
    const Workbook* book = Book(document);
    return book ? WorkbookGetSheetCount(book) : 0;
}

// The .xls branch checks the index against the sheet count before it touches the array, so an
// index equal to the count gives null. The in-memory branch leaves the range check to
// WorkbookGetSheet.
Sheet* ForwardDocumentGetSheet(const Document* document, uint32_t index) {
    if (const XlsDocument* xls = DocumentAsXls(document))
        return index < xls->sheetVec.count ? SheetFromXls(xls->sheets[index]) : nullptr;
    const Workbook* book = Book(document);
    return book ? SheetFromMemSheet(WorkbookGetSheet(book, index)) : nullptr;
}

Sheet* ForwardDocumentFindSheet(const Document* document, const WCHAR* name, int32_t length) {
    // For .xls this is a search by index followed by a fetch. Both steps call the engine's handle
    // operations rather than the Forward functions, so the table must be installed before this
    // branch can work. A null name comes back as index -1 and so as a null sheet.
    if (DocumentAsXls(document)) {
        int32_t index = DocumentFindSheetIndex(document, name, length);
        return index < 0 ? nullptr : DocumentGetSheet(document, uint32_t(index));
    }
    const Workbook* book = Book(document);
    return book && name ? SheetFromMemSheet(WorkbookFindSheet(book, name, length)) : nullptr;
}

// Finds a sheet by name without regard to case and returns its zero-based position, or -1 when
// nothing matches or the name is null. With two matching names the lower position wins.
int32_t ForwardDocumentFindSheetIndex(const Document* document, const WCHAR* name, int32_t length) {
    if (const XlsDocument* xls = DocumentAsXls(document)) {
        if (!name) return -1;
        // A negative length means the name is NUL-terminated and is measured here; otherwise
        // exactly length characters count, so a name inside a longer formula text can be passed
        // without copying it.
        const uint32_t n = length < 0 ? WStrLen(name) : uint32_t(length);
        for (uint32_t i = 0; i < xls->sheetVec.count; ++i) {
            // A sheet without a name is compared as an empty string, so WStrLen never sees null,
            // and an empty search name matches such a sheet.
            const WCHAR* sheetName = xls->sheets[i]->name ? xls->sheets[i]->name : u"";
            // The lengths must agree before the characters are compared, because the bounded
            // compare alone would accept a prefix: searching Sheet1 (n = 6) would otherwise stop
            // at Sheet10, whose length is 7.
            if (WStrLen(sheetName) == n && WStrCompareNoCaseN(sheetName, name, n) == 0) return int32_t(i);
        }
        return -1;
    }
    const Workbook* book = Book(document);
    return book && name ? WorkbookFindSheetIndex(book, name, length) : -1;
}

const WCHAR* ForwardDocumentGetNumberFormatCode(const Document* document, uint32_t id,
                                                const EngineLocale* locale) {
    if (const XlsDocument* xls = DocumentAsXls(document))
        return XlsDocGetNumberFormatCode(xls, id, locale);
    const Workbook* book = Book(document);
    return book ? WorkbookGetNumberFormatCode(book, id, locale) : nullptr;
}

// Gathers what is needed to show a cell of this format. In the .xls branch out is filled only
// after the XF has been read, so on an error it keeps its former contents.
QelError DocumentGetXfDisplayInfo(const Document* document, uint32_t xf, XfDisplayInfo* out,
                                  const EngineLocale* locale) {
    if (!document) return generalErrNULLPointer;
    if (const XlsDocument* xls = DocumentAsXls(document)) {
        XfInfo info;
        QelError e = XlsDocGetXfInfo(xls, xf, &info);
        if (e != kQelOk) return e;
        const WCHAR* code = XlsDocGetNumberFormatCode(xls, info.numberFormatId, locale);
        // A format id without a code falls back to format 0 and then to the literal General, so in
        // this branch a successful call never leaves numberFormatCode null.
        if (!code) code = XlsDocGetNumberFormatCode(xls, 0, locale);
        out->numberFormatCode = code ? code : u"General";
        out->alignment = info.alignment;
        out->flags = info.flags;
        return kQelOk;
    }
    const Workbook* book = Book(document);
    if (!book) return generalErrNotImplemented;
    return WorkbookGetXfDisplayInfo(book, xf, out, locale);
}

// Reads one format record for a cell in the given column. The sheet is passed instead of the
// document because the column's own format may have to be looked up first.
QelError DocumentGetXfInfo(const Sheet* sheet, uint32_t xf, uint32_t column, XfInfo* out) {
    if (!sheet) return generalErrNULLPointer;
    if (const XlsSheet* xls = SheetAsXls(sheet)) {
        // 0xFFFF asks for the column's format. With column 3 present and holding XF 21 the result
        // is 21; a column without a record, or one at 256 and beyond, gives XF 15. The bound is
        // tested first because columns has entries for 0 to 255 only.
        if (xf == 0xFFFF) xf = column < 256 && xls->columns[column].present ? xls->columns[column].xf : 15;
        QelError e = XlsDocGetXfInfo(xls->document, xf, out);
        if (e != kQelOk) return e;
        // The parent only adds to a record already read: if it cannot be read, out keeps its own
        // values and the call still succeeds.
        XfInfo parent;
        if ((out->flags & 0x0FFF) == 0 && XlsDocGetXfInfo(xls->document, out->flags >> 4, &parent) == kQelOk)
            XfInfoInheritStyle(out, &parent);
        return kQelOk;
    }
    const MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return WorkbookGetXfInfo(mem, xf, column, out);
}

// Maps a colour to a palette index. The distance is the sum of squared differences over bytes 1 to
// 3; byte 0 takes no part. An in-memory handle without a workbook gives 0.
uint16_t DocumentFindPaletteIndex(const Document* document, CellColor color) {
    if (const XlsDocument* xls = DocumentAsXls(document)) {
        // The exact colour among indexes 8 to 63 (then 0 to 7), else the nearest of 8 to 63.
        uint32_t best = 8, bestDistance = 0xFFFFFFFF;
        for (uint32_t pass = 0; pass < 2; ++pass)
            for (uint32_t i = pass ? 0 : 8; i < (pass ? 8u : 64u); ++i) {
                CellColor c;
                XlsDocResolveColor(xls->palette, xls->paletteCount, i, &c);
                uint32_t distance = 0;
                for (uint32_t k = 1; k < 4; ++k) {
                    // The bytes are widened to signed values before subtracting, since a
                    // difference can be negative. Components 250, 0, 0 against an entry of 255, 0,
                    // 0 give 25, and the largest possible sum, 3 * 255 * 255 = 195075, fits
                    // easily.
                    const int32_t d = int32_t(c.bytes[k]) - int32_t(color.bytes[k]);
                    distance += uint32_t(d * d);
                }
                // An exact match ends the search at once. As pass 0 covers 8 to 63, a colour found
                // in both ranges gets the higher-range index.
                if (distance == 0) return uint16_t(i);
                // Only pass 0 records a nearest entry, so indexes 0 to 7 are returned for exact
                // matches alone. The strict comparison keeps the lowest index when two entries are
                // equally near.
                if (!pass && distance < bestDistance) {
                    bestDistance = distance;
                    best = i;
                }
            }
        return uint16_t(best);
    }
    const Workbook* book = Book(document);
    return book ? uint16_t(WorkbookFindPaletteIndex(book, color)) : 0;
}

void XfInfoInheritStyle(XfInfo* target, const XfInfo* parent) {
    enum : uint8_t { kNumber = 0x04, kFont = 0x08, kAlign = 0x10, kBorder = 0x20, kPattern = 0x40, kProtect = 0x80 };
    // Bit 0x0004 of the flags marks a style record. It decides how the parent's attribute bits are
    // read, since their meaning is reversed between styles and cell formats.
    const bool parentIsCellFormat = (parent->flags & 0x0004) == 0;
    // Decides whether one attribute group is inherited and marks it as set in the target, so a
    // later call with another parent will not replace it. With target attributes 0x08 and a style
    // parent whose attributes are 0, the font group is refused because the target has its own,
    // while the alignment group (0x10) is taken and the attributes become 0x18.
    auto take = [&](uint8_t group) {
        if ((target->attributes & group) || ((parent->attributes & group) != 0) != parentIsCellFormat) return false;
        target->attributes |= group;
        return true;
    };
    if (take(kFont)) target->fontIndex = parent->fontIndex;
    if (take(kAlign)) target->alignment = parent->alignment;
    if (take(kBorder)) {
        target->border[0] = parent->border[0];
        // The second border word is shared with the pattern group, so it is combined with OR: an
        // assignment would wipe bits the target already holds there.
        target->border[1] |= parent->border[1];
    }
    if (take(kPattern)) {
        target->pattern = parent->pattern;
        target->border[1] |= parent->border[1];
    }
    if (take(kNumber)) target->numberFormatId = parent->numberFormatId;
    if (take(kProtect)) target->flags |= parent->flags;
}

// Goes from a sheet back to its owning document handle. An in-memory sheet reaches it through its
// book, and one that belongs to no book gives null.
Document* ForwardSheetGetDocument(const Sheet* sheet) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) return DocumentFromXls(xls->document);
    const MemSheet* mem = SheetAsMemSheet(sheet);
    return mem && mem->book ? mem->book->document : nullptr;
}

// The position is looked up through the owning document or workbook at each call, so it should not
// be kept across operations that add, remove or move sheets. A null sheet gives -1.
int32_t ForwardSheetGetIndex(const Sheet* sheet) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) return XlsDocSheetIndex(xls->document, xls);
    const MemSheet* mem = SheetAsMemSheet(sheet);
    return mem ? WorkbookGetSheetIndex(mem) : -1;
}

uint32_t SheetGetType(const Sheet* sheet) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) return xls->type;
    const MemSheet* mem = SheetAsMemSheet(sheet);
    return mem ? mem->type : 0;
}

uint32_t SheetGetVisibility(const Sheet* sheet) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) return xls->visibility;
    const MemSheet* mem = SheetAsMemSheet(sheet);
    return mem ? mem->visibility : 0;
}

// An .xls sheet without a name answers with an empty string, so callers may measure or compare the
// result without a null test. The text belongs to the sheet.
const WCHAR* ForwardSheetGetName(const Sheet* sheet) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) return xls->name ? xls->name : u"";
    return MemSheetGetName(SheetAsMemSheet(sheet));
}

bool SheetIsProtected(const Sheet* sheet) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) return xls->protect != 0;
    const MemSheet* mem = SheetAsMemSheet(sheet);
    return mem && MemSheetIsProtected(mem);
}

// Sheet operations: a null sheet is an invalid argument, an .xls-backed one not available yet.
#define SHEET_OR_RETURN(mem, sheet)                                                                              \
    MemSheet* mem = SheetAsMemSheet(sheet);                                                                      \
    if (!mem) return (sheet) ? generalErrNotImplemented : generalErrNULLPointer

// The .xls handle must be handled before SHEET_OR_RETURN, which would answer
// generalErrNotImplemented for it. The other setters that support both back-ends follow the same
// order.
QelError SheetRename(Sheet* sheet, const WCHAR* name) {
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetRename(xls, name);
    SHEET_OR_RETURN(mem, sheet);
    return MemSheetRename(mem, name);
}

QelError SheetSetProtected(Sheet* sheet, uint32_t flag) {
    if (XlsSheet* xls = SheetAsXls(sheet)) {
        // The three protection words of an .xls sheet are kept equal here, although
        // SheetIsProtected looks at the first alone.
        xls->protect = xls->objectProtect = xls->scenarioProtect = flag;
        xls->document->modified = 1;
        return kQelOk;
    }
    SHEET_OR_RETURN(mem, sheet);
    MemSheetSetProtected(mem, flag == 1 ? 1 : 0);
    return kQelOk;
}

QelError SheetGetWindowSettings(const Sheet* sheet, uint8_t out[kWindowSettingsSize]) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) {
        memcpy(out, xls->window, kWindowSettingsSize);
        return kQelOk;
    }
    SHEET_OR_RETURN(mem, sheet);
    MemSheetGetWindowSettings(mem, out);
    return kQelOk;
}

// Replaces the whole block of kWindowSettingsSize bytes; to change a single setting, read the
// block with SheetGetWindowSettings, edit it and write it back. The .xls branch copies straight
// into the sheet, so it has to mark the document modified itself.
QelError SheetSetWindowSettings(Sheet* sheet, const uint8_t settings[kWindowSettingsSize]) {
    if (XlsSheet* xls = SheetAsXls(sheet)) {
        memcpy(xls->window, settings, kWindowSettingsSize);
        xls->document->modified = 1;
        return kQelOk;
    }
    SHEET_OR_RETURN(mem, sheet);
    MemSheetSetWindowSettings(mem, settings);
    return kQelOk;
}

// The fifth pane word is the active pane, the same word whose low two bits choose the selection in
// ForwardSheetGetSelection.
QelError SheetGetPane(const Sheet* sheet, SheetPaneSettings* out) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) {
        *out = SheetPaneSettings{xls->pane[0], xls->pane[1], xls->pane[2], xls->pane[3], xls->pane[4]};
        return kQelOk;
    }
    SHEET_OR_RETURN(mem, sheet);
    MemSheetGetPane(mem, out);
    return kQelOk;
}

QelError SheetSetPane(Sheet* sheet, SheetPaneSettings* pane) {
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetSetPane(xls, pane);
    SHEET_OR_RETURN(mem, sheet);
    MemSheetSetPane(mem, pane);
    // The pane is read back after storing, so the caller's structure ends up with what the sheet
    // really holds; pane is therefore both input and output.
    MemSheetGetPane(mem, pane);
    return kQelOk;
}

// Reports the first range of the active pane's selection, zero-based and with both ends included.
// Each output pointer is optional in the .xls branch. A pane without ranges gives zeros, which is
// the same answer as a selection of the top left cell.
QelError ForwardSheetGetSelection(const Sheet* sheet, uint32_t* firstColumn, uint32_t* firstRow,
                                  uint32_t* lastColumn, uint32_t* lastRow) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) {
        // The mask keeps the index within 0 to 3 whatever the pane word holds.
        const XlsSelection& s = xls->selections[xls->pane[4] & 3];
        const uint8_t* r = s.rangeCount && s.ranges ? s.ranges : nullptr;
        // A range is six bytes: first and last row as little-endian 16-bit values, then first and
        // last column as single bytes. The bytes 02 00 05 00 01 03 mean rows 2 to 5 and columns 1
        // to 3.
        if (firstRow) *firstRow = r ? ReadU16LE(r) : 0;
        if (lastRow) *lastRow = r ? ReadU16LE(r + 2) : 0;
        if (firstColumn) *firstColumn = r ? r[4] : 0;
        if (lastColumn) *lastColumn = r ? r[5] : 0;
        return kQelOk;
    }
    SHEET_OR_RETURN(mem, sheet);
    MemSheetGetSelection(mem, firstColumn, firstRow, lastColumn, lastRow);
    return kQelOk;
}

QelError ForwardSheetGetSelectedRange(const Sheet* sheet, uint32_t* firstColumn, uint32_t* firstRow,
                               uint32_t* lastColumn, uint32_t* lastRow) {
    // Calls the engine's operation, so the answer comes back through the installed table to
    // ForwardSheetGetSelection.
    return SheetGetSelection(sheet, firstColumn, firstRow, lastColumn, lastRow);
}

QelError ForwardSheetSetSelection(Sheet* sheet, uint32_t firstColumn, uint32_t firstRow, uint32_t lastColumn,
                           uint32_t lastRow) {
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetSetSelection(xls, firstColumn, firstRow, lastColumn, lastRow);
    SHEET_OR_RETURN(mem, sheet);
    // The selection lives in the 65536 x 256 grid.
    if (firstColumn > 0xFF || lastColumn > 0xFF || firstRow > 0xFFFF || lastRow > 0xFFFF)
        return generalErrUnknownError;
    // The narrowing casts lose nothing only because the limits were tested just above; without
    // that test row 65536 would become row 0.
    MemSheetSetSelection(mem, uint16_t(firstColumn), uint16_t(firstRow), uint16_t(lastColumn), uint16_t(lastRow));
    return kQelOk;
}

uint32_t SheetGetUsedRowCount(const Sheet* sheet) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) return xls->endRow;
    const MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return 0;
    PackedRange r;
    MemSheetGetUsedRange(mem, &r);
    // The range ends at an index while the caller wants a count: lastRow 9 means 10 rows. The .xls
    // endRow is handed out as it stands, as it already lies one past the last row.
    return uint32_t(r.lastRow) + 1;
}

uint32_t SheetGetUsedColumnCount(const Sheet* sheet) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) return xls->endColumn;
    const MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return 0;
    PackedRange r;
    MemSheetGetUsedRange(mem, &r);
    return uint32_t(r.lastColumn) + 1;
}

QelError SheetGetMergedRanges(const Sheet* sheet, DynArray* out) {
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetGetMergedRanges(xls, out);
    SHEET_OR_RETURN(mem, sheet);
    return MemSheetCopyMergedRanges(mem, out);
}

// Returns the width of the column and, through the optional position, the sum of the widths of all
// columns before it. A null sheet gives 0 for both.
uint32_t SheetGetColumnPosition(const Sheet* sheet, uint32_t column, uint32_t* position) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) {
        const uint32_t unit = xls->document->defaultCharWidth;
        // Widths are stored in 1/256 of a character, so with unit 7 a width of 2560 gives 2560 * 7
        // / 256 = 70. A hidden column counts as 0, and a stored width of 3 or less is replaced by
        // the sheet's default. The product is formed in 64 bits so that it cannot overflow before
        // the division.
        auto width = [&](uint32_t c) -> uint32_t {
            if (c < 256 && xls->columns[c].present) {
                if (xls->columns[c].options & 1) return 0;
                uint32_t w = xls->columns[c].width > 3 ? xls->columns[c].width : xls->defaultColumnWidth;
                return uint32_t(uint64_t(w) * unit / 256);
            }
            return uint32_t(uint64_t(xls->defaultColumnWidth) * unit / 256);
        };
        uint32_t pos = 0;
        // Each width is rounded down before it is added, so a column's position is exactly the sum
        // of the widths reported for those before it.
        for (uint32_t c = 0; c < column && c < 256; ++c) pos += width(c);
        // Columns from 256 on have no record and share the default width, so they are multiplied
        // instead of looped over: for column 258 this adds two default widths.
        if (column > 256) pos += (column - 256) * width(256);
        if (position) *position = pos;
        return width(column);
    }
    const MemSheet* mem = SheetAsMemSheet(sheet);
    uint32_t pos = 0, width = 0;
    if (mem) MemSheetGetColumnLayout(mem, column, &pos, &width);
    if (position) *position = pos;
    return width;
}

QelError SheetSetColumnWidth(Sheet* sheet, uint32_t column, uint32_t width) {
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetSetColumnWidth(xls, column, width);
    SHEET_OR_RETURN(mem, sheet);
    return MemSheetSetColumnWidth(mem, column, double(width));
}

// Bit 0 of the column options is the hidden mark that SheetGetColumnPosition also tests. A column
// without a record, or beyond 255, counts as visible.
bool SheetIsColumnHidden(const Sheet* sheet, uint32_t column) {
    if (const XlsSheet* xls = SheetAsXls(sheet))
        return column < 256 && xls->columns[column].present && (xls->columns[column].options & 1);
    const MemSheet* mem = SheetAsMemSheet(sheet);
    uint8_t hidden = 0;
    if (mem) MemSheetIsColumnHidden(mem, column, &hidden);
    return hidden != 0;
}

QelError SheetSetColumnHidden(Sheet* sheet, uint32_t column, uint32_t flag) {
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetSetColumnHidden(xls, column, flag);
    SHEET_OR_RETURN(mem, sheet);
    return MemSheetSetColumnHidden(mem, column, flag ? 1 : 0);
}

uint32_t SheetGetDefaultRowHeight(const Sheet* sheet) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) return xls->defaultRowHeight;
    const MemSheet* mem = SheetAsMemSheet(sheet);
    return mem ? MemSheetGetDefaultRowHeight(mem) : 0;
}

// Returns the row's height and puts its top in the optional position. The outputs start at 0, so a
// null sheet gives height 0 at position 0.
uint32_t SheetGetRowPosition(const Sheet* sheet, uint32_t row, uint32_t* position) {
    // The row-position window is a cache: reading through it fills it.
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetGetRowPosition(xls, row, position);
    const MemSheet* mem = SheetAsMemSheet(sheet);
    uint32_t height = 0, top = 0;
    if (mem) MemSheetGetRowPosition(mem, row, &height, &top);
    if (position) *position = top;
    return height;
}

QelError SheetSetRowHeight(Sheet* sheet, uint32_t row, uint32_t height) {
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetSetRowHeight(xls, row, height);
    SHEET_OR_RETURN(mem, sheet);
    return MemSheetSetRowHeight(mem, row, height);
}

bool SheetIsRowHidden(const Sheet* sheet, uint32_t row) {
    if (XlsSheet* xls = SheetAsXls(sheet)) {
        XlsRowInfo info;
        uint8_t found = 0;
        // The record is read first, and its options count only if it was found; bit 0x20 marks a
        // hidden row. A missing row or a failed read is answered as visible, since a bool cannot
        // carry the error.
        return XlsSheetReadRow(xls, row, &info, &found) == kQelOk && found && (info.options & 0x20);
    }
    const MemSheet* mem = SheetAsMemSheet(sheet);
    uint8_t hidden = 0;
    if (mem) MemSheetIsRowHidden(mem, row, &hidden);
    return hidden != 0;
}

QelError SheetSetRowHidden(Sheet* sheet, uint32_t row, uint32_t flag) {
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetSetRowHidden(xls, row, flag);
    SHEET_OR_RETURN(mem, sheet);
    return MemSheetSetRowHidden(mem, row, flag);
}

QelError SheetGetRowXf(const Sheet* sheet, uint32_t row, uint16_t* xf, uint8_t* hasXf) {
    // Both optional outputs are cleared before anything can fail, so after an error they read as
    // no format.
    if (hasXf) *hasXf = 0;
    if (xf) *xf = 0;
    if (XlsSheet* xls = SheetAsXls(sheet)) {
        uint16_t format = 0;
        uint8_t found = 0;
        QelError e = XlsSheetGetRowFormat(xls, row, &format, &found);
        if (e != kQelOk) return e;
        if (xf) *xf = format;
        if (hasXf) *hasXf = found;
        return kQelOk;
    }
    SHEET_OR_RETURN(mem, sheet);
    (void)mem;
    // The handle was needed only for its error codes; the cleared outputs are already the answer
    // for an in-memory row.
    return kQelOk;
}
