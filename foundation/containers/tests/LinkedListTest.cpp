/*
 * Exercises LinkedList through its indexed access, its edits and its three searches. The first
 * test follows one list through a chain of edits, so each expectation depends on the calls before
 * it, and it reads the cursor fields directly to see when they are kept or reset. The search tests
 * hand the list different comparators, which decide what counts as equal. The list has no
 * destructor, so the tests end by freeing the nodes themselves.
 */
#include "foundation/containers/LinkedList.h"

#include "ListCheck.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
void ExpectValues(const LinkedList& list, const std::vector<uintptr_t>& values) {
    ExpectListValues(list, values, [](const LinkedListNode* n) { return n->value; });
}

// Compares instead of subtracting, since an unsigned difference would wrap and lose its sign when
// narrowed to int.
int CompareValues(uintptr_t searched, uintptr_t element) {
    return searched < element ? -1 : searched > element ? 1 : 0;
}

// Orders by the tens only, so that values with equal tens compare equal.
int CompareTens(uintptr_t searched, uintptr_t element) {
    return CompareValues(searched / 10, element / 10);
}

// The values are addresses of C strings; strcmp makes equality depend on the text, including its
// case, and not on the address.
int CompareNames(uintptr_t searched, uintptr_t element) {
    return strcmp(reinterpret_cast<const char*>(searched), reinterpret_cast<const char*>(element));
}
} // namespace

TEST(LinkedList, PushGetInsertRemove) {
    LinkedList list;
    uintptr_t value = 0;
    EXPECT_EQ(list.GetAt(0, &value), generalErrIndexOutOfRange);
    for (uintptr_t v = 0; v < 6; ++v)
        ASSERT_EQ(list.PushBack(v), kQelOk);
    // Index 0 is valid by now, so the error can only come from the null output pointer.
    EXPECT_EQ(list.GetAt(0, nullptr), generalErrInvalidParameter);
    for (uint32_t i = 0; i < 6; ++i) {
        ASSERT_EQ(list.GetAt(i, &value), kQelOk);
        EXPECT_EQ(value, i);
        EXPECT_EQ(list.cursorIndex, i); // each step starts where the last one ended
    }
    LinkedListNode* node = nullptr;
    ASSERT_EQ(list.GetNodeAt(3, &node), kQelOk); // behind the cursor: from the head
    EXPECT_EQ(node->value, 3u);
    // An append behind the cursor must leave it on the node fetched at index 3.
    ASSERT_EQ(list.AppendValue(6), kQelOk);
    EXPECT_EQ(list.cursorNode, node);
    ASSERT_EQ(list.InsertAt(0, 100), kQelOk);
    EXPECT_EQ(list.cursorNode, nullptr);
    // The list holds 100 and 0 to 6, eight values, so index 7 is the last one. After the removal
    // the count is 7 and the same index is out of range.
    ASSERT_EQ(list.RemoveAt(7), kQelOk);
    EXPECT_EQ(list.RemoveAt(7), generalErrIndexOutOfRange);
    ASSERT_EQ(list.InsertAt(3, 200), kQelOk);
    ExpectValues(list, {100, 0, 1, 200, 2, 3, 4, 5});
    list.RemoveAll();
    ExpectValues(list, {});
    EXPECT_EQ(list.cursorNode, nullptr);
}

TEST(LinkedList, SortedSearches) {
    LinkedList list;
    uint32_t index = 5;
    EXPECT_FALSE(list.Find(CompareValues, 1, &index));
    EXPECT_EQ(list.UpperBound(1, CompareValues), 0u);
    // The values ascend under both comparators, as the searches require.
    for (uintptr_t v : {10, 20, 21, 22, 30})
        ASSERT_EQ(list.PushBack(v), kQelOk);
    // 25 / 10 is 2, which equals the tens of 20, 21 and 22 at indexes 1 to 3.
    EXPECT_TRUE(list.Find(CompareTens, 25, &index));
    EXPECT_EQ(index, 1u); // the first of the equal ones
    EXPECT_FALSE(list.Find(CompareValues, 31, &index));
    EXPECT_EQ(index, 5u);
    EXPECT_EQ(list.UpperBound(25, CompareTens), 4u); // after the last of the equal ones
    EXPECT_EQ(list.UpperBound(5, CompareTens), 0u);
    EXPECT_EQ(list.UpperBound(99, CompareTens), 5u);
    // UpperBound gives 4 here, so 23 goes behind 22 and before 30, and the list also stays sorted
    // by full value.
    ASSERT_EQ(list.InsertAt(list.UpperBound(23, CompareTens), 23), kQelOk);
    ExpectValues(list, {10, 20, 21, 22, 23, 30});
    list.Clear();
}

TEST(LinkedList, FindIndexWalksFromTheHead) {
    LinkedList list;
    const char* names[] = {"docs", "img", "Docs", "img"};
    for (const char* n : names)
        ASSERT_EQ(list.PushBack(reinterpret_cast<uintptr_t>(n)), kQelOk);
    uint32_t index = 99;
    // "img" is stored at 1 and 3, and the walk from the head must report 1. The names are
    // unsorted, which a linear search allows.
    EXPECT_TRUE(list.FindIndex(CompareNames, reinterpret_cast<uintptr_t>("img"), &index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(list.FindIndex(CompareNames, reinterpret_cast<uintptr_t>("Docs"), &index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(list.FindIndex(CompareNames, reinterpret_cast<uintptr_t>("DOCS"), &index));
    list.Clear();
}
