// The calculation chain's index: order labels, positions, readers and entry links beside the
// links in the cells. Every operation either completes or changes nothing the caller relies on;
// a failure means memory ran out, and the chain then drops the whole index.
#include "workbook/engine/CalcChainIndex.h"

#include <cstring>

#include "workbook/base/MemPool.h"

namespace {

// Labels start in the middle of the 64-bit range, spaced widely, so that long runs of insertions
// at either end or between two neighbours need no relabelling.
constexpr uint64_t kChainLabelBase = uint64_t(1) << 62;
constexpr uint64_t kChainLabelSpacing = uint64_t(1) << 30;
// A relabelled window leaves at least this much room between neighbours.
constexpr uint64_t kChainLabelMinGap = uint64_t(1) << 12;

uint32_t ChainKeyHash(const ChainKey& key) {
    uint64_t h = (uint64_t(key.sheet) << 40) ^ (uint64_t(key.row) << 16) ^ key.column;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return uint32_t(h);
}

int ChainKeyCompareCells(const ChainKey& a, const ChainKey& b) {
    if (a.row != b.row)
        return a.row < b.row ? -1 : 1;
    if (a.column != b.column)
        return a.column < b.column ? -1 : 1;
    return 0;
}

} // namespace

uint32_t ChainKeyTable::Home(const ChainKey& key) const {
    return ChainKeyHash(key) & mask_;
}

uint32_t ChainKeyTable::Find(const ChainKey& key) const {
    if (!slots_)
        return kChainNoNode;
    for (uint32_t i = Home(key);; i = (i + 1) & mask_) {
        const Slot& s = slots_[i];
        if (s.value == kChainNoNode)
            return kChainNoNode;
        if (s.key == key)
            return s.value;
    }
}

QelError ChainKeyTable::Grow(uint32_t wanted) {
    uint64_t capacity = slots_ ? uint64_t(mask_) + 1 : 16;
    // At most five eighths full, so that probe runs stay short.
    while (uint64_t(wanted) * 8 > capacity * 5)
        capacity *= 2;
    if (slots_ && capacity == uint64_t(mask_) + 1)
        return kQelOk;
    if (capacity > (uint64_t(1) << 31))
        return generalErrMemoryError;
    size_t bytes;
    if (!EngineSizeMul(size_t(capacity), sizeof(Slot), &bytes))
        return generalErrMemoryError;
    auto* fresh = static_cast<Slot*>(EngineAlloc(bytes));
    if (!fresh)
        return generalErrMemoryError;
    for (uint64_t i = 0; i < capacity; ++i)
        fresh[i].value = kChainNoNode;
    Slot* old = slots_;
    const uint64_t oldCapacity = old ? uint64_t(mask_) + 1 : 0;
    slots_ = fresh;
    mask_ = uint32_t(capacity - 1);
    for (uint64_t i = 0; i < oldCapacity; ++i) {
        if (old[i].value == kChainNoNode)
            continue;
        uint32_t j = Home(old[i].key);
        while (slots_[j].value != kChainNoNode)
            j = (j + 1) & mask_;
        slots_[j] = old[i];
    }
    if (old)
        EngineFree(old);
    return kQelOk;
}

QelError ChainKeyTable::Reserve(uint32_t more) {
    if (uint64_t(count_) + more > UINT32_MAX / 2)
        return generalErrMemoryError;
    return Grow(count_ + more);
}

QelError ChainKeyTable::Set(const ChainKey& key, uint32_t value) {
    if (QelError e = Reserve(1); e != kQelOk)
        return e;
    uint32_t i = Home(key);
    for (; slots_[i].value != kChainNoNode; i = (i + 1) & mask_)
        if (slots_[i].key == key) {
            slots_[i].value = value;
            return kQelOk;
        }
    slots_[i].key = key;
    slots_[i].value = value;
    ++count_;
    return kQelOk;
}

void ChainKeyTable::Erase(const ChainKey& key) {
    if (!slots_)
        return;
    uint32_t i = Home(key);
    for (;; i = (i + 1) & mask_) {
        if (slots_[i].value == kChainNoNode)
            return;
        if (slots_[i].key == key)
            break;
    }
    // Shift the rest of the probe run back so that no later key becomes unreachable.
    for (uint32_t j = (i + 1) & mask_; slots_[j].value != kChainNoNode; j = (j + 1) & mask_) {
        const uint32_t home = Home(slots_[j].key);
        const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (between)
            continue;
        slots_[i] = slots_[j];
        i = j;
    }
    slots_[i].value = kChainNoNode;
    --count_;
}

void ChainKeyTable::Free() {
    if (slots_)
        EngineFree(slots_);
    slots_ = nullptr;
    mask_ = 0;
    count_ = 0;
}

ChainIndex::~ChainIndex() {
    for (uint32_t i = 0; i < sheets_.count; ++i)
        sheets_[i].nodes.Free();
    sheets_.Free();
    nodes_.Free();
    reads_.Free();
    slots_.Free();
    entries_.Free();
}

template <typename T> QelError ChainIndex::Take(ChainVec<T>& pool, uint32_t& freeHead, uint32_t* id) {
    if (freeHead != kChainNoNode) {
        *id = freeHead;
        freeHead = pool[freeHead].next;
        return kQelOk;
    }
    if (QelError e = pool.Reserve(pool.count + 1); e != kQelOk)
        return e;
    *id = pool.count++;
    return kQelOk;
}

void ChainIndex::RelabelAll() {
    uint64_t label = kChainLabelBase;
    for (uint32_t n = head_; n != kChainNoNode; n = nodes_[n].next, label += kChainLabelSpacing)
        nodes_[n].label = label;
}

// Spreads the labels of a window of neighbours around `after` evenly, growing the window until it
// has room; false when the window would reach an end of the chain (the caller relabels it all).
bool ChainIndex::RelabelAround(uint32_t after) {
    uint32_t first = after, last = nodes_[after].next;
    uint64_t count = 2;
    for (;;) {
        const uint64_t span = nodes_[last].label - nodes_[first].label;
        if (span / count >= kChainLabelMinGap * 2)
            break;
        for (uint64_t k = 0; k < count; ++k) {
            if (nodes_[first].prev == kChainNoNode || nodes_[last].next == kChainNoNode)
                return false;
            first = nodes_[first].prev;
            last = nodes_[last].next;
        }
        count *= 3;
    }
    const uint64_t low = nodes_[first].label, step = (nodes_[last].label - low) / (count - 1);
    uint64_t k = 0;
    for (uint32_t n = first; n != last; n = nodes_[n].next, ++k)
        nodes_[n].label = low + k * step;
    return true;
}

QelError ChainIndex::LabelFor(uint32_t after, uint64_t* label) {
    if (head_ == kChainNoNode) {
        *label = kChainLabelBase;
        return kQelOk;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (after == kChainNoNode) {
            const uint64_t first = nodes_[head_].label;
            if (first >= kChainLabelSpacing) {
                *label = first - kChainLabelSpacing;
                return kQelOk;
            }
        } else if (nodes_[after].next == kChainNoNode) {
            const uint64_t last = nodes_[after].label;
            if (last <= UINT64_MAX - kChainLabelSpacing) {
                *label = last + kChainLabelSpacing;
                return kQelOk;
            }
        } else {
            const uint64_t low = nodes_[after].label, high = nodes_[nodes_[after].next].label;
            if (high - low >= 2) {
                *label = low + (high - low) / 2;
                return kQelOk;
            }
            if (attempt == 0 && RelabelAround(after))
                continue;
        }
        RelabelAll();
    }
    return generalErrUnknownError; // more nodes than labels: never with 32-bit node ids
}

ChainIndex::SheetOrder* ChainIndex::OrderOf(uint32_t sheet) const {
    for (uint32_t i = 0; i < sheets_.count; ++i)
        if (sheets_.data[i].sheet == sheet)
            return &sheets_.data[i];
    return nullptr;
}

uint32_t ChainIndex::OrderSlot(const SheetOrder& order, const ChainKey& key, bool* found) const {
    uint32_t lo = 0, hi = order.nodes.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (ChainKeyCompareCells(nodes_[order.nodes[mid]].key, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < order.nodes.count && nodes_[order.nodes[lo]].key == key;
    return lo;
}

QelError ChainIndex::InsertAfter(uint32_t after, const ChainKey& key, int32_t position, uint32_t* out) {
    *out = kChainNoNode;
    if (byKey_.Find(key) != kChainNoNode)
        return generalErrUnknownError;
    // Everything that can fail comes first.
    SheetOrder* order = OrderOf(key.sheet);
    if (!order) {
        SheetOrder fresh{key.sheet, {}};
        if (QelError e = sheets_.Push(fresh); e != kQelOk)
            return e;
        order = &sheets_[sheets_.count - 1];
    }
    if (QelError e = order->nodes.Reserve(order->nodes.count + 1); e != kQelOk)
        return e;
    if (QelError e = byKey_.Reserve(1); e != kQelOk)
        return e;
    uint64_t label = 0;
    if (QelError e = LabelFor(after, &label); e != kQelOk)
        return e;
    uint32_t node = kChainNoNode;
    if (QelError e = Take(nodes_, freeNodes_, &node); e != kQelOk)
        return e;
    Node& n = nodes_[node];
    n.key = key;
    n.label = label;
    n.position = position;
    n.firstRead = kChainNoNode;
    n.firstEntry = kChainNoNode;
    n.mark = n.seen = 0;
    n.prev = after;
    n.next = after == kChainNoNode ? head_ : nodes_[after].next;
    if (n.next != kChainNoNode)
        nodes_[n.next].prev = node;
    else
        tail_ = node;
    if (after != kChainNoNode)
        nodes_[after].next = node;
    else
        head_ = node;
    (void)byKey_.Set(key, node); // reserved above
    bool found = false;
    (void)order->nodes.InsertAt(OrderSlot(*order, key, &found), node); // reserved above
    *out = node;
    return kQelOk;
}

void ChainIndex::Remove(uint32_t node) {
    Node& n = nodes_[node];
    RemoveReads(node);
    while (n.firstEntry != kChainNoNode)
        UnlinkEntry(n.firstEntry);
    if (n.prev != kChainNoNode)
        nodes_[n.prev].next = n.next;
    else
        head_ = n.next;
    if (n.next != kChainNoNode)
        nodes_[n.next].prev = n.prev;
    else
        tail_ = n.prev;
    if (SheetOrder* order = OrderOf(n.key.sheet)) {
        bool found = false;
        const uint32_t at = OrderSlot(*order, n.key, &found);
        if (found)
            order->nodes.RemoveAt(at);
    }
    byKey_.Erase(n.key);
    n.next = freeNodes_;
    freeNodes_ = node;
}

uint32_t ChainIndex::FirstAtOrAfterPosition(uint32_t sheet, int32_t position) const {
    const SheetOrder* order = OrderOf(sheet);
    if (!order)
        return kChainNoNode;
    uint32_t lo = 0, hi = order->nodes.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (nodes_[order->nodes[mid]].position < position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < order->nodes.count ? order->nodes[lo] : kChainNoNode;
}

uint32_t ChainIndex::NextOnSheet(uint32_t node) const {
    const SheetOrder* order = OrderOf(nodes_[node].key.sheet);
    if (!order)
        return kChainNoNode;
    bool found = false;
    const uint32_t at = OrderSlot(*order, nodes_[node].key, &found);
    return found && at + 1 < order->nodes.count ? order->nodes[at + 1] : kChainNoNode;
}

QelError ChainIndex::AddCellRead(uint32_t reader, const ChainKey& cell) {
    if (QelError e = cellReaders_.Reserve(1); e != kQelOk)
        return e;
    uint32_t id = kChainNoNode;
    if (QelError e = Take(reads_, freeReads_, &id); e != kQelOk)
        return e;
    Read& r = reads_[id];
    r.reader = reader;
    r.range = false;
    r.cell = cell;
    r.firstSlot = kChainNoNode;
    r.prev = kChainNoNode;
    r.next = cellReaders_.Find(cell);
    if (r.next != kChainNoNode)
        reads_[r.next].prev = id;
    (void)cellReaders_.Set(cell, id); // reserved above
    r.nextOfReader = nodes_[reader].firstRead;
    nodes_[reader].firstRead = id;
    return kQelOk;
}

QelError ChainIndex::AddRangeRead(uint32_t reader, uint32_t sheet, int32_t firstRow, int32_t lastRow,
                                  int32_t firstColumn, int32_t lastColumn) {
    if (firstRow < 0 || firstColumn < 0 || lastRow < firstRow || lastColumn < firstColumn)
        return kQelOk;
    const uint32_t firstBand = uint32_t(firstRow) >> kBandShift, lastBand = uint32_t(lastRow) >> kBandShift;
    const bool wide = lastBand - firstBand + 1 > kWideBands;
    const uint32_t bandCount = wide ? 1 : lastBand - firstBand + 1;
    if (QelError e = bands_.Reserve(bandCount); e != kQelOk)
        return e;
    if (QelError e = slots_.Reserve(slots_.count + bandCount); e != kQelOk)
        return e;
    uint32_t id = kChainNoNode;
    if (QelError e = Take(reads_, freeReads_, &id); e != kQelOk)
        return e;
    Read& r = reads_[id];
    r.reader = reader;
    r.range = true;
    r.cell = ChainKey{sheet, uint32_t(firstRow), uint32_t(firstColumn)};
    r.lastRow = lastRow;
    r.lastColumn = lastColumn;
    r.prev = r.next = kChainNoNode;
    r.firstSlot = kChainNoNode;
    for (uint32_t k = 0; k < bandCount; ++k) {
        const ChainKey band{sheet, wide ? kWideBand : firstBand + k, 0};
        uint32_t s = kChainNoNode;
        if (freeSlots_ != kChainNoNode) {
            s = freeSlots_;
            freeSlots_ = slots_[s].next;
        } else {
            s = slots_.count++; // reserved above
        }
        Slot& slot = slots_[s];
        slot.read = id;
        slot.band = band;
        slot.prev = kChainNoNode;
        slot.next = bands_.Find(band);
        if (slot.next != kChainNoNode)
            slots_[slot.next].prev = s;
        (void)bands_.Set(band, s); // reserved above
        slot.nextOfRead = r.firstSlot;
        r.firstSlot = s;
    }
    r.nextOfReader = nodes_[reader].firstRead;
    nodes_[reader].firstRead = id;
    return kQelOk;
}

void ChainIndex::RemoveReads(uint32_t node) {
    for (uint32_t id = nodes_[node].firstRead; id != kChainNoNode;) {
        Read& r = reads_[id];
        const uint32_t following = r.nextOfReader;
        if (!r.range) {
            if (r.prev != kChainNoNode)
                reads_[r.prev].next = r.next;
            else if (r.next != kChainNoNode)
                (void)cellReaders_.Set(r.cell, r.next); // the key exists
            else
                cellReaders_.Erase(r.cell);
            if (r.next != kChainNoNode)
                reads_[r.next].prev = r.prev;
        }
        for (uint32_t s = r.firstSlot; s != kChainNoNode;) {
            Slot& slot = slots_[s];
            const uint32_t nextSlot = slot.nextOfRead;
            if (slot.prev != kChainNoNode)
                slots_[slot.prev].next = slot.next;
            else if (slot.next != kChainNoNode)
                (void)bands_.Set(slot.band, slot.next);
            else
                bands_.Erase(slot.band);
            if (slot.next != kChainNoNode)
                slots_[slot.next].prev = slot.prev;
            slot.next = freeSlots_;
            freeSlots_ = s;
            s = nextSlot;
        }
        r.next = freeReads_;
        freeReads_ = id;
        id = following;
    }
    nodes_[node].firstRead = kChainNoNode;
}

uint32_t ChainIndex::ReadCount(uint32_t node) const {
    uint32_t n = 0;
    for (uint32_t id = nodes_[node].firstRead; id != kChainNoNode; id = reads_[id].nextOfReader)
        ++n;
    return n;
}

uint32_t ChainIndex::EntryTarget(const ChainKey& cell) const {
    const uint32_t entry = entryOf_.Find(cell);
    return entry == kChainNoNode ? kChainNoNode : entries_[entry].target;
}

void ChainIndex::UnlinkEntry(uint32_t entry) {
    Entry& e = entries_[entry];
    if (e.target == kChainNoNode)
        return;
    if (e.prev != kChainNoNode)
        entries_[e.prev].next = e.next;
    else
        nodes_[e.target].firstEntry = e.next;
    if (e.next != kChainNoNode)
        entries_[e.next].prev = e.prev;
    e.target = kChainNoNode;
    e.prev = e.next = kChainNoNode;
}

QelError ChainIndex::SetEntry(const ChainKey& cell, uint32_t target) {
    uint32_t entry = entryOf_.Find(cell);
    if (entry == kChainNoNode) {
        if (QelError e = entryOf_.Reserve(1); e != kQelOk)
            return e;
        if (QelError e = Take(entries_, freeEntries_, &entry); e != kQelOk)
            return e;
        entries_[entry].cell = cell;
        entries_[entry].target = kChainNoNode;
        entries_[entry].prev = entries_[entry].next = kChainNoNode;
        (void)entryOf_.Set(cell, entry); // reserved above
    } else {
        UnlinkEntry(entry);
    }
    Entry& e = entries_[entry];
    e.target = target;
    e.prev = kChainNoNode;
    e.next = nodes_[target].firstEntry;
    if (e.next != kChainNoNode)
        entries_[e.next].prev = entry;
    nodes_[target].firstEntry = entry;
    return kQelOk;
}

void ChainIndex::ClearEntry(const ChainKey& cell) {
    const uint32_t entry = entryOf_.Find(cell);
    if (entry == kChainNoNode)
        return;
    UnlinkEntry(entry);
    entryOf_.Erase(cell);
    entries_[entry].next = freeEntries_;
    freeEntries_ = entry;
}
