/*
 * Exercises the growable arrays: the capacity after each append under several growth settings,
 * insertion and overwriting of pairs, and storage of pointers. Growth is set per array through
 * firstCapacity and growthStep before the first append, and Free keeps both, so one array can be
 * filled twice in a test. The arrays have no destructor, so each test calls Free itself.
 */
#include "foundation/containers/ValueArray.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ValueArray, GrowthRule) {
    struct Case {
        uint32_t first, step;
        // With first capacity 4 and step 10, the fifth append finds the array full and grows it to
        // 4 + 10 = 14; with step 0 it would double to 8.
        std::vector<uint32_t> capacities; // after appends 1, 2, 3, ...
    } cases[] = {
        {1, 0, {1, 2, 4, 4, 8, 8, 8, 8, 16}},
        {4, 0, {4, 4, 4, 4, 8, 8, 8, 8, 16}},
        {4, 10, {4, 4, 4, 4, 14}},
        {10, 10, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 20}},
        {0, 0, {1, 2, 4}}, // a zero first capacity still makes room
    };
    for (const Case& c : cases) {
        ValueArray a;
        a.firstCapacity = c.first;
        a.growthStep = c.step;
        for (size_t i = 0; i < c.capacities.size(); ++i) {
            ASSERT_EQ(a.Append(i * 3), kQelOk);
            EXPECT_EQ(a.capacity, c.capacities[i]) << c.first << "/" << c.step << " append " << i + 1;
        }
        // The elements must survive every reallocation made while filling.
        for (uint32_t i = 0; i < a.count; ++i)
            EXPECT_EQ(a[i], i * 3u);
        a.Free();
        EXPECT_EQ(a.items, nullptr);
        EXPECT_EQ(a.count, 0u);
        EXPECT_EQ(a.capacity, 0u);
        EXPECT_EQ(a.firstCapacity, c.first); // kept for the next fill
        a.Free();                            // harmless when empty
        ASSERT_EQ(a.Append(7), kQelOk);
        // The refill starts from the first capacity again, not from the size reached before Free.
        EXPECT_EQ(a.capacity, c.first ? c.first : 1);
        a.Free();
    }
}

TEST(ValueArray, PairsInsertAndAppend) {
    ValuePairArray a;
    ASSERT_EQ(a.Append(1, 10), kQelOk);
    ASSERT_EQ(a.Append(3, 30), kQelOk);
    // With two entries, index 2 would append but 3 would leave a gap, so it is refused and the
    // count stays.
    EXPECT_EQ(a.InsertAt(3, 9, 9), generalErrInvalidParameter);
    EXPECT_EQ(a.count, 2u);
    ASSERT_EQ(a.InsertAt(1, 2, 20), kQelOk);
    ASSERT_EQ(a.InsertAt(3, 4, 40), kQelOk); // index = count appends
    // The firsts run 1, 3, then 1, 2, 3, then 1, 2, 3, 4, and this insert at the front makes each
    // first equal its index.
    ASSERT_EQ(a.InsertAt(0, 0, 0), kQelOk);
    ASSERT_EQ(a.count, 5u);
    for (uint32_t i = 0; i < a.count; ++i) {
        EXPECT_EQ(a[i].first, i);
        EXPECT_EQ(a[i].second, i * 10);
    }
    // Unlike an insert, overwriting needs an existing entry, so an index equal to the count is an
    // error.
    EXPECT_EQ(a.SetItem(5, {0, 0}), generalErrInvalidParameter);
    a.Free();
}

TEST(ValueArray, HoldsPointers) {
    ValueArray a;
    int x = 0;
    ASSERT_EQ(a.Append(reinterpret_cast<uintptr_t>(&x)), kQelOk);
    EXPECT_EQ(reinterpret_cast<int*>(a[0]), &x);
    a.Free();
}
