// The sprm engine: opcode decoding, list scans and edits, merges, the table-row rewrites and the
// conversion of format descriptors into sprms.
#include "word/doc/sprm/SprmEngine.h"

#include "foundation/base/ByteOrder.h"
#include "word/doc/sprm/ISprmInfoProvider.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/model/ModelHelpers.h"
#include "word/model/streams/DStream.h"

#include <cstdlib>
#include <cstring>

namespace scribon {

namespace {

// Edits sprm lists as raw bytes, and builds them from formats and table measures. Every scan moves
// on by GetSprmLength, which refuses a sprm that runs past its list. A PAPX has a 2-byte style
// index in front, a plain list has none, and the skipIstd and hasIstd arguments must say which is
// passed. Table operations decode the row definition and the per-cell arrays, change them in
// memory and put them back through SetSprm. A PAPX too long to stay in place goes to the Data
// stream as a length word and its sprms, written by StorePapx and read back by ReadDataBlock.
uint16_t SprmReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void SprmWriteU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
uint32_t SprmReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void SprmWriteU32(uint8_t* p, uint32_t v) {
    SprmWriteU16(p, uint16_t(v));
    SprmWriteU16(p + 2, uint16_t(v >> 16));
}

// Calls visit(position, opcode, totalLength) for each sprm from start; visit returns false to stop.
template <typename Visit>
QelError SprmWalk(const uint8_t* list, uint32_t length, uint32_t start, Visit visit) {
    // For a PAPX start is 2, past the style index. When visit stops the walk the result is
    // success, and the sprms behind that point have not been checked.
    uint32_t pos = start;
    while (pos + 2 <= length) {
        uint32_t total = 0;
        const QelError e = GetSprmLength(list + pos, length - pos, &total);
        if (e != kQelOk) return e;
        if (!visit(pos, SprmReadU16(list + pos), total)) return kQelOk;
        pos += total;
    }
    return kQelOk;
}

// Appends sprms to a caller buffer, refusing what does not fit.
struct SprmWriter {
    // Borrowed from the caller, who must not use the bytes unless overflow is still false at the
    // end.
    uint8_t* out;
    uint32_t capacity;
    // Grows only in Room after its check, so it stays within capacity and capacity - length cannot
    // wrap.
    uint32_t length = 0;
    // Stays set once a piece is refused, so nothing smaller is written after a gap and callers
    // need to test it only once, when done.
    bool overflow = false;

    // Takes n bytes and returns where they start, or null with nothing taken.
    uint8_t* Room(uint32_t n) {
        if (overflow || n > capacity - length) {
            overflow = true;
            return nullptr;
        }
        uint8_t* p = out + length;
        length += n;
        return p;
    }
    void Bytes(const void* b, uint32_t n) {
        if (uint8_t* p = Room(n)) memcpy(p, b, n);
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v) {
        if (uint8_t* p = Room(2)) SprmWriteU16(p, v);
    }
    void U32(uint32_t v) {
        if (uint8_t* p = Room(4)) SprmWriteU32(p, v);
    }
    // The opcode may fit where the operand does not, which leaves half a sprm in the buffer and
    // overflow set.
    void Sprm8(uint16_t op, uint8_t v) { U16(op), U8(v); }
    void Sprm16(uint16_t op, uint16_t v) { U16(op), U16(v); }
    void Sprm32(uint16_t op, uint32_t v) { U16(op), U32(v); }
};

int32_t SprmClamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Colours are kept 0xRRGGBB and stored red, green, blue, 0.
uint32_t SprmColorToFile(uint32_t rgb) {
    // 0x112233 becomes 0x332211, which SprmWriteU32 lays down as 11 22 33 00.
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// ---- Table rows as the table operations see them ----

struct SprmTableRow {
    uint32_t itcMac = 0;
    // A row of itcMac cells uses itcMac + 1 bounds: cell i lies between bounds i and i + 1.
    int16_t bounds[kSprmMaxCells + 1 + 255] = {};
    // May be lower than itcMac, as a definition can leave out TCs; SprmCompleteTcs fills up the
    // rest.
    uint32_t tcCount = 0;
    // Word 0 holds the flags, word 1 the width, and words 2, 4, 6 and 8 start the top, left,
    // bottom and right borders.
    uint16_t tcs[kSprmMaxCells][10] = {};
};

// A per-cell array sprm: a count byte of bytes, then one entry per cell.
struct SprmCellArrayKind {
    uint16_t opcode;
    uint32_t entrySize;
    // The byte count of an array is a single byte, so entries times entry size may not pass 255:
    // 63 colours of 4 bytes take 252, and 64 would not fit.
    uint32_t maxEntries;
};
// SprmTableOperation picks entries by position: 0 short shading, 1 full shading, 2 to 5 the border
// colours in the order of the side bits. Reordering the table would send changes to the wrong
// sprm.
constexpr SprmCellArrayKind kSprmCellArrays[] = {
    {kSprmTDefTableShd, 2, kSprmMaxCells},    {kSprmTDefTableShd2, 10, kSprmMaxD612Entries},
    {kSprmTTopColor, 4, 63},                  {kSprmTLeftColor, 4, 63},
    {kSprmTBottomColor, 4, 63},               {kSprmTRightColor, 4, 63},
};

struct SprmCellArray {
    const SprmCellArrayKind* kind = nullptr;
    // Tells an array that is in the list from one that is missing; an array that is there may
    // still have no entries.
    bool present = false;
    uint32_t entries = 0;
    // The entries alone, without the count byte in front of them.
    uint8_t bytes[256] = {};
};

// The value of a cell nobody has set: zeros for short shading, both colours 0xFF000000 with
// pattern 0 for full shading, and 0xFF000000 for a border colour.
void SprmCellDefault(const SprmCellArrayKind* kind, uint8_t* entry) {
    memset(entry, 0, kind->entrySize);
    if (kind->opcode == kSprmTDefTableShd2) {
        SprmWriteU32(entry, 0xFF000000);
        SprmWriteU32(entry + 4, 0xFF000000);
    } else if (kind->entrySize == 4) {
        SprmWriteU32(entry, 0xFF000000);
    }
}

// Reads the row's 0xD608 from a PAPX; found false when it has none.
QelError SprmLoadRow(const uint8_t* papx, uint32_t length, SprmTableRow* row, bool* found) {
    *found = false;
    uint32_t pos = 0, opLen = 0;
    QelError e = FindSprm(kSprmTDefTable, papx, length, true, &pos, &opLen);
    // A missing definition is no error: the result is kQelOk and found stays false.
    if (e != kQelOk || pos == kSprmNotFound) return e;
    const uint8_t* op = papx + pos + 2;
    if (opLen < 3) return kQelOk;
    const uint32_t c = SprmReadU16(op);
    const uint32_t itcMac = op[2];
    if (itcMac > kSprmMaxCells) return wpdmErrTooManyCells;
    const uint32_t boundBytes = 2 * (itcMac + 1);
    // The bounds must lie wholly inside the operand. The TCs may fall short, and the two limits on
    // n below then cut their number.
    if (3 + boundBytes > opLen) return wordErrNotWordDocument;
    row->itcMac = itcMac;
    for (uint32_t i = 0; i <= itcMac; ++i) row->bounds[i] = int16_t(SprmReadU16(op + 3 + 2 * i));
    // For 2 full cells c is 48, and (48 - 4 - 3) / 20 gives 2.
    uint32_t n = c >= 2 * itcMac + 3 ? (c - 2 * itcMac - 3) / kSprmTcSize : 0;
    const uint32_t room = (opLen - 3 - boundBytes) / kSprmTcSize;
    if (n > room) n = room;
    if (n > kSprmMaxCells) n = kSprmMaxCells;
    row->tcCount = n;
    for (uint32_t t = 0; t < n; ++t)
        for (uint32_t w = 0; w < 10; ++w) row->tcs[t][w] = SprmReadU16(op + 3 + boundBytes + 20 * t + 2 * w);
    *found = true;
    return kQelOk;
}

QelError SprmStoreRow(const SprmTableRow& row, uint8_t* out, uint32_t* outLength, uint32_t capacity) {
    // Sized for the greatest row, so the loops below need no check as long as itcMac and tcCount
    // stay within kSprmMaxCells.
    uint8_t operand[2 + 1 + 2 * (kSprmMaxCells + 1) + kSprmTcSize * kSprmMaxCells];
    // One less than the operand's real length, because GetOperandLength adds 1. Two cells with two
    // TCs give 4 + 4 + 40 = 48, while 3 + 6 + 40 = 49 bytes are written.
    const uint32_t count = 2 * row.itcMac + 4 + kSprmTcSize * row.tcCount;
    SprmWriteU16(operand, uint16_t(count));
    operand[2] = uint8_t(row.itcMac);
    uint32_t p = 3;
    for (uint32_t i = 0; i <= row.itcMac; ++i, p += 2) SprmWriteU16(operand + p, uint16_t(row.bounds[i]));
    for (uint32_t t = 0; t < row.tcCount; ++t)
        for (uint32_t w = 0; w < 10; ++w, p += 2) SprmWriteU16(operand + p, row.tcs[t][w]);
    // An existing definition is replaced where it stands, and the sprms behind it move to fit.
    return SetSprm(kSprmTDefTable, operand, p, out, outLength, capacity, true);
}

QelError SprmLoadCellArray(const uint8_t* papx, uint32_t length, const SprmCellArrayKind* kind,
                           SprmCellArray* array) {
    array->kind = kind;
    uint32_t pos = 0, opLen = 0;
    const QelError e = FindSprm(kind->opcode, papx, length, true, &pos, &opLen);
    if (e != kQelOk || pos == kSprmNotFound) return e;
    array->present = true;
    // The count is in bytes; an incomplete last entry is dropped by the division.
    uint32_t entries = papx[pos + 2] / kind->entrySize;
    if (entries > kind->maxEntries) entries = kind->maxEntries;
    array->entries = entries;
    memcpy(array->bytes, papx + pos + 3, entries * kind->entrySize);
    return kQelOk;
}

QelError SprmStoreCellArray(const SprmCellArray& array, uint8_t* out, uint32_t* outLength, uint32_t capacity) {
    uint8_t operand[256];
    // Fits the count byte because entries is kept within the kind's maxEntries.
    const uint32_t n = array.entries * array.kind->entrySize;
    operand[0] = uint8_t(n);
    memcpy(operand + 1, array.bytes, n);
    return SetSprm(array.kind->opcode, operand, n + 1, out, outLength, capacity, true);
}

// The row gets a TC for every cell before one is touched.
void SprmCompleteTcs(SprmTableRow* row) {
    while (row->tcCount < row->itcMac) memset(row->tcs[row->tcCount++], 0, 20);
}

// Grows the array to the row's cells (within its limit), then sets [first, limit) to entry.
void SprmSetCellEntries(SprmCellArray* array, uint32_t itcMac, uint32_t first, uint32_t limit,
                        const uint8_t* entry) {
    const SprmCellArrayKind* kind = array->kind;
    // Cells between the old end and the range get default entries. With 2 entries, a row of 5
    // cells and the range [3, 4), entries 2 to 4 are added as defaults and then entry 3 is set.
    const uint32_t target = itcMac < kind->maxEntries ? itcMac : kind->maxEntries;
    while (array->entries < target) SprmCellDefault(kind, array->bytes + kind->entrySize * array->entries++);
    array->present = true;
    // Cells past the array's limit have no entry and are left out without an error.
    for (uint32_t i = first; i < limit && i < array->entries; ++i)
        memcpy(array->bytes + kind->entrySize * i, entry, kind->entrySize);
}

// Carries out one table operation on the PAPX in out. Everything is decoded first and written only
// at the end, so an operation refused for too many cells leaves the list unchanged.
QelError SprmTableOperation(uint16_t opcode, const uint8_t* op, uint32_t opLen, uint8_t* out, uint32_t* outLength,
                            uint32_t capacity) {
    SprmTableRow row;
    bool found = false;
    QelError e = SprmLoadRow(out, *outLength, &row, &found);
    // With no row definition or no cells there is nothing to operate on, and the operation is
    // dropped with success.
    if (e != kQelOk || !found || row.itcMac == 0) return e;
    SprmCellArray arrays[6];
    for (uint32_t i = 0; i < 6; ++i)
        if ((e = SprmLoadCellArray(out, *outLength, &kSprmCellArrays[i], &arrays[i])) != kQelOk) return e;
    // Operands: fixed ones start with their fields, variable ones with a count byte.
    const bool variable = DecodeSprm(opcode).spra == 6;
    const uint8_t* f = variable ? op + 1 : op;
    // A variable operand has at least its count byte, so the subtraction cannot wrap.
    const uint32_t fLen = variable ? opLen - 1 : opLen;
    auto need = [&](uint32_t n) { return fLen >= n; };
    bool rowChanged = false;
    bool arrayChanged[6] = {};
    const uint32_t itcMac = row.itcMac;
    // Reads first and limit, clips limit to the row and reports whether any cell is left. The
    // length must have been checked with need beforehand, as the two bytes are read at once.
    auto range = [&](uint32_t* first, uint32_t* limit) {
        *first = f[0];
        *limit = f[1] < itcMac ? f[1] : itcMac;
        return *first < *limit;
    };
    uint32_t first = 0, limit = 0;
    switch (opcode) {
    case kSprmTInsert: {
        if (!need(4)) break;
        const uint32_t itc = f[0], k = f[1];
        const int32_t w = int16_t(SprmReadU16(f + 2));
        // An itc equal to itcMac is allowed and appends the new cells at the end of the row.
        if (k == 0 || itc > itcMac) break;
        if (itcMac + k > kSprmMaxCells) return wpdmErrTooManyCells;
        // Runs downwards so that no bound is overwritten before it has been moved. With bounds 0,
        // 1000, 2000 and one cell of 500 inserted at 1, the last bound moves to 2500 and the next
        // line adds 1500.
        for (uint32_t i = itcMac; i > itc; --i) row.bounds[i + k] = int16_t(row.bounds[i] + k * w);
        for (uint32_t i = 1; i <= k; ++i) row.bounds[itc + i] = int16_t(row.bounds[itc] + int32_t(i) * w);
        // If the TCs end before the insertion point none has to move, and the new cells are stored
        // without TCs.
        if (itc < row.tcCount) {
            memmove(row.tcs[itc + k], row.tcs[itc], (row.tcCount - itc) * 20);
            memset(row.tcs[itc], 0, k * 20);
            row.tcCount += k;
        }
        row.itcMac += k;
        rowChanged = true;
        for (uint32_t a = 0; a < 6; ++a) {
            SprmCellArray& arr = arrays[a];
            // An array that ends before the new cells needs no shift.
            if (!arr.present || itc >= arr.entries || arr.entries + k > arr.kind->maxEntries) continue;
            const uint32_t size = arr.kind->entrySize;
            // The entries from itc on make room first; the gap then gets defaults, so the new
            // cells do not repeat their neighbours' values.
            memmove(arr.bytes + size * (itc + k), arr.bytes + size * itc, size * (arr.entries - itc));
            for (uint32_t i = 0; i < k; ++i) SprmCellDefault(arr.kind, arr.bytes + size * (itc + i));
            arr.entries += k;
            arrayChanged[a] = true;
        }
        break;
    }
    case kSprmTDelete: {
        if (!need(2) || !range(&first, &limit)) break;
        const uint32_t k = limit - first;
        // Taken before any bound moves, as the loop below overwrites bounds[limit].
        const int32_t delta = row.bounds[limit] - row.bounds[first];
        // The bounds behind the gap close up by the deleted width. Deleting [1, 2) from 0, 1000,
        // 1500, 2500 gives 0, 1000, 2000.
        for (uint32_t i = limit + 1; i <= itcMac; ++i) row.bounds[i - k] = int16_t(row.bounds[i] - delta);
        if (first < row.tcCount) {
            // The row may have fewer TCs than cells, so only those present are taken out and
            // counted.
            const uint32_t end = limit < row.tcCount ? limit : row.tcCount;
            memmove(row.tcs[first], row.tcs[end], (row.tcCount - end) * 20);
            row.tcCount -= end - first;
        }
        // Deleting every cell leaves a stored row with itcMac 0, on which later operations do
        // nothing.
        row.itcMac -= k;
        rowChanged = true;
        for (uint32_t a = 0; a < 6; ++a) {
            SprmCellArray& arr = arrays[a];
            if (!arr.present || first >= arr.entries) continue;
            const uint32_t size = arr.kind->entrySize;
            const uint32_t end = limit < arr.entries ? limit : arr.entries;
            memmove(arr.bytes + size * first, arr.bytes + size * end, size * (arr.entries - end));
            arr.entries -= end - first;
            arrayChanged[a] = true;
        }
        break;
    }
    case kSprmTDxaCol: {
        if (!need(4) || !range(&first, &limit)) break;
        const int32_t w = int16_t(SprmReadU16(f + 2));
        // The old width must be read before the loop changes bounds[limit]. With bounds 0, 1000,
        // 2000, 3000, the range [0, 2) and a width of 600, the new bounds are 600 and 1200, the
        // shift is -800 and the last bound becomes 2200, so the third cell keeps its width of
        // 1000.
        const int32_t old = row.bounds[limit] - row.bounds[first];
        for (uint32_t i = 1; i <= limit - first; ++i)
            row.bounds[first + i] = int16_t(row.bounds[first] + w * int32_t(i));
        const int32_t shift = int32_t(limit - first) * w - old;
        for (uint32_t i = limit + 1; i <= itcMac; ++i) row.bounds[i] = int16_t(row.bounds[i] + shift);
        rowChanged = true;
        break;
    }
    case kSprmTMerge:
    case kSprmTSplit: {
        if (!need(2) || !range(&first, &limit)) break;
        // Without this, flags set on a cell past tcCount would be lost, since SprmStoreRow writes
        // only tcCount TCs.
        SprmCompleteTcs(&row);
        for (uint32_t i = first; i < limit; ++i) {
            uint16_t bits = 0;
            // The first cell of the range gets 1 and the ones merged into it 2; a split clears
            // both bits.
            if (opcode == kSprmTMerge) bits = i == first ? 1 : 2;
            row.tcs[i][0] = uint16_t((row.tcs[i][0] & ~3u) | bits);
        }
        rowChanged = true;
        break;
    }
    case kSprmTCellWidth: {
        if (!need(5) || !range(&first, &limit)) break;
        SprmCompleteTcs(&row);
        for (uint32_t i = first; i < limit; ++i) {
            // The low three bits of f[2] go to bits 9 to 11, so 3 is stored as 0x0600. The row's
            // bounds are not changed by this operation.
            row.tcs[i][0] = uint16_t((row.tcs[i][0] & ~0x0E00u) | ((f[2] & 7u) << 9));
            row.tcs[i][1] = SprmReadU16(f + 3);
        }
        rowChanged = true;
        break;
    }
    case kSprmTVertMerge: {
        if (!need(2) || f[0] >= itcMac) break;
        SprmCompleteTcs(&row);
        uint16_t& flags = row.tcs[f[0]][0];
        // 0 clears both merge bits, 1 leaves only 0x20 and 3 sets both; other values keep the
        // flags as they are.
        if (f[1] == 0) flags &= uint16_t(~0x60u);
        else if (f[1] == 1) flags = uint16_t((flags & ~0x60u) | 0x20);
        else if (f[1] == 3) flags |= 0x60;
        rowChanged = true;
        break;
    }
    case kSprmTSetShd80: {
        if (!need(4) || !range(&first, &limit)) break;
        SprmSetCellEntries(&arrays[0], itcMac, first, limit, f + 2);
        arrayChanged[0] = true;
        break;
    }
    case kSprmTSetShd: {
        // First, limit and a 10-byte shading, which is copied into the array as it stands.
        if (!need(12) || !range(&first, &limit)) break;
        SprmSetCellEntries(&arrays[1], itcMac, first, limit, f + 2);
        arrayChanged[1] = true;
        break;
    }
    case kSprmTSetBrc80:
    case kSprmTSetBrc: {
        const bool wide = opcode == kSprmTSetBrc;
        // First, limit and sides take 3 bytes; the border adds 8 in the wide form and 4 in the
        // other.
        if (!need(wide ? 11 : 7) || !range(&first, &limit)) break;
        const uint32_t borders = f[2];
        SprmCompleteTcs(&row);
        for (uint32_t i = first; i < limit; ++i)
            for (uint32_t b = 0; b < 4; ++b) {
                if (!(borders & (1u << b))) continue;
                // Side b starts at word 2 + 2 * b, so bit 3, the right side, is at word 8.
                uint16_t* brc = &row.tcs[i][2 + 2 * b];
                if (!wide) {
                    brc[0] = SprmReadU16(f + 3);
                    brc[1] = SprmReadU16(f + 5);
                } else {
                    // A wide border begins with its 4-byte colour, which the TC has no place for;
                    // the part after it goes into the TC, and the low byte of the second word
                    // keeps its old value.
                    brc[0] = SprmReadU16(f + 7);
                    brc[1] = uint16_t((brc[1] & 0x00FF) | (f[9] << 8));
                }
            }
        rowChanged = true;
        // The colour goes to the array of its side, where SprmSetCellEntries copies the 4 bytes
        // from f + 3.
        if (wide)
            for (uint32_t b = 0; b < 4; ++b)
                if (borders & (1u << b)) {
                    SprmSetCellEntries(&arrays[2 + b], itcMac, first, limit, f + 3);
                    arrayChanged[2 + b] = true;
                }
        break;
    }
    // ApplyTableOperations sends every order-dependent sprm here; one without a case changes
    // nothing and is not added to the list.
    default:
        break;
    }
    // SetSprm looks up its position afresh for each piece, so it does not matter that one write
    // moves the sprms of the next.
    if (rowChanged && (e = SprmStoreRow(row, out, outLength, capacity)) != kQelOk) return e;
    for (uint32_t a = 0; a < 6; ++a)
        if (arrayChanged[a] && (e = SprmStoreCellArray(arrays[a], out, outLength, capacity)) != kQelOk) return e;
    return kQelOk;
}

// The stream belongs to the provider. Readers pass create as false, so looking for a block does
// not make an empty stream.
DStream* SprmDataStream(ISprmInfoProvider* provider, bool create) {
    if (!provider) return nullptr;
    DStream* s = provider->GetDataStream();
    if (!s && create) s = provider->GetOrCreateDataStream();
    return s;
}

// A word-aligned block of size bytes in the Data stream.
QelError SprmAllocateEven(DStream* data, uint32_t size, uint32_t* offsetOut) {
    // An odd offset is mended by taking one more byte. If 10 bytes came at 101 and the extra byte
    // at 111, the block moves up to 102 and still ends at 111.
    uint32_t offset = 0;
    QelError e = data->AllocateBlock(size, false, false, &offset);
    if (e != kQelOk) return e;
    if (offset & 1) {
        uint32_t extra = 0;
        if ((e = data->AllocateBlock(1, false, true, &extra)) != kQelOk) return e;
        if (extra == offset + size) {
            ++offset;
        } else {
            // The first block came from the free list: give it back and append a fresh one.
            (void)data->AddFreeBlock(offset, size);
            (void)data->AddFreeBlock(extra, 1);
            // The spare byte pays for the rounding: 11 bytes at 101 leave 10 from 102 on.
            if ((e = data->AllocateBlock(size + 1, false, true, &offset)) != kQelOk) return e;
            offset += offset & 1;
        }
    }
    *offsetOut = offset;
    return kQelOk;
}

// The caller must have set aside length + 2 bytes at offset. The length goes in front as a 16-bit
// word, which ReadDataBlock uses to find the end.
QelError SprmWriteDataBlock(DStream* data, uint32_t offset, const uint8_t* bytes, uint32_t length) {
    uint8_t head[2];
    SprmWriteU16(head, uint16_t(length));
    uint32_t written = 0;
    QelError e = data->Seek(int32_t(offset), kStreamSeekStart);
    if (e == kQelOk) e = data->Write(2, head, &written);
    // A short write is an error even when the stream reports success.
    if (e == kQelOk && written != 2) e = vfileErrEOF;
    if (e == kQelOk && length) e = data->Write(length, bytes, &written);
    if (e == kQelOk && length && written != length) e = vfileErrEOF;
    return e;
}

// Takes continued vertical merges out of a list in place: first removes the merge altogether, keep
// turns the cell into the start of one, and first wins when both are set. With neither set the
// merges stay. No sprm changes its length, so the list's length holds.
QelError SprmClearMerges(ISprmInfoProvider* provider, uint32_t length, uint8_t* list, uint32_t start, bool keep,
                         bool first, bool followBlocks) {
    uint32_t pos = start;
    while (pos + 2 <= length) {
        uint32_t total = 0;
        QelError e = GetSprmLength(list + pos, length - pos, &total);
        if (e != kQelOk) return e;
        const uint16_t opcode = SprmReadU16(list + pos);
        uint8_t* op = list + pos + 2;
        if ((opcode == kSprmPHugePapx || opcode == kSprmPTableProps) && followBlocks) {
            // The changed block is written to a new place and the pointer in the list is set to
            // it, so another list that names the old offset still reads the old bytes.
            GrpprlBuffer block;
            if ((e = ReadDataBlock(provider, SprmReadU32(op), &block)) != kQelOk) return e;
            // followBlocks is false here, which keeps the recursion to one level.
            if ((e = SprmClearMerges(provider, block.length, block.bytes, 0, keep, first, false)) != kQelOk) return e;
            // Not null at this point, because ReadDataBlock has just read from the same stream.
            DStream* data = SprmDataStream(provider, false);
            uint32_t offset = 0;
            if ((e = SprmAllocateEven(data, block.length + 2, &offset)) != kQelOk) return e;
            if ((e = SprmWriteDataBlock(data, offset, block.bytes, block.length)) != kQelOk) return e;
            SprmWriteU32(op, offset);
        } else if (opcode == kSprmTDefTable && (keep || first) && total >= 5) {
            const uint32_t itcMac = op[2];
            const uint32_t c = SprmReadU16(op);
            const uint32_t boundEnd = 3 + 2 * (itcMac + 1);
            uint32_t n = c >= 2 * itcMac + 3 ? (c - 2 * itcMac - 3) / kSprmTcSize : 0;
            const uint32_t opLen = total - 2;
            // The comparison comes first because the subtraction would wrap if the bounds ran past
            // the operand.
            const uint32_t room = boundEnd <= opLen ? (opLen - boundEnd) / kSprmTcSize : 0;
            if (n > room) n = room;
            for (uint32_t t = 0; t < n; ++t) {
                uint8_t* tc = op + boundEnd + kSprmTcSize * t;
                uint16_t flags = SprmReadU16(tc);
                // Only a cell with 0x40 is changed: flags of 0x60 become 0 with first and 0x20
                // otherwise.
                if (flags & 0x40) flags &= uint16_t(first ? ~0x60u : ~0x40u);
                SprmWriteU16(tc, flags);
            }
        } else if (opcode == kSprmTVertMerge && (keep || first) && total >= 5 && op[2] == 3) {
            // The same change in the sprm's own terms: 3 stands for both bits, so it becomes 0 or
            // 1.
            op[2] = first ? 0 : 1;
        }
        pos += total;
    }
    return kQelOk;
}

} // namespace

// From the low end: 9 bits of number, 1 special bit, 3 bits of group and 3 of size class. 0xD608
// gives number 8, fSpec 1, group 5 and size class 6.
SprmOpcodeFields DecodeSprm(uint16_t opcode) {
    SprmOpcodeFields f;
    f.ispmd = opcode & 0x1FF;
    f.fSpec = (opcode >> 9) & 1;
    f.sgc = (opcode >> 10) & 7;
    f.spra = (opcode >> 13) & 7;
    // 0 marks the variable length, which GetOperandLength then reads from the operand itself.
    static const uint32_t kSizes[8] = {1, 1, 2, 4, 2, 2, 0, 3};
    f.fixedSize = kSizes[f.spra];
    return f;
}

// Tells the sprms whose effect depends on those before them, so that a newer one cannot simply
// replace an older one. MergeGrpprl keeps the older ones, OverlayGrpprl leaves the new ones out,
// and ApplyTableOperations carries out those it knows.
bool IsOrderDependentSprm(uint16_t opcode) {
    switch (DecodeSprm(opcode).sgc) {
    case 1:
        return opcode == 0x2602 || opcode == 0x4610 || opcode == 0xC601 || opcode == 0xC615;
    case 2:
        return opcode == 0x2A32 || opcode == 0x2A33 || opcode == 0x2A44 || opcode == 0x2A46 || opcode == 0xCA31 ||
               opcode == 0xCA47;
    case 3:
        return opcode == 0xCE01;
    case 5:
        return true;
    default:
        return false;
    }
}

QelError GetOperandLength(uint16_t opcode, const uint8_t* operand, uint32_t available, uint32_t* lengthOut) {
    const SprmOpcodeFields f = DecodeSprm(opcode);
    uint32_t length = f.fixedSize;
    if (length == 0) {
        if (available < 1) return wordErrNotWordDocument;
        // At 255 the count byte no longer gives the length, which is worked out from the two
        // counts: 50 deletions and 30 additions take 200 + 90 + 3 = 293 bytes.
        if (opcode == kSprmPChgTabs && operand[0] == 255) {
            // 255, deletions d, 4d bytes, additions a, 3a bytes.
            if (available < 2) return wordErrNotWordDocument;
            const uint32_t d = operand[1];
            // Makes sure the additions count at 2 + 4 * d can be read.
            if (available < 3 + 4 * d) return wordErrNotWordDocument;
            const uint32_t a = operand[2 + 4 * d];
            length = 4 * d + 3 * a + 3;
        } else if (opcode == kSprmTDefTable || opcode == 0xD606) {
            if (available < 2) return wordErrNotWordDocument;
            // The count is a 16-bit word, so a row definition can be longer than 256 bytes; the
            // operand is one byte longer than the count says.
            length = uint32_t(SprmReadU16(operand)) + 1;
        } else {
            length = uint32_t(operand[0]) + 1;
        }
    }
    // The one check that keeps an operand inside its list. On failure the caller's length is left
    // unset.
    if (length > available) return wordErrNotWordDocument;
    *lengthOut = length;
    return kQelOk;
}

// Gives at least 3, as an operand has one byte or more; the scans rely on that to come to an end.
QelError GetSprmLength(const uint8_t* sprm, uint32_t available, uint32_t* totalOut) {
    if (available < 2) return wordErrNotWordDocument;
    uint32_t operand = 0;
    const QelError e = GetOperandLength(SprmReadU16(sprm), sprm + 2, available - 2, &operand);
    if (e != kQelOk) return e;
    *totalOut = operand + 2;
    return kQelOk;
}

// Finds the first match. Finding none is success with kSprmNotFound and an operand length of 0, so
// callers must test the position as well as the result.
QelError FindSprm(uint16_t opcode, const uint8_t* list, uint32_t length, bool skipIstd, uint32_t* positionOut,
                  uint32_t* operandLengthOut) {
    uint32_t found = kSprmNotFound, opLen = 0;
    const QelError e = SprmWalk(list, length, skipIstd ? 2 : 0, [&](uint32_t pos, uint16_t op, uint32_t total) {
        if (op != opcode) return true;
        found = pos;
        opLen = total - 2;
        return false;
    });
    if (e != kQelOk) return e;
    if (positionOut) *positionOut = found;
    if (operandLengthOut) *operandLengthOut = opLen;
    return kQelOk;
}

// Replaces the first sprm of this opcode where it stands, or appends a new one. The operand must
// lie outside the list, because the list's bytes move before it is copied.
QelError SetSprm(uint16_t opcode, const uint8_t* operand, uint32_t operandLength, uint8_t* list, uint32_t* length,
                 uint32_t capacity, bool skipIstd) {
    uint32_t pos = 0, oldLen = 0;
    QelError e = FindSprm(opcode, list, *length, skipIstd, &pos, &oldLen);
    if (e != kQelOk) return e;
    if (pos == kSprmNotFound) {
        // The first comparison keeps the subtraction from wrapping.
        if (*length > capacity || capacity - *length < operandLength + 2) return generalErrInvalidParameter;
        SprmWriteU16(list + *length, opcode);
        memcpy(list + *length + 2, operand, operandLength);
        *length += operandLength + 2;
        return kQelOk;
    }
    if (operandLength > oldLen && capacity - *length < operandLength - oldLen) return generalErrInvalidParameter;
    const uint32_t tail = pos + 2 + oldLen;
    // The tail moves before the operand is written; a longer operand would otherwise overwrite the
    // sprms behind it.
    memmove(list + pos + 2 + operandLength, list + tail, *length - tail);
    memcpy(list + pos + 2, operand, operandLength);
    *length = *length - oldLen + operandLength;
    return kQelOk;
}

// Removes the first match, or every match with all set. After a removal the position stays,
// because the next sprm has slid into it.
QelError RemoveSprm(uint16_t opcode, uint8_t* list, uint32_t* length, bool skipIstd, bool all) {
    uint32_t pos = skipIstd ? 2 : 0;
    while (pos + 2 <= *length) {
        uint32_t total = 0;
        const QelError e = GetSprmLength(list + pos, *length - pos, &total);
        if (e != kQelOk) return e;
        if (SprmReadU16(list + pos) != opcode) {
            pos += total;
            continue;
        }
        memmove(list + pos, list + pos + total, *length - pos - total);
        *length -= total;
        if (!all) break;
    }
    return kQelOk;
}

// Without a style sprm the answer is 2, the place of the first sprm behind the style index.
QelError FindStyleSprmPosition(const uint8_t* papx, uint32_t length, uint32_t* positionOut) {
    uint32_t pos = 0;
    const QelError e = FindSprm(kSprmPIstd, papx, length, true, &pos, nullptr);
    if (e != kQelOk) return e;
    *positionOut = pos == kSprmNotFound ? 2 : pos;
    return kQelOk;
}

// Looks for a kSprmCIstd with this very style; those of other styles are passed over. With no
// match the position is 0, the same as for a match at the start.
QelError FindCharacterStyleSprm(const uint8_t* list, uint32_t length, uint16_t styleIndex, uint32_t* positionOut) {
    uint32_t found = 0;
    const QelError e = SprmWalk(list, length, 0, [&](uint32_t pos, uint16_t op, uint32_t total) {
        if (op != kSprmCIstd || total < 4 || SprmReadU16(list + pos + 2) != styleIndex) return true;
        found = pos;
        return false;
    });
    if (e != kQelOk) return e;
    *positionOut = found;
    return kQelOk;
}

QelError ReadListReference(ISprmInfoProvider* provider, const uint8_t* list, uint32_t length, bool skipIstd,
                           uint16_t* ilfoOut, uint8_t* ilvlOut) {
    uint16_t ilfo = 0;
    uint8_t ilvl = 0;
    const QelError e = SprmWalk(list, length, skipIstd ? 2 : 0, [&](uint32_t pos, uint16_t op, uint32_t) {
        // The walk goes on to the end, so of several sprms the last one counts, as it does when
        // the list is applied.
        if (op == kSprmPIlfo) ilfo = SprmReadU16(list + pos + 2);
        else if (op == kSprmPIlvl) ilvl = list[pos + 2];
        return true;
    });
    if (e != kQelOk) return e;
    // Without a provider the count is 0 and any list reference is dropped, unlike ApplyParagraph,
    // which then takes it unchecked.
    const uint32_t overrides = provider ? provider->GetListOverrideCount() : 0;
    if (ilfo == kSprmNoListOverride || ilfo > overrides) {
        ilfo = 0;
        // A level means nothing without its list, so both go back to 0 together.
        ilvl = 0;
    }
    *ilfoOut = ilfo;
    *ilvlOut = ilvl;
    return kQelOk;
}

// Copies only the sprms that say how deep in a table a paragraph is. With outer set the result
// describes the enclosing table: the inner-cell flag is left out and the depth is lowered by one.
QelError ExtractTableSprms(const uint8_t* list, uint32_t length, bool outer, uint8_t* out, uint32_t* outLength,
                           uint32_t capacity) {
    SprmWriter w{out, capacity};
    const QelError e = SprmWalk(list, length, 0, [&](uint32_t pos, uint16_t op, uint32_t total) {
        if (op == kSprmPFInTable) {
            w.Bytes(list + pos, total);
        } else if (op == kSprmPFInnerTableCell) {
            if (!outer) w.Bytes(list + pos, total);
        } else if (op == kSprmPTableDepth) {
            uint32_t depth = SprmReadU32(list + pos + 2);
            // Depth 3 becomes 2, but depth 1 stays, as it is still in a table.
            if (outer && depth > 1) --depth;
            w.Sprm32(op, depth);
        }
        return true;
    });
    if (e != kQelOk) return e;
    if (w.overflow) return generalErrInvalidParameter;
    *outLength = w.length;
    return kQelOk;
}

// Takes out of the base what the removals and the additions name, then appends the additions
// whole, so their own order is kept. out may overlap base but not additions, which are still being
// read while out changes.
QelError MergeGrpprl(const uint8_t* base, uint32_t baseLength, const uint8_t* additions, uint32_t additionsLength,
                     uint8_t* out, uint32_t* outLength, uint32_t capacity, const uint16_t* removals,
                     uint32_t removalCount) {
    if (baseLength > capacity) return generalErrInvalidParameter;
    memmove(out, base, baseLength);
    uint32_t length = baseLength;
    // Removes every sprm of opcode from the output; properties kept in the Data stream cannot be merged.
    auto removeAll = [&](uint16_t opcode) -> QelError {
        uint32_t pos = 0;
        while (pos + 2 <= length) {
            uint32_t total = 0;
            const QelError e = GetSprmLength(out + pos, length - pos, &total);
            if (e != kQelOk) return e;
            const uint16_t op = SprmReadU16(out + pos);
            // A sprm of this opcode may sit in the block, where it could not be removed, so the
            // merge is refused.
            if (op == kSprmPHugePapx) return wpdmErrHugePapxInMerge;
            if (op != opcode) {
                pos += total;
                continue;
            }
            memmove(out + pos, out + pos + total, length - pos - total);
            length -= total;
        }
        // Left in place, the byte would shift the appended additions by one and every opcode
        // behind it would be misread.
        if (pos + 1 == length) --length; // a stray byte at the end
        return kQelOk;
    };
    QelError e = kQelOk;
    for (uint32_t i = 0; i < removalCount && e == kQelOk; ++i) e = removeAll(removals[i]);
    if (e != kQelOk) return e;
    uint32_t pos = 0;
    while (pos + 2 <= additionsLength) {
        uint32_t total = 0;
        if ((e = GetSprmLength(additions + pos, additionsLength - pos, &total)) != kQelOk) return e;
        const uint16_t op = SprmReadU16(additions + pos);
        // Older order-dependent sprms stay in the base and take effect before the new ones. Sprms
        // repeated within the additions stay too, since only out is cleared.
        if (!IsOrderDependentSprm(op) && (e = removeAll(op)) != kQelOk) return e;
        pos += total;
    }
    // length is at most capacity, because it starts there and only shrinks.
    if (additionsLength > capacity - length) return generalErrInvalidParameter;
    memcpy(out + length, additions, additionsLength);
    *outLength = length + additionsLength;
    return kQelOk;
}

// Unlike MergeGrpprl it sets each sprm where the base already has it, so the base keeps its order,
// and it leaves order-dependent additions out. If an opcode comes twice in the additions, the last
// operand stays.
QelError OverlayGrpprl(uint32_t baseLength, const uint8_t* base, uint32_t additionsLength, const uint8_t* additions,
                       uint32_t* outLength, uint8_t* out, uint32_t capacity) {
    if (baseLength > capacity) return generalErrInvalidParameter;
    memmove(out, base, baseLength);
    uint32_t length = baseLength;
    uint32_t pos = 0;
    while (pos + 2 <= additionsLength) {
        uint32_t total = 0;
        QelError e = GetSprmLength(additions + pos, additionsLength - pos, &total);
        if (e != kQelOk) return e;
        const uint16_t op = SprmReadU16(additions + pos);
        if (!IsOrderDependentSprm(op) &&
            (e = SetSprm(op, additions + pos + 2, total - 2, out, &length, capacity, false)) != kQelOk)
            return e;
        pos += total;
    }
    *outLength = length;
    return kQelOk;
}

// The base is a PAPX with its style index, the additions a plain list. Each operation works on the
// row as the one before left it, so cells inserted first can be given a width or shading by a
// later sprm.
QelError ApplyTableOperations(uint32_t baseLength, const uint8_t* base, uint32_t additionsLength,
                              const uint8_t* additions, uint32_t* outLength, uint8_t* out, uint32_t capacity) {
    if (baseLength > capacity) return generalErrInvalidParameter;
    memmove(out, base, baseLength);
    uint32_t length = baseLength;
    uint32_t pos = 0;
    while (pos + 2 <= additionsLength) {
        uint32_t total = 0;
        QelError e = GetSprmLength(additions + pos, additionsLength - pos, &total);
        if (e != kQelOk) return e;
        const uint16_t op = SprmReadU16(additions + pos);
        if (!IsOrderDependentSprm(op))
            e = SetSprm(op, additions + pos + 2, total - 2, out, &length, capacity, true);
        else
            e = SprmTableOperation(op, additions + pos + 2, total - 2, out, &length, capacity);
        if (e != kQelOk) return e;
        pos += total;
    }
    *outLength = length;
    return kQelOk;
}

QelError StorePapx(ISprmInfoProvider* provider, bool hasIstd, const uint8_t* papx, uint32_t length, uint8_t* out,
                   uint32_t* outLength, uint32_t capacity) {
    // Counts the style index even when it is not in the bytes, so the limit is the same for both
    // kinds of input.
    const uint32_t withIstd = hasIstd ? length : length + 2;
    if (hasIstd && length < 2) return generalErrInvalidParameter;
    // A short PAPX is copied as it is, and neither the provider nor the Data stream is needed.
    if (withIstd < kSprmHugePapxLimit) {
        if (length > capacity) return generalErrInvalidParameter;
        memmove(out, papx, length);
        *outLength = length;
        return kQelOk;
    }
    // The pointer sprm takes 6 bytes, and the style index 2 more.
    if (capacity < (hasIstd ? 8u : 6u)) return generalErrInvalidParameter;
    DStream* data = SprmDataStream(provider, true);
    if (!data) return wordErrMemoryError;
    uint32_t offset = 0;
    // withIstd is the sprms plus 2, which is just the block's need: the style index is not stored
    // there and the length word takes its two bytes.
    QelError e = SprmAllocateEven(data, withIstd, &offset);
    if (e != kQelOk) return e;
    const uint8_t* grpprl = hasIstd ? papx + 2 : papx;
    if ((e = SprmWriteDataBlock(data, offset, grpprl, withIstd - 2)) != kQelOk) return e;
    SprmWriter w{out, capacity};
    // The style index stays in front of the pointer, so the paragraph's style can be read without
    // the Data stream.
    if (hasIstd) w.Bytes(papx, 2);
    w.Sprm32(kSprmPHugePapx, offset);
    *outLength = w.length;
    return kQelOk;
}

QelError BuildTableCellPapx(uint32_t depth, uint8_t* out, uint32_t* outLength) {
    // 14 is the longest result, 2 + 3 + 6 + 3 bytes, so the writer cannot overflow; out must have
    // room for all of it.
    SprmWriter w{out, 14};
    w.U16(0);
    w.Sprm8(kSprmPFInTable, 1);
    w.Sprm32(kSprmPTableDepth, depth);
    if (depth >= 2) w.Sprm8(kSprmPFInnerTableCell, 1);
    *outLength = w.length;
    return kQelOk;
}

// Lays out a complete row PAPX for equal columns and passes it to StorePapx, so a row with many
// columns may come back as a pointer into the Data stream.
QelError BuildTableRowPapx(ISprmInfoProvider* provider, uint32_t depth, uint32_t columns, int32_t left, int32_t right,
                           uint8_t* out, uint32_t* outLength, uint32_t capacity) {
    // A row of no columns would divide the width by zero: it gets one.
    if (columns == 0) columns = 1;
    if (columns > kSprmMaxCells) return wpdmErrTooManyCells;
    // 0x7FFE is taken as a mark and not a measure: as right it gives the fixed width 8748, as left
    // the first bound -108.
    int32_t width = right == 0x7FFE ? 8748 : right - left - 226;
    const int32_t b0 = left == 0x7FFE ? -108 : 5;
    // Edges too close together would give a width at or below the first bound; one unit more keeps
    // the division from going negative.
    if (width <= b0) width = b0 + 1;
    // For left 0, right 9001 and 3 columns the width is 8775 and w = 8770 / 3 = 2923, so the
    // bounds are 5, 2928 and 5851.
    int32_t w = (width - b0) / int32_t(columns);
    const bool raised = w < 236;
    if (raised) w = 236;
    uint8_t papx[kSprmRowPapxCapacity];
    SprmWriter p{papx, sizeof papx};
    p.U16(0);
    p.Sprm8(kSprmPFInTable, 1);
    p.Sprm8(kSprmPFTtp, 1);
    p.Sprm32(kSprmPTableDepth, depth);
    if (depth >= 2) {
        p.Sprm8(kSprmPFInnerTableCell, 1);
        p.Sprm8(kSprmPFInnerTtp, 1);
    }
    p.Sprm16(kSprmTDxaGapHalf, 108);
    p.U16(kSprmTTableBorders);
    // Six borders of 4 bytes each.
    p.U8(24);
    for (int i = 0; i < 6; ++i) {
        p.U16(uint16_t(4 | (1 << 8))); // line width 4, type 1
        p.U16(0);
    }
    p.U16(kSprmTDefTable);
    // The same count SprmStoreRow writes when every cell has its TC, 2 + 20 bytes a column plus 4:
    // 70 for 3 columns.
    p.U16(uint16_t(22 * columns + 4));
    p.U8(uint8_t(columns));
    for (uint32_t i = 0; i < columns; ++i) p.U16(uint16_t(int16_t(b0 + int32_t(i) * w)));
    // Normally the last bound is the width itself, so the last column takes up what the division
    // left over. When the columns were raised to 236 the width is too small and the bound is
    // reckoned from them: 10 columns from 5 end at 2365.
    p.U16(uint16_t(int16_t(raised ? b0 + int32_t(columns) * w : width)));
    // Ten zero words make one TC per column.
    for (uint32_t i = 0; i < columns * 10; ++i) p.U16(0);
    p.U16(kSprmTCellPadding);
    const uint8_t padding[6] = {0, 1, 0x0A, 3, 108, 0};
    p.U8(6);
    p.Bytes(padding, 6);
    if (p.overflow) return generalErrInvalidParameter;
    return StorePapx(provider, true, papx, p.length, out, outLength, capacity);
}

GrpprlBuffer::~GrpprlBuffer() { free(bytes); }

// Grows the allocation but does not shrink it. Bytes already there are kept and added ones are not
// set. On failure the old bytes and length stay valid.
QelError GrpprlBuffer::Resize(uint32_t size) {
    if (size > capacity) {
        uint8_t* grown = static_cast<uint8_t*>(realloc(bytes, size));
        if (!grown) return wordErrMemoryError;
        bytes = grown;
        capacity = size;
    }
    length = size;
    return kQelOk;
}

// The source must not lie in this buffer, because growing may move or free the bytes it points to.
QelError GrpprlBuffer::Assign(const uint8_t* source, uint32_t size) {
    const QelError e = Resize(size);
    if (e == kQelOk && size) memmove(bytes, source, size);
    return e;
}

QelError ReadDataBlock(ISprmInfoProvider* provider, uint32_t offset, GrpprlBuffer* out) {
    DStream* data = SprmDataStream(provider, false);
    if (!data) return wpdmErrHugePapxMissing;
    uint32_t size = 0;
    QelError e = data->GetSize(&size);
    if (e != kQelOk) return e;
    // Offsets come from the list, so they are checked against the stream; testing offset > size
    // first keeps the subtraction from wrapping.
    if (offset > size || size - offset < 2) return wpdmErrHugePapxMissing;
    uint8_t head[2];
    uint32_t got = 0;
    if ((e = data->Seek(int32_t(offset), kStreamSeekStart)) != kQelOk) return e;
    if ((e = data->Read(2, head, &got)) != kQelOk) return e;
    const uint32_t n = SprmReadU16(head);
    // The whole block must lie in the stream before the buffer is sized for it. A block of length
    // 0 is valid and gives an empty list.
    if (got != 2 || size - offset - 2 < n) return wpdmErrHugePapxMissing;
    if ((e = out->Resize(n)) != kQelOk) return e;
    if (n && (e = data->Read(n, out->bytes, &got)) != kQelOk) return e;
    if (n && got != n) return wpdmErrHugePapxMissing;
    return kQelOk;
}

QelError LoadRowProperties(ISprmInfoProvider* provider, const uint16_t* cellFlags, uint32_t cellCount,
                           const uint8_t* papx, uint32_t papxLength, GrpprlBuffer* grpprl, GrpprlBuffer* copy,
                           SprmRowLoad* result) {
    *result = SprmRowLoad{};
    QelError e = kQelOk;
    // The pointer counts only as the first sprm behind the style index; 8 bytes are the index, the
    // opcode and the offset.
    if (papxLength >= 8 && SprmReadU16(papx + 2) == kSprmPHugePapx) {
        result->huge = true;
        result->hugeOffset = SprmReadU32(papx + 4);
        if ((e = ReadDataBlock(provider, result->hugeOffset, grpprl)) != kQelOk) return e;
    } else if ((e = grpprl->Assign(papx, papxLength)) != kQelOk) {
        return e;
    }
    // grpprl keeps the bytes as read, and only copy is changed below.
    if ((e = copy->Assign(grpprl->bytes, grpprl->length)) != kQelOk) return e;
    // A Data stream block has no style index, so its sprms start at 0.
    const uint32_t start = result->huge ? 0 : 2;
    uint32_t defPos = kSprmNotFound;
    e = SprmWalk(copy->bytes, copy->length, start, [&](uint32_t pos, uint16_t op, uint32_t) {
        if (op == kSprmTDefTable) {
            defPos = pos;
            // The walk ends at the row definition, so a kSprmPTableProps is noted only when it
            // stands before it.
            return false;
        }
        if (op == kSprmPTableProps) {
            result->tableProperties = true;
            result->tablePropertiesOffset = SprmReadU32(copy->bytes + pos + 2);
        }
        return true;
    });
    // Without cell flags the copy stays the same as grpprl, and that is no error.
    if (e != kQelOk || defPos == kSprmNotFound || !cellFlags) return e;
    uint8_t* op = copy->bytes + defPos + 2;
    const uint32_t total = copy->length - defPos - 2;
    uint32_t opLen = 0;
    if ((e = GetOperandLength(kSprmTDefTable, op, total, &opLen)) != kQelOk) return e;
    if (opLen < 3) return kQelOk;
    const uint32_t itcMac = op[2];
    const uint32_t boundEnd = 3 + 2 * (itcMac + 1);
    const uint32_t c = SprmReadU16(op);
    uint32_t n = c >= 2 * itcMac + 3 ? (c - 2 * itcMac - 3) / kSprmTcSize : 0;
    const uint32_t room = boundEnd <= opLen ? (opLen - boundEnd) / kSprmTcSize : 0;
    if (n > room) n = room;
    // Overwrites the flags word at the start of each TC. Cells beyond cellCount keep their own
    // flags, and flags without a TC are not used.
    for (uint32_t t = 0; t < n && t < cellCount; ++t) SprmWriteU16(op + boundEnd + kSprmTcSize * t, cellFlags[t]);
    return kQelOk;
}

QelError LoadHugeRowProperties(ISprmInfoProvider* provider, const uint16_t* cellFlags, uint32_t cellCount,
                               uint32_t offset, GrpprlBuffer* grpprl, GrpprlBuffer* copy) {
    QelError e = ReadDataBlock(provider, offset, grpprl);
    if (e == kQelOk) e = copy->Assign(grpprl->bytes, grpprl->length);
    if (e != kQelOk) return e;
    // A block of this kind gets its merge state through kSprmTVertMerge sprms, each naming one
    // cell, instead of through the TCs.
    return SprmWalk(copy->bytes, copy->length, 0, [&](uint32_t pos, uint16_t op, uint32_t total) {
        if (op != kSprmTVertMerge || total < 5 || !cellFlags) return true;
        const uint32_t itc = copy->bytes[pos + 3];
        if (itc < cellCount) {
            const uint16_t f = cellFlags[itc];
            // 0x60 becomes 3, 0x20 alone becomes 1 and anything else 0, the reverse of what
            // kSprmTVertMerge does to the flags in SprmTableOperation.
            copy->bytes[pos + 4] = (f & 0x60) == 0x60 ? 3 : (f & 0x20) ? 1 : 0;
        }
        return true;
    });
}

QelError ClearVerticalMergeStarts(ISprmInfoProvider* provider, uint32_t length, uint8_t* grpprl, bool hasIstd,
                                  bool keep, bool first) {
    // Starts behind the style index if there is one, and lets the walk follow pointers into the
    // Data stream.
    return SprmClearMerges(provider, length, grpprl, hasIstd ? 2 : 0, keep, first, true);
}

// Writes a sprm for each property marked valid. The format itself is changed too: the size is
// clamped and a font found by name is entered as its index.
QelError CharFormatToGrpprl(DCharFormat* format, ISprmInfoProvider* provider, uint8_t* out, uint32_t* outLength,
                            uint32_t capacity, uint16_t* removals, uint32_t* removalCount) {
    SprmWriter w{out, capacity};
    if (removalCount) *removalCount = 0;
    QelError lookup = kQelOk;
    if (format->IsValid(kCharPropFontName)) {
        uint16_t index = 0;
        // A failed lookup does not stop the rest: the other sprms are still written with their
        // length, and the lookup's error is returned at the end.
        lookup = provider ? provider->FindFontIndex(&format->fontName, &index) : generalErrInvalidParameter;
        if (lookup == kQelOk) {
            format->fontIndex = index;
            format->SetValid(kCharPropFont, true);
        }
    }
    if (format->IsValid(kCharPropSize)) {
        // Keeps the size between 2 and 3276 and puts the clamped value back into the format.
        format->size = format->size < 2 ? 2 : format->size > 3276 ? 3276 : format->size;
        w.Sprm16(kSprmCHps, uint16_t(format->size));
    }
    // Comes after the lookup by name, which may just have made this property valid.
    if (format->IsValid(kCharPropFont)) {
        w.Sprm16(kSprmCRgFtc0, format->fontIndex);
        if (format->fontAllScripts) {
            w.Sprm16(kSprmCRgFtc2, format->fontIndex);
            w.Sprm8(kSprmCIdctHint, 0);
        }
    }
    struct Toggle {
        uint32_t property;
        uint16_t opcode;
        uint8_t value;
    };
    const Toggle toggles[] = {
        {kCharPropBold, kSprmCFBold, format->bold},         {kCharPropItalic, kSprmCFItalic, format->italic},
        {kCharPropStrike, kSprmCFStrike, format->strike},   {kCharPropSmallCaps, kSprmCFSmallCaps, format->smallCaps},
        {kCharPropAllCaps, kSprmCFCaps, format->allCaps},   {kCharPropDoubleStrike, kSprmCFDStrike, format->doubleStrike},
    };
    for (const Toggle& t : toggles)
        if (format->IsValid(t.property)) w.Sprm8(t.opcode, t.value ? 1 : 0);
    // Both properties share one sprm; a verticalPosition other than 1 or 2 writes 0, which ends a
    // raised or lowered position.
    if (format->IsValid(kCharPropSuperscript) || format->IsValid(kCharPropSubscript))
        w.Sprm8(kSprmCIss, format->verticalPosition == 1 ? 1 : format->verticalPosition == 2 ? 2 : 0);
    if (format->IsValid(kCharPropUnderline)) w.Sprm8(kSprmCKul, uint8_t(format->underline));
    if (format->IsValid(kCharPropColor)) {
        const uint32_t rgb = uint32_t(format->color) & 0xFFFFFF;
        // The index must come before the full colour, since applying kSprmCIco clears the full
        // colour.
        w.Sprm8(kSprmCIco, uint8_t(RgbToColorIndex(rgb)));
        w.Sprm32(kSprmCCv, SprmColorToFile(rgb));
    }
    if (format->IsValid(kCharPropBackground)) {
        // 0xFFFFFF stands for no highlight. It is asked for by naming the sprm in removals, the
        // list MergeGrpprl takes, and not by writing a value.
        if (format->highlightColor != 0xFFFFFF) {
            w.Sprm8(kSprmCHighlight, uint8_t(RgbToColorIndex(format->highlightColor)));
        } else if (removals && removalCount) {
            removals[(*removalCount)++] = kSprmCHighlight;
        }
        const uint32_t fore = RgbToColorIndex(format->shadingForeground & 0xFFFFFF);
        const uint32_t back = RgbToColorIndex(format->shadingBackground & 0xFFFFFF);
        // Foreground in bits 0 to 4, background in bits 5 to 9, pattern above: 1, 7 and 2 give 1 +
        // 224 + 2048 = 0x08E1.
        w.Sprm16(kSprmCShd80, uint16_t(fore | back << 5 | uint32_t(format->shadingPattern) << 10));
        w.U16(kSprmCShd);
        // Two colours of 4 bytes and a 2-byte pattern; ApplyCharacter accepts no other count.
        w.U8(10);
        w.U32(SprmColorToFile(format->shadingForeground));
        w.U32(SprmColorToFile(format->shadingBackground));
        w.U16(format->shadingPattern);
    }
    if (w.overflow) return generalErrInvalidParameter;
    *outLength = w.length;
    return lookup;
}

QelError ParaFormatToGrpprl(DParaFormat* format, uint8_t* out, uint32_t* outLength, uint32_t capacity,
                            uint16_t* removals, uint32_t* removalCount) {
    constexpr int32_t kLimit = 31680;
    SprmWriter w{out, capacity};
    if (removalCount) *removalCount = 0;
    // Does nothing when the caller passes no array or count. At most two opcodes are added in one
    // call, so the array needs room for two.
    auto remove = [&](uint16_t op) {
        if (removals && removalCount) removals[(*removalCount)++] = op;
    };
    // An alignment above 4 writes nothing and is not reported.
    if (format->IsValid(kParaPropAlignment) && format->alignment <= 4) {
        w.Sprm8(kSprmPJc, uint8_t(format->alignment));
        w.Sprm8(kSprmPJcLogical, uint8_t(format->alignment));
    }
    if (format->IsValid(kParaPropRightIndent)) {
        format->rightIndent = SprmClamp(format->rightIndent, -kLimit, kLimit);
        w.Sprm16(kSprmPDxaRight, uint16_t(int16_t(format->rightIndent)));
        w.Sprm16(kSprmPDxaRightLogical, uint16_t(int16_t(format->rightIndent)));
    }
    if (format->IsValid(kParaPropLeftIndent) || format->IsValid(kParaPropHangingIndent)) {
        // The left indent holds for the lines after the first: left 720 with hanging 360 gives
        // 1080, and the first line at -360 starts back at 720. 64 bits keep the sum from
        // overflowing before it is clamped.
        const int64_t sum = int64_t(format->leftIndent) + format->hangingIndent;
        const int32_t left = int32_t(sum > kLimit ? kLimit : sum < -kLimit ? -kLimit : sum);
        w.Sprm16(kSprmPDxaLeft, uint16_t(int16_t(left)));
        w.Sprm16(kSprmPDxaLeftLogical, uint16_t(int16_t(left)));
    }
    if (format->IsValid(kParaPropHangingIndent) || format->IsValid(kParaPropFirstLineIndent)) {
        // A hanging indent wins over a first-line indent, as both are stored in the same sprm.
        const int64_t raw = format->hangingIndent != 0 ? -int64_t(format->hangingIndent) : format->firstLineIndent;
        const int32_t first = int32_t(raw > kLimit ? kLimit : raw < -kLimit ? -kLimit : raw);
        w.Sprm16(kSprmPDxaLeft1, uint16_t(int16_t(first)));
        w.Sprm16(kSprmPDxaLeft1Logical, uint16_t(int16_t(first)));
    }
    if (format->IsValid(kParaPropSpaceBefore)) {
        if (format->spaceBefore > uint32_t(kLimit)) format->spaceBefore = kLimit;
        w.Sprm16(kSprmPDyaBefore, uint16_t(format->spaceBefore));
        // The automatic setting is named for removal, so the merged list does not carry both it
        // and the measure.
        remove(kSprmPDyaBeforeAuto);
    }
    if (format->IsValid(kParaPropSpaceAfter)) {
        if (format->spaceAfter > uint32_t(kLimit)) format->spaceAfter = kLimit;
        w.Sprm16(kSprmPDyaAfter, uint16_t(format->spaceAfter));
        remove(kSprmPDyaAfterAuto);
    }
    if (format->IsValid(kParaPropLineSpacing)) {
        // Clamped to 2 through 31680 in a local value; unlike the spacings above, the format keeps
        // what it had.
        const uint32_t v = format->lineSpacing < 2 ? 2 : format->lineSpacing > uint32_t(kLimit) ? kLimit
                                                                                                : format->lineSpacing;
        w.U16(kSprmPDyaLine);
        // A negative height with 0 means exact, a positive one with 0 means at least, and a
        // positive one with 1 means multiple.
        if (format->lineSpacingExact) {
            w.U16(uint16_t(-int16_t(v)));
            w.U16(0);
        } else {
            w.U16(uint16_t(v));
            w.U16(format->lineSpacingAtLeast ? 0 : 1);
        }
    }
    if (format->IsValid(kParaPropListLevel)) {
        if (format->listLevel == 0) format->listLevel = 1;
        if (format->listLevel > 9) format->listLevel = 9;
        // The format counts levels from 1 to 9, the sprm from 0 to 8.
        w.Sprm8(kSprmPIlvl, uint8_t(format->listLevel - 1));
    }
    if (format->IsValid(kParaPropListOverride)) w.Sprm16(kSprmPIlfo, format->listOverride);
    if (w.overflow) return generalErrInvalidParameter;
    *outLength = w.length;
    return kQelOk;
}

}  // namespace scribon
