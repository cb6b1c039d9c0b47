// What the calculation chain knows about itself beside the links in the cells: the chained formula
// cells in chain order with order labels (so "which comes first" is one comparison), their index
// positions as the links name them, the cells each formula reads (so the formulas reading a cell
// are found without walking the chain), and the cells whose entry link names each of them.
// Everything here can be rebuilt from the links and the formulas at any time; the chain drops the
// index when it cannot keep it up to date (memory ran out) and goes on with its walks.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/ErrorCodes.h"
#include "workbook/base/MemPool.h"

constexpr uint32_t kChainNoNode = UINT32_MAX;

// A cell as the index names it: the sheet's chain id, its row and column.
struct ChainKey {
    uint32_t sheet;
    uint32_t row;
    uint32_t column;
};

inline bool operator==(const ChainKey& a, const ChainKey& b) {
    return a.sheet == b.sheet && a.row == b.row && a.column == b.column;
}

// A growable array of plain records in engine memory; Push and InsertAt double the block.
template <typename T> struct ChainVec {
    T* data = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    [[nodiscard]] QelError Reserve(uint32_t wanted);
    [[nodiscard]] QelError Push(const T& value);
    [[nodiscard]] QelError InsertAt(uint32_t at, const T& value);
    void RemoveAt(uint32_t at);
    void Free();
    T& operator[](uint32_t i) { return data[i]; }
    const T& operator[](uint32_t i) const { return data[i]; }
};

template <typename T> inline QelError ChainVec<T>::Reserve(uint32_t wanted) {
    if (wanted <= capacity)
        return kQelOk;
    uint64_t grown = capacity ? uint64_t(capacity) * 2 : 16;
    while (grown < wanted)
        grown *= 2;
    if (grown > UINT32_MAX / 2)
        return generalErrMemoryError;
    size_t bytes;
    if (!EngineSizeMul(size_t(grown), sizeof(T), &bytes))
        return generalErrMemoryError;
    void* moved = EngineRealloc(data, bytes);
    if (!moved)
        return generalErrMemoryError;
    data = static_cast<T*>(moved);
    capacity = uint32_t(grown);
    return kQelOk;
}

template <typename T> inline QelError ChainVec<T>::Push(const T& value) {
    return InsertAt(count, value);
}

template <typename T> inline QelError ChainVec<T>::InsertAt(uint32_t at, const T& value) {
    if (count == UINT32_MAX)
        return generalErrMemoryError;
    if (QelError e = Reserve(count + 1); e != kQelOk)
        return e;
    memmove(static_cast<void*>(data + at + 1), static_cast<const void*>(data + at),
            size_t(count - at) * sizeof(T));
    data[at] = value;
    ++count;
    return kQelOk;
}

template <typename T> inline void ChainVec<T>::RemoveAt(uint32_t at) {
    memmove(static_cast<void*>(data + at), static_cast<const void*>(data + at + 1),
            size_t(count - at - 1) * sizeof(T));
    --count;
}

template <typename T> inline void ChainVec<T>::Free() {
    if (data)
        EngineFree(data);
    data = nullptr;
    count = capacity = 0;
}

// An open-addressing table from ChainKey to a 32-bit value.
class ChainKeyTable {
public:
    ChainKeyTable() = default;
    ChainKeyTable(const ChainKeyTable&) = delete;
    ChainKeyTable& operator=(const ChainKeyTable&) = delete;
    ~ChainKeyTable() { Free(); }
    // The value stored for key, or kChainNoNode.
    uint32_t Find(const ChainKey& key) const;
    // Stores (or replaces) the value; fails only when the table cannot grow.
    [[nodiscard]] QelError Set(const ChainKey& key, uint32_t value);
    // Makes sure `more` new keys fit without growing.
    [[nodiscard]] QelError Reserve(uint32_t more);
    void Erase(const ChainKey& key);
    void Free();
    uint32_t Count() const { return count_; }

private:
    struct Slot {
        ChainKey key;
        uint32_t value; // kChainNoNode: free
    };
    uint32_t Home(const ChainKey& key) const;
    [[nodiscard]] QelError Grow(uint32_t wanted);
    Slot* slots_ = nullptr;
    uint32_t mask_ = 0; // capacity - 1; capacity a power of two, 0 when empty
    uint32_t count_ = 0;
};

class ChainIndex {
public:
    ChainIndex() = default;
    ChainIndex(const ChainIndex&) = delete;
    ChainIndex& operator=(const ChainIndex&) = delete;
    ~ChainIndex();

    // The chain in order.
    uint32_t Head() const { return head_; }
    uint32_t Tail() const { return tail_; }
    uint32_t Next(uint32_t node) const { return nodes_[node].next; }
    uint32_t Prev(uint32_t node) const { return nodes_[node].prev; }
    const ChainKey& Key(uint32_t node) const { return nodes_[node].key; }
    uint64_t Label(uint32_t node) const { return nodes_[node].label; }
    int32_t Position(uint32_t node) const { return nodes_[node].position; }
    void SetPosition(uint32_t node, int32_t position) { nodes_[node].position = position; }
    uint32_t Find(const ChainKey& key) const { return byKey_.Find(key); }
    uint32_t Count() const { return byKey_.Count(); }

    // Links a new node after `after` (kChainNoNode: at the head). Nothing changes on failure.
    [[nodiscard]] QelError InsertAfter(uint32_t after, const ChainKey& key, int32_t position, uint32_t* node);
    // Unlinks the node, forgets what it reads and detaches the entry records that name it (each
    // then names no node; EntryTarget answers kChainNoNode until SetEntry).
    void Remove(uint32_t node);

    // The chained nodes of one sheet in index order (row, then column): the first whose position
    // is `position` or more, and the one after a given node; kChainNoNode past the end.
    uint32_t FirstAtOrAfterPosition(uint32_t sheet, int32_t position) const;
    uint32_t NextOnSheet(uint32_t node) const;

    // What a node reads: one cell, or a rectangle of one sheet.
    [[nodiscard]] QelError AddCellRead(uint32_t reader, const ChainKey& cell);
    [[nodiscard]] QelError AddRangeRead(uint32_t reader, uint32_t sheet, int32_t firstRow, int32_t lastRow,
                                        int32_t firstColumn, int32_t lastColumn);
    // Calls fn(node) for every node that reads the cell (a node reading it twice comes twice);
    // fn returns false to stop. Returns false when stopped.
    template <typename Fn> bool ForEachReader(const ChainKey& cell, Fn fn) const;

    // How many references of the node are recorded.
    uint32_t ReadCount(uint32_t node) const;

    // Entry links: the node a plain cell's entry link names.
    uint32_t EntryTarget(const ChainKey& cell) const;
    [[nodiscard]] QelError SetEntry(const ChainKey& cell, uint32_t target);
    void ClearEntry(const ChainKey& cell);
    // The cells whose entry link names the node: the first record and the one after it.
    uint32_t FirstEntry(uint32_t node) const { return nodes_[node].firstEntry; }
    uint32_t NextEntry(uint32_t entry) const { return entries_[entry].next; }
    const ChainKey& EntryCell(uint32_t entry) const { return entries_[entry].cell; }

    // Two marks per node for the walks: NewMark gives a value that no node carries in either.
    uint32_t NewMark() { return ++mark_; }
    bool Marked(uint32_t node, uint32_t mark) const { return nodes_[node].mark == mark; }
    void SetMark(uint32_t node, uint32_t mark) { nodes_[node].mark = mark; }
    bool Seen(uint32_t node, uint32_t mark) const { return nodes_[node].seen == mark; }
    void SetSeen(uint32_t node, uint32_t mark) { nodes_[node].seen = mark; }

private:
    struct Node {
        ChainKey key;
        uint64_t label;
        uint32_t prev, next;
        int32_t position;
        uint32_t firstRead;  // Read records of this node
        uint32_t firstEntry; // Entry records naming it
        uint32_t mark, seen;
    };
    // One reference of a node: a cell (linked into that cell's list of readers) or a rectangle
    // (linked into the row bands it covers).
    struct Read {
        uint32_t reader;
        uint32_t nextOfReader;
        bool range;
        ChainKey cell; // a cell; for a rectangle: sheet, first row, first column
        int32_t lastRow, lastColumn;
        uint32_t prev, next; // a cell's neighbours among the readers of that cell
        uint32_t firstSlot;  // a rectangle's band slots
    };
    struct Slot {
        uint32_t read;
        ChainKey band;
        uint32_t prev, next, nextOfRead;
    };
    struct Entry {
        ChainKey cell;
        uint32_t target;
        uint32_t prev, next;
    };
    struct SheetOrder {
        uint32_t sheet;
        ChainVec<uint32_t> nodes;
    };

    [[nodiscard]] QelError LabelFor(uint32_t after, uint64_t* label);
    void RelabelAll();
    bool RelabelAround(uint32_t after);
    SheetOrder* OrderOf(uint32_t sheet) const;
    uint32_t OrderSlot(const SheetOrder& order, const ChainKey& key, bool* found) const;
    void RemoveReads(uint32_t node);
    void UnlinkEntry(uint32_t entry);
    template <typename T> [[nodiscard]] QelError Take(ChainVec<T>& pool, uint32_t& freeHead, uint32_t* id);

    ChainVec<Node> nodes_;
    uint32_t freeNodes_ = kChainNoNode;
    uint32_t head_ = kChainNoNode, tail_ = kChainNoNode;
    ChainKeyTable byKey_;
    ChainVec<SheetOrder> sheets_;

    ChainVec<Read> reads_;
    uint32_t freeReads_ = kChainNoNode;
    ChainKeyTable cellReaders_; // cell -> first Read
    ChainVec<Slot> slots_;
    uint32_t freeSlots_ = kChainNoNode;
    ChainKeyTable bands_; // (sheet, band) -> first Slot

    ChainVec<Entry> entries_;
    uint32_t freeEntries_ = kChainNoNode;
    ChainKeyTable entryOf_; // cell -> Entry

    uint32_t mark_ = 0;

public:
    // Rows per band of the rectangle lists; a rectangle over more bands than kWideBands is kept
    // in one list per sheet that every question about the sheet reads.
    static constexpr uint32_t kBandShift = 6;
    static constexpr uint32_t kWideBands = 64;
    static constexpr uint32_t kWideBand = UINT32_MAX;
};

template <typename Fn> bool ChainIndex::ForEachReader(const ChainKey& cell, Fn fn) const {
    for (uint32_t r = cellReaders_.Find(cell); r != kChainNoNode; r = reads_[r].next)
        if (!fn(reads_[r].reader))
            return false;
    const uint32_t bands[2] = {cell.row >> kBandShift, kWideBand};
    for (uint32_t band : bands) {
        for (uint32_t s = bands_.Find(ChainKey{cell.sheet, band, 0}); s != kChainNoNode; s = slots_[s].next) {
            const Read& read = reads_[slots_[s].read];
            if (int64_t(cell.row) >= read.cell.row && int64_t(cell.row) <= read.lastRow &&
                int64_t(cell.column) >= read.cell.column && int64_t(cell.column) <= read.lastColumn)
                if (!fn(read.reader))
                    return false;
        }
    }
    return true;
}
