// Setting, formatting and clearing cells of an .xls sheet. Values go into the sheet's cell index
// through the steps every back-end shares (workbook/engine/CellEdit.h); a new cell's row gets its ROW
// record in the working stream at once, and formats become entries of the document's XF, FONT and
// FORMAT tables, which only ever grow, so an index handed out stays valid.
#include <cstring>

#include "workbook/engine/CellEdit.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/fileio/XlsDocument.h"

uint32_t XlsFontTablePosition(uint16_t fontIndex) { return fontIndex > 3 ? fontIndex - 1u : fontIndex; }

uint16_t XlsFontIndexOf(uint32_t tablePosition) {
    return uint16_t(tablePosition > 3 ? tablePosition + 1 : tablePosition);
}

namespace {

constexpr uint16_t kXlsXfStyle = 0x0004;
constexpr uint16_t kXlsXfLocked = 0x0001;
constexpr uint16_t kXlsXfQuotePrefix = 0x0008;
constexpr uint8_t kXlsUsedNumber = 0x04, kXlsUsedFont = 0x08, kXlsUsedAlign = 0x10, kXlsUsedFill = 0x40,
                  kXlsUsedProtect = 0x80;

bool XlsXfEqual(const XlsXf& a, const XlsXf& b) {
    return a.font == b.font && a.format == b.format && a.protection == b.protection && a.alignment == b.alignment &&
           a.rotation == b.rotation && a.indent == b.indent && a.used == b.used && a.border[0] == b.border[0] &&
           a.border[1] == b.border[1] && a.fillColour == b.fillColour;
}

// The table sizes before an edit: a failed edit drops what it appended, so that a later save does
// not write entries no cell uses.
struct XlsTableMark {
    uint32_t xfs, fonts, formats;
};

XlsTableMark XlsMarkTables(const XlsDocument* doc) {
    return XlsTableMark{doc->xfVec.count, doc->fontVec.count, doc->formatVec.count};
}

void XlsDropTablesAfter(XlsDocument* doc, const XlsTableMark& mark) {
    while (doc->fontVec.count > mark.fonts) EngineFree(const_cast<WCHAR*>(doc->fonts[--doc->fontVec.count].cell.faceName));
    while (doc->formatVec.count > mark.formats) EngineFree(doc->formats[--doc->formatVec.count].code);
    if (doc->xfVec.count > mark.xfs) doc->xfVec.count = mark.xfs;
}

// The XF a cell shows: its own, or for a cell without a format of its own the row's or column's.
uint16_t XlsCellXf(XlsSheet* sheet, const Cell* cell, uint32_t column, uint32_t row) {
    if (!cell || cell->xf == kXlsCellDefaultXf) return XlsSheetDefaultXf(sheet, column, row);
    return cell->xf;
}

struct XlsCreateContext {
    XlsSheet* sheet;
};

// A new cell: its row's ROW record is made sure of first (the caller brackets the stream edit).
QelError XlsCreateCell(void* user, uint32_t column, uint32_t row, uint32_t position, CellHandle* out) {
    XlsSheet* sheet = static_cast<XlsCreateContext*>(user)->sheet;
    XlsDocument* doc = sheet->document;
    QelError e = XlsWriteRowInfo(doc->record, doc->record2, doc->stream, sheet->indexPosition, row, nullptr,
                                 XlsDocShiftPositions, doc);
    doc->rowCacheFlags &= uint8_t(~kXlsRowCacheValid);
    if (e != kQelOk) return e;
    Cell cell{};
    cell.column = column;
    cell.row = row;
    cell.xf = XlsSheetDefaultXf(sheet, column, row);
    CellValueInitEmpty(&cell.value);
    uint32_t at = 0;
    if ((e = XlsSheetInsertCell(sheet, &cell, out, &at)) != kQelOk) return e;
    return at == position ? kQelOk : generalErrUnknownError;
}

bool XlsIsTextValue(const CellValue* v) { return v && v->cls == kCellConstant && v->value.type == kValueText; }

// The XF the edit gives the cell (step of SheetSetCell): *xf stays as it is when nothing changes.
QelError XlsPlanCellXf(XlsSheet* sheet, const CellSetRequest* request, const CellValue* value, bool exists,
                       uint16_t current, const WCHAR* resultFormat, const EngineLocale* locale, uint16_t* xf) {
    XlsDocument* doc = sheet->document;
    const bool valueGiven = (request->flags & kCellSetValue) && value;
    const bool forced = (request->flags & kCellSetForcedText) != 0;
    const bool text = valueGiven && XlsIsTextValue(value);
    if (current >= doc->xfVec.count) return generalErrUnknownError;
    const bool quoted = (doc->xfs[current].protection & 0x0C) == kXlsXfQuotePrefix;
    const bool prefixCase = (text && forced) || (text && !forced && quoted);
    if (exists && !request->formatFlags && !resultFormat && !prefixCase) return kQelOk;
    if (request->formatFlags & kCellSetFormatXf) {
        *xf = request->xf;
        return kQelOk;
    }
    XlsXf working = doc->xfs[current];
    const bool numberGiven = (request->formatFlags & kCellSetFormatNumber) != 0;
    const WCHAR* code = numberGiven && !valueGiven ? request->numberFormatCode
                        : resultFormat            ? resultFormat
                                                  : request->numberFormatCode;
    bool newFormat = false;
    uint16_t format = request->numberFormatIndex;
    QelError e = kQelOk;
    if (code) {
        if ((e = XlsDocAddNumberFormat(doc, code, &format, locale)) != kQelOk) return e;
        newFormat = true;
    } else if (numberGiven) {
        newFormat = true;
    }
    if (newFormat) {
        working.format = format;
        if (working.protection & kXlsXfStyle) working.used &= uint8_t(~kXlsUsedNumber);
        else working.used |= kXlsUsedNumber;
    }
    if (text && forced) {
        if (working.protection & kXlsXfStyle) {
            uint16_t style = 0;
            if ((e = XlsDocAddXf(doc, &working, &style)) != kQelOk) return e;
            working = XlsXf{};
            working.alignment = 0x20;
            working.fillColour = 0x20C0;
            working.protection = uint16_t(style * 16 + 9);
        } else {
            working.protection |= kXlsXfQuotePrefix;
        }
    } else if (text && quoted) {
        working.protection &= uint16_t(~kXlsXfQuotePrefix);
    }
    return XlsDocAddXf(doc, &working, xf);
}

QelError XlsSetCellXf(XlsSheet* sheet, uint32_t column, uint32_t row, uint16_t xf) {
    QelError e = kQelOk;
    CellHandle h = CellIndexLookup(&sheet->cells, column, row, &e);
    if (!h) return e != kQelOk ? e : generalErrUnknownError;
    if (h->xf != xf) {
        h->xf = xf;
        CellMarkChanged(h);
    }
    CellHandleRelease(&h);
    return kQelOk;
}

} // namespace

QelError XlsDocAddXf(XlsDocument* doc, const XlsXf* xf, uint16_t* index) {
    for (uint32_t i = 0; i < doc->xfVec.count; ++i)
        if (XlsXfEqual(doc->xfs[i], *xf)) {
            *index = uint16_t(i);
            return kQelOk;
        }
    // XF 0xFFFF stands for "the row's or column's format" in a cell.
    if (doc->xfVec.count >= kXlsCellDefaultXf) return generalErrUnknownError;
    QelError e = SmallVecPush(&doc->xfVec, reinterpret_cast<void**>(&doc->xfs), xf);
    if (e == kQelOk) *index = uint16_t(doc->xfVec.count - 1);
    return e;
}

QelError XlsDocAddFont(XlsDocument* doc, const CellFont* font, uint32_t* position) {
    const WCHAR* face = font->faceName ? font->faceName : u"";
    // The family a new entry gets: the one its face name implies, else the one asked. Entries are
    // compared with that family, so asking twice for a font finds the entry the first ask added.
    uint8_t family = font->family;
    if (WStrCompare(face, u"Arial") == 0) family = 2;
    else if (WStrCompare(face, u"Courier") == 0) family = 3;
    else if (WStrCompare(face, u"Roman") == 0) family = 1;
    for (uint32_t i = 0; i < doc->fontVec.count; ++i) {
        const CellFont& f = doc->fonts[i].cell;
        if (f.colorIndex == font->colorIndex && f.height == font->height && f.weight == font->weight &&
            f.underline == font->underline && f.escapement == font->escapement && f.options == font->options &&
            f.charSet == font->charSet && WStrCompare(f.faceName, face) == 0 && (family == 0 || f.family == family)) {
            *position = i;
            return kQelOk;
        }
    }
    // Font index 4 does not exist in the file, so the table holds at most 0xFFFE entries.
    if (doc->fontVec.count >= 0xFFFE) return generalErrUnknownError;
    XlsFont entry{};
    entry.cell = *font;
    entry.cell.family = family;
    WCHAR* name = WStrDup(face);
    if (!name) return generalErrMemoryError;
    entry.cell.faceName = name;
    QelError e = SmallVecPush(&doc->fontVec, reinterpret_cast<void**>(&doc->fonts), &entry);
    if (e != kQelOk) {
        EngineFree(name);
        return e;
    }
    *position = doc->fontVec.count - 1;
    return kQelOk;
}

QelError XlsDocAddNumberFormat(XlsDocument* doc, const WCHAR* code, uint16_t* index, const EngineLocale* locale) {
    if (!code) return generalErrInvalidParameter;
    for (uint32_t i = 0; i < doc->formatVec.count; ++i)
        if (WStrCompareNoCase(doc->formats[i].code ? doc->formats[i].code : u"", code) == 0) {
            *index = doc->formats[i].index;
            return kQelOk;
        }
    auto used = [doc](uint32_t id) {
        for (uint32_t i = 0; i < doc->formatVec.count; ++i)
            if (doc->formats[i].index == id) return true;
        return false;
    };
    for (int j = 0; j < 50; ++j) {
        const WCHAR* builtin = NumberFormatGetBuiltinCode(j, locale);
        if (builtin && WStrCompareNoCase(builtin, code) == 0 && !used(uint32_t(j))) {
            *index = uint16_t(j);
            return kQelOk;
        }
    }
    uint32_t id = 164;
    while (id <= 0xFFFF && used(id)) ++id;
    if (id > 0xFFFF) return generalErrUnknownError;
    XlsNumberFormat format{uint16_t(id), WStrDup(code)};
    if (!format.code) return generalErrMemoryError;
    QelError e = SmallVecPush(&doc->formatVec, reinterpret_cast<void**>(&doc->formats), &format);
    if (e != kQelOk) {
        EngineFree(format.code);
        return e;
    }
    *index = uint16_t(id);
    return kQelOk;
}

QelError XlsSheetSetCell(XlsSheet* sheet, uint32_t column, uint32_t row, CellSetRequest* request,
                         const EngineLocale* locale) {
    if (column > 0xFF || row > 0xFFFF) return generalErrInvalidParameter;
    if (!sheet->indexPosition) return generalErrInvalidParameter; // a chart sheet has no cells
    XlsDocument* doc = sheet->document;
    // A cell of a shared or array formula kept as read cannot be overwritten alone: the range's
    // other cells point at its records.
    const bool valueChange = (request->flags & kCellSetValue) != 0;
    if (valueChange && XlsKeptFormulaIsGrouped(XlsFindKeptFormula(sheet, row, column)))
        return sheetErrCircularReadOnly;
    XlsCreateContext context{sheet};
    CellEditTarget target{DocumentFromXls(doc), SheetFromXls(sheet), &sheet->cells, XlsCreateCell, &context};
    uint32_t rebuild = 0;
    QelError e = CellEditCheckFormula(&target, column, row, request, &rebuild);
    if (e != kQelOk) return e;
    CellHandle h = CellIndexLookup(&sheet->cells, column, row, &e);
    if (e != kQelOk) return e;
    const bool exists = h != nullptr;
    // A cell without a format of its own takes one as a new cell does.
    const bool ownFormat = exists && h->xf != kXlsCellDefaultXf;
    const uint16_t current = XlsCellXf(sheet, h, column, row);
    CellHandleRelease(&h);
    const CellValue* value = (request->flags & kCellSetValue) ? request->value : nullptr;
    // The format is found (or added) before anything changes, so that a failure leaves the cell
    // as it was; only the recalculated result's number format is settled afterwards.
    const XlsTableMark mark = XlsMarkTables(doc);
    uint16_t xf = current;
    if ((e = XlsPlanCellXf(sheet, request, value, ownFormat, current, nullptr, locale, &xf)) != kQelOk) {
        XlsDropTablesAfter(doc, mark);
        return e;
    }
    XlsDocSnapshot snapshot;
    if (!exists && (e = XlsDocEditBegin(doc, sheet, &snapshot)) != kQelOk) {
        XlsDropTablesAfter(doc, mark);
        return e;
    }
    const bool text = value && XlsIsTextValue(value);
    const bool valueGiven = value != nullptr;
    CellEditResult stored{};
    e = CellEditStoreValue(&target, column, row, request, rebuild, locale, &stored);
    if (e != kQelOk && !stored.valueStored) {
        // Nothing of the edit stays: a cell it made leaves the index again, the stream is put back.
        if (stored.created) {
            QelError found = kQelOk;
            const uint32_t at = CellIndexFind(&sheet->cells, column, row, &found);
            CellHandle made = found == kQelOk ? CellIndexGetAt(&sheet->cells, at, &found) : nullptr;
            if (made && made->column == column && made->row == row) {
                CellHandleRelease(&made);
                CellIndexRemoveAt(&sheet->cells, at);
            } else {
                CellHandleRelease(&made);
            }
        }
        if (!exists) XlsDocEditEnd(doc, &snapshot, e);
        XlsDropTablesAfter(doc, mark);
        return e;
    }
    if (!exists) XlsDocEditEnd(doc, &snapshot, kQelOk);
    doc->modified = 1;
    if (valueChange) XlsForgetKeptFormula(doc, sheet, row, column);
    QelError set = XlsSetCellXf(sheet, column, row, xf);
    if (e == kQelOk) e = set;
    if (e == kQelOk && stored.resultFormat) {
        // The number format a result asks for (a date, a percentage) is a display choice: when it
        // cannot be added the value stays with the format planned above.
        CellSetRequest plain = *request;
        plain.flags = valueGiven ? kCellSetValue | (request->flags & kCellSetForcedText) : 0;
        CellValue probe{};
        CellValueInitEmpty(&probe);
        if (text) probe.value.type = kValueText;
        uint16_t withResult = xf;
        const XlsTableMark before = XlsMarkTables(doc);
        if (XlsPlanCellXf(sheet, &plain, valueGiven ? &probe : nullptr, true, xf, stored.resultFormat, locale,
                          &withResult) == kQelOk)
            (void)XlsSetCellXf(sheet, column, row, withResult);
        else
            XlsDropTablesAfter(doc, before);
    }
    return e;
}

QelError XlsDocSetCellFormat(XlsDocument* doc, const CellName* name, const CellFormatChange* change,
                             const EngineLocale* locale) {
    if (name->sheetIndex >= doc->sheetVec.count) return generalErrInvalidParameter;
    XlsSheet* sheet = doc->sheets[name->sheetIndex];
    QelError e = kQelOk;
    CellHandle h = CellIndexLookup(&sheet->cells, name->column, name->row, &e);
    if (e != kQelOk) return e;
    const uint16_t old = XlsCellXf(sheet, h, name->column, name->row);
    const bool ownFormat = h && h->xf != kXlsCellDefaultXf;
    CellHandleRelease(&h);
    if (old >= doc->xfVec.count) return generalErrUnknownError;
    const XlsTableMark mark = XlsMarkTables(doc);
    XlsXf xf = doc->xfs[old];
    auto fail = [&](QelError code) {
        XlsDropTablesAfter(doc, mark);
        return code;
    };
    if (change->numberFormatCode) {
        uint16_t format = 0;
        if ((e = XlsDocAddNumberFormat(doc, change->numberFormatCode, &format, locale)) != kQelOk) return fail(e);
        xf.format = format;
        xf.used |= kXlsUsedNumber;
    }
    const bool weightGiven = change->weight == 400 || change->weight == 700;
    if (change->fontName || change->fontHeight || weightGiven || change->colorGiven || (change->fontFlags & 0x07)) {
        // The font the cell shows: its XF's when the XF names one, else the first.
        const uint32_t at = (xf.used & kXlsUsedFont) ? XlsFontTablePosition(xf.font) : 0;
        if (at >= doc->fontVec.count) return fail(generalErrUnknownError);
        CellFont font = doc->fonts[at].cell;
        if (change->fontName) font.faceName = change->fontName;
        if (change->fontHeight) font.height = change->fontHeight;
        if (weightGiven) {
            font.weight = change->weight;
            if (change->weight > 400) font.options |= 0x01;
            else font.options &= uint16_t(~0x01);
        }
        if (change->colorGiven) font.colorIndex = change->colorIndex;
        if (change->fontFlags & 0x01) font.options |= 0x02;
        if (change->fontFlags & 0x02) font.options &= uint16_t(~0x02);
        if (change->fontFlags & 0x04) {
            font.underline = change->underline;
            if (change->underline) font.options |= 0x04;
            else font.options &= uint16_t(~0x04);
        }
        uint32_t position = 0;
        if ((e = XlsDocAddFont(doc, &font, &position)) != kQelOk) return fail(e);
        xf.font = XlsFontIndexOf(position);
        xf.used |= kXlsUsedFont;
    }
    if (change->alignmentGiven & 1) {
        xf.alignment = uint8_t((xf.alignment & ~0x07) | (change->horizontal & 0x07));
        xf.used |= kXlsUsedAlign;
    }
    if (change->fillGiven & 1) {
        uint32_t pattern = (xf.border[1] >> 26) & 0x3F;
        if (pattern == 0) {
            pattern = 1;
            xf.border[1] = (xf.border[1] & ~(0x3Fu << 26)) | (1u << 26);
        }
        const uint16_t colour = uint16_t(change->fillIndex & 0x7F);
        if (pattern == 1) xf.fillColour = uint16_t((xf.fillColour & ~0x007F) | colour);
        else xf.fillColour = uint16_t((xf.fillColour & ~0x3F80) | (colour << 7));
        xf.used |= kXlsUsedFill;
    }
    if (change->protection & 0x01) xf.protection |= kXlsXfLocked;
    if (change->protection & 0x02) xf.protection &= uint16_t(~kXlsXfLocked);
    if (change->protection & 0x03) xf.used |= kXlsUsedProtect;
    xf.protection &= uint16_t(~kXlsXfStyle);
    uint16_t index = 0;
    if ((e = XlsDocAddXf(doc, &xf, &index)) != kQelOk) return fail(e);
    if (index == old && ownFormat) return kQelOk;
    CellSetRequest request{};
    request.formatFlags = kCellSetFormatXf;
    request.xf = index;
    if ((e = XlsSheetSetCell(sheet, name->column, name->row, &request, locale)) != kQelOk) return fail(e);
    return kQelOk;
}

uint32_t XlsSheetIsCellProtected(XlsSheet* sheet, uint32_t column, uint32_t row) {
    if (!sheet->protect) return 0;
    QelError e = kQelOk;
    CellHandle h = CellIndexLookup(&sheet->cells, column, row, &e);
    // A missing cell counts as locked, and so does one that cannot be read.
    if (!h) return 1;
    const uint16_t xf = XlsCellXf(sheet, h, column, row);
    CellHandleRelease(&h);
    const XlsDocument* doc = sheet->document;
    return xf >= doc->xfVec.count || (doc->xfs[xf].protection & kXlsXfLocked) ? 1 : 0;
}

QelError XlsSheetClearCell(XlsSheet* sheet, uint32_t column, uint32_t row, const EngineLocale* locale,
                           uint32_t clearFormat, uint32_t recalculate) {
    XlsDocument* doc = sheet->document;
    if (XlsDocHasCircularCells(doc)) return sheetErrCircularReadOnly;
    if (XlsSheetIsCellProtected(sheet, column, row)) return sheetErrCellLocked;
    if (XlsKeptFormulaIsGrouped(XlsFindKeptFormula(sheet, row, column))) return sheetErrCircularReadOnly;
    QelError e = kQelOk;
    CellHandle h = CellIndexLookup(&sheet->cells, column, row, &e);
    if (!h) return e;
    XlsCreateContext context{sheet};
    CellEditTarget target{DocumentFromXls(doc), SheetFromXls(sheet), &sheet->cells, XlsCreateCell, &context};
    // Clearing the format leaves the cell with its row's or column's: it is saved without a record.
    e = CellEditClearValue(&target, h, clearFormat ? kXlsCellDefaultXf : 0x10000, recalculate, locale);
    CellHandleRelease(&h);
    doc->modified = 1;
    XlsForgetKeptFormula(doc, sheet, row, column);
    return e;
}
