// The calculation chain's index against plain models: the key table against std::map under
// random insertions and erasures (the erasure moves later keys of a probe run back), the chain's
// order labels against a std::list under insertions that exhaust the room between neighbours, and
// the readers of a cell against a brute-force scan of every recorded reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "workbook/engine/CalcChainIndex.h"
#include "workbook/engine/testing/EngineTestHost.h"

namespace {

using KeyTuple = std::tuple<uint32_t, uint32_t, uint32_t>;

ChainKey MakeKey(const KeyTuple& t) {
    return ChainKey{std::get<0>(t), std::get<1>(t), std::get<2>(t)};
}

TEST(ChainKeyTableTest, AgreesWithAMapUnderInsertionsAndErasures) {
    ChainKeyTable table;
    std::map<KeyTuple, uint32_t> model;
    std::mt19937 random(7);
    // Few distinct keys, so that erasures often land inside long probe runs.
    auto pick = [&] { return KeyTuple{random() % 3 + 1, random() % 40, random() % 5}; };
    for (int step = 0; step < 20000; ++step) {
        const KeyTuple k = pick();
        switch (random() % 3) {
        case 0:
        case 1: {
            const uint32_t value = random() % 1000;
            ASSERT_EQ(table.Set(MakeKey(k), value), kQelOk);
            model[k] = value;
            break;
        }
        default:
            table.Erase(MakeKey(k));
            model.erase(k);
        }
        if (step % 97 == 0) {
            ASSERT_EQ(table.Count(), model.size()) << "step " << step;
            for (uint32_t s = 1; s <= 3; ++s)
                for (uint32_t r = 0; r < 40; ++r)
                    for (uint32_t c = 0; c < 5; ++c) {
                        const auto it = model.find({s, r, c});
                        ASSERT_EQ(table.Find(ChainKey{s, r, c}),
                                  it == model.end() ? kChainNoNode : it->second)
                            << "step " << step;
                    }
        }
    }
}

// Keeps a std::list beside the index and checks order, labels, positions and lookups.
class ChainOrderModel {
public:
    void InsertAfter(size_t at, const ChainKey& key, int32_t position) {
        const uint32_t after = at == 0 ? kChainNoNode : *std::next(order.begin(), long(at - 1));
        uint32_t node = kChainNoNode;
        ASSERT_EQ(index.InsertAfter(after, key, position, &node), kQelOk);
        order.insert(std::next(order.begin(), long(at)), node);
    }
    void RemoveAt(size_t at) {
        auto it = std::next(order.begin(), long(at));
        index.Remove(*it);
        order.erase(it);
    }
    void Check() {
        uint32_t n = index.Head();
        uint32_t previous = kChainNoNode;
        for (uint32_t expected : order) {
            ASSERT_EQ(n, expected);
            ASSERT_EQ(index.Prev(n), previous);
            ASSERT_EQ(index.Find(index.Key(n)), n);
            if (previous != kChainNoNode) {
                ASSERT_LT(index.Label(previous), index.Label(n));
            }
            previous = n;
            n = index.Next(n);
        }
        ASSERT_EQ(n, kChainNoNode);
        ASSERT_EQ(index.Tail(), previous);
        ASSERT_EQ(index.Count(), order.size());
    }
    ChainIndex index;
    std::list<uint32_t> order;
};

TEST(ChainIndexOrderTest, LabelsStayOrderedWhenTheRoomRunsOut) {
    ChainOrderModel m;
    uint32_t row = 0;
    // Always right after the first node: the room there halves with every insertion.
    m.InsertAfter(0, ChainKey{1, row++, 0}, 0);
    m.InsertAfter(1, ChainKey{1, row++, 0}, 0);
    for (int i = 0; i < 300; ++i)
        m.InsertAfter(1, ChainKey{1, row++, 0}, 0);
    m.Check();
    // At the head, at the tail, and at random places, with removals in between.
    std::mt19937 random(11);
    for (int i = 0; i < 3000; ++i) {
        const size_t size = m.order.size();
        if (size > 0 && random() % 4 == 0) {
            m.RemoveAt(random() % size);
        } else {
            const size_t at = random() % 5 == 0 ? 0 : random() % 5 == 0 ? size : random() % (size + 1);
            m.InsertAfter(at, ChainKey{2, row++, 0}, 0);
        }
        if (i % 250 == 0)
            m.Check();
    }
    m.Check();
}

TEST(ChainIndexOrderTest, NodesOfASheetAreFoundByPosition) {
    ChainIndex index;
    // Positions follow the cells' row-major order, as the cell index gives them.
    const std::vector<std::tuple<uint32_t, uint32_t, int32_t>> cells = {
        {0, 3, 1}, {2, 0, 7}, {0, 1, 0}, {5, 2, 9}};
    uint32_t last = kChainNoNode;
    for (const auto& [row, column, position] : cells) {
        uint32_t node = kChainNoNode;
        ASSERT_EQ(index.InsertAfter(last, ChainKey{4, row, column}, position, &node), kQelOk);
        last = node;
    }
    std::vector<int32_t> seen;
    for (uint32_t n = index.FirstAtOrAfterPosition(4, 0); n != kChainNoNode; n = index.NextOnSheet(n))
        seen.push_back(index.Position(n));
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 7, 9}));
    EXPECT_EQ(index.Position(index.FirstAtOrAfterPosition(4, 2)), 7);
    EXPECT_EQ(index.FirstAtOrAfterPosition(4, 10), kChainNoNode);
    EXPECT_EQ(index.FirstAtOrAfterPosition(5, 0), kChainNoNode);
}

TEST(ChainIndexReadersTest, ReadersOfACellMatchABruteForceScan) {
    ChainIndex index;
    struct Read {
        uint32_t reader;
        uint32_t sheet;
        int32_t firstRow, lastRow, firstColumn, lastColumn;
    };
    std::vector<Read> reads;
    std::vector<uint32_t> nodes;
    std::mt19937 random(5);
    uint32_t last = kChainNoNode;
    for (uint32_t i = 0; i < 60; ++i) {
        uint32_t node = kChainNoNode;
        ASSERT_EQ(index.InsertAfter(last, ChainKey{9, 100 + i, 0}, int32_t(i), &node), kQelOk);
        last = node;
        nodes.push_back(node);
        for (int k = 0; k < 3; ++k) {
            const uint32_t sheet = random() % 2 + 1;
            const int32_t row = int32_t(random() % 6000), column = int32_t(random() % 8);
            if (random() % 2) {
                ASSERT_EQ(index.AddCellRead(node, ChainKey{sheet, uint32_t(row), uint32_t(column)}), kQelOk);
                reads.push_back({node, sheet, row, row, column, column});
            } else {
                // Short and long rectangles: the long ones go to the sheet's wide list.
                const int32_t rows = random() % 3 == 0 ? int32_t(random() % 6000) : int32_t(random() % 100);
                const int32_t columns = int32_t(random() % 3);
                ASSERT_EQ(index.AddRangeRead(node, sheet, row, row + rows, column, column + columns), kQelOk);
                reads.push_back({node, sheet, row, row + rows, column, column + columns});
            }
        }
    }
    // Forgetting a node forgets its reads.
    for (size_t i = 0; i < nodes.size(); i += 7) {
        index.Remove(nodes[i]);
        reads.erase(
            std::remove_if(reads.begin(), reads.end(), [&](const Read& r) { return r.reader == nodes[i]; }),
            reads.end());
    }
    for (int probe = 0; probe < 3000; ++probe) {
        const uint32_t sheet = random() % 2 + 1, row = random() % 12000, column = random() % 10;
        std::multiset<uint32_t> expected, got;
        for (const Read& r : reads)
            if (r.sheet == sheet && int64_t(row) >= r.firstRow && int64_t(row) <= r.lastRow &&
                int64_t(column) >= r.firstColumn && int64_t(column) <= r.lastColumn)
                expected.insert(r.reader);
        index.ForEachReader(ChainKey{sheet, row, column}, [&](uint32_t n) {
            got.insert(n);
            return true;
        });
        ASSERT_EQ(got, expected) << "sheet " << sheet << " row " << row << " column " << column;
    }
}

} // namespace
