// Saving an .xls workbook: the new file gets a copy of the old compound file with a fresh
// "Workbook" stream, written record by record from the working stream. The records the document
// holds in memory (fonts, formats, XFs, styles, palette, sheets, external sheets, names, the shared
// strings, each sheet's settings and cells) are written from the document in their canonical
// places; everything else is copied as it stands. A failed save leaves the document as it was.
#include <cstring>
#include <initializer_list>

#include "foundation/base/ByteOrder.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/base/BiffString.h"
#include "workbook/fileio/CfbFile.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/fileio/DocumentSave.h"
#include "workbook/fileio/PagedStore.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/XlsRecordFields.h"
#include "workbook/engine/formula/Formula.h"
#include "workbook/engine/formula/FormulaBiff.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "wince/Random.h"

namespace {

// The canonical order of the workbook globals; a regenerated group stands at its index.
constexpr uint16_t kXlsGlobalsOrder[39] = {
    0x0809, 0x0086, 0x002F, 0x005C, 0x005B, 0x0042, 0x0161, 0x013D, 0x009C, 0x0019, 0x0012, 0x0063, 0x0013,
    0x01AF, 0x01BC, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA, 0x0031, 0x041E, 0x00E0, 0x0293,
    0x0092, 0x0160, 0x0085, 0x008C, 0x01AE, 0x0023, 0x0059, 0x005A, 0x0017, 0x0018, 0x00FC, 0x00FF, 0x000A,
};
// The canonical order of a worksheet substream.
constexpr uint16_t kXlsSheetOrder[75] = {
    0x0809, 0x005E, 0x020B, 0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0022, 0x005F, 0x002A, 0x002B,
    0x0082, 0x0080, 0x0225, 0x0081, 0x001B, 0x001A, 0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x0027, 0x0028,
    0x0029, 0x004D, 0x00A1, 0x00E9, 0x0012, 0x0019, 0x0063, 0x00DD, 0x0013, 0x0055, 0x007D, 0x0090, 0x0200,
    0x0208, 0x0201, 0x0205, 0x0002, 0x0204, 0x00FD, 0x00BE, 0x00BD, 0x0203, 0x027E, 0x00D6, 0x0006, 0x0221,
    0x04BC, 0x0236, 0x0037, 0x0207, 0x00D7, 0x023E, 0x00A0, 0x0041, 0x001D, 0x0099, 0x00E5, 0x015F, 0x00EF,
    0x01B0, 0x01B1, 0x01B8, 0x0800, 0x01B2, 0x01BE, 0x0862, 0x0867, 0x0868, 0x000A,
};

enum : uint32_t {
    kGlobalsDateMode = 18,
    kGlobalsFont = 22,
    kGlobalsFormat = 23,
    kGlobalsXf = 24,
    kGlobalsStyle = 25,
    kGlobalsPalette = 26,
    kGlobalsBoundSheet = 28,
    kGlobalsCountry = 29,
    kGlobalsExternSheet = 34,
    kGlobalsName = 35,
    kGlobalsSst = 36,
};
constexpr uint32_t kGlobalsGroups[] = {kGlobalsDateMode, kGlobalsFont, kGlobalsFormat, kGlobalsXf,
                                       kGlobalsStyle, kGlobalsPalette, kGlobalsBoundSheet, kGlobalsCountry,
                                       kGlobalsExternSheet, kGlobalsName, kGlobalsSst};
enum : uint32_t {
    kSheetDefaultRowHeight = 15,
    kSheetProtect = 30,
    kSheetObjProtect = 32,
    kSheetScenProtect = 33,
    kSheetDefColWidth = 35,
    kSheetColInfo = 36,
    kSheetDimensions = 38,
    kSheetCellTableEnd = 56, // DBCELL
    kSheetWindow2 = 57,
    kSheetPane = 59,
    kSheetSelection = 60,
};
constexpr uint32_t kSheetGroups[] = {kSheetDefaultRowHeight, kSheetProtect, kSheetObjProtect, kSheetScenProtect,
                                     kSheetDefColWidth, kSheetColInfo, kSheetDimensions, kSheetWindow2,
                                     kSheetPane, kSheetSelection};

constexpr uint16_t kXlsRecCountry = 0x008C;
constexpr uint16_t kXlsRecExtSst = 0x00FF;
constexpr uint16_t kXlsRecDimensions = 0x0200;
constexpr uint16_t kXlsRecScenProtect = 0x00DD;
constexpr uint16_t kXlsStringMaxBody = 8220;
constexpr uint32_t kXlsExtSstMaxBuckets = 1027;

int32_t SaveOrderIndex(const uint16_t* order, uint32_t count, uint16_t type) {
    for (uint32_t i = 0; i < count; ++i)
        if (order[i] == type) return int32_t(i);
    return -1;
}

// A text of the new shared-string table and the index it got.
struct SaveSstSlot {
    WCHAR* text; // host allocator; null for an empty slot
    uint32_t length;
    uint32_t hash;
    uint32_t index;
};

// A string of the old table that carries formatting runs or extension data, by its text: a cell
// whose text is still exactly that string gets them back in the new table.
struct SaveRichSlot {
    BiffStringParts parts; // text from the engine pool, runs and extension from the host allocator
    uint32_t length;
    uint32_t hash;
};

// A FORMULA record of the old row block being written: where it stands, and the SHRFMLA or ARRAY
// record right behind it (0: none).
struct SaveOldFormula {
    uint32_t row;
    uint32_t column;
    uint32_t position;
    uint32_t group;
};

struct XlsSave {
    XlsDocument* doc;
    const EngineAllocator* a;
    BiffStream* old;  // the document's working stream
    BiffStream* out;  // the new workbook stream
    uint64_t oldSize;
    uint32_t write;   // the write position in the new stream
    uint8_t* rec;     // record buffers, host allocator
    uint8_t* rec2;
    uint8_t* tokens;
    SaveSstSlot* slots;
    uint32_t slotCapacity;
    uint32_t unique;
    uint32_t total;
    uint32_t sstPosition;
    SaveRichSlot* rich;
    uint32_t richCapacity;
    uint32_t richCount;
    // Where the copied or rewritten strings of fonts and unparsed names lie in the new stream.
    uint32_t* fontPositions;
    uint32_t* fontSizes;
    uint32_t* namePositions;
    uint16_t ownSupBook;
    uint16_t supBooks;
    uint8_t ownWritten;
    // The old block's formula records by cell (host allocator), the sheet they belong to, and the
    // buffers that compare an old record's tokens with what the writer makes of a cell's formula.
    SaveOldFormula* oldFormulas;
    uint32_t oldFormulaCount;
    uint32_t oldFormulaCapacity;
    XlsSheet* sheet;
    uint8_t* oldRecord;
    uint8_t* oldEncoded;
};

QelError SaveEmit(XlsSave* s, const uint8_t* record) {
    QelError e = BiffWriteRecord(s->out, s->write, record);
    if (e == kQelOk) s->write += 4 + ReadU16LE(record + 2);
    return e;
}

void SaveBegin(uint8_t* record, uint16_t type, uint16_t length) {
    WriteU16LE(record, type);
    WriteU16LE(record + 2, length);
}

// Reads the old record at position whole and writes it unchanged.
QelError SaveCopy(XlsSave* s, uint32_t position) {
    QelError e = BiffReadRecord(s->old, position, s->rec, kBiffWholeBody);
    return e == kQelOk ? SaveEmit(s, s->rec) : e;
}

QelError SaveWriteBofRecord(const XlsBof* bof, uint8_t* record, BiffStream* stream, uint32_t* position) {
    SaveBegin(record, kBiffRecBof, 16);
    uint8_t* b = record + 4;
    WriteU16LE(b, bof->version);
    WriteU16LE(b + 2, bof->type);
    WriteU16LE(b + 4, bof->build);
    WriteU16LE(b + 6, bof->year);
    WriteU32LE(b + 8, bof->history);
    WriteU32LE(b + 12, bof->lowest);
    // A BOF stays in clear whole in an encrypted stream.
    QelError e = BiffWriteRecord(stream, *position, record);
    if (e == kQelOk) *position += 20;
    return e;
}

// ---- The shared-string table ------------------------------------------------------------------

QelError SaveSstGrow(XlsSave* s) {
    const uint32_t capacity = s->slotCapacity ? s->slotCapacity * 2 : 1024;
    auto* slots = static_cast<SaveSstSlot*>(s->a->alloc(s->a->user, size_t(capacity) * sizeof(SaveSstSlot)));
    if (!slots) return generalErrMemoryError;
    memset(slots, 0, size_t(capacity) * sizeof(SaveSstSlot));
    for (uint32_t i = 0; i < s->slotCapacity; ++i) {
        SaveSstSlot& old = s->slots[i];
        if (!old.text) continue;
        uint32_t at = old.hash & (capacity - 1);
        while (slots[at].text) at = (at + 1) & (capacity - 1);
        slots[at] = old;
    }
    if (s->slots) s->a->free(s->a->user, s->slots);
    s->slots = slots;
    s->slotCapacity = capacity;
    return kQelOk;
}

void SaveSstFree(XlsSave* s) {
    for (uint32_t i = 0; i < s->slotCapacity; ++i)
        if (s->slots[i].text) s->a->free(s->a->user, s->slots[i].text);
    if (s->slots) s->a->free(s->a->user, s->slots);
    s->slots = nullptr;
    s->slotCapacity = 0;
}

// The slot of a text: its index when the table has it, else an empty slot for it.
SaveSstSlot* SaveSstFind(XlsSave* s, const WCHAR* text, uint32_t length, uint32_t hash) {
    uint32_t at = hash & (s->slotCapacity - 1);
    for (;;) {
        SaveSstSlot& slot = s->slots[at];
        if (!slot.text) return &slot;
        if (slot.hash == hash && slot.length == length && memcmp(slot.text, text, length * sizeof(WCHAR)) == 0)
            return &slot;
        at = (at + 1) & (s->slotCapacity - 1);
    }
}

QelError SaveRichGrow(XlsSave* s) {
    const uint32_t capacity = s->richCapacity ? s->richCapacity * 2 : 64;
    auto* slots = static_cast<SaveRichSlot*>(s->a->alloc(s->a->user, size_t(capacity) * sizeof(SaveRichSlot)));
    if (!slots) return generalErrMemoryError;
    memset(slots, 0, size_t(capacity) * sizeof(SaveRichSlot));
    for (uint32_t i = 0; i < s->richCapacity; ++i) {
        SaveRichSlot& old = s->rich[i];
        if (!old.parts.text) continue;
        uint32_t at = old.hash & (capacity - 1);
        while (slots[at].parts.text) at = (at + 1) & (capacity - 1);
        slots[at] = old;
    }
    if (s->rich) s->a->free(s->a->user, s->rich);
    s->rich = slots;
    s->richCapacity = capacity;
    return kQelOk;
}

void SaveRichFree(XlsSave* s) {
    for (uint32_t i = 0; i < s->richCapacity; ++i) BiffStringPartsFree(&s->doc->host, &s->rich[i].parts);
    if (s->rich) s->a->free(s->a->user, s->rich);
    s->rich = nullptr;
    s->richCapacity = 0;
    s->richCount = 0;
}

// The rich string of this text, or null.
SaveRichSlot* SaveRichFind(XlsSave* s, const WCHAR* text, uint32_t length, uint32_t hash) {
    if (!s->richCapacity) return nullptr;
    for (uint32_t at = hash & (s->richCapacity - 1);; at = (at + 1) & (s->richCapacity - 1)) {
        SaveRichSlot& slot = s->rich[at];
        if (!slot.parts.text) return &slot;
        if (slot.hash == hash && slot.length == length &&
            memcmp(slot.parts.text, text, length * sizeof(WCHAR)) == 0)
            return &slot;
    }
}

// The strings of the old table with runs or extension data. The cells keep only their texts, so a
// text the old table held twice with different runs gets those of its first rich string. A table
// that breaks off part way keeps what came before the break: the cells that were read from it
// read only strings before that point.
QelError SaveCollectRichStrings(XlsSave* s) {
    XlsDocument* doc = s->doc;
    if (!doc->sstPosition || !doc->sstCount) return kQelOk;
    uint16_t type = 0, length = 0;
    if (BiffReadRecordHeader(s->old, doc->sstPosition, &type, &length) != kQelOk || type != kBiffRecSst ||
        length < 8)
        return kQelOk;
    BiffStringCursor cursor{doc->sstPosition + 12, uint32_t(length) - 8, doc->sstPosition};
    for (uint32_t i = 0; i < doc->sstCount; ++i) {
        const BiffStringCursor start = cursor;
        BiffStringParts kept{};
        QelError e = BiffReadContinuedString(&doc->host, s->old, &cursor, &kept,
                                             kBiffStringKeepRuns | kBiffStringKeepExt);
        if (e == generalErrMemoryError) return e;
        if (e != kQelOk) return kQelOk;
        if (!kept.runCount && !kept.extSize) continue;
        BiffStringCursor again = start;
        BiffStringParts text{};
        e = BiffReadContinuedString(&doc->host, s->old, &again, &text, kBiffStringKeepText);
        if (e != kQelOk || !text.text) {
            BiffStringPartsFree(&doc->host, &kept);
            if (e == generalErrMemoryError) return e;
            continue;
        }
        kept.text = text.text;
        const uint32_t textLength = WStrLen(kept.text);
        const uint32_t hash = WStrHash(kept.text, textLength);
        if ((s->richCount + 1) * 2 > s->richCapacity && (e = SaveRichGrow(s)) != kQelOk) {
            BiffStringPartsFree(&doc->host, &kept);
            return e;
        }
        SaveRichSlot* slot = SaveRichFind(s, kept.text, textLength, hash);
        if (slot->parts.text) {
            BiffStringPartsFree(&doc->host, &kept);
            continue;
        }
        *slot = SaveRichSlot{kept, textLength, hash};
        ++s->richCount;
    }
    return kQelOk;
}

const WCHAR* SaveCellText(const Cell* cell) {
    static const WCHAR kEmpty[1] = {0};
    return cell->value.value.text ? cell->value.value.text : kEmpty;
}

bool SaveCellIsText(const Cell* cell) { return cell->value.cls == kCellConstant && cell->value.value.type == kValueText; }

bool SaveIsWorksheet(const XlsSheet* sheet);

// Adds a text to the table being written unless it holds it already (counted in total either way).
QelError SaveSstAdd(XlsSave* s, uint8_t* record, const WCHAR* text) {
    ++s->total;
    const uint32_t length = WStrLen(text);
    const uint32_t hash = WStrHash(text, length);
    SaveSstSlot* slot = SaveSstFind(s, text, length, hash);
    if (slot->text) return kQelOk;
    auto* copy = static_cast<WCHAR*>(s->a->alloc(s->a->user, (size_t(length) + 1) * sizeof(WCHAR)));
    if (!copy) return generalErrMemoryError;
    memcpy(copy, text, (size_t(length) + 1) * sizeof(WCHAR));
    BiffStringDescriptor d{copy, 0, nullptr, 0, nullptr};
    if (const SaveRichSlot* rich = SaveRichFind(s, copy, length, hash); rich && rich->parts.text)
        d = BiffStringDescriptor{copy, uint16_t(rich->parts.runCount), rich->parts.runs, rich->parts.extSize,
                                 rich->parts.ext};
    QelError e = BiffWriteStringSplit(record, s->out, nullptr, &s->write, kBiffMaxBody, false, &d);
    if (e != kQelOk) {
        s->a->free(s->a->user, copy);
        return e;
    }
    *slot = SaveSstSlot{copy, length, hash, s->unique++};
    if (s->unique * 2 > s->slotCapacity && (e = SaveSstGrow(s)) != kQelOk) return e;
    return kQelOk;
}

// The old table's string a LABELSST record of a copied substream names; false when the record is
// too short or the string cannot be read (the record then goes back as it was).
bool SaveOldLabelText(XlsSave* s, const uint8_t* record, BiffStringParts* out) {
    *out = BiffStringParts{};
    if (ReadU16LE(record) != kBiffRecLabelSst || ReadU16LE(record + 2) < 10) return false;
    if (XlsDocGetSharedString(s->doc, ReadU32LE(record + 4 + 6), out, kBiffStringKeepText) != kQelOk || !out->text) {
        BiffStringPartsFree(&s->doc->host, out);
        return false;
    }
    return true;
}

// The strings the cells of sheets the save copies as they stand (macro sheets, dialogs) take from
// the table: they go into the new table too, and the copy points its records at their new places.
QelError SaveAddCopiedSheetStrings(XlsSave* s, uint8_t* record) {
    XlsDocument* doc = s->doc;
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i) {
        const XlsSheet* sheet = doc->sheets[i];
        if (!sheet->bofPosition || SaveIsWorksheet(sheet)) continue;
        uint32_t position = sheet->bofPosition, depth = 0;
        for (;;) {
            if (uint64_t(position) + 4 > s->oldSize) break;
            uint16_t type = 0, length = 0;
            if (BiffReadRecordHeader(s->old, position, &type, &length) != kQelOk) break;
            if (type == kBiffRecLabelSst && BiffReadRecord(s->old, position, s->rec, kBiffWholeBody) == kQelOk) {
                BiffStringParts parts;
                if (SaveOldLabelText(s, s->rec, &parts)) {
                    const QelError e = SaveSstAdd(s, record, parts.text);
                    BiffStringPartsFree(&doc->host, &parts);
                    if (e != kQelOk) return e;
                }
            }
            position += 4 + length;
            if (type == kBiffRecBof) ++depth;
            if (type == kBiffRecEof && (depth == 0 || --depth == 0)) break;
        }
    }
    return kQelOk;
}

// Every text constant of every sheet, in sheet order and row-major order, then the strings of the
// sheets copied as they stand; equal texts share one string. Formula results never go into the table.
QelError SaveBuildStringTable(XlsSave* s) {
    XlsDocument* doc = s->doc;
    uint8_t* record = s->rec2;
    s->sstPosition = s->write;
    SaveBegin(record, kBiffRecSst, 8);
    memset(record + 4, 0, 8);
    QelError e = kQelOk;
    if (!s->slots && (e = SaveSstGrow(s)) != kQelOk) return e;
    if ((e = SaveCollectRichStrings(s)) != kQelOk) return e;
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i) {
        CellIndex* index = &doc->sheets[i]->cells;
        const uint32_t count = index->entries.count;
        for (uint32_t p = 0; p < count; ++p) {
            CellHandle cell = CellIndexGetAt(index, p, &e);
            if (!cell) {
                if (e != kQelOk) return e;
                continue;
            }
            if (!SaveCellIsText(cell)) {
                CellHandleRelease(&cell);
                continue;
            }
            e = SaveSstAdd(s, record, SaveCellText(cell));
            CellHandleRelease(&cell);
            if (e != kQelOk) return e;
        }
    }
    if ((e = SaveAddCopiedSheetStrings(s, record)) != kQelOk) return e;
    if (s->write == s->sstPosition) {
        WriteU32LE(record + 4, s->total);
        WriteU32LE(record + 8, s->unique);
        return SaveEmit(s, record);
    }
    if (ReadU16LE(record + 2) && (e = SaveEmit(s, record)) != kQelOk) return e;
    if ((e = StreamWriteU32(s->out, s->sstPosition + 4, s->total)) != kQelOk) return e;
    return StreamWriteU32(s->out, s->sstPosition + 8, s->unique);
}

QelError SaveSstIndexOf(XlsSave* s, const Cell* cell, uint32_t* index) {
    const WCHAR* text = SaveCellText(cell);
    const uint32_t length = WStrLen(text);
    SaveSstSlot* slot = SaveSstFind(s, text, length, WStrHash(text, length));
    if (!slot->text) return generalErrUnknownError; // the table was built from these very cells
    *index = slot->index;
    return kQelOk;
}

} // namespace

QelError BiffWriteBof(const XlsBof* bof, uint8_t* record, BiffStream* stream, uint32_t* position) {
    return SaveWriteBofRecord(bof, record, stream, position);
}

QelError BiffWriteFormat(const XlsNumberFormat* format, uint8_t* record, BiffStream* stream, uint32_t* position) {
    const uint32_t length = format->code ? WStrLen(format->code) : 0;
    if (length > (kBiffMaxBody - 5) / 2) return generalErrUnknownError;
    WriteU16LE(record + 4, format->index);
    const uint32_t size = 2 + BiffPutString(record + 6, false, format->code, length);
    SaveBegin(record, kBiffRecFormat, uint16_t(size));
    QelError e = BiffWriteRecord(stream, *position, record);
    if (e == kQelOk) *position += 4 + size;
    return e;
}

QelError BiffWriteColInfo(uint16_t first, uint16_t last, const XlsColumn* column, uint8_t* record, BiffStream* stream,
                          uint32_t* position) {
    SaveBegin(record, kBiffRecColInfo, 12);
    uint8_t* b = record + 4;
    WriteU16LE(b, first);
    WriteU16LE(b + 2, last == 255 ? 256 : last);
    WriteU16LE(b + 4, column->width);
    WriteU16LE(b + 6, column->xf);
    WriteU16LE(b + 8, column->options);
    WriteU16LE(b + 10, 2);
    QelError e = BiffWriteRecord(stream, *position, record);
    if (e == kQelOk) *position += 16;
    return e;
}

QelError XlsWriteExtSst(const EngineHost* host, BiffStream* stream, uint8_t* record, uint32_t sstPosition,
                        uint32_t* position) {
    uint16_t sstType = 0, sstLength = 0;
    uint32_t n = 0;
    QelError e = BiffReadRecordHeader(stream, sstPosition, &sstType, &sstLength);
    if (e != kQelOk) return e;
    if (sstType != kBiffRecSst || sstLength < 8) return generalErrUnknownError;
    if ((e = StreamReadU32(stream, sstPosition + 8, &n)) != kQelOk) return e;
    // An empty table gets no buckets; otherwise every bucket written holds at least one string.
    uint32_t perBucket = 8, buckets = 0;
    if (n) {
        uint32_t slots = uint32_t((uint64_t(n) + 7) / 8);
        if (slots > kXlsExtSstMaxBuckets) slots = kXlsExtSstMaxBuckets;
        perBucket = uint32_t((uint64_t(n) + slots - 1) / slots);
        if (perBucket < 8) perBucket = 8;
        buckets = uint32_t((uint64_t(n) + perBucket - 1) / perBucket);
    }
    SaveBegin(record, kXlsRecExtSst, uint16_t(2 + 8 * buckets));
    WriteU16LE(record + 4, uint16_t(perBucket));
    memset(record + 6, 0, 8 * buckets);
    BiffStringCursor cursor{sstPosition + 12, uint32_t(sstLength) - 8, sstPosition};
    for (uint32_t i = 0; i < n; ++i) {
        if (cursor.left == 0) {
            // The string starts in the next CONTINUE record.
            uint16_t type = 0, length = 0;
            if ((e = BiffReadRecordHeader(stream, cursor.position, &type, &length)) != kQelOk) return e;
            if (type != kBiffRecContinue) return generalErrUnknownError;
            cursor = BiffStringCursor{cursor.position + 4, length, cursor.position};
        }
        if (i % perBucket == 0) {
            uint8_t* entry = record + 6 + 8 * (i / perBucket);
            WriteU32LE(entry, cursor.position);
            WriteU16LE(entry + 4, uint16_t(cursor.position - cursor.recordPosition));
        }
        BiffStringParts parts{};
        if ((e = BiffReadContinuedString(host, stream, &cursor, &parts, 0)) != kQelOk) return e;
    }
    if ((e = BiffWriteRecord(stream, *position, record)) != kQelOk) return e;
    *position += 6 + 8 * buckets;
    return kQelOk;
}

namespace {

// ---- The workbook globals -----------------------------------------------------------------------

QelError SaveWriteFonts(XlsSave* s) {
    XlsDocument* doc = s->doc;
    for (uint32_t i = 0; i < doc->fontVec.count; ++i) {
        const XlsFont& font = doc->fonts[i];
        uint8_t* b = s->rec + 4;
        WriteU16LE(b, font.cell.height);
        WriteU16LE(b + 2, font.cell.options);
        WriteU16LE(b + 4, font.cell.colorIndex);
        WriteU16LE(b + 6, font.cell.weight);
        WriteU16LE(b + 8, font.cell.escapement);
        b[10] = font.cell.underline;
        b[11] = font.cell.family;
        b[12] = font.cell.charSet;
        b[13] = font.reserved;
        uint32_t nameSize = font.nameSize;
        QelError e = kQelOk;
        if (nameSize && nameSize <= kBiffMaxBody - 14) {
            // The face name as the file had it, byte for byte.
            if ((e = StreamReadExact(s->old, font.namePosition, b + 14, nameSize)) != kQelOk) return e;
        } else {
            const WCHAR* name = font.cell.faceName;
            nameSize = BiffPutString(b + 14, true, name, name ? WStrLen(name) : 0);
        }
        SaveBegin(s->rec, kBiffRecFont, uint16_t(14 + nameSize));
        s->fontPositions[i] = s->write + 18;
        s->fontSizes[i] = nameSize;
        if ((e = SaveEmit(s, s->rec)) != kQelOk) return e;
    }
    return kQelOk;
}

QelError SaveWriteStyles(XlsSave* s) {
    XlsDocument* doc = s->doc;
    for (uint32_t i = 0; i < doc->styleVec.count; ++i) {
        const XlsStyle& style = doc->styles[i];
        uint8_t* b = s->rec + 4;
        uint32_t length = 4;
        if (style.flags & 1) {
            WriteU16LE(b, style.xf | 0x8000);
            b[2] = style.builtin;
            b[3] = style.level;
        } else {
            WriteU16LE(b, style.xf);
            uint32_t count = style.name ? WStrLen(style.name) : 0;
            if (count > 255) count = 255;
            length = 2 + BiffPutString(b + 2, false, style.name, count);
        }
        SaveBegin(s->rec, kBiffRecStyle, uint16_t(length));
        QelError e = SaveEmit(s, s->rec);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError SaveWriteBoundSheets(XlsSave* s) {
    XlsDocument* doc = s->doc;
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i) {
        XlsSheet* sheet = doc->sheets[i];
        // A sheet only an old external reference counted has no record of its own.
        if (!sheet->boundSheetPosition && !sheet->bofPosition) continue;
        uint8_t* b = s->rec + 4;
        WriteU32LE(b, 0xFFFFFFFF);
        b[4] = sheet->visibility;
        b[5] = sheet->type;
        uint32_t nameSize = sheet->nameSize;
        QelError e = kQelOk;
        if (nameSize && nameSize <= 2 + 2 * 255) {
            if ((e = StreamReadExact(s->old, sheet->namePosition, b + 6, nameSize)) != kQelOk) return e;
        } else {
            nameSize = BiffPutString(b + 6, true, sheet->name, sheet->name ? WStrLen(sheet->name) : 0);
        }
        SaveBegin(s->rec, kBiffRecBoundSheet, uint16_t(6 + nameSize));
        sheet->savedBoundSheetPosition = s->write;
        sheet->savedPlyPosition = s->write + 4;
        sheet->savedNamePosition = s->write + 10;
        // The position field stays in clear in an encrypted stream.
        BiffSetRawWrite(s->out, 1);
        e = StreamWriteExact(s->out, s->write, s->rec, 8);
        BiffSetRawWrite(s->out, 0);
        if (e == kQelOk) e = StreamWriteExact(s->out, s->write + 8, s->rec + 8, 2 + nameSize);
        if (e != kQelOk) return e;
        s->write += 10 + nameSize;
    }
    return kQelOk;
}

uint16_t SaveSheetNumber(XlsDocument* doc, void* sheet) {
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i)
        if (doc->sheets[i] == sheet) return uint16_t(i);
    return 0xFFFF;
}

QelError SaveWriteExternSheets(XlsSave* s, bool oldHadOne) {
    XlsDocument* doc = s->doc;
    QelError e = kQelOk;
    const uint32_t count = doc->externVec.count;
    if (count && !s->ownWritten) {
        SaveBegin(s->rec, kBiffRecSupBook, 4);
        WriteU16LE(s->rec + 4, uint16_t(doc->sheetVec.count));
        WriteU16LE(s->rec + 6, 0x0401);
        if ((e = SaveEmit(s, s->rec)) != kQelOk) return e;
        s->ownSupBook = s->supBooks++;
        s->ownWritten = 1;
    }
    if (!count && !oldHadOne && !(doc->flags & kXlsDocExternChanged)) return kQelOk;
    if (2 + 6 * uint64_t(count) > kBiffMaxBody) return generalErrUnknownError;
    SaveBegin(s->rec, kBiffRecExternSheet, uint16_t(2 + 6 * count));
    WriteU16LE(s->rec + 4, uint16_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        const XlsExternSheet& x = doc->externs[i];
        uint8_t* entry = s->rec + 6 + 6 * i;
        uint16_t book = x.supportingBook, first = 0, last = 0;
        if (book == doc->ownSupBook) {
            book = s->ownWritten ? s->ownSupBook : book;
            if (x.first == kExternSheetDeleted) first = last = 0xFFFF;
            else if (x.first == kExternSheetWorkbook) first = last = 0xFFFE;
            else {
                first = SaveSheetNumber(doc, x.first);
                last = SaveSheetNumber(doc, x.last);
            }
        } else {
            const uintptr_t packed = reinterpret_cast<uintptr_t>(x.first);
            first = uint16_t(packed);
            last = uint16_t(packed >> 16);
        }
        WriteU16LE(entry, book);
        WriteU16LE(entry + 2, first);
        WriteU16LE(entry + 4, last);
    }
    return SaveEmit(s, s->rec);
}

QelError SaveWriteNames(XlsSave* s) {
    XlsDocument* doc = s->doc;
    QelError e = kQelOk;
    for (uint32_t i = 0; i < doc->nameVec.count; ++i) {
        XlsName& name = doc->names[i];
        s->namePositions[i] = 0;
        if (!name.parsed) {
            if (name.scope <= 1) continue; // deleted
            s->namePositions[i] = s->write;
            if ((e = SaveCopy(s, uint32_t(name.scope))) != kQelOk) return e;
            continue;
        }
        uint8_t* b = s->rec + 4;
        memset(b, 0, 14);
        WriteU16LE(b, name.options);
        uint32_t at = 14;
        uint8_t code[2] = {0, 0};
        const WCHAR* text = name.name.text;
        uint32_t chars = 0;
        if ((name.options & 0x0020) && text && BiffBuiltinNameCode(text, code) == kQelOk) {
            b[3] = 1;
            b[at++] = 0;
            b[at++] = code[0];
        } else if (text && (chars = WStrLen(text)) != 0) {
            if (chars > 255) chars = 255;
            bool wide = false;
            for (uint32_t c = 0; c < chars; ++c) wide = wide || text[c] > 0xFF;
            b[3] = uint8_t(chars);
            b[at++] = wide ? 1 : 0;
            for (uint32_t c = 0; c < chars; ++c) {
                b[at++] = uint8_t(text[c]);
                if (wide) b[at++] = uint8_t(text[c] >> 8);
            }
        }
        const uintptr_t scope = reinterpret_cast<uintptr_t>(name.name.scopeSheet);
        if (scope) WriteU16LE(b + 8, uint16_t(SaveSheetNumber(doc, name.name.scopeSheet) + 1));
        uint32_t tokenLength = 0, totalLength = 0;
        if ((e = FormulaToBiff(DocumentFromXls(doc), b + at, kBiffMaxBody - at, &tokenLength, &totalLength, nullptr, 0,
                               0, &name.name.formula, kBiffNameFormula, 1)) != kQelOk)
            return e;
        WriteU16LE(b + 4, uint16_t(tokenLength));
        SaveBegin(s->rec, kBiffRecName, uint16_t(at + totalLength));
        if ((e = SaveEmit(s, s->rec)) != kQelOk) return e;
    }
    return kQelOk;
}

QelError SaveWriteGlobalsGroup(XlsSave* s, uint32_t group, uint16_t triggerType) {
    XlsDocument* doc = s->doc;
    uint8_t* b = s->rec + 4;
    QelError e = kQelOk;
    switch (group) {
    case kGlobalsDateMode:
        SaveBegin(s->rec, kBiffRecDateMode, 2);
        WriteU16LE(b, doc->date1904 ? 1 : 0);
        return SaveEmit(s, s->rec);
    case kGlobalsFont: return SaveWriteFonts(s);
    case kGlobalsFormat:
        for (uint32_t i = 0; i < doc->formatVec.count && e == kQelOk; ++i)
            e = BiffWriteFormat(&doc->formats[i], s->rec, s->out, &s->write);
        return e;
    case kGlobalsXf:
        for (uint32_t i = 0; i < doc->xfVec.count && e == kQelOk; ++i) {
            const XlsXf& xf = doc->xfs[i];
            SaveBegin(s->rec, kBiffRecXf, 20);
            WriteU16LE(b, xf.font);
            WriteU16LE(b + 2, xf.format);
            WriteU16LE(b + 4, xf.protection);
            b[6] = xf.alignment;
            b[7] = xf.rotation;
            b[8] = xf.indent;
            b[9] = xf.used;
            WriteU32LE(b + 10, xf.border[0]);
            WriteU32LE(b + 14, xf.border[1]);
            WriteU16LE(b + 18, xf.fillColour);
            e = SaveEmit(s, s->rec);
        }
        return e;
    case kGlobalsStyle: return SaveWriteStyles(s);
    case kGlobalsPalette: {
        uint32_t count = doc->paletteCount;
        if (count > (kBiffMaxBody - 2) / 4) count = (kBiffMaxBody - 2) / 4;
        SaveBegin(s->rec, kBiffRecPalette, uint16_t(2 + 4 * count));
        WriteU16LE(b, uint16_t(count));
        for (uint32_t i = 0; i < count; ++i) {
            const CellColor& c = doc->palette[i];
            b[2 + 4 * i] = c.bytes[1];
            b[3 + 4 * i] = c.bytes[2];
            b[4 + 4 * i] = c.bytes[3];
            b[5 + 4 * i] = 0;
        }
        return SaveEmit(s, s->rec);
    }
    case kGlobalsBoundSheet: return SaveWriteBoundSheets(s);
    case kGlobalsCountry:
        SaveBegin(s->rec, kXlsRecCountry, 4);
        WriteU16LE(b, 1);
        WriteU16LE(b + 2, 1);
        return SaveEmit(s, s->rec);
    case kGlobalsExternSheet: return SaveWriteExternSheets(s, triggerType == kBiffRecExternSheet);
    case kGlobalsName: return SaveWriteNames(s);
    case kGlobalsSst:
        if ((e = SaveBuildStringTable(s)) != kQelOk) return e;
        return XlsWriteExtSst(&doc->host, s->out, s->rec, s->sstPosition, &s->write);
    }
    return kQelOk;
}

bool SaveIsGroupType(const uint16_t* order, const uint32_t* groups, uint32_t groupCount, uint16_t type) {
    for (uint32_t i = 0; i < groupCount; ++i)
        if (order[groups[i]] == type) return true;
    return false;
}

// The FILEPASS of an encrypted workbook: a fresh salt and verifier for the kept password, so that
// no two saves share a key stream; the new stream is enciphered from the next record on.
QelError SaveWriteFilePass(XlsSave* s, uint32_t at) {
    XlsDocument* doc = s->doc;
    BiffStream* layer = BiffGetCryptLayer(s->out);
    if (!doc->encrypted || !layer) return SaveCopy(s, at);
    uint8_t salt[16], verifier[16];
    if (!CeGenRandom(16, salt) || !CeGenRandom(16, verifier)) return generalErrUnknownError;
    const WCHAR* password = doc->password ? doc->password : reinterpret_cast<const WCHAR*>(kXlsDefaultPassword);
    OfficeRc4Key key;
    OfficeRc4DeriveKey(reinterpret_cast<const char16_t*>(password), WStrLen(password), salt, &key);
    uint8_t* b = s->rec + 4;
    SaveBegin(s->rec, kBiffRecFilePass, 54);
    WriteU16LE(b, 1);
    WriteU16LE(b + 2, 1);
    WriteU16LE(b + 4, 1);
    memcpy(b + 6, salt, 16);
    OfficeRc4MakeVerifier(&key, verifier, b + 22, b + 38);
    memset(verifier, 0, sizeof(verifier));
    QelError e = SaveEmit(s, s->rec);
    if (e == kQelOk) XlsCryptActivate(static_cast<XlsCryptLayer*>(layer->user), &key, s->write);
    memset(&key, 0, sizeof(key));
    return e;
}

QelError SaveWriteGlobals(XlsSave* s) {
    XlsDocument* doc = s->doc;
    QelError e = kQelOk;
    uint32_t position = 0;
    BiffStream* out = s->out;
    if ((e = SaveWriteBofRecord(&doc->bof, s->rec, out, &s->write)) != kQelOk) return e;
    doc->savedWindow1Position = 0;
    constexpr uint32_t groupCount = sizeof(kGlobalsGroups) / sizeof(kGlobalsGroups[0]);
    bool written[groupCount] = {};
    bool filePassSeen = false, dropContinues = false;
    auto flushGroups = [&](int32_t upTo, uint16_t type) {
        for (uint32_t g = 0; g < groupCount; ++g) {
            if (written[g] || int32_t(kGlobalsGroups[g]) > upTo) continue;
            written[g] = true;
            QelError r = SaveWriteGlobalsGroup(s, kGlobalsGroups[g], type);
            if (r != kQelOk) return r;
        }
        return kQelOk;
    };
    for (;;) {
        if (uint64_t(position) + 4 > s->oldSize) break;
        uint16_t type = 0, length = 0;
        if ((e = BiffReadRecordHeader(s->old, position, &type, &length)) != kQelOk) return e;
        if (length > kBiffMaxBody) return generalErrUnknownError;
        const uint32_t at = position;
        position += 4 + length;
        if (type == kBiffRecContinue && dropContinues) continue;
        dropContinues = false;
        const int32_t order = SaveOrderIndex(kXlsGlobalsOrder, 39, type);
        if (order >= 0 && (e = flushGroups(order, type)) != kQelOk) return e;
        if (type == kBiffRecEof) break;
        if (type == kBiffRecBof) continue;
        if (SaveIsGroupType(kXlsGlobalsOrder, kGlobalsGroups, groupCount, type) || type == kXlsRecExtSst) {
            dropContinues = true;
            continue;
        }
        switch (type) {
        case kBiffRecWriteProt:
            SaveBegin(s->rec, kBiffRecWriteProt, 0);
            e = SaveEmit(s, s->rec);
            break;
        case kBiffRecFilePass:
            if (filePassSeen) break;
            filePassSeen = true;
            e = SaveWriteFilePass(s, at);
            break;
        case kBiffRecWindow1:
            if (!doc->savedWindow1Position) doc->savedWindow1Position = s->write;
            e = SaveCopy(s, at);
            break;
        case kBiffRecSupBook: {
            if ((e = BiffReadRecord(s->old, at, s->rec, kBiffWholeBody)) != kQelOk) return e;
            const bool own = length == 4 && ReadU16LE(s->rec + 6) == 0x0401;
            if (own && s->ownWritten) {
                dropContinues = true;
                break;
            }
            if (own) {
                WriteU16LE(s->rec + 4, uint16_t(doc->sheetVec.count));
                s->ownSupBook = s->supBooks;
                s->ownWritten = 1;
            }
            ++s->supBooks;
            e = SaveEmit(s, s->rec);
            break;
        }
        default:
            e = SaveCopy(s, at);
            break;
        }
        if (e != kQelOk) return e;
    }
    if ((e = flushGroups(38, kBiffRecEof)) != kQelOk) return e;
    SaveBegin(s->rec, kBiffRecEof, 0);
    return SaveEmit(s, s->rec);
}

} // namespace

namespace {

// ---- Cell records ---------------------------------------------------------------------------------

bool SaveFitsRk(double x, int32_t* out) {
    // Whole numbers of 30 bits only; the range is tested on the double, before any conversion.
    if (!(x >= -536870912.0 && x <= 536870911.0)) return false;
    const int32_t t = int32_t(x);
    if (double(t) != x) return false;
    *out = t;
    return true;
}

uint8_t SaveBiffErrorCode(uint32_t error) {
    switch (error) {
    case kErrorNull: case kErrorDiv0: case kErrorValue: case kErrorRef: case kErrorName: case kErrorNum:
    case kErrorNA:
        return uint8_t(error);
    default:
        return uint8_t(kErrorValue); // the engine's own errors have no code in the file
    }
}

QelError SaveEmitCell(XlsSave* s, uint32_t* at, const uint8_t* record) {
    QelError e = BiffWriteRecord(s->out, *at, record);
    if (e == kQelOk) *at += 4 + ReadU16LE(record + 2);
    return e;
}

void SaveCellHead(uint8_t* record, uint16_t type, uint16_t length, const Cell* cell) {
    SaveBegin(record, type, length);
    WriteU16LE(record + 4, uint16_t(cell->row));
    WriteU16LE(record + 6, uint16_t(cell->column));
    WriteU16LE(record + 8, cell->xf);
}

QelError SaveWriteNumberCell(XlsSave* s, uint32_t* at, const Cell* cell, double x) {
    uint8_t* r = s->rec;
    int32_t t = 0;
    if (SaveFitsRk(x, &t)) {
        SaveCellHead(r, kBiffRecRk, 10, cell);
        WriteU32LE(r + 10, uint32_t(t) * 4u + 2u);
    } else {
        SaveCellHead(r, kBiffRecNumber, 14, cell);
        memcpy(r + 10, &x, 8);
    }
    return SaveEmitCell(s, at, r);
}

// Finds the FORMULA records of the old block [from, end), each with the SHRFMLA or ARRAY record
// behind it, in row-major order.
QelError SaveCollectOldFormulas(XlsSave* s, uint32_t from, uint32_t end) {
    s->oldFormulaCount = 0;
    uint32_t lastEnd = 0;
    for (uint32_t p = from; p < end;) {
        uint16_t type = 0, length = 0;
        QelError e = BiffReadRecordHeader(s->old, p, &type, &length);
        if (e != kQelOk) return e;
        if (uint64_t(p) + 4 + length > end) return kQelOk; // the block's writer refuses it
        if (type == kBiffRecFormula && length >= 22) {
            if ((e = BiffReadRecord(s->old, p, s->oldRecord, 4)) != kQelOk) return e;
            if (s->oldFormulaCount == s->oldFormulaCapacity) {
                const uint32_t capacity = s->oldFormulaCapacity ? s->oldFormulaCapacity * 2 : 64;
                auto* grown = static_cast<SaveOldFormula*>(s->a->alloc(s->a->user, sizeof(SaveOldFormula) * capacity));
                if (!grown) return generalErrMemoryError;
                if (s->oldFormulaCount) memcpy(grown, s->oldFormulas, sizeof(SaveOldFormula) * s->oldFormulaCount);
                if (s->oldFormulas) s->a->free(s->a->user, s->oldFormulas);
                s->oldFormulas = grown;
                s->oldFormulaCapacity = capacity;
            }
            SaveOldFormula entry{ReadU16LE(s->oldRecord + 4), ReadU16LE(s->oldRecord + 6), p, 0};
            // Row-major order, as writers put their cells; an odd one is sorted in.
            uint32_t i = s->oldFormulaCount++;
            for (; i > 0; --i) {
                const SaveOldFormula& before = s->oldFormulas[i - 1];
                if (before.row < entry.row || (before.row == entry.row && before.column <= entry.column)) break;
                s->oldFormulas[i] = before;
            }
            s->oldFormulas[i] = entry;
            lastEnd = p + 4 + length;
        } else if ((type == kBiffRecShrFmla || type == kBiffRecArray) && p == lastEnd && s->oldFormulaCount) {
            for (uint32_t i = 0; i < s->oldFormulaCount; ++i)
                if (s->oldFormulas[i].position + 4 + 22 <= p && !s->oldFormulas[i].group) {
                    uint16_t t = 0, l = 0;
                    if (BiffReadRecordHeader(s->old, s->oldFormulas[i].position, &t, &l) == kQelOk &&
                        s->oldFormulas[i].position + 4 + l == p)
                        s->oldFormulas[i].group = p;
                }
        }
        p += 4 + length;
    }
    return kQelOk;
}

const SaveOldFormula* SaveFindOldFormula(const XlsSave* s, uint32_t row, uint32_t column) {
    uint32_t low = 0, high = s->oldFormulaCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const SaveOldFormula& f = s->oldFormulas[middle];
        if (f.row < row || (f.row == row && f.column < column)) low = middle + 1;
        else high = middle;
    }
    return low < s->oldFormulaCount && s->oldFormulas[low].row == row && s->oldFormulas[low].column == column
               ? &s->oldFormulas[low]
               : nullptr;
}

// Whether the tokens of the old record in s->oldRecord denote the formula the writer just encoded:
// read as the open reads them and written as the save writes them, they give the same bytes. Then
// the cell did not change, and its tokens go back as the file had them (tAttr tokens, spacing,
// parentheses, the reserved bytes of array constants).
QelError SaveOldTokensMatch(XlsSave* s, uint32_t tokenOffset, uint32_t tokenLength, int32_t readRow,
                            int32_t readColumn, int32_t writeRow, int32_t writeColumn, uint32_t kind,
                            const uint8_t* current, uint32_t currentTokens, uint32_t currentTotal, bool* same) {
    *same = false;
    const uint32_t bodyLength = ReadU16LE(s->oldRecord + 2);
    if (uint64_t(tokenOffset) + tokenLength > bodyLength) return kQelOk;
    XlsDocument* doc = s->doc;
    Formula formula{};
    int notComputable = 0;
    const uint8_t* body = s->oldRecord + 4;
    QelError e = FormulaFromBiff(DocumentFromXls(doc), SheetFromXls(s->sheet), body + tokenOffset, tokenLength,
                                 bodyLength - tokenOffset - tokenLength, readColumn, readRow, &doc->formulaScratch,
                                 &formula, &notComputable);
    if (e == kQelOk) {
        uint32_t tokens = 0, total = 0;
        e = FormulaToBiff(DocumentFromXls(doc), s->oldEncoded, kBiffMaxBody, &tokens, &total, nullptr, writeRow,
                          writeColumn, &formula, kind, 0);
        *same = e == kQelOk && tokens == currentTokens && total == currentTotal &&
                memcmp(s->oldEncoded, current, total) == 0;
    }
    FormulaFree(&formula, 1);
    // Tokens that do not read or write here are simply not the cell's; running out of memory is a
    // failure of the save.
    return e == generalErrMemoryError ? e : kQelOk;
}

QelError SaveWriteFormulaCell(XlsSave* s, uint32_t* at, const Cell* cell) {
    XlsDocument* doc = s->doc;
    uint8_t* r = s->rec;
    const Formula* formula = &cell->value.formula;
    const Value& v = cell->value.value;
    uint8_t* b = r + 4;
    memset(b + 6, 0, 16);
    const WCHAR* text = nullptr;
    switch (v.type) {
    case kValueInt: {
        const double d = v.integer;
        memcpy(b + 6, &d, 8);
        break;
    }
    case kValueNumber: memcpy(b + 6, &v.number, 8); break;
    case kValueText:
        if (v.text && v.text[0]) text = v.text;
        b[6] = text ? 0 : 3;
        WriteU16LE(b + 12, 0xFFFF);
        break;
    case kValueBool:
        b[6] = 1;
        b[8] = v.boolean ? 1 : 0;
        WriteU16LE(b + 12, 0xFFFF);
        break;
    case kValueError:
        b[6] = 2;
        b[8] = SaveBiffErrorCode(v.error);
        WriteU16LE(b + 12, 0xFFFF);
        break;
    case kValueEmpty:
        b[6] = 3;
        WriteU16LE(b + 12, 0xFFFF);
        break;
    default:
        b[6] = 2;
        b[8] = uint8_t(kErrorValue);
        WriteU16LE(b + 12, 0xFFFF);
        break;
    }
    const FormulaNode* root = formula->nodes ? FormulaGetRootNode(formula) : nullptr;
    const SharedFormula* shared = root && root->type == kNodeShared ? root->shared : nullptr;
    if (shared && !(shared->flags & 1)) b[14] = 0x08; // a member of a shared formula
    uint32_t tokenLength = 0, totalLength = 0;
    QelError e = FormulaToBiff(DocumentFromXls(doc), b + 22, kBiffMaxBody - 22, &tokenLength, &totalLength,
                               nullptr, int32_t(cell->row), int32_t(cell->column), formula, kBiffCellFormula, 0);
    if (e != kQelOk) return e;
    const SaveOldFormula* old = SaveFindOldFormula(s, cell->row, cell->column);
    if (old) {
        if ((e = BiffReadRecord(s->old, old->position, s->oldRecord, kBiffWholeBody)) != kQelOk) return e;
        const uint32_t oldLength = ReadU16LE(s->oldRecord + 2), oldTokens = ReadU16LE(s->oldRecord + 4 + 20);
        bool same = false;
        if (oldLength >= 22 &&
            (e = SaveOldTokensMatch(s, 22, oldTokens, int32_t(cell->row), int32_t(cell->column), int32_t(cell->row),
                                    int32_t(cell->column), kBiffCellFormula, b + 22, tokenLength, totalLength,
                                    &same)) != kQelOk)
            return e;
        if (same) {
            memcpy(b + 22, s->oldRecord + 4 + 22, oldLength - 22);
            tokenLength = oldTokens;
            totalLength = oldLength - 22;
        }
    }
    WriteU16LE(b + 20, uint16_t(tokenLength));
    SaveCellHead(r, kBiffRecFormula, uint16_t(22 + totalLength), cell);
    if ((e = SaveEmitCell(s, at, r)) != kQelOk) return e;
    if (shared) {
        const bool array = shared->flags & 1;
        const bool owner = array ? cell->row == shared->firstRow && cell->column == shared->firstColumn
                                 : cell->row == shared->anchorRow && cell->column == shared->anchorColumn;
        if (owner) {
            const uint32_t head = array ? 14 : 10;
            WriteU16LE(b, shared->firstRow);
            WriteU16LE(b + 2, shared->lastRow);
            b[4] = shared->firstColumn;
            b[5] = shared->lastColumn;
            memset(b + 6, 0, head - 6);
            if (!array) b[7] = shared->useCount;
            if ((e = FormulaToBiff(DocumentFromXls(doc), b + head, kBiffMaxBody - head, &tokenLength, &totalLength,
                                   nullptr, 0, 0, &shared->body, array ? kBiffArrayFormula : kBiffSharedFormula,
                                   0)) != kQelOk)
                return e;
            const uint16_t groupType = array ? kBiffRecArray : kBiffRecShrFmla;
            if (old && old->group && (e = BiffReadRecord(s->old, old->group, s->oldRecord, kBiffWholeBody)) != kQelOk)
                return e;
            if (old && old->group && ReadU16LE(s->oldRecord) == groupType) {
                SharedFormulaFields f{};
                const uint32_t oldLength = ReadU16LE(s->oldRecord + 2);
                bool same = false;
                if (XlsParseSharedFormulaRecord(groupType, s->oldRecord + 4, oldLength, &f) == kQelOk &&
                    f.tokenOffset == head &&
                    (e = SaveOldTokensMatch(s, head, f.tokenLength, f.firstRow, f.firstColumn, 0, 0,
                                            array ? kBiffArrayFormula : kBiffSharedFormula, b + head, tokenLength,
                                            totalLength, &same)) != kQelOk)
                    return e;
                if (same) {
                    memcpy(b + head, s->oldRecord + 4 + head, oldLength - head);
                    tokenLength = f.tokenLength;
                    totalLength = oldLength - head;
                }
            }
            WriteU16LE(b + head - 2, uint16_t(tokenLength));
            SaveBegin(r, groupType, uint16_t(head + totalLength));
            if ((e = SaveEmitCell(s, at, r)) != kQelOk) return e;
        }
    }
    if (!text) return kQelOk;
    SaveBegin(r, kBiffRecString, 0);
    BiffStringDescriptor d{text, 0, nullptr, 0, nullptr};
    if ((e = BiffWriteStringSplit(r, s->out, nullptr, at, kXlsStringMaxBody, false, &d)) != kQelOk)
        return e;
    return SaveEmitCell(s, at, r);
}

// A formula the engine does not read, unchanged since the open: its records as read, with the
// cell's format of today.
QelError SaveWriteKeptRecords(XlsSave* s, uint32_t* at, const Cell* cell, const XlsKeptFormula* kept) {
    for (uint32_t p = 0; p < kept->size;) {
        if (kept->size - p < 4) return generalErrUnknownError;
        const uint32_t size = 4 + ReadU16LE(kept->records + p + 2);
        if (size > kept->size - p || size > kBiffRecordBufferSize) return generalErrUnknownError;
        memcpy(s->rec, kept->records + p, size);
        if (p == 0 && size >= 10) WriteU16LE(s->rec + 8, cell->xf);
        QelError e = SaveEmitCell(s, at, s->rec);
        if (e != kQelOk) return e;
        p += size;
    }
    return kQelOk;
}

// Whether the cell still shows the result its kept FORMULA record stored: a value put into the cell
// by any path makes the kept records stale.
bool SaveKeptResultHolds(const XlsKeptFormula* kept, const Value& v) {
    if (kept->size < 4 + 22) return false;
    const uint8_t* body = kept->records + 4;
    if (ReadU16LE(body + 12) != 0xFFFF) {
        double stored;
        memcpy(&stored, body + 6, 8);
        return (v.type == kValueNumber && (v.number == stored || (v.number != v.number && stored != stored))) ||
               (v.type == kValueInt && double(v.integer) == stored);
    }
    switch (body[6]) {
    case 0: return v.type == kValueText || v.type == kValueError; // an error: its STRING record was missing
    case 1: return v.type == kValueBool && (v.boolean != 0) == (body[8] != 0);
    case 2: return v.type == kValueError && v.error == body[8];
    case 3: return v.type == kValueText && (!v.text || !v.text[0]);
    default: return v.type == kValueError; // no readable result: the open showed #VALUE!
    }
}

// The records of one cell, written into the new stream at *at.
QelError SaveWriteCellRecords(XlsSave* s, uint32_t* at, const Cell* cell, const XlsSheet* sheet) {
    uint8_t* r = s->rec;
    const CellValue& cv = cell->value;
    const XlsKeptFormula* kept = XlsFindKeptFormula(sheet, cell->row, cell->column);
    if (kept && cv.cls == kCellConstant && SaveKeptResultHolds(kept, cv.value))
        return SaveWriteKeptRecords(s, at, cell, kept);
    // An empty cell that lost its format to a clear has nothing to keep in the file.
    if (cell->xf == kXlsCellDefaultXf && cv.cls == kCellConstant && cv.value.type == kValueEmpty) return kQelOk;
    if (cv.cls == kCellFormula) return SaveWriteFormulaCell(s, at, cell);
    if (cv.cls != kCellConstant) {
        SaveCellHead(r, kBiffRecBlank, 6, cell);
        return SaveEmitCell(s, at, r);
    }
    switch (cv.value.type) {
    case kValueInt: return SaveWriteNumberCell(s, at, cell, double(cv.value.integer));
    case kValueNumber: return SaveWriteNumberCell(s, at, cell, cv.value.number);
    case kValueText: {
        uint32_t index = 0;
        QelError e = SaveSstIndexOf(s, cell, &index);
        if (e != kQelOk) return e;
        SaveCellHead(r, kBiffRecLabelSst, 10, cell);
        WriteU32LE(r + 10, index);
        return SaveEmitCell(s, at, r);
    }
    case kValueBool:
    case kValueError:
        SaveCellHead(r, kBiffRecBoolErr, 8, cell);
        r[10] = cv.value.type == kValueBool ? (cv.value.boolean ? 1 : 0) : SaveBiffErrorCode(cv.value.error);
        r[11] = cv.value.type == kValueError ? 1 : 0;
        return SaveEmitCell(s, at, r);
    default:
        SaveCellHead(r, kBiffRecBlank, 6, cell);
        return SaveEmitCell(s, at, r);
    }
}

// The cell table is written straight into the new stream, one row block at a time, while the walk
// of the worksheet meets each block: the new cell records never wait in memory. Only the INDEX is
// made to cover the rows of the first and the last cell in the working stream beforehand (a cell
// without a ROW record may lie outside the rows an old INDEX gave).
bool SaveIsCellRecord(uint16_t type);

QelError SaveCoverCellRows(XlsSave* s, XlsSheet* sheet) {
    CellIndex* cells = &sheet->cells;
    const uint32_t cellCount = cells->entries.count;
    if (!sheet->indexPosition)
        return cellCount ? generalErrUnknownError : kQelOk;
    QelError e = kQelOk;
    for (uint32_t end : {0u, cellCount - 1}) {
        if (!cellCount) break;
        CellHandle edge = CellIndexGetAt(cells, end, &e);
        if (!edge) return e != kQelOk ? e : generalErrUnknownError;
        const uint32_t row = edge->row;
        CellHandleRelease(&edge);
        int32_t grown = 0;
        uint32_t mic = 0, mac = 0;
        if ((e = XlsIndexCoverRow(s->rec2, s->rec, s->old, sheet->indexPosition, row, &grown, &mic, &mac,
                                  XlsDocShiftPositions, s->doc)) != kQelOk)
            return e;
    }
    return kQelOk;
}

// One row block of the working stream's cell table: its ROW records from rowStart, its cell
// records and what other writers put among them from cellStart, its DBCELL at dbcell.
struct SaveRowBlock {
    uint32_t block; // its entry in the INDEX: rows first + 32 * block onwards
    uint32_t rowStart;
    uint32_t cellStart;
    uint32_t dbcell;
    uint32_t dbcellEnd;
    uint32_t back; // the DBCELL's offset back to the ROW records, 0 for a block without any
};

struct SaveCellTable {
    SaveRowBlock* blocks; // in stream order; host allocator
    uint32_t count;
    uint32_t next;     // the next block the walk is to meet
    uint32_t firstRow; // the INDEX's first row
    uint32_t cell;     // cells written so far, for the check that every cell found its block
    // The old positions of the records other writers left among a block's cells, copied behind
    // the last block; host allocator.
    uint32_t* behind;
    uint32_t behindCount;
    uint32_t behindCapacity;
};

void SaveCellTableFree(XlsSave* s, SaveCellTable* table) {
    if (table->blocks)
        s->a->free(s->a->user, table->blocks);
    if (table->behind)
        s->a->free(s->a->user, table->behind);
    *table = SaveCellTable{};
}

QelError SaveKeepBehindTable(XlsSave* s, SaveCellTable* table, uint32_t position) {
    if (table->behindCount == table->behindCapacity) {
        const uint32_t capacity = table->behindCapacity ? 2 * table->behindCapacity : 16;
        auto* grown = static_cast<uint32_t*>(s->a->alloc(s->a->user, sizeof(uint32_t) * capacity));
        if (!grown)
            return generalErrMemoryError;
        if (table->behindCount)
            memcpy(grown, table->behind, sizeof(uint32_t) * table->behindCount);
        if (table->behind)
            s->a->free(s->a->user, table->behind);
        table->behind = grown;
        table->behindCapacity = capacity;
    }
    table->behind[table->behindCount++] = position;
    return kQelOk;
}

// Finds every block of the sheet's INDEX in the working stream, checked as the walk will need it:
// each DBCELL where the INDEX says, the blocks apart from each other, and every cell within the
// INDEX's rows.
QelError SavePlanCellTable(XlsSave* s, XlsSheet* sheet, SaveCellTable* table) {
    *table = SaveCellTable{};
    const uint32_t indexPosition = sheet->indexPosition;
    if (!indexPosition)
        return kQelOk;
    BiffStream* stream = s->old;
    uint8_t* index = s->rec2;
    QelError e = BiffReadRecord(stream, indexPosition, index, kBiffWholeBody);
    if (e != kQelOk)
        return e;
    const uint32_t indexLength = ReadU16LE(index + 2);
    if (ReadU16LE(index) != kBiffRecIndex || indexLength < 16 || (indexLength - 16) % 4)
        return generalErrUnknownError;
    const uint32_t first = ReadU32LE(index + 8), end = ReadU32LE(index + 12);
    const uint32_t blocks = end > first ? uint32_t((uint64_t(end) - first + 31) / 32) : 0;
    if (blocks != (indexLength - 16) / 4) return generalErrUnknownError;
    const uint32_t cellCount = sheet->cells.entries.count;
    if (cellCount) {
        // Every cell must fall into one of the blocks.
        for (uint32_t at : {0u, cellCount - 1}) {
            CellHandle edge = CellIndexGetAt(&sheet->cells, at, &e);
            if (!edge)
                return e != kQelOk ? e : generalErrUnknownError;
            const uint32_t row = edge->row;
            CellHandleRelease(&edge);
            if (row < first || uint64_t(row) >= uint64_t(first) + 32ull * blocks)
                return generalErrUnknownError;
        }
    }
    if (!blocks)
        return kQelOk;
    auto* plan = static_cast<SaveRowBlock*>(s->a->alloc(s->a->user, sizeof(SaveRowBlock) * blocks));
    if (!plan)
        return generalErrMemoryError;
    table->blocks = plan;
    table->firstRow = first;
    const uint64_t size = stream->getSize(stream->user);
    uint32_t previousEnd = 0; // just after the previous block's DBCELL
    for (uint32_t k = 0; k < blocks; ++k) {
        const uint32_t dbcell = ReadU32LE(index + 20 + 4 * k);
        uint16_t dbType = 0, dbLength = 0;
        uint32_t back = 0;
        if (dbcell <= indexPosition || uint64_t(dbcell) + 8 > size)
            return generalErrUnknownError;
        if ((e = BiffReadRecordHeader(stream, dbcell, &dbType, &dbLength)) != kQelOk)
            return e;
        if ((e = StreamReadU32(stream, dbcell + 4, &back)) != kQelOk)
            return e;
        if (dbType != kBiffRecDbCell || back > dbcell || dbcell - back <= indexPosition)
            return generalErrUnknownError;
        const uint32_t rowStart = dbcell - back;
        uint32_t position = rowStart;
        if (back == 0) {
            // A block without ROW records: its cells follow the previous block's DBCELL, or for the
            // first block the DIMENSIONS record that opens the cell table.
            if (k == 0) {
                uint32_t at = indexPosition;
                for (;;) {
                    uint16_t type = 0, length = 0;
                    if (at >= dbcell || (e = BiffReadRecordHeader(stream, at, &type, &length)) != kQelOk) break;
                    at += 4 + length;
                    if (type == kXlsRecDimensions) break;
                }
                if (e != kQelOk)
                    return e;
                previousEnd = at;
            }
            if (previousEnd > dbcell || previousEnd <= indexPosition)
                return generalErrUnknownError;
            position = previousEnd;
        }
        const uint32_t scanStart = position;
        while (position < dbcell) {
            uint16_t type = 0, length = 0;
            if ((e = BiffReadRecordHeader(stream, position, &type, &length)) != kQelOk)
                return e;
            if (type != kBiffRecRow) break;
            if (length != 16)
                return generalErrUnknownError;
            position += 20;
        }
        if (position > dbcell)
            return generalErrUnknownError;
        previousEnd = dbcell + 4 + dbLength;
        plan[k] = SaveRowBlock{k, scanStart, position, dbcell, previousEnd, back};
    }
    // The walk meets the blocks in stream order, which is the INDEX's own in every known writer.
    for (uint32_t i = 1; i < blocks; ++i) {
        const SaveRowBlock moving = plan[i];
        uint32_t j = i;
        for (; j > 0 && plan[j - 1].cellStart > moving.cellStart; --j)
            plan[j] = plan[j - 1];
        plan[j] = moving;
    }
    for (uint32_t i = 1; i < blocks; ++i)
        if (plan[i].rowStart < plan[i - 1].dbcellEnd)
            return generalErrUnknownError; // blocks that overlap
    table->count = blocks;
    return kQelOk;
}

// Writes the next block of the plan where the walk stands: its cells from the cell index, then its
// DBCELL, whose position goes into the new stream's INDEX. The records other writers put among a
// block's cells (LibreOffice's MERGEDCELLS after the last cell, drawing objects, data validations)
// go behind the last block with the CONTINUE records that carry them on: the cell table stays in
// one piece, as readers require, however many rows the cells have gained.
QelError SaveWriteRowBlock(XlsSave* s, XlsSheet* sheet, SaveCellTable* table, uint32_t* notePosition) {
    const SaveRowBlock& b = table->blocks[table->next++];
    CellIndex* cells = &sheet->cells;
    const uint32_t rowFirst = table->firstRow + 32 * b.block, rowEnd = rowFirst + 32;
    const uint32_t blockStart = s->write;
    s->sheet = sheet;
    QelError e = SaveCollectOldFormulas(s, b.cellStart, b.dbcell);
    if (e != kQelOk)
        return e;
    uint32_t at = CellIndexFind(cells, 0, rowFirst, &e);
    if (e != kQelOk)
        return e;
    for (; at < cells->entries.count; ++at, ++table->cell) {
        CellHandle cell = CellIndexGetAt(cells, at, &e);
        if (!cell) {
            if (e != kQelOk)
                return e;
            continue;
        }
        if (cell->row >= rowEnd) {
            CellHandleRelease(&cell);
            break;
        }
        e = SaveWriteCellRecords(s, &s->write, cell, sheet);
        CellHandleRelease(&cell);
        if (e != kQelOk)
            return e;
    }
    bool carried = false; // the last record goes behind the table, and so do its CONTINUE records
    for (uint32_t p = b.cellStart; p < b.dbcell;) {
        uint16_t type = 0, length = 0;
        if ((e = BiffReadRecordHeader(s->old, p, &type, &length)) != kQelOk)
            return e;
        if (uint64_t(p) + 4 + length > b.dbcell)
            return generalErrUnknownError;
        const uint32_t at = p;
        p += 4 + length;
        if (type == kBiffRecContinue) {
            if (carried && (e = SaveKeepBehindTable(s, table, at)) != kQelOk)
                return e;
            continue;
        }
        carried = false;
        if (SaveIsCellRecord(type) || type == kBiffRecRow)
            continue;
        // Settings the save writes itself go in their own places; a substream or a second cell
        // table inside a block is no cell table at all.
        if (SaveIsGroupType(kXlsSheetOrder, kSheetGroups, sizeof(kSheetGroups) / sizeof(kSheetGroups[0]),
                            type))
            continue;
        if (type == kBiffRecBof || type == kBiffRecEof || type == kBiffRecIndex || type == kBiffRecDbCell)
            return generalErrUnknownError;
        if ((e = SaveKeepBehindTable(s, table, at)) != kQelOk)
            return e;
        carried = true;
    }
    // The DBCELL keeps its first row offset (the ROW records did not move); the offsets of the
    // later rows are not kept up by this writer.
    uint8_t* dbrec = s->rec;
    if ((e = BiffReadRecord(s->old, b.dbcell, dbrec, kBiffWholeBody)) != kQelOk)
        return e;
    const uint32_t dbLength = ReadU16LE(dbrec + 2);
    if (dbLength < 4)
        return generalErrUnknownError;
    if (b.back)
        WriteU32LE(dbrec + 4, b.cellStart - b.rowStart + (s->write - blockStart));
    if (dbLength > 6)
        memset(dbrec + 10, 0, dbLength - 6);
    const uint32_t dbcellAt = s->write;
    if ((e = SaveEmit(s, dbrec)) != kQelOk)
        return e;
    if (!sheet->savedIndexPosition)
        return generalErrUnknownError;
    if ((e = StreamWriteU32(s->out, sheet->savedIndexPosition + 20 + 4 * b.block, dbcellAt)) != kQelOk)
        return e;
    if (table->next < table->count)
        return kQelOk;
    for (uint32_t i = 0; i < table->behindCount; ++i) {
        uint16_t type = 0;
        if ((e = BiffReadRecordHeader(s->old, table->behind[i], &type, nullptr)) != kQelOk)
            return e;
        if (type == kBiffRecNote && !*notePosition)
            *notePosition = s->write;
        if ((e = SaveCopy(s, table->behind[i])) != kQelOk)
            return e;
    }
    return kQelOk;
}

// ---- Substreams -----------------------------------------------------------------------------------

// Copies a substream from its BOF up to and including the EOF that closes it.
QelError SaveCopySubstream(XlsSave* s, uint32_t* position, bool chartSheet = false) {
    uint32_t depth = 0;
    bool window2 = false;
    QelError e = kQelOk;
    for (;;) {
        if (uint64_t(*position) + 4 > s->oldSize) return generalErrUnknownError;
        uint16_t type = 0, length = 0;
        if ((e = BiffReadRecordHeader(s->old, *position, &type, &length)) != kQelOk) return e;
        if ((e = BiffReadRecord(s->old, *position, s->rec, kBiffWholeBody)) != kQelOk) return e;
        if (type == kBiffRecBof) ++depth;
        if (type == kBiffRecWindow2 && depth == 1)
            window2 = true;
        if (chartSheet && type == kBiffRecEof && depth == 1 && !window2) {
            // A chart sheet this program made before it wrote one gets its window settings: readers
            // that take the sheet as a sheet require them.
            uint8_t window[4 + 10] = {};
            SaveBegin(window, kBiffRecWindow2, 10);
            if ((e = SaveEmit(s, window)) != kQelOk)
                return e;
        }
        // A string cell points at its string's place in the table this save wrote.
        BiffStringParts parts;
        if (type == kBiffRecLabelSst && s->slots && SaveOldLabelText(s, s->rec, &parts)) {
            const uint32_t textLength = WStrLen(parts.text);
            const SaveSstSlot* slot = SaveSstFind(s, parts.text, textLength, WStrHash(parts.text, textLength));
            if (slot->text) WriteU32LE(s->rec + 4 + 6, slot->index);
            BiffStringPartsFree(&s->doc->host, &parts);
        }
        e = SaveEmit(s, s->rec);
        if (e != kQelOk) return e;
        *position += 4 + length;
        if (type == kBiffRecEof && (depth == 0 || --depth == 0)) return kQelOk;
    }
}

QelError SaveWriteSelections(XlsSave* s, XlsSheet* sheet) {
    for (const XlsSelection& sel : sheet->selections) {
        if (!sel.rangeCount || !sel.ranges) continue;
        uint32_t count = sel.rangeCount;
        if (count > (kBiffMaxBody - 9) / 6) count = (kBiffMaxBody - 9) / 6;
        uint8_t* b = s->rec + 4;
        SaveBegin(s->rec, kBiffRecSelection, uint16_t(9 + 6 * count));
        b[0] = sel.pane;
        WriteU16LE(b + 1, sel.activeRow);
        WriteU16LE(b + 3, sel.activeColumn);
        WriteU16LE(b + 5, sel.activeRange);
        WriteU16LE(b + 7, uint16_t(count));
        memcpy(b + 9, sel.ranges, 6 * count);
        QelError e = SaveEmit(s, s->rec);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError SaveWriteSheetGroup(XlsSave* s, XlsSheet* sheet, uint32_t group) {
    uint8_t* b = s->rec + 4;
    QelError e = kQelOk;
    auto flag = [&](uint16_t type, uint32_t on) {
        if (!on) return kQelOk;
        SaveBegin(s->rec, type, 2);
        WriteU16LE(b, 1);
        return SaveEmit(s, s->rec);
    };
    switch (group) {
    case kSheetDefaultRowHeight:
        SaveBegin(s->rec, kBiffRecDefaultRowHeight, 4);
        WriteU16LE(b, sheet->defaultRowOptions);
        WriteU16LE(b + 2, sheet->defaultRowHeight);
        return SaveEmit(s, s->rec);
    case kSheetProtect: return flag(kBiffRecProtect, sheet->protect);
    case kSheetObjProtect: return flag(kBiffRecObjProtect, sheet->objectProtect);
    case kSheetScenProtect: return flag(kXlsRecScenProtect, sheet->scenarioProtect);
    case kSheetDefColWidth:
        if (sheet->savedIndexPosition &&
            (e = StreamWriteU32(s->out, sheet->savedIndexPosition + 16, s->write)) != kQelOk)
            return e;
        SaveBegin(s->rec, kBiffRecDefColWidth, 2);
        WriteU16LE(b, uint16_t(sheet->defaultColumnWidth / 256));
        return SaveEmit(s, s->rec);
    case kSheetColInfo:
        for (uint32_t c = 0; c < 256 && e == kQelOk;) {
            const XlsColumn& col = sheet->columns[c];
            if (!col.present) {
                ++c;
                continue;
            }
            uint32_t last = c;
            while (last + 1 < 256) {
                const XlsColumn& n = sheet->columns[last + 1];
                if (!n.present || n.width != col.width || n.xf != col.xf || n.options != col.options) break;
                ++last;
            }
            e = BiffWriteColInfo(uint16_t(c), uint16_t(last), &col, s->rec, s->out, &s->write);
            c = last + 1;
        }
        return e;
    case kSheetDimensions: {
        const bool used = sheet->firstRow != 0xFFFFFFFF;
        SaveBegin(s->rec, kXlsRecDimensions, 14);
        WriteU32LE(b, used ? sheet->firstRow : 0);
        WriteU32LE(b + 4, used ? sheet->endRow : 0);
        WriteU16LE(b + 8, sheet->firstColumn != 0xFFFF ? sheet->firstColumn : 0);
        WriteU16LE(b + 10, sheet->firstColumn != 0xFFFF ? sheet->endColumn : 0);
        WriteU16LE(b + 12, 0);
        return SaveEmit(s, s->rec);
    }
    case kSheetWindow2:
        sheet->savedWindow2Position = s->write;
        SaveBegin(s->rec, kBiffRecWindow2, 18);
        memcpy(b, sheet->window, 18);
        return SaveEmit(s, s->rec);
    case kSheetPane:
        if (!(ReadU16LE(sheet->window) & 0x0008) && !sheet->pane[0] && !sheet->pane[1]) return kQelOk;
        SaveBegin(s->rec, kBiffRecPane, 10);
        for (uint32_t i = 0; i < 5; ++i) WriteU16LE(b + 2 * i, sheet->pane[i]);
        return SaveEmit(s, s->rec);
    case kSheetSelection: return SaveWriteSelections(s, sheet);
    }
    return kQelOk;
}

// The records of a cell (and those that belong to a formula cell).
bool SaveIsCellRecord(uint16_t type) {
    switch (type) {
    case kBiffRecFormula: case kBiffRecFormulaOld: case kBiffRecFormulaBiff4: case kBiffRecShrFmla: case kBiffRecArray:
    case kBiffRecTable:
    case kBiffRecString:
    case kBiffRecBlank:
    case kBiffRecBoolErr:
    case kBiffRecNumber:
    case kBiffRecLabel: case kBiffRecLabelSst: case kBiffRecMulBlank: case kBiffRecMulRk: case kBiffRecRk:
    case 0x00D6: case 0x0002:
        return true;
    default:
        return false;
    }
}

// A worksheet walked from its BOF: its settings regenerated in their places, its cell table
// written from the cells, the rest copied.
QelError SaveWalkWorksheet(XlsSave* s, XlsSheet* sheet, SaveCellTable* table) {
    QelError e = SaveWriteBofRecord(&sheet->bof, s->rec, s->out, &s->write);
    if (e != kQelOk) return e;
    uint16_t bofLength = 0;
    if ((e = BiffReadRecordHeader(s->old, sheet->bofPosition, nullptr, &bofLength)) != kQelOk) return e;
    uint32_t position = sheet->bofPosition + 4 + bofLength;
    sheet->savedIndexPosition = 0;
    sheet->savedWindow2Position = 0;
    sheet->savedNotePosition = 0;
    constexpr uint32_t groupCount = sizeof(kSheetGroups) / sizeof(kSheetGroups[0]);
    bool written[groupCount] = {};
    bool firstDbCell = true, droppedCell = false;
    uint32_t indexEntries = 0, dbcellsSeen = 0;
    auto flushGroups = [&](int32_t upTo) {
        for (uint32_t g = 0; g < groupCount; ++g) {
            if (written[g] || int32_t(kSheetGroups[g]) > upTo) continue;
            written[g] = true;
            QelError r = SaveWriteSheetGroup(s, sheet, kSheetGroups[g]);
            if (r != kQelOk) return r;
        }
        return kQelOk;
    };
    for (;;) {
        if (uint64_t(position) + 4 > s->oldSize) break;
        if (table->next < table->count) {
            const SaveRowBlock& block = table->blocks[table->next];
            if (position > block.cellStart)
                return generalErrUnknownError; // the walk passed a block by
            if (position == block.cellStart) {
                if ((e = flushGroups(kSheetCellTableEnd)) != kQelOk)
                    return e;
                position = block.dbcellEnd;
                if ((e = SaveWriteRowBlock(s, sheet, table, &sheet->savedNotePosition)) != kQelOk)
                    return e;
                ++dbcellsSeen;
                continue;
            }
        }
        uint16_t type = 0, length = 0;
        if ((e = BiffReadRecordHeader(s->old, position, &type, &length)) != kQelOk) return e;
        if (length > kBiffMaxBody) return generalErrUnknownError;
        const uint32_t at = position;
        const int32_t order = SaveOrderIndex(kXlsSheetOrder, 75, type);
        if (type == kBiffRecBof) {
            uint16_t kind = 0;
            BiffSetRawRead(s->old, 1);
            e = StreamReadU16(s->old, at + 6, &kind);
            BiffSetRawRead(s->old, 0);
            if (e != kQelOk) return e;
            if (kind == 0x0020) {
                const uint32_t here = s->write;
                if ((e = ChunkArrayInsertAt(&sheet->savedCharts, sheet->savedCharts.count, &here)) != kQelOk)
                    return e;
            }
            if ((e = SaveCopySubstream(s, &position)) != kQelOk) return e;
            continue;
        }
        position += 4 + length;
        // A record another writer left among the cells (MERGEDCELLS) does not bring the settings
        // that follow the cell table in front of the drawings behind it.
        const bool amongCells = dbcellsSeen < indexEntries && order > kSheetCellTableEnd;
        if (order >= 0 && !amongCells && (e = flushGroups(order)) != kQelOk) return e;
        if (type == kBiffRecEof) break;
        if (SaveIsGroupType(kXlsSheetOrder, kSheetGroups, groupCount, type)) continue;
        // Every cell goes into the row blocks from the cells: a cell record outside them (in front
        // of the first block, between blocks, behind the last) is an old copy, and so is a CONTINUE
        // that carries one on.
        if (SaveIsCellRecord(type) || (type == kBiffRecContinue && droppedCell)) {
            droppedCell = true;
            continue;
        }
        droppedCell = false;
        switch (type) {
        case kBiffRecIndex:
            sheet->savedIndexPosition = s->write;
            indexEntries = length >= 16 ? (length - 16) / 4 : 0;
            if (table->count && at == sheet->indexPosition) {
                // Its DBCELL positions are filled in as the blocks are written.
                if ((e = BiffReadRecord(s->old, at, s->rec, kBiffWholeBody)) != kQelOk)
                    return e;
                WriteU32LE(s->rec + 16, 0);
                e = SaveEmit(s, s->rec);
                break;
            }
            e = SaveCopy(s, at);
            break;
        case kBiffRecDbCell:
            ++dbcellsSeen;
            if (firstDbCell && sheet->savedIndexPosition && !table->count) {
                firstDbCell = false;
                const int64_t delta = int64_t(s->write) - int64_t(at);
                for (uint32_t i = 0; i < indexEntries && e == kQelOk; ++i) {
                    const uint32_t slot = sheet->savedIndexPosition + 20 + 4 * i;
                    uint32_t value = 0;
                    if ((e = StreamReadU32(s->out, slot, &value)) == kQelOk)
                        e = StreamWriteU32(s->out, slot, uint32_t(int64_t(value) + delta));
                }
                if (e != kQelOk) return e;
            }
            e = SaveCopy(s, at);
            break;
        case kBiffRecNote:
            if (!sheet->savedNotePosition) sheet->savedNotePosition = s->write;
            e = SaveCopy(s, at);
            break;
        default:
            e = SaveCopy(s, at);
            break;
        }
        if (e != kQelOk) return e;
    }
    // Every block written, and with them every cell.
    if (table->next < table->count || table->cell != sheet->cells.entries.count)
        return generalErrUnknownError;
    if ((e = flushGroups(74)) != kQelOk) return e;
    SaveBegin(s->rec, kBiffRecEof, 0);
    return SaveEmit(s, s->rec);
}

QelError SaveWriteWorksheet(XlsSave* s, XlsSheet* sheet) {
    SaveCellTable table{};
    QelError e = SavePlanCellTable(s, sheet, &table);
    if (e == kQelOk)
        e = SaveWalkWorksheet(s, sheet, &table);
    SaveCellTableFree(s, &table);
    return e;
}

bool SaveIsWorksheet(const XlsSheet* sheet) { return sheet->type == 0 && sheet->bof.type == 0x0010; }

QelError SaveWriteSheets(XlsSave* s) {
    XlsDocument* doc = s->doc;
    QelError e = kQelOk;
    // Every INDEX covers its cells' rows before any sheet is written (making it cover them may
    // move the sheets behind).
    for (uint32_t i = 0; i < doc->sheetVec.count && e == kQelOk; ++i) {
        XlsSheet* sheet = doc->sheets[i];
        if (!SaveIsWorksheet(sheet)) continue;
        doc->positionOwner = sheet;
        e = SaveCoverCellRows(s, sheet);
        doc->positionOwner = nullptr;
    }
    if (e != kQelOk) return e;
    s->oldSize = s->old->getSize(s->old->user);
    for (uint32_t i = 0; i < doc->sheetVec.count && e == kQelOk; ++i) {
        XlsSheet* sheet = doc->sheets[i];
        ChunkArrayFree(&sheet->savedCharts);
        sheet->savedCharts = ChunkArray{&doc->allocator, sizeof(uint32_t), 0, 0, 10, 0, nullptr};
        sheet->savedBofPosition = sheet->bofPosition ? s->write : 0;
        if (!sheet->bofPosition) continue;
        if (SaveIsWorksheet(sheet)) {
            e = SaveWriteWorksheet(s, sheet);
        } else {
            uint32_t position = sheet->bofPosition;
            e = SaveCopySubstream(s, &position, sheet->bof.type == 0x0020);
        }
    }
    if (e != kQelOk) return e;
    // Each BOUNDSHEET learns where its sheet now starts; the field is never enciphered.
    BiffSetRawWrite(s->out, 1);
    for (uint32_t i = 0; i < doc->sheetVec.count && e == kQelOk; ++i) {
        XlsSheet* sheet = doc->sheets[i];
        if (sheet->savedPlyPosition) e = StreamWriteU32(s->out, sheet->savedPlyPosition, sheet->savedBofPosition);
    }
    BiffSetRawWrite(s->out, 0);
    return e;
}

} // namespace

QelError XlsDocWriteStream(XlsDocument* doc, BiffStream* old, BiffStream* out, XlsSaveResult* result) {
    const EngineAllocator& a = doc->host.allocator;
    XlsSave s{};
    s.doc = doc;
    s.a = &a;
    s.old = old;
    s.out = out;
    s.oldSize = old->getSize(old->user);
    const size_t fonts = doc->fontVec.count ? doc->fontVec.count : 1;
    const size_t names = doc->nameVec.count ? doc->nameVec.count : 1;
    s.rec = static_cast<uint8_t*>(a.alloc(a.user, kBiffRecordBufferSize));
    s.rec2 = static_cast<uint8_t*>(a.alloc(a.user, kBiffRecordBufferSize));
    s.oldRecord = static_cast<uint8_t*>(a.alloc(a.user, kBiffRecordBufferSize));
    s.oldEncoded = static_cast<uint8_t*>(a.alloc(a.user, kBiffRecordBufferSize));
    s.fontPositions = static_cast<uint32_t*>(a.alloc(a.user, fonts * 2 * sizeof(uint32_t)));
    s.namePositions = static_cast<uint32_t*>(a.alloc(a.user, names * sizeof(uint32_t)));
    QelError e = s.rec && s.rec2 && s.oldRecord && s.oldEncoded && s.fontPositions && s.namePositions
                     ? kQelOk
                     : generalErrMemoryError;
    if (e == kQelOk) {
        s.fontSizes = s.fontPositions + fonts;
        e = SaveWriteGlobals(&s);
    }
    if (e == kQelOk) e = SaveWriteSheets(&s);
    if (e == kQelOk && result) {
        result->fontPositions = s.fontPositions;
        result->fontSizes = s.fontSizes;
        result->namePositions = s.namePositions;
        result->sstPosition = s.sstPosition;
        result->sstCount = s.unique;
        result->ownSupBook = s.ownWritten ? s.ownSupBook : doc->ownSupBook;
        s.fontPositions = nullptr;
        s.namePositions = nullptr;
    }
    SaveSstFree(&s);
    SaveRichFree(&s);
    if (s.rec) a.free(a.user, s.rec);
    if (s.rec2) a.free(a.user, s.rec2);
    if (s.oldRecord) a.free(a.user, s.oldRecord);
    if (s.oldEncoded) a.free(a.user, s.oldEncoded);
    if (s.oldFormulas) a.free(a.user, s.oldFormulas);
    if (s.fontPositions) a.free(a.user, s.fontPositions);
    if (s.namePositions) a.free(a.user, s.namePositions);
    return e;
}

void XlsSaveResultFree(XlsDocument* doc, XlsSaveResult* result) {
    const EngineAllocator& a = doc->host.allocator;
    if (result->fontPositions) a.free(a.user, result->fontPositions);
    if (result->namePositions) a.free(a.user, result->namePositions);
    *result = XlsSaveResult{};
}

QelError XlsDocCommitSave(XlsDocument* doc, const XlsSaveResult* result) {
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i) {
        XlsSheet* sheet = doc->sheets[i];
        sheet->bofPosition = sheet->savedBofPosition;
        sheet->boundSheetPosition = sheet->savedBoundSheetPosition;
        sheet->namePosition = sheet->savedNamePosition;
        if (!sheet->nameSize) {
            // The name was written anew: its size is what the new record holds.
            const uint32_t length = sheet->name ? WStrLen(sheet->name) : 0;
            bool wide = false;
            for (uint32_t c = 0; c < length && c < 255; ++c) wide = wide || sheet->name[c] > 0xFF;
            const uint32_t chars = length < 255 ? length : 255;
            sheet->nameSize = 2 + chars * (wide ? 2 : 1);
        }
        sheet->indexPosition = sheet->savedIndexPosition;
        sheet->window2Position = sheet->savedWindow2Position;
        sheet->notePosition = sheet->savedNotePosition;
        ChunkArray charts = sheet->charts;
        sheet->charts = sheet->savedCharts;
        sheet->savedCharts = charts;
    }
    for (uint32_t i = 0; i < doc->fontVec.count; ++i) {
        doc->fonts[i].namePosition = result->fontPositions[i];
        doc->fonts[i].nameSize = result->fontSizes[i];
    }
    for (uint32_t i = 0; i < doc->nameVec.count; ++i)
        if (!doc->names[i].parsed && doc->names[i].scope > 1) doc->names[i].scope = result->namePositions[i];
    if (result->ownSupBook != doc->ownSupBook) {
        for (uint32_t i = 0; i < doc->externVec.count; ++i)
            if (doc->externs[i].supportingBook == doc->ownSupBook) doc->externs[i].supportingBook = result->ownSupBook;
        doc->ownSupBook = result->ownSupBook;
    }
    doc->flags &= ~kXlsDocExternChanged;
    doc->window1Position = doc->savedWindow1Position;
    doc->sstCount = doc->savedSstCount = result->sstCount;
    doc->sstPosition = doc->savedSstPosition = result->sstPosition;
    // The string checkpoints are found again on the next read of the new table.
    doc->sstStep = 0;
    doc->sstCheckpointCount = 0;
    doc->sstNextValid = 0;
    doc->modified = 0;
    QelError e = kQelOk;
    for (uint32_t i = 0; i < doc->sheetVec.count && e == kQelOk; ++i) e = XlsSheetResetRowCache(doc, doc->sheets[i]);
    return e;
}

namespace {

// Releases what a save made of the new file.
void SaveReleaseNew(BiffStream** stack, CfbStream** stream, CfbStorage** root, CfbFile** file) {
    BiffStreamClose(stack);
    if (*stream) CfbStreamClose(*stream);
    if (*root) CfbStorageClose(*root);
    if (*file) CfbClose(*file);
    *stream = nullptr;
    *root = nullptr;
    *file = nullptr;
}

QelError XlsDocumentSave(XlsDocument* doc, const BiffStream* file, uint32_t adopt) {
    if (!file || !file->write || !file->read || !file->getSize) return generalErrInvalidParameter;
    BiffStream target = *file;
    QelError e = kQelOk;
    (void)XlsDocHasCircularCells(doc); // circular cells are known once the chain is built
    // Formulas the engine does not read go back as they were read; a workbook with a circular
    // reference (read-only) or one whose formulas could not be kept is saved only unchanged, as a copy.
    const bool circular = doc->unevaluableVec.count > doc->unevaluableRead;
    const bool copyOnly = circular || doc->formulasNotKept;
    const bool copyUnchanged = doc->unevaluableVec.count && (copyOnly || !doc->modified);
    if (doc->file) {
        // The whole old file first, so that every stream but the workbook stream survives as it is.
        if (target.setSize && (e = target.setSize(target.user, 0)) != kQelOk) return e;
        if ((e = StreamCopyAll(&target, &doc->fileStream, &doc->host)) != kQelOk) return e;
    }
    if (copyUnchanged) {
        // A workbook with a circular reference is read-only, and its copy is the file as it was read:
        // what the view set since the open (the scroll position, the selection, a column dragged
        // wider) is no reason to refuse it.
        if (!doc->file || (doc->modified && !circular)) return sheetErrCircularReadOnly;
        if (adopt) {
            CfbConfig config{target, doc->host.allocator, 0};
            CfbFile* newFile = nullptr;
            CfbStorage* newRoot = nullptr;
            CfbStream* newStream = nullptr;
            BiffStream* none = nullptr;
            if ((e = CfbOpen(&config, &newFile, &newRoot)) == kQelOk &&
                (e = XlsDocOpenWorkbookStream(newRoot, &newStream)) == kQelOk)
                e = BiffStreamMoveToFile(&doc->host, doc->stream, newStream);
            if (e != kQelOk) {
                SaveReleaseNew(&none, &newStream, &newRoot, &newFile);
                return e;
            }
            // The copy is byte for byte: the working stream and every stored position hold in it.
            CfbStreamClose(doc->workbookStream);
            CfbStorageClose(doc->root);
            CfbClose(doc->file);
            doc->file = newFile;
            doc->root = newRoot;
            doc->workbookStream = newStream;
            doc->fileStream = target;
        }
        return kQelOk;
    }

    CfbFile* newFile = nullptr;
    CfbStorage* newRoot = nullptr;
    CfbStream* newStream = nullptr;
    BiffStream* stack = nullptr;
    CfbConfig config{target, doc->host.allocator, doc->file ? 0u : 1u};
    if ((e = CfbOpen(&config, &newFile, &newRoot)) != kQelOk) return e;
    if (doc->file) {
        // The stream the open found goes, in whatever spelling ("Book" when there is no
        // "Workbook"); the new one is "Workbook".
        CfbDirEntry entry{};
        for (const char16_t* name : {u"Workbook", u"Book"}) {
            for (uint32_t i = 0;; ++i) {
                if ((e = CfbStorageGetChild(newRoot, i, &entry)) != kQelOk)
                    break;
                if (entry.type == 2 && WStrCompareNoCase(entry.name, name) == 0)
                    break;
            }
            if (e != oleErrNotFound)
                break;
        }
        if (e == kQelOk) e = CfbDeleteStream(newRoot, entry.name);
        else if (e == oleErrNotFound) e = sheetErrNoWorkbookStream;
    }
    if (e == kQelOk) e = CfbCreateStream(newRoot, u"Workbook", &newStream);
    const uint64_t oldSize = doc->stream->getSize(doc->stream->user);
    if (e == kQelOk) e = BiffStreamOpen(&doc->host, newStream, oldSize * 12 / 10, doc->stream, &stack);
    if (e != kQelOk) {
        SaveReleaseNew(&stack, &newStream, &newRoot, &newFile);
        return e;
    }
    BiffStream* out = BiffGetCryptLayer(stack);
    if (!out) out = BiffGetPagedLayer(stack);
    // The cells go back into the working stream during the save: a failure puts it back as it was,
    // and so does a save that keeps the document on its old file.
    XlsDocSnapshot snapshot;
    XlsSaveResult result{};
    if ((e = XlsDocEditBegin(doc, nullptr, &snapshot)) != kQelOk) {
        SaveReleaseNew(&stack, &newStream, &newRoot, &newFile);
        return e;
    }
    e = XlsDocWriteStream(doc, doc->stream, out, &result);
    if (e == kQelOk) e = PagedStoreFlush(static_cast<PagedStore*>(BiffGetPagedLayer(stack)->user));
    if (e != kQelOk || !adopt) {
        (void)XlsDocEditEnd(doc, &snapshot, e != kQelOk ? e : generalErrUnknownError);
        XlsSaveResultFree(doc, &result);
        SaveReleaseNew(&stack, &newStream, &newRoot, &newFile);
        return e;
    }
    (void)XlsDocEditEnd(doc, &snapshot, kQelOk);
    BiffStreamClose(&doc->stream);
    if (doc->workbookStream) CfbStreamClose(doc->workbookStream);
    if (doc->root) CfbStorageClose(doc->root);
    if (doc->file) CfbClose(doc->file);
    doc->file = newFile;
    doc->root = newRoot;
    doc->workbookStream = newStream;
    doc->stream = stack;
    doc->fileStream = target;
    // The working stream is the file's stream again.
    ExtentStream* extent = BiffGetExtentStream(stack);
    BiffStream base = extent->config.base;
    ExtentStreamRebase(extent, &base);
    e = XlsDocCommitSave(doc, &result);
    XlsSaveResultFree(doc, &result);
    return e;
}

} // namespace

QelError DocumentSave(Document* document, const BiffStream* file, uint32_t adopt) {
    if (!document || !file) return generalErrInvalidParameter;
    if (XlsDocument* xls = DocumentAsXls(document)) return XlsDocumentSave(xls, file, adopt);
    if (!document->workbook) return generalErrInvalidParameter;
    DocumentSaveArguments arguments{file, adopt};
    const QelError e = WorkbookSave(document->workbook, &arguments);
    // The document now reads from a file that holds what it shows: nothing beyond the grid is left
    // to lose, and the workbook can be edited.
    if (e == kQelOk && adopt)
        for (uint32_t i = 0; i < WorkbookGetSheetCount(document->workbook); ++i)
            if (MemSheet* sheet = WorkbookGetSheet(document->workbook, i))
                sheet->offGridCells = sheet->offGridOther = sheet->offGridEmpty = 0;
    return e;
}

QelError BiffBuiltinNameCode(const WCHAR* text, uint8_t out[2]) {
    static const char16_t* const kBuiltinNames[14] = {
        u"Consolidate_Area", u"Auto_Open", u"Auto_Close", u"Extract",      u"Database",
        u"Criteria",         u"Print_Area", u"Print_Titles", u"Recorder",  u"Data_Form",
        u"Auto_Activate",    u"Auto_Deactivate", u"Sheet_Title", u"FilterDatabase",
    };
    if (!text || !out) return generalErrInvalidParameter;
    for (uint8_t code = 0; code < 14; ++code) {
        if (WStrCompare(text, kBuiltinNames[code]) == 0) {
            out[0] = code;
            out[1] = 0;
            return kQelOk;
        }
    }
    return generalErrUnknownError;
}

uint32_t U16ArrayContains(const uint16_t* values, uint16_t value, uint32_t first, uint32_t last) {
    if (!values) return 0;
    for (uint32_t i = first; i <= last; ++i) {
        if (values[i] == value) return 1;
        if (i == UINT32_MAX) break;
    }
    return 0;
}
