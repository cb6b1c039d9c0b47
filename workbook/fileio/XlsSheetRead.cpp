// A worksheet's substream read once at open: its settings into the XlsSheet and every cell into
// the sheet's cell index, formulas with their cached results. Notes stay in the stream and are
// found on demand. Every count taken from a body is bounded by the bytes the body holds.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/BiffString.h"
#include "workbook/fileio/ExtentStream.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/XlsRecordFields.h"
#include "workbook/engine/formula/Formula.h"
#include "workbook/engine/formula/FormulaEvaluate.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

constexpr uint32_t kXlsErrorBadResultKind = 257;
constexpr uint32_t kXlsErrorMissingString = 258;
constexpr uint8_t kXlsCellNoSstEntry = 0x02;

struct SheetReader {
    XlsDocument* doc;
    XlsSheet* sheet;
    BiffStream* stream; // the walk's window
    const uint8_t* record;
    const uint8_t* body;
    BiffStream* strings; // the shared strings' window
    // The cell the walk put last at the end of the index, while the index still ends with it: a
    // cell after it goes to the end without a look at the index.
    bool lastKnown;
    uint32_t lastRow, lastColumn, lastCount;
};

// Puts a cell at index position at (which keeps the row-major order) and widens the used range.
QelError XlsSheetInsertCellAt(XlsSheet* sheet, const Cell* cell, uint32_t at) {
    if (cell->value.cls == kCellFormula)
        sheet->document->chain.loaded = kChainLoadSettled;
    QelError e = CellIndexInsert(&sheet->cells, at, cell);
    if (e != kQelOk)
        return e;
    if (sheet->endRow < cell->row + 1)
        sheet->endRow = cell->row + 1;
    if (sheet->endColumn < cell->column + 1)
        sheet->endColumn = uint16_t(cell->column + 1);
    if (sheet->firstRow == 0xFFFFFFFF || cell->row < sheet->firstRow)
        sheet->firstRow = cell->row;
    if (sheet->firstColumn == 0xFFFF || cell->column < sheet->firstColumn)
        sheet->firstColumn = uint16_t(cell->column);
    return kQelOk;
}

QelError AddCell(SheetReader& r, uint32_t row, uint32_t column, uint16_t xf, CellValue* value, uint8_t flags = 0) {
    // Columns past the grid are damage; the cell is dropped rather than misplaced.
    if (column > 0xFF || row > 0xFFFF) {
        CellValueFree(value);
        return kQelOk;
    }
    Cell cell{};
    cell.column = column;
    cell.row = row;
    cell.xf = xf;
    cell.flags = flags;
    cell.value = *value;
    const uint32_t count = r.sheet->cells.entries.count;
    QelError e = kQelOk;
    if (r.lastKnown && count == r.lastCount &&
        (row > r.lastRow || (row == r.lastRow && column > r.lastColumn))) {
        e = XlsSheetInsertCellAt(r.sheet, &cell, count);
        r.lastKnown = e == kQelOk;
    } else {
        uint32_t at = 0;
        e = XlsSheetInsertCell(r.sheet, &cell, nullptr, &at);
        r.lastKnown = e == kQelOk && at + 1 == r.sheet->cells.entries.count;
    }
    r.lastRow = row;
    r.lastColumn = column;
    r.lastCount = r.sheet->cells.entries.count;
    if (e != kQelOk) CellValueFree(value);
    else if (cell.value.cls == kCellFormula)
        ++r.doc->formulaCellsRead;
    return e;
}

// Lists a formula cell the engine cannot compute (once, however often its row is read again).
QelError AddUnevaluable(XlsDocument* doc, XlsSheet* sheet, uint32_t row, uint32_t column) {
    auto* listed = reinterpret_cast<MemSheet*>(sheet);
    for (uint32_t i = doc->unevaluableVec.count; i-- > 0;)
        if (doc->unevaluable[i].sheet == listed && doc->unevaluable[i].row == row && doc->unevaluable[i].column == column)
            return kQelOk;
    CircularCell entry{listed, row, column};
    return SmallVecPush(&doc->unevaluableVec, reinterpret_cast<void**>(&doc->unevaluable), &entry);
}

QelError ReadRk(SheetReader& r, uint32_t length) {
    if (length < 10) return generalErrUnknownError;
    CellValue v;
    RkDecode(ReadU32LE(r.body + 6), &v);
    return AddCell(r, ReadU16LE(r.body), ReadU16LE(r.body + 2), uint16_t(ReadU16LE(r.body + 4)), &v);
}

QelError ReadMulRk(SheetReader& r, uint32_t length) {
    if (length < 6) return generalErrUnknownError;
    const uint32_t row = ReadU16LE(r.body), first = ReadU16LE(r.body + 2);
    const uint32_t last = ReadU16LE(r.body + length - 2);
    // Only the entries the body holds are read, whatever the last column claims.
    uint32_t count = (length - 6) / 6;
    if (last >= first && last - first + 1 < count) count = last - first + 1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = r.body + 4 + 6 * i;
        CellValue v;
        RkDecode(ReadU32LE(entry + 2), &v);
        QelError e = AddCell(r, row, first + i, uint16_t(ReadU16LE(entry)), &v);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError ReadMulBlank(SheetReader& r, uint32_t length) {
    if (length < 8) return kQelOk;
    const uint32_t row = ReadU16LE(r.body), first = ReadU16LE(r.body + 2);
    const uint32_t count = (length - 6) / 2;
    for (uint32_t i = 0; i < count; ++i) {
        CellValue v;
        CellValueInitEmpty(&v);
        QelError e = AddCell(r, row, first + i, uint16_t(ReadU16LE(r.body + 4 + 2 * i)), &v);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError ReadColInfo(SheetReader& r, uint32_t length) {
    if (length < 10) return generalErrUnknownError;
    uint32_t first = ReadU16LE(r.body), last = ReadU16LE(r.body + 2);
    if (last == 256) last = 255;
    if (last < first) return kQelOk;
    for (uint32_t c = first; c <= last && c < 256; ++c) {
        XlsColumn& col = r.sheet->columns[c];
        col.width = uint16_t(ReadU16LE(r.body + 4));
        col.xf = uint16_t(ReadU16LE(r.body + 6));
        col.options = uint16_t(ReadU16LE(r.body + 8));
        col.present = 1;
    }
    return kQelOk;
}

// The cached result of a FORMULA record; *kind gets 0 for a string to be read from STRING.
void CachedResult(const uint8_t* body, Value* out, int* stringPending) {
    memset(out, 0, sizeof(*out));
    *stringPending = 0;
    if (ReadU16LE(body + 12) != 0xFFFF) {
        double d;
        memcpy(&d, body + 6, 8);
        out->type = kValueNumber;
        out->number = d;
        return;
    }
    switch (body[6]) {
    case 0: *stringPending = 1; break;
    case 1: out->type = kValueBool; out->boolean = body[8] ? 1 : 0; break;
    case 2: out->type = kValueError; out->error = body[8]; break;
    case 3: out->type = kValueText; out->text = nullptr; break;
    default: out->type = kValueError; out->error = kXlsErrorBadResultKind; break;
    }
}

// Keeps every record of a formula cell from its FORMULA record up to end as read, for the save.
QelError KeepWholeFormula(SheetReader& r, uint32_t row, uint32_t column, uint32_t at, uint64_t end) {
    XlsDocument* doc = r.doc;
    if (end <= at || end - at > 64u * kBiffRecordBufferSize) return generalErrUnknownError;
    const uint32_t size = uint32_t(end - at);
    auto* bytes = static_cast<uint8_t*>(EngineAlloc(size + kBiffRecordBufferSize));
    if (!bytes) return generalErrMemoryError;
    QelError e = kQelOk;
    uint32_t filled = 0;
    for (uint32_t p = at; p < end && e == kQelOk;) {
        uint8_t* record = bytes + filled;
        if ((e = BiffReadRecord(r.stream, p, record, kBiffWholeBody)) != kQelOk) break;
        const uint32_t recordSize = 4 + ReadU16LE(record + 2);
        if (uint64_t(p) + recordSize > end) {
            e = generalErrUnknownError;
            break;
        }
        p += recordSize;
        filled += recordSize;
    }
    if (e == kQelOk) e = XlsKeepFormula(doc, r.sheet, row, column, bytes, filled);
    EngineFree(bytes);
    return e;
}

QelError ReadFormulaCell(SheetReader& r, uint32_t at, uint32_t length, uint64_t* next) {
    if (length < 22) return generalErrUnknownError;
    const uint32_t row = ReadU16LE(r.body), column = ReadU16LE(r.body + 2);
    const uint16_t xf = uint16_t(ReadU16LE(r.body + 4));
    const uint32_t tokenLength = ReadU16LE(r.body + 20);
    if (22 + tokenLength > length) return generalErrUnknownError;
    XlsDocument* doc = r.doc;
    Value result;
    int stringPending = 0;
    CachedResult(r.body, &result, &stringPending);
    // The record's body stays in the first buffer while the records after it are read.
    uint8_t* tokens = static_cast<uint8_t*>(EngineAlloc(length ? length : 1));
    if (!tokens) return generalErrMemoryError;
    memcpy(tokens, r.body, length);
    auto done = [&](QelError e) {
        EngineFree(tokens);
        return e;
    };
    QelError e = kQelOk;
    bool unevaluable = false;
    uint64_t position = uint64_t(at) + 4 + length;
    const uint64_t size = r.stream->getSize(r.stream->user);
    uint16_t type = 0, nextLength = 0;
    if (position + 4 <= size && BiffReadRecordHeader(r.stream, uint32_t(position), &type, &nextLength) == kQelOk &&
        (type == kBiffRecShrFmla || type == kBiffRecArray)) {
        if ((e = BiffReadRecord(r.stream, uint32_t(position), doc->record2, kBiffWholeBody)) != kQelOk)
            return done(e);
        SharedFormulaFields f;
        if ((e = XlsParseSharedFormulaRecord(type, doc->record2 + 4, nextLength, &f)) != kQelOk) return done(e);
        SharedFormula shared{};
        // The engine does not compute the arrays of this format: their members keep the stored results.
        shared.flags = type == kBiffRecArray ? kSharedArray | kSharedKeepsResults : 0;
        shared.firstRow = f.firstRow;
        shared.firstColumn = f.firstColumn;
        shared.lastRow = f.lastRow;
        shared.lastColumn = f.lastColumn;
        shared.useCount = f.uses;
        shared.anchorRow = uint16_t(row);
        shared.anchorColumn = uint8_t(column);
        int notComputable = 0;
        const uint32_t dataLength = nextLength - f.tokenOffset - f.tokenLength;
        e = FormulaFromBiff(DocumentFromXls(doc), SheetFromXls(r.sheet), doc->record2 + 4 + f.tokenOffset,
                            f.tokenLength, dataLength, f.firstColumn, f.firstRow, &doc->formulaScratch,
                            &shared.body, &notComputable);
        // A body calling a function without implementation is kept: its members show their text and
        // keep their stored results, which the evaluator leaves alone. Either way its cells are listed
        // among those that cannot be calculated here, as are the cells of an array.
        if (e == sheetErrCircularReadOnly) {
            FormulaFree(&shared.body, 1);
            unevaluable = true;
            e = kQelOk;
        } else if (e == kQelOk) {
            e = ChunkArrayInsertAt(&r.sheet->sharedFormulas, r.sheet->sharedFormulas.count, &shared);
            if (e != kQelOk) FormulaFree(&shared.body, 1);
        }
        if (e != kQelOk) return done(e);
        position += 4 + uint64_t(nextLength);
    } else if (position + 4 <= size &&
               BiffReadRecordHeader(r.stream, uint32_t(position), &type, &nextLength) == kQelOk &&
               type == kBiffRecTable) {
        // A data table's first cell: its TABLE record belongs to the cell, and a text result's STRING
        // follows it, not the FORMULA.
        position += 4 + uint64_t(nextLength);
    }
    if (stringPending) {
        result.type = kValueError;
        result.error = kXlsErrorMissingString;
        if (position + 4 <= size && BiffReadRecordHeader(r.stream, uint32_t(position), &type, &nextLength) == kQelOk &&
            type == kBiffRecString) {
            BiffStringCursor cursor{uint32_t(position) + 4, nextLength, uint32_t(position)};
            BiffStringParts parts{};
            if ((e = BiffReadContinuedString(&doc->host, r.stream, &cursor, &parts, kBiffStringKeepText)) != kQelOk)
                return done(e);
            result.type = kValueText;
            result.text = parts.text;
            position = cursor.position;
        }
    }
    *next = position;
    CellValue cv;
    CellValueInitEmpty(&cv);
    // A result the file does not give readably is no result: the formula is computed at open instead.
    const bool noResult = result.type == kValueError &&
                          (result.error == kXlsErrorBadResultKind || result.error == kXlsErrorMissingString);
    if (noResult)
        result = Value{};
    Formula formula{};
    int notComputable = 0;
    e = FormulaFromBiff(DocumentFromXls(doc), SheetFromXls(r.sheet), tokens + 22, tokenLength,
                        length - 22 - tokenLength, int32_t(column), int32_t(row), &doc->formulaScratch, &formula,
                        &notComputable);
    if (e == sheetErrCircularReadOnly) {
        // A construct the engine does not read: the cell shows the result the file stored and takes
        // part in recalculation as that constant; the rest of the workbook stays editable, and a
        // save writes the cell's records back as they were read.
        FormulaFree(&formula, 1);
        cv.value = result;
        if (noResult)
            CellValueSetError(&cv, kErrorValue);
        e = AddUnevaluable(doc, r.sheet, row, column);
        if (e == kQelOk) {
            if (ReadU16LE(r.record) == kBiffRecFormula) e = KeepWholeFormula(r, row, column, at, position);
            else doc->formulasNotKept = 1;
        }
        if (e != kQelOk) {
            CellValueFree(&cv);
            return done(e);
        }
        return done(AddCell(r, row, column, xf, &cv));
    }
    if (e != kQelOk) {
        ValueFree(&result);
        return done(e);
    }
    // A formula the engine cannot compute (notComputable) keeps its stored result through the evaluator.
    CellValueSetFormula(&cv, &formula, &result);
    const FormulaNode* root = FormulaGetRootNode(&formula);
    if ((notComputable || unevaluable || (root && FormulaCannotCompute(&formula, root))) &&
        (e = AddUnevaluable(doc, r.sheet, row, column)) != kQelOk) {
        CellValueFree(&cv);
        return done(e);
    }
    return done(AddCell(r, row, column, xf, &cv));
}

QelError ReadLabelSst(SheetReader& r, uint32_t length) {
    if (length < 10) return generalErrUnknownError;
    // Cleared by the read (an initialiser here cost a slow block store on every cell).
    BiffStringParts parts;
    QelError e = XlsDocReadSharedString(r.doc, r.strings, ReadU32LE(r.body + 6), &parts, kBiffStringKeepText);
    if (e != kQelOk) return e;
    CellValue v;
    CellValueInitEmpty(&v);
    v.value.type = kValueText;
    v.value.text = parts.text;
    return AddCell(r, ReadU16LE(r.body), ReadU16LE(r.body + 2), uint16_t(ReadU16LE(r.body + 4)), &v);
}

} // namespace

void RkDecode(uint32_t rk, CellValue* out) {
    CellValueInitEmpty(out);
    const int32_t n = int32_t(rk) >> 2;
    if (!(rk & 2)) {
        uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        double d;
        memcpy(&d, &bits, 8);
        // Divided, not multiplied by 0.01: 35 must come back as 0.35 exactly as stored.
        if (rk & 1) d /= 100;
        CellValueSetNumber(out, d);
    } else if (!(rk & 1)) {
        CellValueSetInt(out, n);
    } else if (n % 100 == 0) {
        CellValueSetInt(out, n / 100);
    } else {
        CellValueSetNumber(out, double(n) / 100);
    }
}

QelError XlsParseSelection(const EngineHost* host, XlsSelection* s, const uint8_t* record) {
    const uint32_t length = ReadU16LE(record + 2);
    const uint8_t* body = record + 4;
    if (length < 9) return generalErrUnknownError;
    uint32_t count = ReadU16LE(body + 7);
    if (count > (length - 9) / 6) count = (length - 9) / 6;
    const EngineAllocator& a = host->allocator;
    uint8_t* ranges = nullptr;
    if (count) {
        ranges = static_cast<uint8_t*>(a.alloc(a.user, count * 6));
        if (!ranges) return generalErrMemoryError;
        memcpy(ranges, body + 9, count * 6);
    }
    if (s->ranges) a.free(a.user, s->ranges);
    s->pane = body[0];
    s->activeRow = uint16_t(ReadU16LE(body + 1));
    s->activeColumn = uint16_t(ReadU16LE(body + 3));
    s->activeRange = uint16_t(ReadU16LE(body + 5));
    s->rangeCount = uint16_t(count);
    s->ranges = ranges;
    return kQelOk;
}

QelError XlsSheetInsertCell(XlsSheet* sheet, const Cell* cell, CellHandle* handle, uint32_t* position) {
    if (cell->value.cls == kCellFormula) sheet->document->chain.loaded = kChainLoadSettled;
    CellIndex* index = &sheet->cells;
    const uint32_t count = index->entries.count;
    uint32_t at = count;
    QelError e = kQelOk;
    if (count) {
        CellHandle last = CellIndexGetAt(index, count - 1, &e);
        if (!last) return e != kQelOk ? e : generalErrUnknownError;
        const bool before = last->row < cell->row || (last->row == cell->row && last->column < cell->column);
        CellHandleRelease(&last);
        if (!before) {
            at = CellIndexFind(index, cell->column, cell->row, &e);
            if (e != kQelOk) return e;
            CellHandle there = at < count ? CellIndexGetAt(index, at, &e) : nullptr;
            if (there && there->row == cell->row && there->column == cell->column) {
                // A second record for the same cell replaces the first.
                CellValueFree(&there->value);
                there->value = cell->value;
                there->xf = cell->xf;
                CellHandleRelease(&there);
                if (handle) *handle = CellIndexGetAt(index, at, &e);
                if (position) *position = at;
                return kQelOk;
            }
            CellHandleRelease(&there);
        }
    }
    if ((e = XlsSheetInsertCellAt(sheet, cell, at)) != kQelOk)
        return e;
    if (handle) *handle = CellIndexGetAt(index, at, &e);
    if (position)
        *position = at;
    return kQelOk;
}

namespace {

// Notes a DBCELL the walk passes as the index check reads it (its length and the six bytes after
// its header), so that the check reads none of them again. Without room it is not noted: the check
// then reads it itself.
void NoteDbCell(XlsDbCellsSeen* seen, BiffRecordWindow* window, uint32_t at, uint16_t length) {
    // No sound INDEX names more blocks than a sheet has; a sheet with more DBCELLs is read as before.
    constexpr uint32_t kMost = 2 * kXlsMaxRowBlocks;
    const uint8_t* d = BiffRecordWindowPeek(window, at, 10);
    if (!d || seen->count >= kMost)
        return;
    if (seen->count == seen->capacity) {
        const uint32_t capacity = seen->capacity ? 2 * seen->capacity : 64;
        auto* items = static_cast<XlsDbCellSeen*>(EngineRealloc(seen->items, capacity * sizeof(XlsDbCellSeen)));
        if (!items)
            return;
        seen->items = items;
        seen->capacity = capacity;
    }
    seen->items[seen->count++] = XlsDbCellSeen{at, ReadU32LE(d + 4), length, uint16_t(ReadU16LE(d + 8))};
}

// Closes the walk's windows on every way out.
struct WalkWindows {
    BiffRecordWindow sheet;
    BiffRecordWindow strings;
    WalkWindows(BiffStream* stream, const EngineAllocator* allocator) {
        BiffRecordWindowOpen(&sheet, stream, allocator);
        BiffRecordWindowOpen(&strings, stream, allocator);
    }
    ~WalkWindows() {
        BiffRecordWindowClose(&sheet);
        BiffRecordWindowClose(&strings);
    }
    WalkWindows(const WalkWindows&) = delete;
    WalkWindows& operator=(const WalkWindows&) = delete;
};

} // namespace

QelError XlsSheetReadCells(XlsDocument* doc, uint32_t sheetNumber) {
    if (sheetNumber >= doc->sheetVec.count) return generalErrInvalidParameter;
    XlsSheet* sheet = doc->sheets[sheetNumber];
    if (sheetNumber == 0 && doc->chain.loaded == kChainLoadUnknown) doc->chain.loaded = kChainLoadPlain;
    // The sheet's records are read in order and its shared strings mostly so: each through a window
    // of its own, so that neither throws the other's bytes away.
    WalkWindows windows(doc->stream, &doc->host.allocator);
    BiffRecordWindow* window = &windows.sheet;
    BiffStream* stream = &window->face;
    SheetReader r{doc, sheet, stream, doc->record, doc->record + 4, &windows.strings.face, false, 0, 0, 0};
    const uint64_t size = stream->getSize(stream->user);
    uint16_t type = 0, length = 0;
    QelError e = BiffWindowReadHeader(window, sheet->bofPosition, &type, &length);
    if (e != kQelOk) return e == vfileErrEOF ? generalErrUnknownError : e;
    if (type != kBiffRecBof || length != 16) return generalErrUnknownError;
    BiffSetRawRead(stream, 1);
    e = StreamReadU16Pair(stream, sheet->bofPosition + 4, &sheet->bof.version, &sheet->bof.type);
    BiffSetRawRead(stream, 0);
    if (e != kQelOk) return e;
    if (sheet->bof.version != 0x0600) return generalErrUnknownError;
    if (sheet->bof.type != 0x0010) return kQelOk;
    // The walk passes every record of the sheet: where its merged ranges begin is noted on the way,
    // so that the first screen's ask for them reads no other record.
    const uint64_t stamp = ExtentStreamStampOf(doc->stream);
    uint32_t mergedFrom = 0;
    XlsDbCellsSeenFree(&sheet->dbCellsSeen);
    for (uint64_t position = uint64_t(sheet->bofPosition) + 20;;) {
        if (position + 4 > size) return vfileErrEOF;
        const uint32_t at = uint32_t(position);
        if ((e = BiffWindowReadHeader(window, at, &type, &length)) != kQelOk)
            return e;
        if (length > kBiffMaxBody) return generalErrUnknownError;
        position += 4 + uint64_t(length);
        switch (type) {
        case kBiffRecEof:
            if (stamp != 0 && ExtentStreamStampOf(doc->stream) == stamp) {
                sheet->mergedStamp = stamp;
                sheet->mergedBof = sheet->bofPosition;
                sheet->mergedFrom = mergedFrom;
                sheet->dbCellsSeen.stamp = stamp;
            }
            return kQelOk;
        case kXlsRecMergedCells:
            if (!mergedFrom && length >= 2) mergedFrom = at;
            continue;
        case kBiffRecIndex:
            sheet->indexPosition = at;
            continue;
        case kBiffRecDbCell:
            NoteDbCell(&sheet->dbCellsSeen, window, at, length);
            continue;
        case kBiffRecNote:
            if (!sheet->notePosition) sheet->notePosition = at;
            continue;
        case kBiffRecBof: {
            uint16_t subType = 0, version = 0;
            BiffSetRawRead(stream, 1);
            e = StreamReadU16Pair(stream, at + 4, &version, &subType);
            BiffSetRawRead(stream, 0);
            if (e != kQelOk) return e;
            if (subType == 0x0020 && (e = ChunkArrayInsertAt(&sheet->charts, sheet->charts.count, &at)) != kQelOk)
                return e;
            uint32_t skip = 0;
            if ((e = XlsSubstreamLength(stream, at, 4 + length, &skip)) != kQelOk) return e;
            position = uint64_t(at) + skip;
            continue;
        }
        case kBiffRecBlank: case kBiffRecNumber: case kBiffRecLabel: case kBiffRecBoolErr: case kBiffRecFormula:
        case kBiffRecFormulaOld: case kBiffRecFormulaBiff4: case kBiffRecDefaultRowHeight: case kBiffRecWindow2: case kBiffRecRk:
        case kBiffRecFeatHeader: case kBiffRecProtect: case kBiffRecSelection: case kBiffRecPane:
        case kBiffRecDefColWidth: case kBiffRecObjProtect: case kBiffRecColInfo: case kBiffRecStandardWidth:
        case kBiffRecMulRk: case kBiffRecMulBlank: case kBiffRecScenProtect: case kBiffRecLabelSst:
            break;
        default:
            continue;
        }
        if ((e = BiffWindowReadRecord(window, at, type, length, doc->record, &r.record)) != kQelOk)
            return e;
        r.body = r.record + 4;
        const uint8_t* body = r.body;
        auto u16 = [&](uint32_t offset) { return offset + 2 <= length ? uint16_t(ReadU16LE(body + offset)) : uint16_t(0); };
        CellValue v;
        CellValueInitEmpty(&v);
        switch (type) {
        case kBiffRecBlank:
            if (length < 6) return generalErrUnknownError;
            e = AddCell(r, u16(0), u16(2), u16(4), &v);
            break;
        case kBiffRecNumber: {
            if (length < 14) return generalErrUnknownError;
            double d;
            memcpy(&d, body + 6, 8);
            CellValueSetNumber(&v, d);
            e = AddCell(r, u16(0), u16(2), u16(4), &v);
            break;
        }
        case kBiffRecLabel: {
            if (length < 8) return generalErrUnknownError;
            WCHAR* text = nullptr;
            if ((e = BiffStringToText(body + 6, length - 6, false, &text)) != kQelOk) return e;
            v.value.type = kValueText;
            v.value.text = text;
            e = AddCell(r, u16(0), u16(2), u16(4), &v, kXlsCellNoSstEntry);
            break;
        }
        case kBiffRecBoolErr:
            if (length < 8) return generalErrUnknownError;
            if (body[7]) CellValueSetError(&v, body[6]);
            else CellValueSetBool(&v, body[6] ? 1 : 0);
            e = AddCell(r, u16(0), u16(2), u16(4), &v);
            break;
        case kBiffRecFormula: case kBiffRecFormulaOld: case kBiffRecFormulaBiff4: {
            doc->chain.loaded = kChainLoadSettled;
            uint64_t next = position;
            e = ReadFormulaCell(r, at, length, &next);
            position = next;
            break;
        }
        case kBiffRecDefaultRowHeight:
            sheet->defaultRowOptions = u16(0);
            sheet->defaultRowHeight = u16(2);
            break;
        case kBiffRecWindow2:
            sheet->window2Position = at;
            memset(sheet->window, 0, sizeof(sheet->window));
            memcpy(sheet->window, body, length < 18 ? length : 18);
            break;
        case kBiffRecRk: e = ReadRk(r, length); break;
        case kBiffRecFeatHeader:
            if (length >= 21) {
                sheet->protectionMask = uint16_t(ReadU16LE(body + 19));
                sheet->protectionMaskGiven = 1;
            }
            break;
        case kBiffRecProtect: sheet->protect = u16(0); break;
        case kBiffRecObjProtect: sheet->objectProtect = u16(0); break;
        case kBiffRecScenProtect: sheet->scenarioProtect = u16(0); break;
        case kBiffRecSelection:
            if (length >= 1 && body[0] < 4) e = XlsParseSelection(&doc->host, &sheet->selections[body[0]], r.record);
            break;
        case kBiffRecPane:
            for (uint32_t i = 0; i < 5; ++i) sheet->pane[i] = u16(2 * i);
            break;
        case kBiffRecDefColWidth: sheet->defaultColumnWidth = uint16_t(length ? body[0] * 256 : 2048); break;
        case kBiffRecStandardWidth: sheet->defaultColumnWidth = u16(0); break;
        case kBiffRecColInfo: e = ReadColInfo(r, length); break;
        case kBiffRecMulRk: e = ReadMulRk(r, length); break;
        case kBiffRecMulBlank: e = ReadMulBlank(r, length); break;
        case kBiffRecLabelSst: e = ReadLabelSst(r, length); break;
        }
        if (e != kQelOk) return e;
    }
}

// ---- Notes ----------------------------------------------------------------------------------

void XlsNoteFree(XlsNote* note) {
    if (!note) return;
    EngineFree(note->text);
    EngineFree(note);
}

QelError XlsReadNoteText(BiffStream* stream, uint32_t start, uint16_t objectId, WCHAR** out) {
    *out = nullptr;
    const uint64_t size = stream->getSize(stream->user);
    bool drawingSeen = false;
    uint16_t previous = 0;
    for (uint64_t position = start; position + 4 <= size;) {
        uint16_t type = 0, length = 0;
        QelError e = BiffReadRecordHeader(stream, uint32_t(position), &type, &length);
        if (e != kQelOk) return e;
        const uint32_t at = uint32_t(position);
        position += 4 + uint64_t(length);
        if (type == kBiffRecEof || type == kBiffRecWindow2) return kQelOk;
        if (type == kBiffRecBof) {
            uint32_t skip = 0;
            if ((e = XlsSubstreamLength(stream, at, 4 + length, &skip)) != kQelOk) return e;
            position = uint64_t(at) + skip;
            previous = kBiffRecEof;
            continue;
        }
        if (type == kBiffRecMsoDrawing && length >= 16) {
            uint8_t h[16];
            if ((e = StreamReadExact(stream, at + 4, h, 16)) != kQelOk) return e;
            if (ReadU32LE(h) == 0xF002000F &&
                (ReadU32LE(h + 8) == 0xF003000F || (ReadU16LE(h + 10) == 0xF008)))
                drawingSeen = true;
        }
        if (type == kBiffRecObj && length >= 8 && drawingSeen &&
            (previous == kBiffRecMsoDrawing || previous == kBiffRecContinue)) {
            uint16_t id = 0;
            if ((e = StreamReadU16(stream, at + 10, &id)) != kQelOk) return e;
            if (id == objectId) {
                // MSODRAWING or CONTINUE, then TXO, then the CONTINUE with the text.
                uint32_t p = uint32_t(position);
                uint16_t t1 = 0, l1 = 0, t2 = 0, l2 = 0, t3 = 0, l3 = 0;
                if (p + 4 > size || BiffReadRecordHeader(stream, p, &t1, &l1) != kQelOk) return kQelOk;
                if (t1 != kBiffRecMsoDrawing && t1 != kBiffRecContinue) return kQelOk;
                p += 4 + l1;
                if (p + 4 > size || BiffReadRecordHeader(stream, p, &t2, &l2) != kQelOk || t2 != kBiffRecTxo ||
                    l2 < 12)
                    return kQelOk;
                uint16_t count = 0;
                if ((e = StreamReadU16(stream, p + 14, &count)) != kQelOk) return e;
                p += 4 + l2;
                if (p + 4 > size || BiffReadRecordHeader(stream, p, &t3, &l3) != kQelOk || t3 != kBiffRecContinue ||
                    l3 < 1)
                    return kQelOk;
                auto* block = static_cast<uint8_t*>(EngineAlloc(l3));
                if (!block) return generalErrMemoryError;
                if ((e = StreamReadExact(stream, p + 4, block, l3)) != kQelOk) {
                    EngineFree(block);
                    return e;
                }
                const bool wide = block[0] & kBiffStringWide;
                // The text counts only what its CONTINUE holds.
                uint32_t n = count;
                if (uint64_t(n) * (wide ? 2 : 1) > uint32_t(l3 - 1)) n = (l3 - 1) / (wide ? 2 : 1);
                auto* text = static_cast<WCHAR*>(EngineAlloc((size_t(n) + 1) * sizeof(WCHAR)));
                if (text) (void)BiffStringToWide(block + 1, l3 - 1, n, wide, text);
                EngineFree(block);
                if (!text) return generalErrMemoryError;
                *out = text;
                return kQelOk;
            }
        }
        previous = type;
    }
    return kQelOk;
}

