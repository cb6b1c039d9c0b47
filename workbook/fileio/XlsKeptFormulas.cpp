// Formula records an .xls sheet keeps as the file gave them: those of the formulas this engine does
// not read, which a save writes back for every such cell nobody changed. Kept per sheet in
// row-major order.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/formula/FormulaAdjust.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

constexpr uint8_t kPtgExp = 0x01;

// The first entry at or after (row, column).
uint32_t KeptLowerBound(const XlsSheet* sheet, uint32_t row, uint32_t column) {
    uint32_t low = 0, high = sheet->keptCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const XlsKeptFormula& k = sheet->kept[middle];
        if (k.row < row || (k.row == row && k.column < column)) low = middle + 1;
        else high = middle;
    }
    return low;
}

} // namespace

QelError XlsKeepFormula(XlsDocument* doc, XlsSheet* sheet, uint32_t row, uint32_t column, const uint8_t* records,
                        uint32_t size) {
    if (!records || size < 4) return generalErrInvalidParameter;
    const EngineAllocator& a = doc->host.allocator;
    auto* copy = static_cast<uint8_t*>(a.alloc(a.user, size));
    if (!copy) return generalErrMemoryError;
    memcpy(copy, records, size);
    // Cells come in row-major order: the entry usually goes at the end.
    uint32_t at = sheet->keptCount;
    if (at && (sheet->kept[at - 1].row > row || (sheet->kept[at - 1].row == row && sheet->kept[at - 1].column >= column)))
        at = KeptLowerBound(sheet, row, column);
    const XlsKeptFormula entry{row, column, size, copy};
    if (at < sheet->keptCount && sheet->kept[at].row == row && sheet->kept[at].column == column) {
        a.free(a.user, sheet->kept[at].records);
        sheet->kept[at] = entry;
        return kQelOk;
    }
    if (sheet->keptCount == sheet->keptCapacity) {
        const uint32_t capacity = sheet->keptCapacity ? sheet->keptCapacity * 2 : 16;
        auto* grown = static_cast<XlsKeptFormula*>(a.alloc(a.user, sizeof(XlsKeptFormula) * capacity));
        if (!grown) {
            a.free(a.user, copy);
            return generalErrMemoryError;
        }
        if (sheet->keptCount) memcpy(grown, sheet->kept, sizeof(XlsKeptFormula) * sheet->keptCount);
        if (sheet->kept) a.free(a.user, sheet->kept);
        sheet->kept = grown;
        sheet->keptCapacity = capacity;
    }
    memmove(sheet->kept + at + 1, sheet->kept + at, sizeof(XlsKeptFormula) * (sheet->keptCount - at));
    sheet->kept[at] = entry;
    ++sheet->keptCount;
    return kQelOk;
}

const XlsKeptFormula* XlsFindKeptFormula(const XlsSheet* sheet, uint32_t row, uint32_t column) {
    if (!sheet || !sheet->keptCount) return nullptr;
    const uint32_t at = KeptLowerBound(sheet, row, column);
    if (at < sheet->keptCount && sheet->kept[at].row == row && sheet->kept[at].column == column)
        return &sheet->kept[at];
    return nullptr;
}

void XlsForgetKeptFormula(XlsDocument* doc, XlsSheet* sheet, uint32_t row, uint32_t column) {
    if (!sheet->keptCount) return;
    const uint32_t at = KeptLowerBound(sheet, row, column);
    if (at >= sheet->keptCount || sheet->kept[at].row != row || sheet->kept[at].column != column) return;
    const EngineAllocator& a = doc->host.allocator;
    a.free(a.user, sheet->kept[at].records);
    memmove(sheet->kept + at, sheet->kept + at + 1, sizeof(XlsKeptFormula) * (sheet->keptCount - at - 1));
    --sheet->keptCount;
}

void XlsKeptFormulasFree(XlsDocument* doc, XlsSheet* sheet) {
    const EngineAllocator& a = doc->host.allocator;
    for (uint32_t i = 0; i < sheet->keptCount; ++i) a.free(a.user, sheet->kept[i].records);
    if (sheet->kept) a.free(a.user, sheet->kept);
    sheet->kept = nullptr;
    sheet->keptCount = sheet->keptCapacity = 0;
}

bool XlsDocKeepsFormulas(const XlsDocument* doc) {
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i)
        if (doc->sheets[i]->keptCount) return true;
    return false;
}

bool XlsKeptFormulaIsGrouped(const XlsKeptFormula* kept) {
    if (!kept || kept->size < 4) return false;
    const uint32_t first = 4 + ReadU16LE(kept->records + 2);
    // A member names its range's first cell by ptgExp; the first cell brings the range's record.
    if (first >= 4 + 22 + 1 && first <= kept->size && ReadU16LE(kept->records + 4 + 20) >= 1 &&
        kept->records[4 + 22] == kPtgExp)
        return true;
    if (first + 4 <= kept->size) {
        const uint16_t type = ReadU16LE(kept->records + first);
        return type == kBiffRecShrFmla || type == kBiffRecArray || type == kBiffRecTable;
    }
    return false;
}

// ---- Kept formulas following moved rows and columns ----------------------------------------------
// The tokens of a kept record name cells by row and column like any other formula's, so they move
// with an insertion or deletion of rows or columns as the engine moves the formulas it reads. Only
// a shared formula's body (its relative references name a cell by its distance from each member)
// and a range of formulas split by the change cannot follow: the change is then refused whole.

namespace {

constexpr uint32_t kKeptRows = 65536, kKeptColumns = 256;

bool KeptRowKind(uint32_t kind) { return kind == kSheetChangeRowsInserted || kind == kSheetChangeRowsDeleted; }
bool KeptInsertion(uint32_t kind) { return kind == kSheetChangeRowsInserted || kind == kSheetChangeColumnsInserted; }

// Where a row (column) goes: *gone when it is deleted or pushed past the grid.
uint32_t KeptMoveLine(const SheetChange* change, uint32_t at, bool* gone) {
    const uint32_t f = change->first, n = change->count;
    const uint32_t limit = KeptRowKind(change->kind) ? kKeptRows : kKeptColumns;
    *gone = false;
    if (at < f) return at;
    if (KeptInsertion(change->kind)) {
        if (uint64_t(at) + n >= limit) *gone = true;
        return *gone ? at : at + n;
    }
    if (at < uint64_t(f) + n) {
        *gone = true;
        return at;
    }
    return at - n;
}

// A span of rows (columns) first..last as a range's corners move; *gone when no line is left.
void KeptMoveSpan(const SheetChange* change, uint32_t* first, uint32_t* last, bool* gone) {
    const uint32_t limit = KeptRowKind(change->kind) ? kKeptRows : kKeptColumns;
    *gone = false;
    // Whole columns at row changes (and whole rows at column changes) keep their cells.
    if (*first == 0 && *last == limit - 1) return;
    bool goneA = false, goneB = false;
    const uint32_t a = KeptMoveLine(change, *first, &goneA), b = KeptMoveLine(change, *last, &goneB);
    if (goneA && goneB) {
        *gone = true;
        return;
    }
    if (KeptInsertion(change->kind)) {
        *first = a;
        *last = goneB ? limit - 1 : b;
        return;
    }
    // A corner inside the deleted block goes to the first line after it or the last before it.
    *first = goneA ? change->first : a;
    *last = goneB ? change->first - 1 : b;
}

// What a walk over one record's tokens does with the references it meets.
struct KeptTokenWalk {
    const XlsDocument* doc;
    const SheetChange* change;
    bool onChangedSheet; // the formula's own sheet is the changed one
    bool sharedBody;     // relative references are distances from each member (a SHRFMLA body)
    uint32_t membersFirst, membersLast; // a shared body's members along the changed direction
    bool apply;          // false: only check
    bool refused;        // a reference that cannot follow the change
};

// Whether the 3-D reference's sheets are the changed sheet alone.
bool KeptExternIsChanged(const KeptTokenWalk& w, uint16_t index) {
    if (index >= w.doc->externVec.count) return false;
    const XlsExternSheet& e = w.doc->externs[index];
    return e.supportingBook == w.doc->ownSupBook && e.first == w.change->sheet && e.last == w.change->sheet;
}

// A relative part of a shared body stays right only when every member and the cell it names lie
// on the same side of the change (and outside a deleted block).
bool KeptRelativeHolds(const KeptTokenWalk& w, int32_t distance, bool targetOnChanged) {
    const int64_t a = w.membersFirst, b = w.membersLast;
    const int64_t f = w.change->first, end = KeptInsertion(w.change->kind) ? f : f + w.change->count;
    if (!w.onChangedSheet && !targetOnChanged) return true;
    const int64_t low = std::min(w.onChangedSheet ? a : INT64_MAX, targetOnChanged ? a + distance : INT64_MAX);
    const int64_t high = std::max(w.onChangedSheet ? b : INT64_MIN, targetOnChanged ? b + distance : INT64_MIN);
    return end <= low || f > high;
}

// One cell reference's row (16 bits) and column field (8 bits and the relative flags); *error when
// the cell is gone and the token must become a #REF! token.
void KeptMoveCell(KeptTokenWalk& w, uint8_t* row, uint8_t* column, bool targetOnChanged, bool* error) {
    *error = false;
    const bool rows = KeptRowKind(w.change->kind);
    const uint16_t columnField = ReadU16LE(column);
    const bool relative = rows ? (columnField & 0x8000) != 0 : (columnField & 0x4000) != 0;
    if (w.sharedBody && relative) {
        const int32_t distance = rows ? int32_t(int16_t(ReadU16LE(row))) : int32_t(int8_t(columnField & 0xFF));
        if (!KeptRelativeHolds(w, distance, targetOnChanged)) w.refused = true;
        return;
    }
    if (!targetOnChanged) return;
    const uint32_t at = rows ? ReadU16LE(row) : (columnField & 0xFF);
    bool gone = false;
    const uint32_t moved = KeptMoveLine(w.change, at, &gone);
    if (gone) {
        *error = true;
        return;
    }
    if (!w.apply) return;
    if (rows) WriteU16LE(row, uint16_t(moved));
    else WriteU16LE(column, uint16_t((columnField & 0xFF00) | moved));
}

// An area's rows (two 16-bit fields) and columns (two fields with flags); *error when it is gone.
void KeptMoveArea(KeptTokenWalk& w, uint8_t* rows2, uint8_t* columns2, bool targetOnChanged, bool* error) {
    *error = false;
    const bool rows = KeptRowKind(w.change->kind);
    const uint16_t c0 = ReadU16LE(columns2), c1 = ReadU16LE(columns2 + 2);
    const uint16_t flagMask = rows ? 0x8000 : 0x4000;
    if (w.sharedBody && ((c0 & flagMask) || (c1 & flagMask))) {
        // A body's area with a relative corner: each corner must hold on its own.
        for (int k = 0; k < 2; ++k) {
            const uint16_t cf = k ? c1 : c0;
            if (!(cf & flagMask)) continue;
            const int32_t distance =
                rows ? int32_t(int16_t(ReadU16LE(rows2 + 2 * k))) : int32_t(int8_t(cf & 0xFF));
            if (!KeptRelativeHolds(w, distance, targetOnChanged)) w.refused = true;
        }
        if (w.refused || (c0 & flagMask) != (c1 & flagMask)) {
            w.refused = true;
            return;
        }
        return;
    }
    if (!targetOnChanged) return;
    uint32_t first = rows ? ReadU16LE(rows2) : (c0 & 0xFF), last = rows ? ReadU16LE(rows2 + 2) : (c1 & 0xFF);
    bool gone = false;
    KeptMoveSpan(w.change, &first, &last, &gone);
    if (gone) {
        *error = true;
        return;
    }
    if (!w.apply) return;
    if (rows) {
        WriteU16LE(rows2, uint16_t(first));
        WriteU16LE(rows2 + 2, uint16_t(last));
    } else {
        WriteU16LE(columns2, uint16_t((c0 & 0xFF00) | first));
        WriteU16LE(columns2 + 2, uint16_t((c1 & 0xFF00) | last));
    }
}

// Walks the tokens (rgce) of one formula; false when a token is not known (the walk cannot go on).
bool KeptWalkTokens(KeptTokenWalk& w, uint8_t* t, uint32_t length) {
    for (uint32_t p = 0; p < length;) {
        const uint8_t code = t[p];
        const uint8_t base = code >= 0x20 ? uint8_t((code & 0x1F) | 0x20) : code;
        uint32_t size = 0;
        bool error = false;
        switch (base) {
        case 0x01: case 0x02: // the first cell of the shared, array or table range a member belongs to
            size = 5;
            if (p + size > length) return false;
            if (w.onChangedSheet) {
                // A member and its range's first cell move alike, or the check refuses the change.
                uint8_t* at = t + p + (KeptRowKind(w.change->kind) ? 1 : 3);
                bool gone = false;
                const uint32_t moved = KeptMoveLine(w.change, ReadU16LE(at), &gone);
                if (gone) w.refused = true;
                else if (w.apply) WriteU16LE(at, uint16_t(moved));
            }
            break;
        case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B:
        case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: case 0x14:
        case 0x15: case 0x16:
            size = 1;
            break;
        case 0x17: // a string: its length, its flags, its characters
            if (p + 3 > length) return false;
            size = 3 + uint32_t(t[p + 1]) * ((t[p + 2] & 1) ? 2 : 1);
            break;
        case 0x19: // an attribute; CHOOSE's carries its jump table
            if (p + 4 > length) return false;
            size = (t[p + 1] & 0x04) ? 4 + 2 * (uint32_t(ReadU16LE(t + p + 2)) + 1) : 4;
            break;
        case 0x1C: case 0x1D: size = 2; break;
        case 0x1E: size = 3; break;
        case 0x1F: size = 9; break;
        case 0x20: size = 8; break;              // an array constant (its values in the data after)
        case 0x21: size = 3; break;
        case 0x22: size = 4; break;
        case 0x23: size = 5; break;
        case 0x26: case 0x27: case 0x28: size = 7; break; // the subexpression's tokens follow
        case 0x29: case 0x2E: case 0x2F: size = 3; break;
        case 0x2A: size = 5; break;
        case 0x2B: size = 9; break;
        case 0x39: size = 7; break;
        case 0x3C: size = 7; break;
        case 0x3D: size = 11; break;
        case 0x24: case 0x2C: // a cell (in a body, possibly relative)
            size = 5;
            if (p + size > length) return false;
            KeptMoveCell(w, t + p + 1, t + p + 3, w.onChangedSheet, &error);
            if (error && w.apply) t[p] = uint8_t(code - base + 0x2A);
            break;
        case 0x25: case 0x2D:
            size = 9;
            if (p + size > length) return false;
            KeptMoveArea(w, t + p + 1, t + p + 5, w.onChangedSheet, &error);
            if (error && w.apply) t[p] = uint8_t(code - base + 0x2B);
            break;
        case 0x3A:
            size = 7;
            if (p + size > length) return false;
            KeptMoveCell(w, t + p + 3, t + p + 5, KeptExternIsChanged(w, ReadU16LE(t + p + 1)), &error);
            if (error && w.apply) t[p] = uint8_t(code - base + 0x3C);
            break;
        case 0x3B:
            size = 11;
            if (p + size > length) return false;
            KeptMoveArea(w, t + p + 3, t + p + 7, KeptExternIsChanged(w, ReadU16LE(t + p + 1)), &error);
            if (error && w.apply) t[p] = uint8_t(code - base + 0x3D);
            break;
        default:
            return false;
        }
        // A cell or area that went away in a shared body cannot become #REF! for one member alone.
        if (error && w.sharedBody) w.refused = true;
        if (size == 0 || p + size > length) return false;
        p += size;
    }
    return true;
}

// A range record's first and last rows (16 bits each) and columns (8 bits each) on its own sheet:
// it moves whole, or the change splits it and is refused.
void KeptMoveRange(KeptTokenWalk& w, uint8_t* body) {
    if (!w.onChangedSheet) return;
    const bool rows = KeptRowKind(w.change->kind);
    uint32_t first = rows ? ReadU16LE(body) : body[4], last = rows ? ReadU16LE(body + 2) : body[5];
    bool goneA = false, goneB = false;
    const uint32_t a = KeptMoveLine(w.change, first, &goneA), b = KeptMoveLine(w.change, last, &goneB);
    // Moved whole (or deleted whole with its cells): the same distance at both ends.
    const bool whole = goneA == goneB && (goneA || int64_t(a) - first == int64_t(b) - last);
    if (!whole) {
        w.refused = true;
        return;
    }
    if (goneA || !w.apply) return;
    if (rows) {
        WriteU16LE(body, uint16_t(a));
        WriteU16LE(body + 2, uint16_t(b));
    } else {
        body[4] = uint8_t(a);
        body[5] = uint8_t(b);
    }
}

// Walks every record of one kept cell. The FORMULA record's own row and column move with the cell
// (the caller moves the entry).
bool KeptWalkRecords(KeptTokenWalk& w, XlsKeptFormula& kept) {
    for (uint32_t p = 0; p + 4 <= kept.size;) {
        const uint16_t type = ReadU16LE(kept.records + p);
        const uint32_t length = ReadU16LE(kept.records + p + 2);
        if (length > kept.size - p - 4) return false;
        uint8_t* body = kept.records + p + 4;
        w.sharedBody = false;
        if (type == kBiffRecFormula) {
            if (length < 22 || 22u + ReadU16LE(body + 20) > length) return false;
            if (!KeptWalkTokens(w, body + 22, ReadU16LE(body + 20))) return false;
        } else if (type == kBiffRecShrFmla) {
            if (length < 10 || 10u + ReadU16LE(body + 8) > length) return false;
            const bool rows = KeptRowKind(w.change->kind);
            w.membersFirst = rows ? ReadU16LE(body) : body[4];
            w.membersLast = rows ? ReadU16LE(body + 2) : body[5];
            w.sharedBody = true;
            if (!KeptWalkTokens(w, body + 10, ReadU16LE(body + 8))) return false;
            w.sharedBody = false;
            KeptMoveRange(w, body);
        } else if (type == kBiffRecArray) {
            if (length < 14 || 14u + ReadU16LE(body + 12) > length) return false;
            if (!KeptWalkTokens(w, body + 14, ReadU16LE(body + 12))) return false;
            KeptMoveRange(w, body);
        } else if (type == 0x0236) { // TABLE: its range, then the input cells as plain positions
            if (length < 16) return false;
            KeptMoveRange(w, body);
            for (uint32_t k = 0; k < 2; ++k) {
                bool error = false;
                uint8_t column[2];
                WriteU16LE(column, ReadU16LE(body + 10 + 4 * k));
                KeptMoveCell(w, body + 8 + 4 * k, column, w.onChangedSheet, &error);
                if (error) w.refused = true;
                else if (w.apply) WriteU16LE(body + 10 + 4 * k, ReadU16LE(column));
            }
        }
        p += 4 + length;
    }
    return true;
}

} // namespace

QelError XlsMoveKeptFormulas(XlsDocument* doc, const SheetChange* change, bool apply) {
    const bool rows = KeptRowKind(change->kind);
    for (uint32_t s = 0; s < doc->sheetVec.count; ++s) {
        XlsSheet* sheet = doc->sheets[s];
        KeptTokenWalk w{doc, change, sheet == change->sheet, false, 0, 0, apply, false};
        for (uint32_t i = 0; i < sheet->keptCount; ++i)
            if (!KeptWalkRecords(w, sheet->kept[i]) || w.refused) return sheetErrKeptFormulasCannotMove;
        if (!w.onChangedSheet || !apply) continue;
        // The cells: those deleted lose their records, the others go where their cells go.
        uint32_t kept = 0;
        const EngineAllocator& a = doc->host.allocator;
        for (uint32_t i = 0; i < sheet->keptCount; ++i) {
            XlsKeptFormula entry = sheet->kept[i];
            bool gone = false;
            const uint32_t moved = KeptMoveLine(change, rows ? entry.row : entry.column, &gone);
            if (gone) {
                a.free(a.user, entry.records);
                continue;
            }
            (rows ? entry.row : entry.column) = moved;
            if (entry.size >= 4 + 4) {
                WriteU16LE(entry.records + 4, uint16_t(entry.row));
                WriteU16LE(entry.records + 6, uint16_t(entry.column));
            }
            sheet->kept[kept++] = entry;
        }
        sheet->keptCount = kept;
    }
    return kQelOk;
}
