// Writing blocks of cells to the swap file and reading them back.
#include "workbook/engine/CellSwap.h"

#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/Cell.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

constexpr uint32_t kNoLink = 0xFFFFFFFFu;

// One writer serves both passes: counting the record's size, then writing it.
struct Writer {
    CellSwap* swap;
    bool counting;
    uint64_t size = 0;
    QelError error = kQelOk;

    void Flush() {
        if (error || counting || swap->writeFill == 0) return;
        QelError e = kQelOk;
        uint32_t n = swap->io.WriteAt(swap->io.user, swap->writeBuffer, swap->writeFill, swap->writeOffset, &e);
        if (n < swap->writeFill) {
            error = e ? e : vfileErrOutOfStorageSpace;
            return;
        }
        swap->writeOffset += swap->writeFill;
        swap->writeFill = 0;
    }
    void Put(const void* data, uint32_t k) {
        if (error) return;
        size += k;
        if (counting) return;
        if (swap->writeFill + k >= kCellSwapBufferSize) Flush();
        if (error) return;
        memcpy(swap->writeBuffer + swap->writeFill, data, k);
        swap->writeFill += k;
    }
    // Where the next byte goes in the swap file (while writing).
    uint64_t Position() const { return swap->writeOffset + swap->writeFill; }
    // Fills in a length written before as a placeholder: in the buffer while it is still there,
    // else in the file (a 4-byte Put never straddles a flush).
    void PatchU32(uint64_t at, uint32_t v) {
        if (error || counting)
            return;
        uint8_t b[4];
        WriteU32LE(b, v);
        if (at >= swap->writeOffset && at + 4 <= swap->writeOffset + swap->writeFill) {
            memcpy(swap->writeBuffer + (at - swap->writeOffset), b, 4);
            return;
        }
        QelError e = kQelOk;
        if (swap->io.WriteAt(swap->io.user, b, 4, at, &e) < 4)
            error = e ? e : vfileErrOutOfStorageSpace;
    }
    void U8(uint8_t v) { Put(&v, 1); }
    void U16(uint16_t v) {
        uint8_t b[2];
        WriteU16LE(b, v);
        Put(b, 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        WriteU32LE(b, v);
        Put(b, 4);
    }
    void F64(double d) {
        uint64_t v;
        memcpy(&v, &d, 8);
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    // A link as a stable id: 0 and 1 are kept for the own sheet and a deleted sheet.
    void Link(int kind, const void* record) {
        if (kind == kSwapLinkSheet && (record == nullptr || record == reinterpret_cast<void*>(1))) {
            U32(uint32_t(reinterpret_cast<uintptr_t>(record)));
            return;
        }
        if (!record) {
            U32(0);
            return;
        }
        uint32_t id = swap->links.toId ? swap->links.toId(swap->links.context, kind, record) : kNoLink;
        if (id == kNoLink || id > kNoLink - 3) {
            error = generalErrUnknownError;
            return;
        }
        U32(id + 2);
    }
};

void WriteFormula(Writer& w, const Formula* f);
void WriteCellValue(Writer& w, const CellValue* cv);

void WriteValue(Writer& w, const Value* v) {
    w.U16(uint16_t(v->type));
    switch (v->type) {
    case kValueInt: w.U32(uint32_t(v->integer)); break;
    case kValueNumber: w.F64(v->number); break;
    case kValueText: {
        uint32_t n = 0;
        while (v->text && v->text[n]) ++n;
        w.U32(n);
        for (uint32_t i = 0; i < n; ++i) w.U16(v->text[i]);
        break;
    }
    case kValueError: w.U16(uint16_t(v->error)); break;
    case kValueBool: w.U16(v->boolean); break;
    case kValueArray: {
        w.U32(v->array.rows);
        w.U32(v->array.columns);
        uint64_t n = uint64_t(v->array.rows) * v->array.columns;
        for (uint64_t i = 0; i < n && v->array.elements && !w.error; ++i) WriteValue(w, &v->array.elements[i]);
        break;
    }
    default: break;
    }
}

void WriteCellRef(Writer& w, const CellRef* r) {
    w.Link(kSwapLinkSheet, r->sheet);
    w.U32(uint32_t(r->column));
    w.U32(uint32_t(r->row));
    w.U8(r->columnRelative);
    w.U8(r->rowRelative);
}

void WriteNode(Writer& w, const FormulaNode* n) {
    w.U16(uint16_t(n->type));
    switch (n->type) {
    case kNodeEqual: case kNodeGreater: case kNodeLess: case kNodeGreaterEqual: case kNodeLessEqual:
    case kNodeNotEqual: case kNodeAdd: case kNodeSubtract: case kNodeMultiply: case kNodeDivide: case kNodePower:
    case kNodeConcat: case kNodeRange: case kNodeIntersect:
        w.U16(n->op.left);
        w.U16(n->op.right);
        break;
    case kNodeFunction: {
        int32_t count = n->call.argCount < 0 ? 0 : n->call.argCount;
        w.U16(uint16_t(n->call.number));
        w.U16(uint16_t(count));
        const uint16_t* args = count > kFormulaInlineArgs ? n->call.args : n->call.inlineArgs;
        for (int32_t i = 0; i < count && args; ++i) w.U16(args[i]);
        break;
    }
    case kNodeName:
        w.U16(n->name.index);
        w.Link(kSwapLinkName, n->name.record);
        break;
    case kNodeConstant: WriteCellValue(w, &n->constant); break;
    case kNodeCellRef: WriteCellRef(w, &n->ref); break;
    case kNodeNegate: case kNodeUnaryPlus: case kNodePercent: w.U16(n->operand); break;
    case kNodeEmbedded:
        WriteCellValue(w, &n->embedded.value);
        WriteFormula(w, &n->embedded.formula);
        break;
    case kNodeExternRef3d:
        w.U16(n->externRef.externSheet);
        w.U16(n->externRef.row);
        w.U16(n->externRef.column);
        w.U16(n->externRef.lastRow);
        w.U16(n->externRef.lastColumn);
        w.U16(n->externRef.area);
        break;
    case kNodeExternName:
        w.U16(n->externName.externSheet);
        w.U16(n->externName.nameIndex);
        w.Link(kSwapLinkName, n->externName.record);
        break;
    case kNodeShared: w.Link(kSwapLinkShared, n->shared); break;
    case kNodeDeletedArea3d:
        w.Link(kSwapLinkSheet, n->deleted3d.firstSheet);
        w.Link(kSwapLinkSheet, n->deleted3d.lastSheet);
        break;
    default: break;
    }
}

void WriteFormulaText(Writer& w, const WCHAR* text) {
    uint32_t n = 0;
    while (text && text[n]) ++n;
    w.U32(n + 1);
    for (uint32_t i = 0; i < n; ++i) w.U16(text[i]);
    w.U16(0);
}

void WriteFormula(Writer& w, const Formula* f) {
    w.U16(f->flags);
    if (f->flags & kFormulaIsText) {
        WriteFormulaText(w, f->text);
        return;
    }
    uint16_t count = f->nodes ? f->nodeCount : 0;
    w.U16(count);
    for (uint16_t i = 0; i < count && !w.error; ++i) WriteNode(w, &f->nodes[i]);
    // The file's spelling goes out with the cell, or a block swapped out and back would lose it.
    if (count) {
        w.U8(f->text ? 1 : 0);
        if (f->text) WriteFormulaText(w, f->text);
    }
}

void WriteCellValue(Writer& w, const CellValue* cv) {
    w.U16(uint16_t(cv->cls));
    if (cv->cls == kCellConstant) {
        WriteValue(w, &cv->value);
    } else if (cv->cls == kCellFormula) {
        WriteFormula(w, &cv->formula);
        WriteValue(w, &cv->value);
        w.U8(0);
    } else if (cv->cls == kCellRange) {
        static const RangeRef kNone{};
        const RangeRef* r = cv->range ? cv->range : &kNone;
        WriteCellRef(w, &r->first);
        WriteCellRef(w, &r->last);
    }
}

void WriteCells(Writer& w, const Cell* cells, uint32_t count) {
    for (uint32_t i = 0; i < count && !w.error; ++i) {
        const Cell& c = cells[i];
        if (c.pinCount == 0) {
            w.U32(4);
            continue;
        }
        // The cell's length goes in front of it, filled in once the cell is written.
        const uint64_t lengthAt = w.counting ? 0 : w.Position();
        w.U32(0);
        const uint64_t start = w.size;
        w.U32(c.column);
        w.U32(c.row);
        w.U16(c.xf);
        w.U8(c.flags);
        w.U32(c.chain[0]);
        w.U32(c.chain[1]);
        WriteCellValue(w, &c.value);
        if (w.size - start > 0xFFFFFFFFull) {
            if (!w.error)
                w.error = generalErrUnknownError;
            return;
        }
        w.PatchU32(lengthAt, uint32_t(w.size - start));
    }
}

// Reads through the buffer; every count read from the file is checked against the bytes the
// record still holds before anything is allocated.
struct SwapReader {
    CellSwap* swap;
    uint64_t left; // bytes of the record not yet read
    QelError error = kQelOk;

    bool Need(uint32_t k) {
        if (error) return false;
        if (k > left) {
            error = generalErrUnknownError; // the record is shorter than its contents claim
            return false;
        }
        if (swap->readValid - swap->readPosition < k) {
            uint32_t tail = swap->readValid - swap->readPosition;
            memmove(swap->readBuffer, swap->readBuffer + swap->readPosition, tail);
            uint32_t want = kCellSwapBufferSize - tail;
            if (swap->readLimit && want > swap->readLimit) want = swap->readLimit;
            swap->readLimit = 0;
            QelError e = kQelOk;
            uint32_t n = swap->io.ReadAt(swap->io.user, swap->readBuffer + tail, want, swap->readOffset, &e);
            if (n == 0 && e && e != vfileErrEOF) {
                error = e;
                return false;
            }
            if (n > want) n = want;
            swap->readOffset += n;
            swap->readValid = tail + n;
            swap->readPosition = 0;
            if (swap->readValid < k) {
                error = vfileErrEOF;
                return false;
            }
        }
        left -= k;
        return true;
    }
    const uint8_t* Take(uint32_t k) {
        if (!Need(k)) return nullptr;
        const uint8_t* p = swap->readBuffer + swap->readPosition;
        swap->readPosition += k;
        return p;
    }
    uint8_t U8() {
        const uint8_t* p = Take(1);
        return p ? p[0] : 0;
    }
    uint16_t U16() {
        const uint8_t* p = Take(2);
        return p ? uint16_t(ReadU16LE(p)) : 0;
    }
    uint32_t U32() {
        const uint8_t* p = Take(4);
        return p ? ReadU32LE(p) : 0;
    }
    double F64() {
        uint64_t lo = U32(), hi = U32();
        uint64_t v = lo | hi << 32;
        double d;
        memcpy(&d, &v, 8);
        return d;
    }
    void* Link(int kind) {
        uint32_t id = U32();
        if (error) return nullptr;
        if (kind == kSwapLinkSheet && id <= 1) return reinterpret_cast<void*>(uintptr_t(id));
        if (id == 0) return nullptr;
        void* record = swap->links.fromId ? swap->links.fromId(swap->links.context, kind, id - 2) : nullptr;
        if (!record) error = generalErrUnknownError;
        return record;
    }
    bool Plausible(uint64_t count, uint32_t minBytes) {
        if (error) return false;
        if (count > left / minBytes) {
            error = generalErrUnknownError;
            return false;
        }
        return true;
    }
    void* Alloc(size_t bytes) {
        if (error) return nullptr;
        void* p = EngineAlloc(bytes ? bytes : 1);
        if (!p) error = generalErrMemoryError;
        return p;
    }
};

void ReadFormula(SwapReader& r, Formula* f, int depth);
void ReadCellValue(SwapReader& r, CellValue* cv, int depth);

// Every reader leaves its target holding only what it could read completely (or nothing).
void ReadValue(SwapReader& r, Value* v, bool element) {
    memset(v, 0, sizeof *v);
    uint16_t type = r.U16();
    if (r.error) return;
    switch (type) {
    case kValueInt: v->integer = int32_t(r.U32()); break;
    case kValueNumber: v->number = r.F64(); break;
    case kValueText: {
        uint32_t n = r.U32();
        if (n && r.Plausible(n, 2)) {
            auto* text = static_cast<WCHAR*>(r.Alloc((size_t(n) + 1) * sizeof(WCHAR)));
            if (!text) return;
            for (uint32_t i = 0; i < n; ++i) text[i] = r.U16();
            text[n] = 0;
            if (r.error) {
                EngineFree(text);
                return;
            }
            v->text = text;
        }
        break;
    }
    case kValueError: v->error = r.U16(); break;
    case kValueBool: v->boolean = uint8_t(r.U16() ? 1 : 0); break;
    case kValueArray: {
        uint32_t rows = r.U32(), columns = r.U32();
        uint64_t n = uint64_t(rows) * columns;
        if (element || !r.Plausible(n, 2)) { // array elements are scalars
            if (!r.error) r.error = generalErrUnknownError;
            return;
        }
        auto* elements = static_cast<Value*>(r.Alloc(size_t(n) * sizeof(Value)));
        if (!elements) return;
        memset(elements, 0, size_t(n) * sizeof(Value));
        for (uint64_t i = 0; i < n && !r.error; ++i) ReadValue(r, &elements[i], true);
        v->type = kValueArray;
        v->array.rows = rows;
        v->array.columns = columns;
        v->array.elements = elements;
        if (r.error) {
            ValueFree(v);
            memset(v, 0, sizeof *v);
        }
        return;
    }
    default: break;
    }
    if (!r.error) v->type = type;
}

void ReadCellRef(SwapReader& r, CellRef* ref) {
    ref->sheet = r.Link(kSwapLinkSheet);
    ref->column = int32_t(r.U32());
    ref->row = int32_t(r.U32());
    ref->columnRelative = r.U8();
    ref->rowRelative = r.U8();
}

void ReadNode(SwapReader& r, FormulaNode* n, int depth) {
    memset(n, 0, sizeof *n);
    uint16_t type = r.U16();
    // The type first, so that freeing a node read in part frees what it already owns.
    n->type = type == kNodeFunction ? kNodeFunction : kNodeUnused;
    switch (type) {
    case kNodeEqual: case kNodeGreater: case kNodeLess: case kNodeGreaterEqual: case kNodeLessEqual:
    case kNodeNotEqual: case kNodeAdd: case kNodeSubtract: case kNodeMultiply: case kNodeDivide: case kNodePower:
    case kNodeConcat: case kNodeRange: case kNodeIntersect:
        n->op.left = r.U16();
        n->op.right = r.U16();
        break;
    case kNodeFunction: {
        n->call.number = r.U16();
        uint16_t count = r.U16();
        if (!r.Plausible(count, 2)) return;
        uint16_t* args = n->call.inlineArgs;
        if (count > kFormulaInlineArgs) {
            args = static_cast<uint16_t*>(r.Alloc(size_t(count) * sizeof(uint16_t)));
            if (!args) return;
            n->call.args = args;
        }
        n->call.argCount = count;
        for (uint16_t i = 0; i < count; ++i) args[i] = r.U16();
        break;
    }
    case kNodeName:
        n->name.index = r.U16();
        n->name.record = static_cast<DefinedName*>(r.Link(kSwapLinkName));
        break;
    case kNodeConstant:
        n->type = kNodeConstant;
        ReadCellValue(r, &n->constant, depth);
        return;
    case kNodeCellRef: ReadCellRef(r, &n->ref); break;
    case kNodeNegate: case kNodeUnaryPlus: case kNodePercent: n->operand = r.U16(); break;
    case kNodeEmbedded:
        n->type = kNodeEmbedded;
        ReadCellValue(r, &n->embedded.value, depth);
        if (!r.error) ReadFormula(r, &n->embedded.formula, depth + 1);
        return;
    case kNodeExternRef3d:
        n->externRef.externSheet = r.U16();
        n->externRef.row = r.U16();
        n->externRef.column = r.U16();
        n->externRef.lastRow = r.U16();
        n->externRef.lastColumn = r.U16();
        n->externRef.area = uint8_t(r.U16() != 0);
        break;
    case kNodeExternName:
        n->externName.externSheet = r.U16();
        n->externName.nameIndex = r.U16();
        n->externName.record = static_cast<DefinedName*>(r.Link(kSwapLinkName));
        break;
    case kNodeShared: n->shared = static_cast<SharedFormula*>(r.Link(kSwapLinkShared)); break;
    case kNodeDeletedArea3d:
        n->deleted3d.firstSheet = r.Link(kSwapLinkSheet);
        n->deleted3d.lastSheet = r.Link(kSwapLinkSheet);
        break;
    default: break;
    }
    n->type = type;
}

// A text written by WriteFormulaText, owned by the caller; null (and the reader's error set) when it
// does not read.
WCHAR* ReadFormulaText(SwapReader& r) {
    uint32_t count = r.U32();
    if (count == 0 || !r.Plausible(count, 2)) {
        if (!r.error) r.error = generalErrUnknownError;
        return nullptr;
    }
    auto* text = static_cast<WCHAR*>(r.Alloc((size_t(count) + 1) * sizeof(WCHAR)));
    if (!text) return nullptr;
    for (uint32_t i = 0; i < count; ++i) text[i] = r.U16();
    text[count] = 0;
    if (r.error) {
        EngineFree(text);
        return nullptr;
    }
    return text;
}

void ReadFormula(SwapReader& r, Formula* f, int depth) {
    memset(f, 0, sizeof *f);
    if (depth > 16) {
        r.error = generalErrUnknownError;
        return;
    }
    uint16_t flags = r.U16();
    if (r.error) return;
    if (flags & kFormulaIsText) {
        WCHAR* text = ReadFormulaText(r);
        if (!text) return;
        f->flags = uint16_t(flags & ~kFormulaTextBorrowed); // a text read back is always owned
        f->text = text;
        return;
    }
    uint16_t count = r.U16();
    if (count == 0 || !r.Plausible(count, 2)) return;
    auto* nodes = static_cast<FormulaNode*>(r.Alloc(size_t(count) * sizeof(FormulaNode)));
    if (!nodes) return;
    f->flags = flags;
    f->nodes = nodes;
    for (uint16_t i = 0; i < count && !r.error; ++i) {
        ReadNode(r, &nodes[i], depth);
        f->nodeCount = uint16_t(i + 1);
    }
    if (!r.error && r.U8()) f->text = ReadFormulaText(r);
    if (r.error) FormulaFree(f, 1);
}

void ReadCellValue(SwapReader& r, CellValue* cv, int depth) {
    CellValueInitEmpty(cv);
    uint16_t cls = r.U16();
    if (r.error) return;
    if (cls == kCellConstant) {
        ReadValue(r, &cv->value, false);
    } else if (cls == kCellFormula) {
        ReadFormula(r, &cv->formula, depth + 1);
        if (!r.error) ReadValue(r, &cv->value, false);
        r.U8();
        cv->cls = kCellFormula;
        if (r.error) {
            CellValueFree(cv);
            CellValueInitEmpty(cv);
        }
    } else if (cls == kCellRange) {
        RangeRef range{};
        ReadCellRef(r, &range.first);
        ReadCellRef(r, &range.last);
        if (!r.error && CellValueSetReference(cv, &range) != kQelOk) r.error = generalErrMemoryError;
    }
}

} // namespace

QelError CellSwapCreate(const EngineFileIo* io, const CellSwapLinks* links, CellSwap** out) {
    *out = nullptr;
    if (!io || !io->ReadAt || !io->WriteAt || !io->SetSize) return generalErrUnknownError;
    auto* swap = static_cast<CellSwap*>(EngineAlloc(sizeof(CellSwap)));
    if (!swap) return generalErrMemoryError;
    memset(swap, 0, sizeof *swap);
    swap->io = *io;
    if (links) swap->links = *links;
    QelError e = io->SetSize(io->user, 0);
    if (e) {
        EngineFree(swap);
        return e;
    }
    *out = swap;
    return kQelOk;
}

void CellSwapDestroy(CellSwap** swap) {
    if (!swap || !*swap) return;
    (void)(*swap)->io.SetSize((*swap)->io.user, 0); // nothing of the run may stay on disk
    EngineFree(*swap);
    *swap = nullptr;
}

QelError CellSwapWriteBlock(CellSwap* swap, int64_t* slot, const Cell* cells, uint32_t count) {
    int64_t at = *slot;
    if (at >= 0) {
        // A block written before keeps its place when it has not grown: its size is counted first.
        Writer sizer{swap, true};
        sizer.U32(0);
        WriteCells(sizer, cells, count);
        if (sizer.error)
            return sizer.error;
        if (sizer.size > 0xFFFFFFFFull)
            return generalErrUnknownError;
        uint8_t stored[4];
        QelError e = kQelOk;
        uint32_t n = swap->io.ReadAt(swap->io.user, stored, 4, uint64_t(at), &e);
        if (n < 4) return e ? e : vfileErrEOF;
        uint32_t old = ReadU32LE(stored);
        if (sizer.size > old)
            at = -1; // the record grew: it moves to the file end
    }
    if (at < 0) at = int64_t(swap->fileEnd);
    swap->writeFill = 0;
    swap->writeOffset = uint64_t(at);
    // Nothing past the file end counts until the whole record and its size are written.
    Writer w{swap, false};
    w.U32(0);
    WriteCells(w, cells, count);
    w.Flush();
    if (w.error) return w.error;
    if (w.size > 0xFFFFFFFFull)
        return generalErrUnknownError;
    const uint32_t size = uint32_t(w.size);
    w.PatchU32(uint64_t(at), size);
    if (w.error)
        return w.error;
    if (uint64_t(at) == swap->fileEnd) swap->fileEnd += size;
    *slot = at;
    return kQelOk;
}

QelError CellSwapReadBlock(CellSwap* swap, int64_t slot, Cell* cells, uint32_t count) {
    if (slot < 0) return generalErrUnknownError;
    uint8_t stored[4];
    QelError e = kQelOk;
    uint32_t n = swap->io.ReadAt(swap->io.user, stored, 4, uint64_t(slot), &e);
    if (n < 4) return e ? e : vfileErrEOF;
    uint32_t size = ReadU32LE(stored);
    if (size < 4) return generalErrUnknownError;
    swap->readValid = swap->readPosition = 0;
    swap->readOffset = uint64_t(slot) + 4;
    swap->readLimit = size;
    SwapReader r{swap, size - 4u};
    uint32_t done = 0;
    for (; done < count && !r.error; ++done) {
        Cell& c = cells[done];
        memset(&c, 0, sizeof c);
        uint32_t length = r.U32();
        if (r.error) break;
        if (length < 5) continue; // a dead slot
        uint64_t before = r.left;
        c.column = r.U32();
        c.row = r.U32();
        c.xf = r.U16();
        c.flags = r.U8();
        c.chain[0] = r.U32();
        c.chain[1] = r.U32();
        ReadCellValue(r, &c.value, 0);
        if (!r.error && before - r.left != length) r.error = generalErrUnknownError; // a corrupt record
        if (r.error) {
            CellValueFree(&c.value);
            memset(&c, 0, sizeof c);
            break;
        }
        c.pinCount = 1;
    }
    if (r.error) {
        for (uint32_t i = 0; i < done && i < count; ++i) {
            if (cells[i].pinCount) CellValueFree(&cells[i].value);
            memset(&cells[i], 0, sizeof(Cell));
        }
        return r.error;
    }
    return kQelOk;
}
